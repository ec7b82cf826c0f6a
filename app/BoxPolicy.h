// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Errors.h"
#include "platform/Hub.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QObject;
namespace platform {
class TDesktop;
}

namespace app {

// A failure of an outside service, for Guard: its box is folded as ShowServiceError's.
class EServiceFailure : public platform::Exception {
public:
    EServiceFailure(platform::TService service, const QString &message)
        : Exception(message), FService(service) {}
    platform::TService Service() const { return FService; }

private:
    platform::TService FService;
};

// When the window's message and error boxes show. They are modal, and no box may keep the call
// monitor or the start-up waiting for a person: while work is held (a call line is handled, the
// start-up runs) the boxes wait in a queue, and once the work is released they are shown from
// the event loop, one after the other, in order. Work that comes up while a box is open runs at
// once and queues its own boxes behind it. A service that is down shows one error box, not one
// per failure, until it has worked again. What the user is shown, and what not, goes to the
// diagnostics when it happens: "error:" as a box shows, "error dropped:", "error folded:".
class TBoxPolicy {
public:
    // Boxes go to desktop; context is the object whose event loop shows them after a release.
    TBoxPolicy(platform::TDesktop &desktop, QObject *context);

    // Runs an event handler; a failure that leaves it becomes an error box, never passed on
    // (an EServiceFailure one of its service). True when the handler returned normally.
    bool Guard(const std::function<void()> &handler);
    // Guard with the boxes held until the handler is over.
    bool RunHeld(const std::function<void()> &handler);

    // Boxes wait from Hold until the matching Release; they are then shown from the event loop
    // (after the work that held them has returned).
    void Hold();
    void Release();

    // A box now, or once the work is released.
    void ShowMessage(const QString &text);
    void ShowError(const QString &text);
    // An error box of service, unless one of it was shown or is waiting and the service has not
    // worked since (platform::THub).
    void ShowServiceError(platform::TService service, const QString &text);
    void ServiceWorked(platform::TService service);

    // Shows the waiting boxes, one after the other; returns once none is left. Does nothing
    // while held or while an earlier call is still showing boxes.
    void ShowWaitingBoxes();
    int WaitingBoxes() const { return int(FWaiting.size()); }
    // Forgets count waiting boxes from index from on (a step whose failure is no longer news).
    // The user has not seen a dropped box: its service's next failure shows again.
    void DropWaitingBoxes(int from, int count);

private:
    struct TBox {
        bool error;
        QString text;
        std::optional<platform::TService> service;
        quint64 number = 0; // counts the service boxes
    };
    void Queue(TBox box);

    platform::TDesktop &FDesktop;
    QPointer<QObject> FContext;
    QList<TBox> FWaiting;
    // Services whose box was shown or waits, and that have not worked since: the box's number.
    QHash<platform::TService, quint64> FTripped;
    quint64 FServiceBoxes = 0;
    int FHeld = 0;
    bool FShowing = false;
};

} // namespace app
