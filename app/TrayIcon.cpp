#include "app/TrayIcon.h"

#include "app/AppIcon.h"
#include "platform/Desktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

TrayIcon::TrayIcon(QWidget *window, platform::Desktop &desktop)
    : QObject(window), FWindow(window), FDesktop(desktop), FIcon(nullptr) {
    // Clicking a balloon brings the window back, as a left click on the icon does.
    FDesktop.SetBalloonClickHandler([this] { emit Click(Qt::LeftButton, QCursor::pos()); });

    // Without a display (tests, the headless demo) there is no tray to register with.
    const QString platformName = QGuiApplication::platformName();
    if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal"))
        return;
    FIcon = new QSystemTrayIcon(this);
    FIcon->setIcon(AppIcon());
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // The right button opens the context menu through the tray host itself.
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            emit Click(Qt::LeftButton, QCursor::pos());
        else if (r == QSystemTrayIcon::MiddleClick)
            emit Click(Qt::MiddleButton, QCursor::pos());
    });
}

TrayIcon::~TrayIcon() {
    FDesktop.SetBalloonClickHandler({});
    if (FIcon)
        FIcon->hide();
}

void TrayIcon::SetActive(bool active) {
    FActive = active;
    if (FIcon)
        FIcon->setVisible(active);
}

void TrayIcon::HideApplication() {
    FWindow->hide();
}

void TrayIcon::SetHint(const QString &hint) {
    FHint = hint;
    if (FIcon)
        FIcon->setToolTip(hint);
}

void TrayIcon::SetPopupMenu(QMenu *menu) {
    if (FIcon)
        FIcon->setContextMenu(menu);
}

void TrayIcon::BalloonHint(const QString &title, const QString &text, int timeoutMs) {
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    FDesktop.ShowBalloon(title, plain, timeoutMs);
}
