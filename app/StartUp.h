// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>

#include <functional>

namespace support {
struct TConfiguration;
}
namespace support {
struct TTimeLimits;
}
namespace platform {
class THub;
struct TFolders;
} // namespace platform

namespace app {

class TBoxPolicy;
class TFeatures;
class TKeyring;

// Hands the heap pages freed during start-up back to the system, and the pages of the HTTP and
// TLS code; again limits.memory_release_ms after the call monitor's last line.
void ReturnFreedMemory();

// The start-up, step by step. Every step stands on its own: a failure skips that step (and what
// needs its result), and start-up goes on to the call monitor and the tray. The error boxes wait
// until start-up is over and then come in the order the steps ran, with the call monitor
// already listening.
class TStartUp : public QObject {
    Q_OBJECT
public:
    // intoTray hides the window to the tray (steps 9 and 10). The keyring holds the router
    // password when the configuration file holds none.
    TStartUp(support::TConfiguration &config, const support::TTimeLimits &limits,
             const platform::TFolders &folders, TFeatures &features, TBoxPolicy &boxes,
             platform::THub &hub, TKeyring &keyring, std::function<void()> intoTray,
             QObject *parent = nullptr);

    void Run();
    // When no configuration was saved yet, start-up opens the settings window through
    // awaitSettings, which returns once the window is saved or closed: the call monitor and the
    // tray come first, the router's steps then run with what was saved. Without it there is no
    // such window.
    void SetFirstStartSettings(std::function<void()> awaitSettings);
    // Steps 1 to 4: TLS library test and configuration; the router password from the keyring
    // when the file has none.
    void ReadConfiguration();
    // The file's keys again (after the settings window saved them), the password from the
    // keyring when the file has none; what step 1 and 3 found beside the file stays.
    void ReadSavedConfiguration();
    // The call monitor, to the router the configuration names (step 8).
    void OpenCallMonitor();

private:
    // The steps that ask the router or a web service. When the call monitor cannot connect at
    // start-up either, the network is not there yet: a failed step's box is not shown, and the
    // step runs again when the call monitor first connects.
    enum class TRouterStep { TrafficQuery, PublicAddress, Traffic, BoxInfo };
    struct TFailedStep {
        TRouterStep step;
        int first_box, boxes; // its waiting boxes
    };
    // A failure is thrown as the step's service's (EServiceFailure); a success says it worked.
    void RunRouterStep(TRouterStep step);
    void RunFeatureOf(TRouterStep step);
    bool GuardRouterStep(TRouterStep step);
    void WaitForCallMonitor();
    void OnCallMonitorConnected();
    void RerunFailedSteps();

    support::TConfiguration &FConfig;
    const support::TTimeLimits &FLimits;
    const platform::TFolders &FFolders;
    TFeatures &FFeatures;
    TBoxPolicy &FBoxes;
    platform::THub &FHub;
    TKeyring &FKeyring;
    std::function<void()> FIntoTray;
    std::function<void()> FAwaitSettings;
    QList<TFailedStep> FFailedSteps;
    bool FStepsWaitForRouter = false;
};

} // namespace app
