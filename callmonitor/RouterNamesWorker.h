#pragma once

// The worker side of RouterNames: lives on its own thread, does the blocking transfers, the
// parsing and the matching of missed calls there, and hands each result over by a queued
// signal. Private to RouterNames.

#include "callmonitor/MissedCalls.h"
#include "callmonitor/RouterPhoneBook.h"
#include "support/Tr64Client.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

// What one turn of the worker does.
struct RouterNamesJob {
    bool phoneBooks = true; // false: the call list alone (a catch-up)
    bool callList = false;
    quint64 generation = 0; // of the span asked about, to tell a later request from this one
    QDateTime since;        // the call list: from here on
    QList<LiveCall> live;
    QList<LiveCall> reported;
};

struct RouterNamesResult {
    std::shared_ptr<const RouterPhoneBook> book; // null: the names stay as they are
    bool fromCache = false;
    bool phoneBooks = false;
    QString failureKey; // empty: the job succeeded
    QString failureText;
    bool callListRead = false;
    quint64 generation = 0;
    MissedCallsFound missed;
};

class RouterNamesWorker : public QObject {
    Q_OBJECT
public:
    RouterNamesWorker(Tr64Settings router, NumberNormalizer normalizer, QString cachePath,
                      RouterNamesLimits limits, const std::atomic<bool> *cancel);

    void LoadCache();
    void Run(const RouterNamesJob &job);

signals:
    void done(const std::shared_ptr<const RouterNamesResult> &result);

private:
    Tr64Settings FRouter;
    NumberNormalizer FNormalizer;
    QString FCachePath;
    RouterNamesLimits FLimits;
    const std::atomic<bool> *FCancel;

    std::shared_ptr<const RouterPhoneBook> readPhoneBooks(Tr64Client &router);
};
