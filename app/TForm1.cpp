// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/TForm1.h"

#include "app/AppIcon.h"
#include "app/BoxPolicy.h"
#include "app/Features.h"
#include "app/StartUp.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "app/Version.h"
#include "app/WindowHub.h"
#include "callmonitor/CallEvents.h"
#include "callmonitor/CallLog.h"
#include "callmonitor/CallMonitorConnection.h"
#include "callmonitor/CallerRating.h"
#include "callmonitor/PhoneBook.h"
#include "platform/Desktop.h"
#include "platform/Wait.h"
#include "status/BoxInfo.h"
#include "status/PublicAddress.h"
#include "status/Restart.h"
#include "status/TrafficDisplay.h"
#include "status/TrafficQuery.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace status;

namespace app {

const QString TForm1::Caption =
    QStringLiteral("Lumora " LUMORA_VERSION " \u2013 Anrufmonitor und Routerstatus");
const QString TForm1::ProgramName = QStringLiteral("Lumora");
const QString TForm1::AboutText =
    QStringLiteral("Lumora " LUMORA_VERSION " Kabel/DSL\n\n"
                   "Anrufmonitor und Statusanzeige f\u00fcr den Heimrouter.\n"
                   "\u00a9 2026\u20132027 Das Lumora-Team. Freie Software unter der GNU General "
                   "Public License, Version 3 oder sp\u00e4ter (GPL-3.0-or-later), ohne "
                   "Gew\u00e4hr.");

// ---------------------------------------------------------------- window

TForm1::TForm1(std::unique_ptr<TForm1Widgets> widgets, platform::TDesktop &desktop,
               TBoxPolicy &boxes, TWindowHub &hub, TFeatures &features, TStartUp &startUp,
               const platform::TFolders &folders)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      TForm1Components(*widgets), ClientSocket1(features.CallMonitor().Socket()), FDesktop(desktop),
      FBoxes(boxes), FHub(hub), FFeatures(features), FStartUp(startUp), FFolders(folders),
      FClient(*widgets) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Caption);
    setWindowIcon(AppIcon());
    setContextMenuPolicy(Qt::NoContextMenu); // PopupMenu1 opens from the tray only
    // Not resizable: the window takes the size its client area needs, which grows with the font.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(widgets.release()); // the window owns its client area from now on
    LayOut();
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    Wire();
}

TForm1::~TForm1() = default;

platform::THub &TForm1::Hub() {
    return FHub;
}

TCallEvents &TForm1::Calls() {
    return FFeatures.Calls();
}

TCallMonitorConnection &TForm1::CallMonitor() {
    return FFeatures.CallMonitor();
}

TRouterNames *TForm1::Router() {
    return FFeatures.Router();
}

