// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/Keyring.h"
#include "app/Program.h"
#include "app/RealDesktop.h"
#include "app/TForm1.h"
#include "app/TrayIcon.h"
#include "app/Version.h"

#include "platform/Diagnostics.h"

#include <QApplication>
#include <QDBusConnection>
#include <QStringList>

int main(int argc, char *argv[]) {
    // The command line before anything else: the help, the version and the autostart entry need
    // no display and read no configuration, and without a display there is nothing to start.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::TCommandLine commandLine = app::ParseCommandLine(arguments);
    if (const std::optional<int> status = app::RunCommandLine(commandLine))
        return *status;

    app::WatchDisplayOpening();
    QApplication app(argc, argv);
    app::EndDisplayWatch();
    QApplication::setApplicationName(QStringLiteral("lumora"));
    QApplication::setDesktopFileName(QStringLiteral("lumora"));
    QApplication::setWindowIcon(app::AppIcon());
    // The program lives in the tray: a hidden window is no reason to end.
    QApplication::setQuitOnLastWindowClosed(false);

    // No application display name: X11 window managers would get it appended to the window's
    // caption. Message boxes carry it as their title instead.
    app::TRealDesktop desktop(QStringLiteral("Lumora " LUMORA_VERSION));
    app::TProgram program(desktop, app::MakeSessionKeyring());
    app::TForm1 &form = program.Form();
    desktop.SetTrayIcon(form.JvTrayIcon1->SystemTrayIcon());
    if (const QString setting = qEnvironmentVariable("LUMORA_TIME_LIMITS"); !setting.isEmpty()) {
        for (const QString &fault :
             support::ApplyTimeLimitsSetting(program.Settings().limits, setting))
            platform::Diag(QStringLiteral("limits"), QStringLiteral("not taken: ") + fault);
    }
    program.WatchNetwork(QDBusConnection::systemBus());
    form.FormCreate();
    return desktop.Exec();
}
