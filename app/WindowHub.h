#pragma once

#include "platform/Hub.h"

#include <QHash>
#include <QList>
#include <QPointer>

class QLabel;
class QObject;
class QPlainTextEdit;
class TImage;
class TrayIcon;

namespace platform {
class Desktop;
}

// What the main window shows, for the features: its event log, labels, status bar, picture,
// the tray's balloons and tooltip, and message boxes. It only displays; it never calls back
// into a feature. Every text also goes to the diagnostics.
//
// Message and error boxes are modal. While work is held (a call line is handled, start-up runs)
// they wait in a queue; once the work is released they are shown one after the other. Work
// that comes up while a box is open runs at once and queues its own boxes behind it.
class WindowHub : public platform::Hub {
public:
    struct Widgets {
        QPlainTextEdit *memo = nullptr;
        TImage *picture = nullptr;
        QLabel *statusPanel = nullptr;
        TrayIcon *tray = nullptr;
        QHash<platform::Label, QLabel *> labels;
    };
    WindowHub(const Widgets &widgets, platform::Desktop &desktop, QObject *context);

    // Boxes wait from Hold until the matching Release; they are then shown from the event loop
    // (after the work that held them has returned).
    void Hold();
    void Release();
    // Shows the waiting boxes, one after the other; returns once none is left. Does nothing
    // while held or while an earlier call is still showing boxes.
    void ShowWaitingBoxes();
    int WaitingBoxes() const { return int(FWaiting.size()); }
    // Forgets count waiting boxes from index from on (a step whose failure is no longer news).
    void DropWaitingBoxes(int from, int count);

    void AddLogEntry(const QString &text) override;
    void Balloon(const QString &title, const QString &text) override;
    void SetCaption(platform::Label label, const QString &text) override;
    void SetStatusText(const QString &text) override;
    void ShowPicture(const QString &jpegPath) override;
    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;

private:
    struct Box {
        bool error;
        QString text;
    };
    void queue(Box box);

    Widgets FWidgets;
    platform::Desktop &FDesktop;
    QPointer<QObject> FContext;
    QList<Box> FWaiting;
    int FHeld = 0;
    bool FShowing = false;
};
