#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QObject;
namespace platform {
class TDesktop;
}

namespace app {

// When the window's message and error boxes show. They are modal, and no box may keep the call
// monitor or the start-up waiting for a person: while work is held (a call line is handled, the
// start-up runs) the boxes wait in a queue, and once the work is released they are shown from
// the event loop, one after the other, in order. Work that comes up while a box is open runs at
// once and queues its own boxes behind it.
class TBoxPolicy {
public:
    // Boxes go to desktop; context is the object whose event loop shows them after a release.
    TBoxPolicy(platform::TDesktop &desktop, QObject *context);

    // Runs an event handler; a failure that leaves it becomes an error box, never passed on.
    // True when the handler returned normally.
    bool Guard(const std::function<void()> &handler);
    // Guard with the boxes held until the handler is over.
    bool RunHeld(const std::function<void()> &handler);

    // Boxes wait from Hold until the matching Release; they are then shown from the event loop
    // (after the work that held them has returned).
    void Hold();
    void Release();

    // A box now, or once the work is released; its text also goes to the diagnostics.
    void ShowMessage(const QString &text);
    void ShowError(const QString &text);

    // Shows the waiting boxes, one after the other; returns once none is left. Does nothing
    // while held or while an earlier call is still showing boxes.
    void ShowWaitingBoxes();
    int WaitingBoxes() const { return int(FWaiting.size()); }
    // Forgets count waiting boxes from index from on (a step whose failure is no longer news).
    void DropWaitingBoxes(int from, int count);

private:
    struct TBox {
        bool error;
        QString text;
    };
    void Queue(TBox box);

    platform::TDesktop &FDesktop;
    QPointer<QObject> FContext;
    QList<TBox> FWaiting;
    int FHeld = 0;
    bool FShowing = false;
};

} // namespace app
