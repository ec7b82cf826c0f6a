// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "callmonitor/NumberForm.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QIODevice;

namespace callmonitor {

enum class TCallKind { Incoming, Missed, Outgoing };

// One call as the history keeps it.
struct THistoryCall {
    QDateTime start; // the moment; date() and time() give it as local time
    TCallKind kind = TCallKind::Incoming;
    QString name;   // the name shown at the time; empty when there was none
    QString number; // as the router sent it; empty: withheld
    QString own;    // the own number called or calling
    int duration_s = 0;
};

// The store's file, in the data folder.
extern const QString CallHistoryFile; // "fritz_anrufliste.sqlite"
// Calls older than this, or past the newest MaxHistoryCalls, go.
constexpr int HistoryYears = 5;
constexpr int MaxHistoryCalls = 100000;
// The schema this program writes (PRAGMA user_version).
constexpr int CallHistorySchema = 1;
// Two calls of the same number and kind whose starts lie this close are the same call.
constexpr qint64 SameHistoryCallSecs = 60;

// Every call the program saw or the router listed, kept across runs in an SQLite file:
//
//   calls(id INTEGER PRIMARY KEY, start INTEGER  -- seconds since 1970, UTC
//         kind INTEGER                           -- 1 incoming, 2 missed, 3 outgoing
//         name TEXT, number TEXT, own TEXT, duration INTEGER  -- seconds)
//
// One object per file and thread; each has a database connection of its own.
class TCallHistory : public QObject {
    Q_OBJECT
public:
    // Opens the store at path, or starts one (mode 600: it holds numbers and names). A damaged
    // store (not a database, truncated, failing its check) is moved aside to
    // PATH.damaged-yyyyMMdd-HHmmss and a new one started; notice then says so in one line for the
    // event log (empty otherwise). nullptr when no store can be had at all (notice says why).
    // Calls beyond the bounds go now and after each merge; maxCalls is for tests.
    static std::unique_ptr<TCallHistory> Open(const QString &path, QString &notice,
                                              int maxCalls = MaxHistoryCalls);
    // For reading alone (the export): the file is never made, changed or moved. nullptr when it
    // cannot be read; why then says so in one line.
    static std::unique_ptr<TCallHistory> OpenForReading(const QString &path, QString &why);
    ~TCallHistory() override;

    // Numbers compare in this normal form as well (the call monitor and the call list may write
    // one number differently); without it, only as written.
    void SetNumberForm(const TNumberNormalizer &normalizer) { FNormalizer = normalizer; }

    // Throws platform::EInOutError when the call cannot be written.
    void Add(const THistoryCall &call);
    // Calls from the router's call list; those already kept (same number, kind and start
    // within a minute) are skipped, each kept call standing for one listed call. Returns how
    // many were added. Throws platform::EInOutError when they cannot be written.
    int Merge(const QList<THistoryCall> &calls);
    // All calls, newest first.
    QList<THistoryCall> Calls() const;
    int Count() const;

signals:
    void Changed();

private:
    explicit TCallHistory(int maxCalls);
    QString FConnection; // the QSqlDatabase connection's name, this object's own
    int FMaxCalls;
    std::optional<TNumberNormalizer> FNormalizer;

    // Empty when it worked, else why not; damaged tells a damaged file from one that cannot be
    // opened.
    QString Connect(const QString &path, bool readOnly, bool &damaged);
    void Disconnect();
    void Prune();
    bool SameNumber(const QString &a, const QString &b) const;
};

// The libraries the store brings along (SQLite, Qt SQL and its driver), for
// platform::ReleaseLibraryCode while the program sits in the tray.
QStringList CallHistoryLibraryStems();

// The kind as the call list and the CSV name it: eingehend, verpasst, ausgehend.
QString CallKindText(TCallKind kind);

// The calls as CSV for spreadsheet programs, in the order given: UTF-8, ";" between fields, CR LF
// line ends, the header "Datum;Art;Name;Rufnummer;Eigene Rufnummer;Dauer"; a field with ";",
// '"', CR or LF quoted as RFC 4180 has it, and a text a spreadsheet would take for a formula
// led by "'".
void WriteCallsCsv(const QList<THistoryCall> &calls, QIODevice &out);

} // namespace callmonitor
