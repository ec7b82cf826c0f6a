// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Desktop.h"

#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace app {

// The tooltip as rich text that shows exactly the plain text given: what a classic tray gets
// when Qt would take the tooltip for markup.
QString TrayToolTipRichText(const QString &plain);

// The notification-area icon of the main window: shown while active, brings the window back on
// a click, offers the pop-up menu on a right click, shows a tooltip and the balloons.
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    // widget: a part of the window the icon stands for, which HideApplication hides.
    TTrayIcon(QWidget *widget, platform::TDesktop &desktop);
    ~TTrayIcon() override;

    bool Active() const { return FActive; }
    void SetActive(bool active);
    // Hides the window and its taskbar entry; the icon stays.
    void HideApplication();
    QString Hint() const { return FHint; }
    // The tooltip, shown as plain text on every kind of tray.
    void SetHint(const QString &hint);
    // A trouble to show until it is over: the icon greys, and the tooltip gets the line under
    // the hint. An empty line ends it.
    void SetTrouble(const QString &line);
    bool Greyed() const { return !FTrouble.isEmpty(); }
    // What the tray shows as the tooltip: the hint, and the trouble line under it.
    QString ToolTip() const;
    void SetPopupMenu(QMenu *menu);
    // Title and text are plain text; the text may hold CR LF line breaks.
    void BalloonHint(const QString &title, const QString &text, int timeoutMs = 5000,
                     const platform::TBalloonExtras &extras = {});

    QSystemTrayIcon *SystemTrayIcon() const { return FIcon; }

signals:
    // A click or double click, with the mouse buttons of the click and the cursor position.
    void Click(Qt::MouseButtons buttons, const QPoint &globalPos);

private:
    QWidget *FWidget;
    platform::TDesktop &FDesktop;
    QSystemTrayIcon *FIcon;
    bool FActive = false;
    QString FHint;
    QString FTrouble;
};

} // namespace app
