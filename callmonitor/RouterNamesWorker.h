// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The worker side of TRouterNames: lives on its own thread, does the blocking transfers, the
// parsing and the matching of missed calls there, and hands each result over by a queued
// signal. Private to TRouterNames.

#include "callmonitor/MissedCalls.h"
#include "callmonitor/RouterPhoneBook.h"
#include "support/Tr64Client.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace callmonitor {

// What one turn of the worker does.
struct TRouterNamesJob {
    bool phone_books = true; // false: the call list alone (a catch-up)
    bool call_list = false;
    quint64 generation = 0; // of the span asked about, to tell a later request from this one
    QDateTime since;        // the call list: from here on
    QList<TLiveCall> live;
    QList<TLiveCall> reported;
};

struct TRouterNamesResult {
    std::shared_ptr<const TRouterPhoneBook> book; // null: the names stay as they are
    bool from_cache = false;
    bool phone_books = false;
    QString failure_key; // empty: the job succeeded
    QString failure_text;
    bool call_list_read = false;
    quint64 generation = 0;
    TMissedCallsFound missed;
    QList<TRouterCall> calls; // the list's newest calls of every type, for the history
};

class TRouterNamesWorker : public QObject {
    Q_OBJECT
public:
    TRouterNamesWorker(support::TTr64Settings router, TNumberNormalizer normalizer,
                       QString cachePath, TRouterNamesLimits limits,
                       const std::atomic<bool> *cancel);

    void LoadCache();
    void Run(const TRouterNamesJob &job);

signals:
    void Done(const std::shared_ptr<const TRouterNamesResult> &result);

private:
    support::TTr64Settings FRouter;
    TNumberNormalizer FNormalizer;
    QString FCachePath;
    TRouterNamesLimits FLimits;
    const std::atomic<bool> *FCancel;

    std::shared_ptr<const TRouterPhoneBook> ReadPhoneBooks(support::TTr64Client &router);
};

} // namespace callmonitor
