// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Form1Widgets.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QTcpSocket;
namespace callmonitor {
class TCallEvents;
class TCallMonitorConnection;
class TRouterNames;
} // namespace callmonitor
namespace platform {
class TDesktop;
class THub;
struct TFolders;
} // namespace platform

namespace app {

class TBoxPolicy;
class TFeatures;
class TStartUp;
class TWindowHub;

// The main window, built last by the program (TProgram): it takes over the client area with its
// components, on which the hub and the features were built, and the members that carry the
// system's names hand over to the features and the start-up. A failure that leaves a handler is
// shown in the error box.
class TForm1 : public QWidget, public TForm1Components {
    Q_OBJECT
public:
    // folders: where the restart script lies.
    TForm1(std::unique_ptr<TForm1Widgets> widgets, platform::TDesktop &desktop, TBoxPolicy &boxes,
           TWindowHub &hub, TFeatures &features, TStartUp &startUp,
           const platform::TFolders &folders);
    ~TForm1() override;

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

    // ---- components (the others come with the client area) ----
    QTcpSocket *const ClientSocket1; // owned by the call monitor connection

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
    // The window's size and its components' places, brought up to date while it is hidden.
    void LayOut();
    // The event log's last line at its bottom.
    void ScrollLogToEnd();

    void Wire();

    platform::TDesktop &FDesktop;
    TBoxPolicy &FBoxes;
    TWindowHub &FHub;
    TFeatures &FFeatures;
    TStartUp &FStartUp;
    const platform::TFolders &FFolders;
    QWidget &FClient; // the client area, a child
};

} // namespace app
