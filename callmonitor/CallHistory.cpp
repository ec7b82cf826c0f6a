// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallHistory.h"

#include <QIODevice>

#include <algorithm>

namespace callmonitor {

// Placeholder: an in-memory store with the store's interface, until the database exists.

std::unique_ptr<TCallHistory> TCallHistory::Open(const QString &path, QString &notice) {
    (void)path;
    notice.clear();
    return std::unique_ptr<TCallHistory>(new TCallHistory());
}

TCallHistory::~TCallHistory() = default;

void TCallHistory::Add(const THistoryCall &call) {
    const auto at = std::find_if(FCalls.begin(), FCalls.end(), [&](const THistoryCall &kept) {
        return kept.start <= call.start;
    });
    FCalls.insert(at, call);
    emit Changed();
}

int TCallHistory::Merge(const QList<THistoryCall> &calls) {
    for (const THistoryCall &call : calls)
        Add(call);
    return static_cast<int>(calls.size());
}

QList<THistoryCall> TCallHistory::Calls() const {
    return FCalls;
}

int TCallHistory::Count() const {
    return static_cast<int>(FCalls.size());
}

void WriteCallsCsv(const QList<THistoryCall> &calls, QIODevice &out) {
    (void)calls;
    out.write("Datum;Art;Name;Rufnummer;Eigene Rufnummer;Dauer\r\n");
}

} // namespace callmonitor
