#include "app/AppIcon.h"
#include "app/Program.h"
#include "app/RealDesktop.h"
#include "app/TForm1.h"
#include "app/TrayIcon.h"
#include "app/Version.h"

#include "platform/Diagnostics.h"

#include <QApplication>
#include <QDBusConnection>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumora"));
    QApplication::setDesktopFileName(QStringLiteral("lumora"));
    QApplication::setWindowIcon(app::AppIcon());
    // The program lives in the tray: a hidden window is no reason to end.
    QApplication::setQuitOnLastWindowClosed(false);

    // No application display name: X11 window managers would get it appended to the window's
    // caption. Message boxes carry it as their title instead.
    app::TRealDesktop desktop(QStringLiteral("Lumora " LUMORA_VERSION));
    app::TProgram program(desktop);
    app::TForm1 &form = program.Form();
    desktop.SetTrayIcon(form.JvTrayIcon1->SystemTrayIcon());
    if (const QString setting = qEnvironmentVariable("LUMORA_TIME_LIMITS"); !setting.isEmpty()) {
        for (const QString &fault : support::ApplyTimeLimitsSetting(form.limits, setting))
            platform::Diag(QStringLiteral("limits"), QStringLiteral("not taken: ") + fault);
    }
    program.WatchNetwork(QDBusConnection::systemBus());
    form.FormCreate();
    return desktop.Exec();
}
