#pragma once

// Calls missed while the program was not running, from the router's call list.
//
// A call counts when it is a missed call (type 2) newer than the last time the program was
// running (on the very first run: the last 24 hours) and the call monitor did not report it
// while the program ran. The state that needs (when the program last ran, which span is still
// to be asked about, the calls seen live lately) lives in a small file in the program folder.

#include "callmonitor/NumberForm.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One call of the router's call list (root/Call).
struct RouterCall {
    enum Type {
        Incoming = 1,
        Missed = 2,
        Outgoing = 3,
        ActiveIncoming = 9,
        Rejected = 10,
        ActiveOutgoing = 11
    };
    int type = 0;
    QString caller; // the calling number (the other side for incoming and missed calls)
    QString called; // the called number (the other side for outgoing calls)
    QString name;   // the router's own name for the other side
    QString date;   // as the router writes it: "dd.MM.yy hh:mm"
    QDateTime when; // date as local time; invalid when it cannot be read
};

// The calls of the router's call list XML in document order. Control characters in the texts
// become blanks. Throws EXmlError when it is not well-formed or not a call list.
QList<RouterCall> ReadRouterCallList(const QByteArray &xml);

// A date as the router writes it, "dd.MM.yy hh:mm" (call list) or "dd.MM.yy hh:mm:ss" (call
// monitor), as local time; invalid when it is neither.
QDateTime ReadRouterDate(QStringView text);

// A ringing call the call monitor reported while the program ran.
struct LiveCall {
    QDateTime when; // its date field, router time
    QString number;
};

struct MissedCallsState {
    QDateTime lastRunning;    // invalid: the program never ran here
    QDateTime uncheckedSince; // start of a span not yet asked about; invalid: none
    QList<LiveCall> live;     // the last days' rings seen live

    // A missing or unreadable file gives the empty state (a first run).
    static MissedCallsState Load(const QString &path);
    // In one step, mode 600 (it holds numbers); rings older than three days are left out.
    // Throws EInOutError.
    void Save(const QString &path) const;
    void AddLive(const QDateTime &when, const QString &number);
};

// The missed calls of a list that came at or after `since` (to the minute, as the list has it)
// and that no live ring matches (the same number in normal form, within two minutes), oldest
// first.
QList<RouterCall> SelectMissedCalls(const QList<RouterCall> &calls, const QDateTime &since,
                                    const QList<LiveCall> &live,
                                    const NumberNormalizer &normalizer);

// The number to show for a missed call; "Unbekannt" when the caller sent none.
QString MissedCallNumber(const RouterCall &call);
// "Verpasst: DATE NUMBER NAME" (without the last blank when there is no name).
QString MissedCallEntry(const RouterCall &call, const QString &name);

struct MissedCallsBalloon {
    QString title; // "N Anrufe in Abwesenheit"
    QString text;  // up to three names or numbers, the newest first, one per line
};
// names[i] is the name of missed[i] (empty when unknown); missed oldest first.
MissedCallsBalloon MissedCallsBalloonOf(const QList<RouterCall> &missed, const QStringList &names);
