// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"
#include "support/Configuration.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTcpSocket;
namespace callmonitor {
class TCallEvents;
}
namespace callmonitor {
class TCallMonitorConnection;
}
namespace callmonitor {
class TRouterNames;
}
namespace platform {
class TDesktop;
class THub;
} // namespace platform

namespace app {

class TBoxPolicy;
class TFeatures;
class TImage;
class TStartUp;
class TTrayIcon;
class TWindowHub;

// The main window: its widgets and the form's settings. The program (TProgram) builds the
// features beside it and attaches them; the members that carry the system's names hand over to
// them. A failure that leaves a handler is shown in the error box.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(platform::TDesktop &desktop, QWidget *parent = nullptr);
    ~TForm1() override;

    // What the members below hand over to; set once, right after the window is built.
    void Attach(TBoxPolicy &boxes, TWindowHub &hub, TFeatures &features, TStartUp &startUp);

    // ---- start-up and window ----
    void FormCreate();
    // Start-up steps 1 to 4: TLS library test and configuration.
    void ReadConfiguration();
    void WaitMilliseconds(quint32 ms);
    void WMSysCommand(int command); // SC_MINIMIZE hides to the tray
    // Hidden, with the icon in the tray and no taskbar entry.
    void HideToTray();
    void JvTrayIcon1Click(Qt::MouseButtons buttons, const QPoint &globalPos);
    void JvTrayIcon1MouseMove();
    void Button2Click();
    void Button3Click();
    void N2Click();
    // The settings window and the call list, from the tray menu or the window's buttons.
    void Einstellungen1Click();
    void Anrufliste1Click();

    // Runs an event handler; a failure that leaves it is shown in the error box, never passed on.
    // True when the handler returned normally.
    bool Guard(const std::function<void()> &handler);

    // ---- call monitor ----
    void OpenCallMonitor();
    void ClientSocket1Read();
    // The call monitor's connection is lost or cannot be made: the tray greys, an outage that
    // lasts is said once, and the connection tries again by itself. neverConnected: not
    // connected once since start-up.
    void ClientSocket1Error(int error, bool neverConnected);
    // Connected again after an outage that began at since.
    void ClientSocket1Reconnect(const QDateTime &since);
    void HandleCallEvent(const QStringList &fields);
    QString LookupPhoneBook(const QString &number);
    QString LookupCallerRating(const QString &number);
    void LogCall(const QString &date, const QString &number, const QString &called,
                 const QString &name);

    // ---- router status ----
    void RunTrafficQuery();
    void ShowPublicAddress();
    void ShowTraffic();
    void ShowBoxInfo();
    void Fritzboxrestartscript1Click();

    // ---- settings: read by FormCreate; tests set them before ----
    support::TConfiguration config;
    support::TTimeLimits limits;
    platform::TFolders folders = platform::TFolders::OfProcess();

    // ---- components ----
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
    QTcpSocket *ClientSocket1; // owned by the call monitor connection
    TTrayIcon *JvTrayIcon1;

    // ---- the features ----
    platform::THub &Hub();
    callmonitor::TCallEvents &Calls();
    callmonitor::TCallMonitorConnection &CallMonitor();
    callmonitor::TRouterNames *Router(); // nullptr without the router login
    platform::TDesktop &Desktop() { return FDesktop; }

    static constexpr int SC_MINIMIZE = 0xF020;
    static const QString Caption;
    static const QString ProgramName; // the tray's tooltip until the address is known
    static const QString AboutText;

signals:
    void SettingsWanted();
    void CallListWanted();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildLayout();
    // The event log's last line at its bottom.
    void ScrollLogToEnd();

    platform::TDesktop &FDesktop;
    TBoxPolicy *FBoxes = nullptr;
    TWindowHub *FHub = nullptr;
    TFeatures *FFeatures = nullptr;
    TStartUp *FStartUp = nullptr;
};

} // namespace app
