// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QIODevice;

namespace callmonitor {

enum class TCallKind { Incoming, Missed, Outgoing };

// One call as the history keeps it.
struct THistoryCall {
    QDateTime start; // local time
    TCallKind kind = TCallKind::Incoming;
    QString name;   // the name shown at the time; empty when there was none
    QString number; // as the router sent it; empty: withheld
    QString own;    // the own number called or calling
    int duration_s = 0;
};

// Every call the program saw or the router listed, kept across runs.
class TCallHistory : public QObject {
    Q_OBJECT
public:
    // Opens the store at path, or starts one. A damaged store is moved aside and a new one
    // started; notice then says so in one line for the event log (empty otherwise).
    static std::unique_ptr<TCallHistory> Open(const QString &path, QString &notice);
    ~TCallHistory() override;

    void Add(const THistoryCall &call);
    // Calls from the router's call list; those already kept (same number, kind and start
    // within a minute) are skipped. Returns how many were added.
    int Merge(const QList<THistoryCall> &calls);
    // All calls, newest first.
    QList<THistoryCall> Calls() const;
    int Count() const;

signals:
    void Changed();

private:
    TCallHistory() = default;
    QList<THistoryCall> FCalls; // placeholder store, newest first
};

// The calls as CSV for spreadsheet programs: UTF-8, ";" between fields, the header
// "Datum;Art;Name;Rufnummer;Eigene Rufnummer;Dauer".
void WriteCallsCsv(const QList<THistoryCall> &calls, QIODevice &out);

} // namespace callmonitor
