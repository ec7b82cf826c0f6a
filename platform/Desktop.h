#pragma once

#include <QString>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace platform {

enum class ShowMode { Hidden, Shown };

// Everything that leaves the process or waits for a person. The program talks to the desktop
// only through this interface, so tests can put a recording fake in its place.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Modal message with one OK button; returns when it is confirmed.
    virtual void ShowMessage(const QString &text) = 0;
    // Modal error box for a failure that left a handler.
    virtual void ShowError(const QString &text) = 0;
    // Notification at the tray icon: plain text, shown for up to timeoutMs.
    virtual void ShowBalloon(const QString &title, const QString &text, int timeoutMs) = 0;
    // What a click on one of the balloons does; an empty handler does nothing. A desktop whose
    // balloons cannot be clicked ignores it.
    virtual void SetBalloonClickHandler(std::function<void()> handler) { (void)handler; }
    // The shell's "open" of a program, document or address. Returns the Windows-style result:
    // above 32 when it started, 2 (file not found) or 31 (no application) otherwise.
    virtual int ShellOpen(const QString &file, const QString &params, const QString &workDir,
                          ShowMode show) = 0;
    // Starts a command line (split by the Windows rules) without waiting. False when it could
    // not be started. An empty workDir keeps the program's current folder.
    virtual bool StartProcess(const QString &commandLine, const QString &workDir,
                              ShowMode show) = 0;
    // Posts a request to end the event loop; it takes effect once the loop runs.
    virtual void QuitApplication() = 0;
};

class DesktopNotifications;

// The real desktop: Qt message boxes, the session's notification service (the tray icon's own
// balloons where there is none), processes and xdg-open.
class RealDesktop : public Desktop {
public:
    explicit RealDesktop(const QString &boxTitle = QString());
    ~RealDesktop() override;
    void SetTrayIcon(QSystemTrayIcon *tray);

    // Runs the application's event loop until a quit request. A request made before the loop
    // runs (during start-up, while a local loop waits) is kept and ends it at once: Qt itself
    // ignores a quit while its main loop has not started.
    int Exec();

    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
    void ShowBalloon(const QString &title, const QString &text, int timeoutMs) override;
    void SetBalloonClickHandler(std::function<void()> handler) override;
    int ShellOpen(const QString &file, const QString &params, const QString &workDir,
                  ShowMode show) override;
    bool StartProcess(const QString &commandLine, const QString &workDir, ShowMode show) override;
    void QuitApplication() override;

private:
    QString FBoxTitle;
    QSystemTrayIcon *FTray = nullptr;
    std::unique_ptr<DesktopNotifications> FNotifications; // made at the first balloon
    std::function<void()> FBalloonClick;
    bool FQuitRequested = false;
};

} // namespace platform
