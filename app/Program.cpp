// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Program.h"

#include "app/BoxPolicy.h"
#include "app/CallListWindow.h"
#include "app/Features.h"
#include "app/NetworkWatch.h"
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
#include <QTimer>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace status;

namespace app {

TProgram::TProgram(platform::TDesktop &desktop) {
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
    FStartUp = std::make_unique<TStartUp>(form.config, form.limits, form.folders, *FFeatures,
                                          *FBoxes, *FHub, [&form] { form.HideToTray(); });
    form.Attach(*FBoxes, *FHub, *FFeatures, *FStartUp);
    Wire();
    form.JvTrayIcon1MouseMove();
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
    QObject::connect(&form, &TForm1::CallListWanted, FFeatures.get(), [this] { OpenCallList(); });
    QObject::connect(&callMonitor, &TCallMonitorConnection::Connected, FFeatures.get(),
                     [this] { FBoxes->Guard([this] { FFeatures->OnCallMonitorConnected(); }); });
    QObject::connect(&callMonitor, &TCallMonitorConnection::CallsMayHaveBeenMissed, FFeatures.get(),
                     [this](const QDateTime &since) {
                         FBoxes->Guard([&] { FFeatures->CatchUpMissedCalls(since); });
                     });
}

TCallHistory &TProgram::History() {
    // The composition's own store in the data folder, until the features keep the history.
    if (!FHistory) {
        QString notice;
        FHistory =
            TCallHistory::Open(FForm->folders.Data() + QStringLiteral("anrufe.sqlite"), notice);
        if (!notice.isEmpty())
            FHub->AddLogEntry(notice);
    }
    return *FHistory;
}

void TProgram::OpenCallList() {
    if (!FCallList) {
        const TConfiguration &config = FForm->config;
        // No call back yet: without a way to dial, the window does not offer it.
        FCallList = std::make_unique<TCallListWindow>(
            History(), TNumberNormalizer(config.landesvorwahl, config.vorwahl),
            TCallListWindow::TCallBack(), FForm->Desktop());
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
