#include "app/RealDesktop.h"

#include "app/Notifications.h"
#include "platform/Process.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QMetaObject>
#include <QSystemTrayIcon>

using platform::ShowMode;

RealDesktop::RealDesktop(const QString &boxTitle) : FBoxTitle(boxTitle) {}

RealDesktop::~RealDesktop() = default;

void RealDesktop::SetTrayIcon(QSystemTrayIcon *tray) {
    FTray = tray;
    // A click on the tray's own balloon counts like one on a notification.
    if (FTray)
        QObject::connect(FTray, &QSystemTrayIcon::messageClicked, FTray,
                         [this] { balloonClicked(); });
}

void RealDesktop::balloonClicked() {
    if (FBalloonClick)
        FBalloonClick();
}

void RealDesktop::SetBalloonClickHandler(std::function<void()> handler) {
    FBalloonClick = std::move(handler);
}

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
    if (!FNotifications) {
        FNotifications = std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus());
        // The program's own icon travels with each notification: no installed icon needed.
        FNotifications->SetImage(QApplication::windowIcon().pixmap(QSize(64, 64)).toImage());
        QObject::connect(FNotifications.get(), &DesktopNotifications::Clicked, FNotifications.get(),
                         [this] { balloonClicked(); });
    }
    // The tray's own balloon only on a bus without any notification service: where there is one,
    // Qt would hand it the text unescaped; its classic balloon shows plain text.
    if (FNotifications->Show(title, text, timeoutMs) != DesktopNotifications::Outcome::NoService)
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
