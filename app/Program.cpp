// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Program.h"

#include "app/BoxPolicy.h"
#include "app/Features.h"
#include "app/Form1Widgets.h"
#include "app/NetworkWatch.h"
#include "app/StartUp.h"
#include "app/TForm1.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "app/WindowHub.h"
#include "callmonitor/CallEvents.h"
#include "callmonitor/CallMonitorConnection.h"
#include "platform/Diagnostics.h"

#include <QDateTime>
#include <QTimer>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace status;

namespace app {

TProgram::TProgram(platform::TDesktop &desktop) {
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
    FStartUp =
        std::make_unique<TStartUp>(FSettings.config, FSettings.limits, FSettings.folders,
                                   *FFeatures, *FBoxes, *FHub, [this] { FForm->HideToTray(); });
    FForm = std::make_unique<TForm1>(std::move(widgets), desktop, *FBoxes, *FHub, *FFeatures,
                                     *FStartUp, FSettings.folders);
    Wire();
    FForm->JvTrayIcon1MouseMove();
}

TProgram::~TProgram() = default;

void TProgram::Wire() {
    TForm1 &form = *FForm;
    TCallMonitorConnection &callMonitor = FFeatures->CallMonitor();

    FMemoryTimer = new QTimer(FFeatures.get());
    FMemoryTimer->setSingleShot(true);
    FMemoryTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FMemoryTimer, &QTimer::timeout, FFeatures.get(), &ReturnFreedMemory);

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
