// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Keyring.h"
#include "platform/Paths.h"
#include "support/Configuration.h"

#include <QPointer>

#include <memory>

class QDBusConnection;
class QTimer;
namespace callmonitor {
class TCallHistory;
}
namespace platform {
class TDesktop;
}

namespace app {

class TBoxPolicy;
class TCallListWindow;
class TFeatures;
class TForm1;
class TNetworkWatch;
class TSettingsWindow;
class TStartUp;
class TWindowHub;

// What the features and the start-up read when they run: the configuration (start-up reads
// fritz_config.cfg into it), the time limits and the folders.
struct TProgramSettings {
    support::TConfiguration config;
    support::TTimeLimits limits;
    platform::TFolders folders = platform::TFolders::OfProcess();
};

// The program as one piece: its settings, the window, the hub it shows through, the box policy,
// the features, the start-up, and their wiring. main builds one over the real desktop; tests
// build one over a recording desktop. The settings may be changed before Form().FormCreate().
// The keyring holds the router password (main passes the session's; tests none or their own).
class TProgram {
public:
    explicit TProgram(platform::TDesktop &desktop,
                      std::unique_ptr<TKeyring> keyring = MakeNoKeyring());
    ~TProgram();

    TProgramSettings &Settings() { return FSettings; }
    TForm1 &Form() { return *FForm; }
    TWindowHub &Hub() { return *FHub; }
    TBoxPolicy &Boxes() { return *FBoxes; }
    TFeatures &Features() { return *FFeatures; }
    TKeyring &Keyring() { return *FKeyring; }

    // After a suspend or when the network comes back, the call monitor connects again at once
    // (main passes the system bus; without logind and NetworkManager nothing changes).
    void WatchNetwork(const QDBusConnection &systemBus);
    const TNetworkWatch *NetworkWatch() const { return FNetworkWatch; } // nullptr before that

    // The one settings window, opened or raised (the tray's and the window's "Einstellungen").
    TSettingsWindow &OpenSettings();
    TSettingsWindow *SettingsWindow() const; // nullptr while none is open
    // After saving: the configuration is read again from the file; a new router address or port
    // connects the call monitor again at once. The rest is read at its next use.
    void ApplySavedConfiguration();
    // The one call list window, made at its first opening (nullptr before); open: raised.
    void OpenCallList();
    TCallListWindow *CallList() const { return FCallList.get(); }

private:
    void Wire();
    // The first start's settings window; returns once it is saved or closed.
    void AwaitFirstSettings();

    std::unique_ptr<TKeyring> FKeyring;
    TProgramSettings FSettings;
    // Built last, on the others; goes last, so that what the features do as they end still
    // finds the window's components.
    std::unique_ptr<TForm1> FForm;
    std::unique_ptr<TBoxPolicy> FBoxes;
    std::unique_ptr<TWindowHub> FHub;
    std::unique_ptr<TFeatures> FFeatures;
    std::unique_ptr<TStartUp> FStartUp;
    QPointer<TSettingsWindow> FSettingsWindow;  // a child of the window
    std::unique_ptr<TCallListWindow> FCallList; // on the features' history: goes before them
    bool FCallListCallsBack = false;            // FCallList offers Zurückrufen
    QTimer *FMemoryTimer = nullptr;             // a child of the features
    TNetworkWatch *FNetworkWatch = nullptr;     // a child of the features
};

} // namespace app
