// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Calls missed while the program was not running or not connected, from the router's call list.
//
// A call counts when it is a missed call (type 2) in the span asked about (at start-up: since
// the last time the program was running, on the very first run the last 24 hours; after an
// outage of the call monitor: since the outage began), the call monitor did not report it ringing,
// and it was not reported before. The state that needs (when the program last ran, which span
// is still to be asked about, the rings seen and the calls reported lately) lives in a small
// file in the program folder.

#include "callmonitor/NumberForm.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

namespace callmonitor {

// One call of the router's call list (root/Call).
struct TRouterCall {
    enum TType {
        Incoming = 1,
        Missed = 2,
        Outgoing = 3,
        ActiveIncoming = 9,
        Rejected = 10,
        ActiveOutgoing = 11
    };
    int type = 0;
    QString caller;        // the calling number (the other side for incoming and missed calls)
    QString called;        // the called number (the other side for outgoing calls)
    QString caller_number; // the own number an outgoing call used, without "SIP: " and the like
    QString called_number; // the own number an incoming call came to, likewise
    QString name;          // the router's own name for the other side
    QString date;          // as the router writes it: "dd.MM.yy hh:mm"
    QDateTime when;        // date as local time; invalid when it cannot be read
    qint64 wall_secs = -1; // date as wall-clock seconds (ReadRouterWallSecs); -1: unreadable
    int duration_s = 0;    // the list's "h:mm", in seconds; 0 when unreadable
};

// The calls of the router's call list XML in document order, read as a stream (memory bounded
// whatever the list holds; see TRouterXmlReader). Texts are one plain line, cut to a length
// no real call needs. The calls come with wall_secs only (`when` is left invalid): the time
// zone is not asked once per call. Throws EXmlError when it is not well-formed or not a call
// list, and support::ETr64Error(Cancelled) when cancel is set.
void ReadRouterCallList(const QByteArray &xml, const std::function<void(TRouterCall &&)> &call,
                        const std::atomic<bool> *cancel = nullptr);
// All of them as a list, with `when` (tests, tools).
QList<TRouterCall> ReadRouterCallList(const QByteArray &xml);

// A date as the router writes it, "dd.MM.yy hh:mm" (call list) or "dd.MM.yy hh:mm:ss" (call
// monitor), as local time; invalid when it is neither.
QDateTime ReadRouterDate(QStringView text);
// The same date as wall-clock seconds: the date and time as written, counted as if they were
// UTC. Router dates compare so without asking the time zone, which Qt and the C library do
// under a process-wide lock that the window's thread needs too. -1 when it is no such date.
qint64 ReadRouterWallSecs(QStringView text);
qint64 WallSecsOf(const QDateTime &when);
// A call's duration as the list writes it, "h:mm", in seconds; 0 when it is no such text.
int ReadRouterDuration(QStringView text);
// Wall-clock seconds as a date-time whose date() and time() are that wall clock (UTC spec).
QDateTime WallTime(qint64 wallSecs);

// The form in which a number is remembered: its normal form, digits only, at most this many.
constexpr int MaxStoredDigits = 32;
QString StoredNumber(const TNumberNormalizer &normalizer, QStringView number);

// A ringing call the call monitor reported, or a missed call already reported.
struct TLiveCall {
    QDateTime when;   // its date field, router time (a reported call's: WallTime)
    QString number;   // StoredNumber; empty: the caller withheld it
    QString own = {}; // StoredNumber of the own number called; kept for a withheld number only
};

struct TMissedCallsState {
    QDateTime last_running;    // invalid: the program never ran here
    QDateTime unchecked_since; // start of a span not yet asked about; invalid: none
    QList<TLiveCall> live;     // the last days' rings seen live
    QList<TLiveCall> reported; // the missed calls reported lately

    // A missing or unreadable file gives the empty state (a first run), and so does one that is
    // not a regular file (never waited on); of a longer file the first MaxBytes count.
    static constexpr qsizetype MaxBytes = qsizetype(256) << 10;
    static TMissedCallsState Load(const QString &path, QString *error = nullptr);
    // In one step, mode 600 (it holds numbers); entries older than three days are left out.
    // Throws EInOutError.
    void Save(const QString &path) const;
    // Numbers that are not StoredNumber digits are not kept; a call whose caller withheld the
    // number is kept with the own number it called. The oldest go beyond a bound (500 rings,
    // 1000 reported calls; up to a quarter more between two trims).
    void AddLive(const QDateTime &when, const QString &number, const QString &own = {});
    void AddReported(const QDateTime &when, const QString &number, const QString &own = {});
};

// Which calls of a list count as missed: in linear time, with the rings seen in a hashed table.
class TMissedCallFilter {
public:
    // Calls at or after `since` (to the minute, as the list has it), that no live ring matches
    // (the same number in normal form, within two minutes; without a number, the same own number
    // called) and that were not reported.
    TMissedCallFilter(const QDateTime &since, const QList<TLiveCall> &live,
                      const QList<TLiveCall> &reported, const TNumberNormalizer &normalizer);
    bool Counts(const TRouterCall &call) const;

private:
    qint64 FFrom;
    TNumberNormalizer FNormalizer;
    QHash<QString, std::vector<qint64>> FLive; // stored number: ring times, sorted
    QSet<QString> FReported;                   // minute and stored number
};

// Who called, as rings and calls are matched: the caller's stored number, or for a withheld
// number the own number called.
QString CallerKey(const QString &storedNumber, const QString &storedOwn);
// The key under which a reported call is remembered (its minute in wall-clock seconds).
QString ReportedKey(qint64 wallSecs, const QString &callerKey);

// How many of the missed calls of one reading are kept in full and remembered as reported.
constexpr int MissedCallsKept = 1000;

// The missed calls of a call list: how many, and the newest of them in full.
struct TMissedCallsFound {
    QList<TRouterCall> newest; // at most `keep`, oldest first
    qsizetype total = 0;
};
// One pass over the list: the calls the filter counts, the newest `keep` of them kept. With
// `every`, the first `everyKeep` calls of the list (the newest, in its order) go there as well,
// whatever their type.
TMissedCallsFound FindMissedCalls(const QByteArray &xml, const TMissedCallFilter &filter, int keep,
                                  const std::atomic<bool> *cancel = nullptr,
                                  QList<TRouterCall> *every = nullptr, int everyKeep = 0);
// How many calls of one reading go to the history: more than a router lists.
constexpr int RouterCallsKept = 5000;

// The missed calls of a list that came at or after `since` and that no live ring matches,
// oldest first.
QList<TRouterCall> SelectMissedCalls(const QList<TRouterCall> &calls, const QDateTime &since,
                                     const QList<TLiveCall> &live,
                                     const TNumberNormalizer &normalizer);

// The number to show for a missed call; "Unbekannt" when the caller sent none.
QString MissedCallNumber(const TRouterCall &call);
// "Verpasst: DATE NUMBER NAME" (without the last blank when there is no name).
QString MissedCallEntry(const TRouterCall &call, const QString &name);
// The entry that stands for the calls beyond the ones listed: "… und N weitere".
QString MoreMissedCallsEntry(qsizetype more);

struct TMissedCallsBalloon {
    QString title; // "N Anrufe in Abwesenheit"
    QString text;  // up to three names or numbers, the newest first, one per line
};
// names[i] is the name of missed[i] (empty when unknown); missed oldest first; total counts
// them all when only the newest are given.
TMissedCallsBalloon MissedCallsBalloonOf(const QList<TRouterCall> &missed, const QStringList &names,
                                         qsizetype total = -1);

} // namespace callmonitor
