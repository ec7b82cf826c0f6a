// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace platform {

enum class TShowMode { Hidden, Shown };

// An action a notification offers besides the click on the notification itself.
struct TBalloonAction {
    QString key;   // the notification protocol's action key
    QString label; // what the user reads
    std::function<void()> run;
};

// What a notification carries beyond its text: the category a notification service sorts it by
// ("call.incoming"; empty for none) and its actions. A desktop whose balloons cannot act shows the
// text alone.
struct TBalloonExtras {
    QString category;
    QList<TBalloonAction> actions;
};

// Everything that leaves the process or waits for a person. The program talks to the desktop
// only through this interface, so tests can put a recording fake in its place.
class TDesktop {
public:
    virtual ~TDesktop() = default;

    // Modal message with one OK button; returns when it is confirmed.
    virtual void ShowMessage(const QString &text) = 0;
    // Modal error box for a failure that left a handler.
    virtual void ShowError(const QString &text) = 0;
    // Notification at the tray icon: plain text, shown for up to timeout_ms.
    virtual void ShowBalloon(const QString &title, const QString &text, int timeoutMs,
                             const TBalloonExtras &extras = {}) = 0;
    // What a click on one of the balloons does; an empty handler does nothing. A desktop whose
    // balloons cannot be clicked ignores it.
    virtual void SetBalloonClickHandler(std::function<void()> handler) { (void)handler; }
    // The shell's "open" of a program, document or address. Returns the Windows-style result:
    // above 32 when it started, 2 (file not found) or 31 (no application) otherwise.
    virtual int ShellOpen(const QString &file, const QString &params, const QString &workDir,
                          TShowMode show) = 0;
    // Starts a command line (split by the Windows rules) without waiting. False when it could
    // not be started. An empty work_dir keeps the program's current folder.
    virtual bool StartProcess(const QString &commandLine, const QString &workDir,
                              TShowMode show) = 0;
    // Runs a program hidden, by RunAndWait's rules (platform/Process.h): with wait, returns
    // once it has ended, the event loop running meanwhile. False when it was still running
    // after timeout_ms and was ended with everything it started.
    virtual bool RunHidden(const QString &fileName, const QString &params, const QString &workDir,
                           bool wait, int timeoutMs) = 0;
    // Posts a request to end the event loop; it takes effect once the loop runs.
    virtual void QuitApplication() = 0;
};

} // namespace platform
