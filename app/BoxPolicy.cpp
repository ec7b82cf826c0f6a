/*
 * Collects message and error boxes in one queue and shows them in order whenever no work is held.
 * Both kinds go through Queue into FWaiting, which ShowWaitingBoxes empties unless FHeld or
 * FShowing stops it. Releasing the last hold leaves the showing to the event loop.
 */
#include "app/BoxPolicy.h"

#include "platform/Desktop.h"
#include "platform/Diagnostics.h"
#include "platform/Errors.h"

#include <QScopeGuard>
#include <QTimer>

using namespace platform;

namespace app {

TBoxPolicy::TBoxPolicy(platform::TDesktop &desktop, QObject *context)
    : FDesktop(desktop), FContext(context) {}

bool TBoxPolicy::Guard(const std::function<void()> &handler) {
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        ShowError(ExceptionText(e));
    } catch (...) {
        ShowError(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

bool TBoxPolicy::RunHeld(const std::function<void()> &handler) {
    Hold();
    // Guard turns the handler's exception into a queued box, so the Release below still runs and
    // the hold count stays balanced.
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
    // Holds nest: with two open, the first Release leaves FHeld at 1 and shows nothing. The posted
    // call checks FHeld again, so a hold taken before it runs keeps the boxes waiting.
    if (FHeld == 0 && !FWaiting.isEmpty() && FContext)
        QTimer::singleShot(0, FContext, [this] { ShowWaitingBoxes(); });
}

void TBoxPolicy::ShowMessage(const QString &text) {
    platform::Diag(QStringLiteral("message"), text);
    Queue({false, text});
}

void TBoxPolicy::ShowError(const QString &text) {
    platform::Diag(QStringLiteral("error"), text);
    Queue({true, text});
}

void TBoxPolicy::ShowWaitingBoxes() {
    if (FHeld > 0 || FShowing)
        return;
    FShowing = true;
    const auto done = qScopeGuard([this] { FShowing = false; });
    while (!FWaiting.isEmpty()) {
        const TBox box = FWaiting.takeFirst();
        if (box.error)
            FDesktop.ShowError(box.text);
        else
            FDesktop.ShowMessage(box.text);
    }
}

void TBoxPolicy::DropWaitingBoxes(int from, int count) {
    FWaiting.remove(from, count);
}

void TBoxPolicy::Queue(TBox box) {
    FWaiting.append(std::move(box));
    // Not held: shown now (behind the boxes already open, if any).
    if (FHeld == 0)
        ShowWaitingBoxes();
}

} // namespace app
