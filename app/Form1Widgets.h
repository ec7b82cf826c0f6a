// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
namespace platform {
class TDesktop;
}

namespace app {

class TImage;
class TTrayIcon;

// The main window's components under their stored names.
struct TForm1Components {
    QLabel *dns1, *DNS2, *WAN, *Label1, *Empfangen, *Label2, *Gesendet;
    QPlainTextEdit *Memo1;
    TImage *Image1;
    QLabel *model, *modellnumber, *boxstarts, *ExterneIP;
    QPushButton *Button2, *Button3;
    QPushButton *Button4, *Button5; // "Einstellungen …", "Anrufliste"
    QStatusBar *StatusBar1;
    QLabel *StatusPanel0; // panel 0 of the status bar
    QMenu *PopupMenu1;
    QAction *Anrufliste1, *Einstellungen1, *N3; // above the router's items
    QAction *Fritzboxrestartscript1, *N1, *N2;
    TTrayIcon *JvTrayIcon1; // active from its creation on
};

// The main window's client area with every component in it. It is built before the window, so
// that the hub (and through it the features) shows through the components from the start; the
// window then takes it over (TForm1) and wires the components to its handlers.
class TForm1Widgets : public QWidget, public TForm1Components {
    Q_OBJECT
public:
    explicit TForm1Widgets(platform::TDesktop &desktop);
};

} // namespace app
