// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/BoxPolicy.h"

#include "platform/Desktop.h"
#include "platform/Diagnostics.h"
#include "platform/Errors.h"

#include <QScopeGuard>
#include <QTimer>

using namespace platform;

namespace app {

// Failures and messages become TBox entries in FWaiting, and one loop, ShowWaitingBoxes, takes
// them out and hands them to the desktop. FHeld counts nested holds and FShowing marks that the
// loop is running; either one leaves a new box in the queue. FTripped ties a service to the number
// of its counted box, until ServiceWorked or a drop removes the entry.
TBoxPolicy::TBoxPolicy(platform::TDesktop &desktop, QObject *context)
    : FDesktop(desktop), FContext(context) {}

bool TBoxPolicy::Guard(const std::function<void()> &handler) {
    try {
        handler();
        return true;
    } catch (const EServiceFailure &e) {
        ShowServiceError(e.Service(), e.Message());
    } catch (const std::exception &e) {
        ShowError(ExceptionText(e));
    } catch (...) {
        ShowError(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

// Guard turns an exception from the handler into a queued box, so Release is still reached and the
// count stays balanced.
bool TBoxPolicy::RunHeld(const std::function<void()> &handler) {
    Hold();
    const bool ran = Guard(handler);
    Release();
    return ran;
}

void TBoxPolicy::Hold() {
    ++FHeld;
}

void TBoxPolicy::Release() {
    if (FHeld > 0)
        --FHeld;
    // A new Hold before the timer fires makes ShowWaitingBoxes return at once; the Release that
    // ends that hold starts another timer.
    if (FHeld == 0 && !FWaiting.isEmpty() && FContext)
        QTimer::singleShot(0, FContext, [this] { ShowWaitingBoxes(); });
}

void TBoxPolicy::ShowMessage(const QString &text) {
    Queue({false, text, std::nullopt, 0});
}

void TBoxPolicy::ShowError(const QString &text) {
    Queue({true, text, std::nullopt, 0});
}

void TBoxPolicy::ShowServiceError(platform::TService service, const QString &text) {
    // A service that is down fails at every call: one box says so, not one per call.
    if (FTripped.contains(service)) {
        platform::Diag(QStringLiteral("error folded"), text);
        return;
    }
    FTripped.insert(service, ++FServiceBoxes);
    Queue({true, text, service, FServiceBoxes});
}

void TBoxPolicy::ServiceWorked(platform::TService service) {
    FTripped.remove(service);
}

void TBoxPolicy::ShowWaitingBoxes() {
    if (FHeld > 0 || FShowing)
        return;
    // Work that queues a box while one is open comes back here and returns at once; the loop below
    // finds its box on a later round.
    FShowing = true;
    const auto done = qScopeGuard([this] { FShowing = false; });
    while (!FWaiting.isEmpty()) {
        const TBox box = FWaiting.takeFirst();
        platform::Diag(box.error ? QStringLiteral("error") : QStringLiteral("message"), box.text);
        if (box.error)
            FDesktop.ShowError(box.text);
        else
            FDesktop.ShowMessage(box.text);
    }
}

void TBoxPolicy::DropWaitingBoxes(int from, int count) {
    const QList<TBox> dropped = FWaiting.mid(from, count);
    FWaiting.remove(from, count);
    // If box 3 still waits when its service works and fails again as number 4, dropping box 3
    // leaves the entry in place, as box 4 speaks for it.
    for (const TBox &box : dropped) {
        platform::Diag(box.error ? QStringLiteral("error dropped")
                                 : QStringLiteral("message dropped"),
                       box.text);
        // Unseen, the failure that tripped its service is still news.
        if (box.service && FTripped.value(*box.service) == box.number)
            FTripped.remove(*box.service);
    }
}

void TBoxPolicy::Queue(TBox box) {
    FWaiting.append(std::move(box));
    // Not held: shown now (behind the boxes already open, if any).
    if (FHeld == 0)
        ShowWaitingBoxes();
}

} // namespace app
