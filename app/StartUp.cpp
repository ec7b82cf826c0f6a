// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/StartUp.h"

#include "app/BoxPolicy.h"
#include "app/Features.h"
#include "app/Keyring.h"
#include "app/SettingsWindow.h"
#include "callmonitor/CallHistory.h"
#include "callmonitor/CallMonitorConnection.h"
#include "callmonitor/RouterNames.h"
#include "platform/Diagnostics.h"
#include "platform/Errors.h"
#include "platform/FileSafety.h"
#include "platform/Hub.h"
#include "platform/Libraries.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "platform/UserFolders.h"
#include "platform/Wait.h"
#include "status/BoxInfo.h"
#include "status/PublicAddress.h"
#include "status/TrafficDisplay.h"
#include "status/TrafficQuery.h"
#include "support/Configuration.h"
#include "support/CurlRequest.h"
#include "support/Xml.h"

#include <QEventLoop>
#include <QTimer>

#include <utility>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace status;

namespace app {

TStartUp::TStartUp(TConfiguration &config, const TTimeLimits &limits,
                   const platform::TFolders &folders, TFeatures &features, TBoxPolicy &boxes,
                   platform::THub &hub, TKeyring &keyring, std::function<void()> intoTray,
                   QObject *parent)
    : QObject(parent), FConfig(config), FLimits(limits), FFolders(folders), FFeatures(features),
      FBoxes(boxes), FHub(hub), FKeyring(keyring), FIntoTray(std::move(intoTray)) {
    connect(&FFeatures.CallMonitor(), &TCallMonitorConnection::Connected, this,
            &TStartUp::OnCallMonitorConnected);
}

void TStartUp::ReadConfiguration() {
    // 1. TLS libraries beside the executable: only their presence is tested here, and that
    // nobody else can change them.
    const QString exe = FFolders.program;
    // An installed program's first start makes the user's folders (and takes over what the
    // earlier package left in its program folder).
    for (const QString &entry : platform::PrepareUserFolders(FFolders, TXdgFolders::OfProcess()))
        FHub.AddLogEntry(entry);
    const bool ssl = platform::HasTlsLibraries(exe);
    // 2. Configuration; 3. the PowerShell parameters; 4. the reader goes out of scope.
    FConfig.ssl_dll = ssl;
    FConfig.powershell_params = BuildPowerShellParams(exe);
    ReadSavedConfiguration();
}

void TStartUp::ReadSavedConfiguration() {
    TConfiguration saved = ReadConfigurationFile(ConfigurationPath(FFolders.program));
    // What start-up found beside the file stays.
    saved.ssl_dll = FConfig.ssl_dll;
    saved.powershell_params = FConfig.powershell_params;
    TakePasswordFromKeyring(saved, FKeyring);
    FConfig = saved;
}

void TStartUp::OpenCallMonitor() {
    FFeatures.CallMonitor().Open(FConfig.ip, quint16(FConfig.port));
}

void TStartUp::SetFirstStartSettings(std::function<void()> awaitSettings) {
    FAwaitSettings = std::move(awaitSettings);
}

void TStartUp::Run() {
    FBoxes.Hold();
    bool firstStart = false;
    FBoxes.Guard([this, &firstStart] {
        ReadConfiguration(); // steps 1 to 4
        FFeatures.OpenCallHistory();
        firstStart = FAwaitSettings && IsUnsavedConfiguration(ConfigurationPath(FFolders.program));
        if (firstStart)
            return;                   // no delay: the user is there
        FFeatures.SetUpRouterNames(); // its cache file loads while start-up goes on
        // 5. Optional start delay; a negative value means none.
        if (FConfig.warte > 0)
            platform::WaitMilliseconds(quint32(FConfig.warte) * 1000u);
    });
    if (firstStart) {
        // Calls are seen while the user sets the program up; the router's pages wait for the
        // address that is saved, and every box waits until the window is done.
        FBoxes.Guard([this] { OpenCallMonitor(); });
        FIntoTray();
        FAwaitSettings();
        FBoxes.Guard([this] { FFeatures.SetUpRouterNames(); });
    }
    FFailedSteps.clear();
    FStepsWaitForRouter = false;
    // 6 and 7; the traffic half of 7 needs the query's reply.
    if (GuardRouterStep(TRouterStep::TrafficQuery)) {
        GuardRouterStep(TRouterStep::PublicAddress);
        GuardRouterStep(TRouterStep::Traffic);
    } else {
        GuardRouterStep(TRouterStep::PublicAddress);
    }
    if (!firstStart) {
        FBoxes.Guard([this] { OpenCallMonitor(); }); // 8
        FIntoTray();                                 // 9 and 10
    }
    GuardRouterStep(TRouterStep::BoxInfo); // 11
    // The router's phone books and missed calls are read once start-up is over, off this thread.
    if (TRouterNames *router = FFeatures.Router())
        router->Start();
    // Once, at the end of start-up: what of the executable's folder was left unused because
    // others could change it, and the fix.
    if (const QString warning = platform::ProgramFolderWarning(); !warning.isEmpty())
        FHub.ShowError(warning);

    // Before the network is up (autostart at login), every router step fails, and the router is
    // fine a few seconds later: those failures are no news. The call monitor's first answer
    // tells which case this is.
    WaitForCallMonitor();
    const TCallMonitorConnection &callMonitor = FFeatures.CallMonitor();
    if (!FFailedSteps.isEmpty() && !callMonitor.HasConnected() &&
        callMonitor.OutageSince().isValid()) {
        for (auto step = FFailedSteps.crbegin(); step != FFailedSteps.crend(); ++step)
            FBoxes.DropWaitingBoxes(step->first_box, step->boxes);
        FStepsWaitForRouter = true;
    } else {
        FFailedSteps.clear();
    }
    FBoxes.Release();
    ReturnFreedMemory();
    FBoxes.ShowWaitingBoxes();
}

void ReturnFreedMemory() {
    // Start-up's replies, documents and TLS sessions are freed by now; the heap keeps their pages
    // unless asked. The program then sits in the tray for months, and the HTTP and TLS code that
    // start-up ran is needed again at the earliest when a call is rated.
    platform::ReturnFreedHeap();
    // The XML reader's with them; the call history's SQLite code is needed again at the next
    // call's end, or a merge; the keyring's when the settings are saved; the program's own at
    // the next click or call.
    const std::size_t released =
        platform::ReleaseLibraryCode(support::CurlLibraryStems() + support::XmlLibraryStems() +
                                     callmonitor::CallHistoryLibraryStems() +
                                     KeyringLibraryStems()) +
        platform::ReleaseProgramCode();
    platform::Diag(QStringLiteral("memory"),
                   QStringLiteral("HTTP, TLS, XML, SQLite, keyring and program code given back: "
                                  "%1 KiB")
                       .arg(released / 1024));
}

void TStartUp::RunRouterStep(TRouterStep step) {
    // The router's pages fail together when the router does not answer: their boxes fold into
    // one, as do the address service's, until the service has worked again.
    const TService service =
        step == TRouterStep::PublicAddress ? TService::PublicAddress : TService::RouterPages;
    try {
        RunFeatureOf(step);
    } catch (const std::exception &e) {
        throw EServiceFailure(service, ExceptionText(e));
    }
    FBoxes.ServiceWorked(service);
}

void TStartUp::RunFeatureOf(TRouterStep step) {
    switch (step) {
    case TRouterStep::TrafficQuery:
        FFeatures.RunTrafficQuery();
        break;
    case TRouterStep::PublicAddress:
        FFeatures.Address().Show();
        break;
    case TRouterStep::Traffic:
        FFeatures.ShowTraffic();
        break;
    case TRouterStep::BoxInfo:
        FFeatures.BoxInformation().Show();
        break;
    }
}

bool TStartUp::GuardRouterStep(TRouterStep step) {
    const int before = FBoxes.WaitingBoxes();
    if (FBoxes.Guard([&] { RunRouterStep(step); }))
        return true;
    FFailedSteps.append({step, before, FBoxes.WaitingBoxes() - before});
    return false;
}

void TStartUp::WaitForCallMonitor() {
    TCallMonitorConnection &callMonitor = FFeatures.CallMonitor();
    if (!callMonitor.IsConnecting())
        return;
    QEventLoop answered;
    const auto quit = [&answered] { answered.quit(); };
    connect(&callMonitor, &TCallMonitorConnection::Connected, &answered, quit);
    connect(&callMonitor, &TCallMonitorConnection::OutageStarted, &answered, quit);
    // The attempt's own limit ends it; this one only guards against a socket that never says.
    QTimer::singleShot(FLimits.call_monitor_connect_ms + 1000, Qt::PreciseTimer, &answered, quit);
    answered.exec();
}

void TStartUp::OnCallMonitorConnected() {
    if (!std::exchange(FStepsWaitForRouter, false))
        return;
    // From the event loop: not inside the socket's signal.
    QTimer::singleShot(0, this, &TStartUp::RerunFailedSteps);
}

void TStartUp::RerunFailedSteps() {
    // Once, in their order; a second failure shows its box as at start-up, after the steps.
    const QList<TFailedStep> steps = std::exchange(FFailedSteps, {});
    FBoxes.Hold();
    for (const TFailedStep &failed : steps) {
        // The display reads what the query leaves: a reply of the time before the network is no
        // reply, so the query runs again first.
        if (failed.step == TRouterStep::Traffic &&
            !FBoxes.Guard([this] { RunRouterStep(TRouterStep::TrafficQuery); }))
            continue;
        const bool ran = FBoxes.Guard([&] { RunRouterStep(failed.step); });
        if (ran && failed.step == TRouterStep::TrafficQuery)
            FBoxes.Guard([this] { RunRouterStep(TRouterStep::Traffic); });
    }
    FBoxes.Release();
}

} // namespace app
