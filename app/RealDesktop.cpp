#include "app/RealDesktop.h"

#include "app/Notifications.h"
#include "platform/Process.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QSystemTrayIcon>

using platform::ShowMode;

void RealDesktop::ShowMessage(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, FBoxTitle, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void RealDesktop::ShowError(const QString &text) {
    QMessageBox box(QMessageBox::Critical, FBoxTitle, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void RealDesktop::ShowBalloon(const QString &title, const QString &text, int timeoutMs) {
    // The notification service first (it shows plain text safely); a classic tray's own
    // balloon when there is none.
    if (SendDesktopNotification(title, text, timeoutMs))
        return;
    if (FTray && FTray->isVisible())
        FTray->showMessage(title, text, QSystemTrayIcon::NoIcon, timeoutMs);
}

int RealDesktop::ShellOpen(const QString &file, const QString &params, const QString &workDir,
                           ShowMode show) {
    return platform::ShellOpen(file, params, workDir, show);
}

bool RealDesktop::StartProcess(const QString &commandLine, const QString &workDir, ShowMode show) {
    return platform::StartDetached(commandLine, workDir, show);
}

bool RealDesktop::RunHidden(const QString &fileName, const QString &params, const QString &workDir,
                            bool wait, int timeoutMs) {
    return RunAndWait(fileName, params, workDir, wait, {}, timeoutMs);
}

void RealDesktop::QuitApplication() {
    FQuitRequested = true;
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

int RealDesktop::Exec() {
    if (FQuitRequested)
        return 0;
    return QApplication::exec();
}
