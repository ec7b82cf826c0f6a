// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/TrayIcon.h"

#include "app/AppIcon.h"
#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

using namespace platform;

namespace app {

namespace {

// The tooltip is the address text, which holds a host name from a web service. A classic
// (XEmbed) tray shows it through QToolTip, which takes text that looks like markup for rich
// text; there, such a text is shown as rich text that says exactly the plain text. Other trays
// (StatusNotifierItem) carry the tooltip as the item's title, plain text by that protocol.
class TPlainTrayToolTips : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // Qt's own widget of the classic tray; its tooltip is the icon's.
        if (!widget || widget->objectName() != QLatin1String("QSystemTrayIconSys"))
            return false;
        const QString text = widget->toolTip();
        if (!Qt::mightBeRichText(text))
            return false; // Qt shows it as plain text itself
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), TrayToolTipRichText(text),
                           widget);
        return true;
    }
};

} // namespace

QString TrayToolTipRichText(const QString &plain) {
    // Blanks kept as they are (the address text may hold two in a row), line breaks as breaks.
    return Qt::convertFromPlainText(plain, Qt::WhiteSpacePre);
}

TTrayIcon::TTrayIcon(QWidget *widget, platform::TDesktop &desktop)
    : QObject(widget), FWidget(widget), FDesktop(desktop), FIcon(nullptr) {
    // Clicking a balloon brings the window back, as a left click on the icon does.
    FDesktop.SetBalloonClickHandler([this] { emit Click(Qt::LeftButton, QCursor::pos()); });

    // One filter for the whole program, from the first icon on.
    [[maybe_unused]] static TPlainTrayToolTips *const plainToolTips = [] {
        auto *filter = new TPlainTrayToolTips(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
        return filter;
    }();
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

TTrayIcon::~TTrayIcon() {
    FDesktop.SetBalloonClickHandler({});
    if (FIcon)
        FIcon->hide();
}

void TTrayIcon::SetActive(bool active) {
    FActive = active;
    if (FIcon)
        FIcon->setVisible(active);
}

void TTrayIcon::HideApplication() {
    FWidget->window()->hide();
}

void TTrayIcon::SetHint(const QString &hint) {
    FHint = hint;
    if (FIcon)
        FIcon->setToolTip(ToolTip());
}

void TTrayIcon::SetTrouble(const QString &line) {
    if (line == FTrouble)
        return;
    FTrouble = line;
    if (!FIcon)
        return;
    FIcon->setIcon(FTrouble.isEmpty() ? AppIcon() : GreyedAppIcon());
    FIcon->setToolTip(ToolTip());
}

QString TTrayIcon::ToolTip() const {
    return FTrouble.isEmpty() ? FHint : FHint + u'\n' + FTrouble;
}

void TTrayIcon::SetPopupMenu(QMenu *menu) {
    if (FIcon)
        FIcon->setContextMenu(menu);
}

void TTrayIcon::BalloonHint(const QString &title, const QString &text, int timeoutMs,
                            const platform::TBalloonExtras &extras) {
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    FDesktop.ShowBalloon(title, plain, timeoutMs, extras);
}

} // namespace app
