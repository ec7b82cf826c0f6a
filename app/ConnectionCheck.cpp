// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ConnectionCheck.h"

#include "app/CheckSteps.h"

#include <QMetaObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <mutex>

namespace app {

struct TConnectionCheck::TRun {
    std::mutex mutex; // owner: the worker posts only while the object lives
    TConnectionCheck *owner = nullptr;
    std::atomic<bool> cancel{false};
};

namespace {

using TRun = TConnectionCheck::TRun;

// Queues a signal to the object's thread. The lock keeps the object from going while the event is
// posted; an event still queued when it goes is dropped with it, and one queued before Cancel
// finds the flag set.
void Deliver(const std::shared_ptr<TRun> &run, std::function<void(TConnectionCheck &)> signal) {
    const std::lock_guard lock(run->mutex);
    if (!run->owner || run->cancel.load())
        return;
    QMetaObject::invokeMethod(
        run->owner,
        [run, signal = std::move(signal)] {
            if (run->owner && !run->cancel.load())
                signal(*run->owner);
        },
        Qt::QueuedConnection);
}

void RunChecks(const std::shared_ptr<TRun> &run, const support::TConfiguration &config,
               const support::TTimeLimits &limits) {
    TCheckSteps steps(config, limits, &run->cancel);
    using TStep = TCheckLine (TCheckSteps::*)();
    const TStep order[] = {&TCheckSteps::RouterName,    &TCheckSteps::CallMonitorPort,
                           &TCheckSteps::RouterLogin,   &TCheckSteps::UpnpStatus,
                           &TCheckSteps::RatingService, &TCheckSteps::AddressService};
    bool allOk = true;
    for (const TStep step : order) {
        const TCheckLine line = (steps.*step)();
        if (run->cancel.load())
            return;
        allOk = allOk && line.ok;
        Deliver(run, [line](TConnectionCheck &check) { emit check.LineReady(line); });
        if (step == &TCheckSteps::RouterLogin && !steps.RouterUsers().isEmpty())
            Deliver(run, [users = steps.RouterUsers()](TConnectionCheck &check) {
                emit check.RouterUsersFound(users);
            });
    }
    Deliver(run, [allOk](TConnectionCheck &check) { emit check.Finished(allOk); });
}

} // namespace

TConnectionCheck::TConnectionCheck(const support::TConfiguration &config,
                                   const support::TTimeLimits &limits, QObject *parent)
    : QObject(parent), FConfig(config), FLimits(limits), FRun(std::make_shared<TRun>()) {
    FRun->owner = this;
}

TConnectionCheck::~TConnectionCheck() {
    const std::lock_guard lock(FRun->mutex);
    FRun->owner = nullptr;
    FRun->cancel = true; // the worker's requests end soon, unseen
}

void TConnectionCheck::Start() {
    if (FStarted)
        return;
    FStarted = true;
    // The application's pool: its threads are waited for as the application ends, and a
    // cancelled check ends within a moment.
    QThreadPool::globalInstance()->start(
        [run = FRun, config = FConfig, limits = FLimits] { RunChecks(run, config, limits); });
}

void TConnectionCheck::Cancel() {
    FRun->cancel = true;
}

} // namespace app
