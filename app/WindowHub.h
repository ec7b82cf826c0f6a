#pragma once

#include "platform/Hub.h"

#include <QHash>

class QLabel;
class QPlainTextEdit;
class TImage;
class TrayIcon;

namespace platform {
class Desktop;
}

// What the main window shows, for the features: its event log, labels, status bar, picture,
// the tray's balloons and tooltip, and message boxes. It only displays; it never calls back
// into a feature. Every text also goes to the diagnostics.
class WindowHub : public platform::Hub {
public:
    struct Widgets {
        QPlainTextEdit *memo = nullptr;
        TImage *picture = nullptr;
        QLabel *statusPanel = nullptr;
        TrayIcon *tray = nullptr;
        QHash<platform::Label, QLabel *> labels;
    };
    WindowHub(const Widgets &widgets, platform::Desktop &desktop);

    void AddLogEntry(const QString &text) override;
    void Balloon(const QString &title, const QString &text) override;
    void SetCaption(platform::Label label, const QString &text) override;
    void SetStatusText(const QString &text) override;
    void ShowPicture(const QString &jpegPath) override;
    void ShowMessage(const QString &text) override;

private:
    Widgets FWidgets;
    platform::Desktop &FDesktop;
};
