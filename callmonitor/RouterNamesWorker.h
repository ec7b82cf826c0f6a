#pragma once

// The worker side of RouterNames: lives on its own thread, does the blocking transfers and the
// parsing there, and hands each result over by a queued signal. Private to RouterNames.

#include "callmonitor/MissedCalls.h"
#include "callmonitor/RouterPhoneBook.h"
#include "support/Tr64Client.h"

#include <QObject>
#include <QString>

#include <memory>

struct RouterNamesResult {
    std::shared_ptr<const RouterPhoneBook> book; // null: the names stay as they are
    bool fromCache = false;
    QString failureKey; // empty: the job succeeded
    QString failureText;
    bool callListRead = false;
    QList<RouterCall> calls;
};

class RouterNamesWorker : public QObject {
    Q_OBJECT
public:
    RouterNamesWorker(Tr64Settings router, NumberNormalizer normalizer, QString cachePath);

    void LoadCache();
    void Refresh(bool withCallList);

signals:
    void done(const std::shared_ptr<const RouterNamesResult> &result);

private:
    Tr64Settings FRouter;
    NumberNormalizer FNormalizer;
    QString FCachePath;
};
