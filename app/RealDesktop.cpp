// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/RealDesktop.h"

#include "app/Notifications.h"
#include "platform/Process.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QMetaObject>
#include <QSystemTrayIcon>

using namespace platform;

namespace app {

using platform::TShowMode;

TRealDesktop::TRealDesktop(const QString &boxTitle) : FBoxTitle(boxTitle) {}

TRealDesktop::~TRealDesktop() = default;

void TRealDesktop::SetTrayIcon(QSystemTrayIcon *tray) {
    FTray = tray;
    // A click on the tray's own balloon counts like one on a notification.
    if (FTray)
        QObject::connect(FTray, &QSystemTrayIcon::messageClicked, FTray,
                         [this] { BalloonClicked(); });
}

void TRealDesktop::BalloonClicked() {
    if (FBalloonClick)
        FBalloonClick();
}

void TRealDesktop::SetBalloonClickHandler(std::function<void()> handler) {
    FBalloonClick = std::move(handler);
}

void TRealDesktop::ShowMessage(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, FBoxTitle, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TRealDesktop::ShowError(const QString &text) {
    QMessageBox box(QMessageBox::Critical, FBoxTitle, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TRealDesktop::ShowBalloon(const QString &title, const QString &text, int timeoutMs,
                               const platform::TBalloonExtras &extras) {
    if (!FNotifications) {
        FNotifications = std::make_unique<TDesktopNotifications>(QDBusConnection::sessionBus());
        // The program's own icon travels with each notification: no installed icon needed.
        FNotifications->SetImage(QApplication::windowIcon().pixmap(QSize(64, 64)).toImage());
        QObject::connect(FNotifications.get(), &TDesktopNotifications::Clicked,
                         FNotifications.get(), [this] { BalloonClicked(); });
    }
    // The tray's own balloon only on a bus without any notification service: where there is one,
    // Qt would hand it the text unescaped; its classic balloon shows plain text.
    if (FNotifications->Show(title, text, timeoutMs, extras) !=
        TDesktopNotifications::TOutcome::NoService)
        return;
    if (FTray && FTray->isVisible())
        FTray->showMessage(title, text, QSystemTrayIcon::NoIcon, timeoutMs);
}

int TRealDesktop::ShellOpen(const QString &file, const QString &params, const QString &workDir,
                            TShowMode show) {
    return platform::ShellOpen(file, params, workDir, show);
}

bool TRealDesktop::StartProcess(const QString &commandLine, const QString &workDir,
                                TShowMode show) {
    return platform::StartDetached(commandLine, workDir, show);
}

bool TRealDesktop::RunHidden(const QString &fileName, const QString &params, const QString &workDir,
                             bool wait, int timeoutMs) {
    return RunAndWait(fileName, params, workDir, wait, {}, timeoutMs);
}

void TRealDesktop::QuitApplication() {
    FQuitRequested = true;
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

int TRealDesktop::Exec() {
    if (FQuitRequested)
        return 0;
    return QApplication::exec();
}

} // namespace app
