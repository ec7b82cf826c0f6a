// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Program.h"

#include "app/BoxPolicy.h"
#include "app/CallListWindow.h"
#include "app/Features.h"
#include "app/Form1Widgets.h"
#include "app/NetworkWatch.h"
#include "app/SettingsWindow.h"
#include "app/StartUp.h"
#include "app/TForm1.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "app/WindowHub.h"
#include "callmonitor/CallEvents.h"
#include "callmonitor/CallHistory.h"
#include "callmonitor/CallMonitorConnection.h"
#include "platform/Diagnostics.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace status;

namespace app {

TProgram::TProgram(platform::TDesktop &desktop, std::unique_ptr<TKeyring> keyring)
    : FKeyring(std::move(keyring)) {
    // The window's components first: the hub shows through them, and the features through it.
    auto widgets = std::make_unique<TForm1Widgets>(desktop);
    FBoxes = std::make_unique<TBoxPolicy>(desktop, widgets.get());

    using platform::TLabel;
    TWindowHub::TWidgets shown;
    shown.memo = widgets->Memo1;
    shown.picture = widgets->Image1;
    shown.status_panel = widgets->StatusPanel0;
    shown.tray = widgets->JvTrayIcon1;
    shown.labels = {{TLabel::dns1, widgets->dns1},
                    {TLabel::DNS2, widgets->DNS2},
                    {TLabel::WAN, widgets->WAN},
                    {TLabel::Empfangen, widgets->Empfangen},
                    {TLabel::Gesendet, widgets->Gesendet},
                    {TLabel::model, widgets->model},
                    {TLabel::modellnumber, widgets->modellnumber},
                    {TLabel::boxstarts, widgets->boxstarts},
                    {TLabel::ExterneIP, widgets->ExterneIP}};
    FHub = std::make_unique<TWindowHub>(shown, *FBoxes);

    // The features see the window only as the hub; they read the settings when they run.
    FFeatures = std::make_unique<TFeatures>(FSettings.config, FSettings.limits, FSettings.folders,
                                            desktop, *FHub);
    // Start-up runs only once the program stands, window included.
    FStartUp = std::make_unique<TStartUp>(FSettings.config, FSettings.limits, FSettings.folders,
                                          *FFeatures, *FBoxes, *FHub, *FKeyring,
                                          [this] { FForm->HideToTray(); });
    FStartUp->SetFirstStartSettings([this] { AwaitFirstSettings(); });
    FForm = std::make_unique<TForm1>(std::move(widgets), desktop, *FBoxes, *FHub, *FFeatures,
                                     *FStartUp, FSettings.folders);
    Wire();
    FForm->JvTrayIcon1MouseMove();
}

TProgram::~TProgram() {
    delete FSettingsWindow.data(); // it uses the keyring and the settings
}

void TProgram::Wire() {
    TForm1 &form = *FForm;
    TCallMonitorConnection &callMonitor = FFeatures->CallMonitor();

    FMemoryTimer = new QTimer(FFeatures.get());
    FMemoryTimer->setSingleShot(true);
    FMemoryTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FMemoryTimer, &QTimer::timeout, FFeatures.get(), &ReturnFreedMemory);
    // A missed-call notification's "Anrufliste" opens the list as the window's button does.
    QObject::connect(FFeatures.get(), &TFeatures::CallListWanted, &form, &TForm1::CallListWanted);

    // Each line is handled to its end on its own; its boxes (a failure, the per-call command's
    // message) come after it, so none keeps the lines after it waiting for a person.
    QObject::connect(&callMonitor, &TCallMonitorConnection::LineReceived, FFeatures.get(),
                     [this](const QByteArray &line) {
                         FBoxes->RunHeld([&] { FFeatures->Calls().HandleLine(line); });
                         // A ringing call may have rated its caller over HTTPS.
                         FMemoryTimer->start(FSettings.limits.memory_release_ms);
                     });
    QObject::connect(&callMonitor, &TCallMonitorConnection::OutageStarted, FFeatures.get(),
                     [&form](const QDateTime &, int error, bool neverConnected) {
                         form.Guard([&] { form.ClientSocket1Error(error, neverConnected); });
                     });
    QObject::connect(&callMonitor, &TCallMonitorConnection::OutageEnded, FFeatures.get(),
                     [&form](const QDateTime &since) {
                         form.Guard([&] { form.ClientSocket1Reconnect(since); });
                     });
    QObject::connect(&callMonitor, &TCallMonitorConnection::Connected, FFeatures.get(),
                     [this] { FBoxes->Guard([this] { FFeatures->OnCallMonitorConnected(); }); });
    QObject::connect(&callMonitor, &TCallMonitorConnection::CallsMayHaveBeenMissed, FFeatures.get(),
                     [this](const QDateTime &since) {
                         FBoxes->Guard([&] { FFeatures->CatchUpMissedCalls(since); });
                     });