void TForm1::Wire() {
    connect(Button2, &QPushButton::clicked, this, [this] { Guard([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guard([this] { Button3Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { Guard([this] { N2Click(); }); });
    connect(Button4, &QPushButton::clicked, this,
            [this] { Guard([this] { Einstellungen1Click(); }); });
    connect(Button5, &QPushButton::clicked, this,
            [this] { Guard([this] { Anrufliste1Click(); }); });
    connect(Einstellungen1, &QAction::triggered, this,
            [this] { Guard([this] { Einstellungen1Click(); }); });
    connect(Anrufliste1, &QAction::triggered, this,
            [this] { Guard([this] { Anrufliste1Click(); }); });
    connect(Fritzboxrestartscript1, &QAction::triggered, this,
            [this] { Guard([this] { Fritzboxrestartscript1Click(); }); });
    connect(JvTrayIcon1, &TTrayIcon::Click, this, [this](Qt::MouseButtons b, const QPoint &p) {
        Guard([&] { JvTrayIcon1Click(b, p); });
    });
}

void TForm1::LayOut() {
    // Qt lays out a hidden window only as it is shown, and until then a component's new text
    // does not reach the layouts: the client area's needs first, the window's size from them,
    // then the components' places in that size.
    for (QLayout *each : {FClient.layout(), layout(), FClient.layout()}) {
        each->invalidate();
        each->activate();
    }
}

void TForm1::ReadConfiguration() {
    FStartUp.ReadConfiguration();
}

void TForm1::FormCreate() {
    FStartUp.Run();
}

void TForm1::WaitMilliseconds(quint32 ms) {
    platform::WaitMilliseconds(ms);
}

void TForm1::WMSysCommand(int command) {
    if (command == SC_MINIMIZE)
        HideToTray();
}

void TForm1::HideToTray() {
    // Hidden only, never minimized: a hidden window in the minimized state asks X11 window
    // managers to manage it as iconic when it is next shown, and the first tray click would then
    // send it straight back to the tray.
    JvTrayIcon1->SetActive(true);
    JvTrayIcon1->HideApplication();
    hide();
}

void TForm1::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The entries that came while the window was in the tray were not laid out; the log now
    // opens at its newest.
    ScrollLogToEnd();
}

void TForm1::keyPressEvent(QKeyEvent *event) {
    // Escape puts the window away as the minimize button does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        WMSysCommand(SC_MINIMIZE);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::ScrollLogToEnd() {
    QScrollBar *bar = Memo1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TForm1::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The title bar's minimize button: back to the tray, with no taskbar entry left.
    if (event->type() == QEvent::WindowStateChange && isVisible() && isMinimized())
        QTimer::singleShot(0, this, [this] { WMSysCommand(SC_MINIMIZE); });
}

void TForm1::closeEvent(QCloseEvent *event) {
    event->accept();
    FDesktop.QuitApplication();
}

void TForm1::JvTrayIcon1Click(Qt::MouseButtons buttons, const QPoint &globalPos) {
    if (buttons & Qt::LeftButton) {
        // Centred at the size it opens with: texts that came in the tray may have grown it.
        LayOut();
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        setWindowState(Qt::WindowNoState);
        show();
        raise();
        activateWindow();
    }
    if (buttons & Qt::RightButton)
        PopupMenu1->popup(globalPos);
}

void TForm1::JvTrayIcon1MouseMove() {
    // Until the address is known the tooltip names the program.
    const QString address = FHub.Caption(platform::TLabel::ExterneIP);
    JvTrayIcon1->SetHint(address.isEmpty() ? ProgramName : address);
}

void TForm1::Button2Click() {
    FHub.ShowMessage(AboutText);
}

void TForm1::Button3Click() {
    close();
}

void TForm1::N2Click() {
    close();
}

void TForm1::Einstellungen1Click() {
    emit SettingsWanted();
}

void TForm1::Anrufliste1Click() {
    emit CallListWanted();
}

// ---------------------------------------------------------------- shared helpers

bool TForm1::Guard(const std::function<void()> &handler) {
    return FBoxes.Guard(handler);
}

// ---------------------------------------------------------------- call monitor

void TForm1::OpenCallMonitor() {
    FStartUp.OpenCallMonitor();
}

void TForm1::ClientSocket1Read() {
    FFeatures.CallMonitor().ReadLines();
}

void TForm1::ClientSocket1Error(int error, bool neverConnected) {
    FFeatures.ReportCallMonitorOutage(FFeatures.CallMonitor().OutageSince(), error, neverConnected);
}

void TForm1::ClientSocket1Reconnect(const QDateTime &since) {
    FFeatures.ReportCallMonitorBack(since);
}

void TForm1::HandleCallEvent(const QStringList &fields) {
    FFeatures.Calls().HandleCallEvent(fields);
}

QString TForm1::LookupPhoneBook(const QString &number) {
    return FFeatures.Phone().Lookup(number);
}

QString TForm1::LookupCallerRating(const QString &number) {
    return FFeatures.Rating().Lookup(number);
}

void TForm1::LogCall(const QString &date, const QString &number, const QString &called,
                     const QString &name) {
    FFeatures.Log().Log(date, number, called, name);
}

// ---------------------------------------------------------------- router status

void TForm1::RunTrafficQuery() {
    FFeatures.RunTrafficQuery();
}

void TForm1::ShowPublicAddress() {
    FFeatures.Address().Show();
}

void TForm1::ShowTraffic() {
    FFeatures.ShowTraffic();
}

void TForm1::ShowBoxInfo() {
    FFeatures.BoxInformation().Show();
}

void TForm1::Fritzboxrestartscript1Click() {
    StartRestartScript(FFolders, FDesktop);
}

} // namespace app
