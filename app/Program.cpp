// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Program.h"

#include "app/BoxPolicy.h"
#include "app/Features.h"
#include "app/NetworkWatch.h"
#include "app/SettingsWindow.h"
#include "app/StartUp.h"
#include "app/TForm1.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "app/WindowHub.h"
#include "callmonitor/CallEvents.h"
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
    FForm = std::make_unique<TForm1>(desktop);
    TForm1 &form = *FForm;
    FBoxes = std::make_unique<TBoxPolicy>(desktop, &form);

    using platform::TLabel;
    TWindowHub::TWidgets widgets;
    widgets.memo = form.Memo1;
    widgets.picture = form.Image1;
    widgets.status_panel = form.StatusPanel0;
    widgets.tray = form.JvTrayIcon1;
    widgets.labels = {{TLabel::dns1, form.dns1},
                      {TLabel::DNS2, form.DNS2},
                      {TLabel::WAN, form.WAN},
                      {TLabel::Empfangen, form.Empfangen},
                      {TLabel::Gesendet, form.Gesendet},
                      {TLabel::model, form.model},
                      {TLabel::modellnumber, form.modellnumber},
                      {TLabel::boxstarts, form.boxstarts},
                      {TLabel::ExterneIP, form.ExterneIP}};
    FHub = std::make_unique<TWindowHub>(widgets, *FBoxes);

    // The features see the window only as the hub; they read the form's settings when they run.
    FFeatures = std::make_unique<TFeatures>(form.config, form.limits, form.folders, desktop, *FHub);
    FStartUp =
        std::make_unique<TStartUp>(form.config, form.limits, form.folders, *FFeatures, *FBoxes,
                                   *FHub, *FKeyring, [&form] { form.HideToTray(); });
    FStartUp->SetFirstStartSettings([this] { AwaitFirstSettings(); });
    form.Attach(*FBoxes, *FHub, *FFeatures, *FStartUp);
    Wire();
    form.JvTrayIcon1MouseMove();
}

TProgram::~TProgram() {
    delete FSettings.data(); // it uses the keyring, which goes before the window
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
                         FMemoryTimer->start(FForm->limits.memory_release_ms);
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
    QObject::connect(&form, &TForm1::SettingsWanted, &form, [this] { OpenSettings(); });
    QObject::connect(&callMonitor, &TCallMonitorConnection::CallsMayHaveBeenMissed, FFeatures.get(),
                     [this](const QDateTime &since) {
                         FBoxes->Guard([&] { FFeatures->CatchUpMissedCalls(since); });
                     });
}

TSettingsWindow &TProgram::OpenSettings() {
    if (!FSettings) {
        TForm1 &form = *FForm;
        FSettings = new TSettingsWindow(ConfigurationPath(form.folders.program), *FKeyring,
                                        form.limits, &form);
        FSettings->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(FSettings, &TSettingsWindow::Saved, FSettings,
                         [this] { FBoxes->Guard([this] { ApplySavedConfiguration(); }); });
    }
    FSettings->show();
    FSettings->raise();
    FSettings->activateWindow();
    return *FSettings;
}

TSettingsWindow *TProgram::Settings() const {
    return FSettings;
}

void TProgram::ApplySavedConfiguration() {
    TConfiguration &config = FForm->config;
    TConfiguration saved = ReadConfigurationFile(ConfigurationPath(FForm->folders.program));
    // What start-up found beside the configuration stays.
    saved.ssl_dll = config.ssl_dll;
    saved.powershell_params = config.powershell_params;
    TakePasswordFromKeyring(saved, *FKeyring);
    config = saved;
    TCallMonitorConnection &callMonitor = FFeatures->CallMonitor();
    if (callMonitor.Opened() &&
        (callMonitor.Host() != config.ip || callMonitor.Port() != quint16(config.port)))
        callMonitor.Open(config.ip, quint16(config.port));
}

void TProgram::AwaitFirstSettings() {
    platform::Diag(QStringLiteral("settings"), QStringLiteral("first start: the settings open"));
    TSettingsWindow &window = OpenSettings();
    QEventLoop done;
    QObject::connect(&window, &QDialog::finished, &done, &QEventLoop::quit);
    // A window closed by its parent's end is done too.
    QObject::connect(&window, &QObject::destroyed, &done, &QEventLoop::quit);
    window.StartCheck();
    if (FSettings)
        done.exec();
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
