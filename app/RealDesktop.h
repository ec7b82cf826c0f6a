// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Desktop.h"

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace app {

class TDesktopNotifications;

// The real desktop: Qt message boxes, the session's notification service (the tray icon's own
// balloons where there is none), processes and xdg-open.
class TRealDesktop : public platform::TDesktop {
public:
    explicit TRealDesktop(const QString &boxTitle = QString());
    ~TRealDesktop() override;
    void SetTrayIcon(QSystemTrayIcon *tray);

    // Runs the application's event loop until a quit request. A request made before the loop
    // runs (during start-up, while a local loop waits) is kept and ends it at once: Qt itself
    // ignores a quit while its main loop has not started.
    int Exec();

    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
    void ShowBalloon(const QString &title, const QString &text, int timeoutMs,
                     const platform::TBalloonExtras &extras = {}) override;
    void SetBalloonClickHandler(std::function<void()> handler) override;
    int ShellOpen(const QString &file, const QString &params, const QString &workDir,
                  platform::TShowMode show) override;
    bool StartProcess(const QString &commandLine, const QString &workDir,
                      platform::TShowMode show) override;
    bool RunHidden(const QString &fileName, const QString &params, const QString &workDir,
                   bool wait, int timeoutMs) override;
    void QuitApplication() override;

private:
    void BalloonClicked(); // on the tray's balloon or on a notification

    QString FBoxTitle;
    QSystemTrayIcon *FTray = nullptr;
    std::unique_ptr<TDesktopNotifications> FNotifications; // made at the first balloon
    std::function<void()> FBalloonClick;
    bool FQuitRequested = false;
};

} // namespace app