    // The tray menu's and the window's Anrufliste and Einstellungen.
    QObject::connect(&form, &TForm1::CallListWanted, FFeatures.get(), [this] { OpenCallList(); });
    QObject::connect(&form, &TForm1::SettingsWanted, &form, [this] { OpenSettings(); });
}

TSettingsWindow &TProgram::OpenSettings() {
    if (!FSettingsWindow) {
        TForm1 &form = *FForm;
        FSettingsWindow = new TSettingsWindow(ConfigurationPath(FSettings.folders.program),
                                              *FKeyring, FSettings.limits, &form);
        FSettingsWindow->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(FSettingsWindow, &TSettingsWindow::Saved, FSettingsWindow,
                         [this] { FBoxes->Guard([this] { ApplySavedConfiguration(); }); });
    }
    FSettingsWindow->show();
    FSettingsWindow->raise();
    FSettingsWindow->activateWindow();
    return *FSettingsWindow;
}

TSettingsWindow *TProgram::SettingsWindow() const {
    return FSettingsWindow;
}

void TProgram::ApplySavedConfiguration() {
    TCallMonitorConnection &callMonitor = FFeatures->CallMonitor();
    FStartUp->ReadSavedConfiguration();
    const TConfiguration &config = FSettings.config;
    if (callMonitor.Opened() &&
        (callMonitor.Host() != config.ip || callMonitor.Port() != quint16(config.port)))
        FStartUp->OpenCallMonitor();
}

void TProgram::AwaitFirstSettings() {
    platform::Diag(QStringLiteral("settings"), QStringLiteral("first start: the settings open"));
    TSettingsWindow &window = OpenSettings();
    QEventLoop done;
    QObject::connect(&window, &QDialog::finished, &done, &QEventLoop::quit);
    // A window closed by its parent's end is done too.
    QObject::connect(&window, &QObject::destroyed, &done, &QEventLoop::quit);
    window.StartCheck();
    if (FSettingsWindow)
        done.exec();
}

void TProgram::OpenCallList() {
    // Zurückrufen is offered only with the router login; a login that came or went since the
    // window was made (the settings) makes it anew.
    const bool canCallBack = FFeatures->CanCallBack();
    if (FCallList && FCallListCallsBack != canCallBack)
        FCallList.reset();
    if (!FCallList) {
        // Start-up opens the history; a call list wanted before that opens it here.
        FFeatures->OpenCallHistory();
        TCallHistory *history = FFeatures->History();
        if (!history) {
            FHub->ShowError(QStringLiteral("Die Anrufliste l\u00e4sst sich nicht \u00f6ffnen; "
                                           "das Ereignisprotokoll sagt, warum."));
            return;
        }
        const TConfiguration &config = FSettings.config;
        TCallListWindow::TCallBack callBack;
        if (canCallBack)
            callBack = [this](const QString &number) {
                FBoxes->Guard([&] { FFeatures->CallBack(number); });
            };
        FCallList = std::make_unique<TCallListWindow>(
            *history, TNumberNormalizer(config.landesvorwahl, config.vorwahl), callBack,
            FForm->Desktop());
        FCallListCallsBack = canCallBack;
    }
    FCallList->Open();
}

void TProgram::WatchNetwork(const QDBusConnection &systemBus) {
    if (FNetworkWatch)
        return; // one watch for the program's life
    FNetworkWatch = new TNetworkWatch(systemBus, FFeatures.get());
    QObject::connect(FNetworkWatch, &TNetworkWatch::ConnectionMayBeDead, FFeatures.get(),
                     [this](const QString &why) {
                         platform::Diag(QStringLiteral("callmonitor"), why);
                         FFeatures->CallMonitor().ReconnectNow();
                     });
    QObject::connect(FNetworkWatch, &TNetworkWatch::ConnectionCannotLive, FFeatures.get(),
                     [this](const QString &why) {
                         platform::Diag(QStringLiteral("callmonitor"), why);
                         FFeatures->CallMonitor().Interrupt();
                     });
}

} // namespace app
