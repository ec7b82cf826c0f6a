// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Keyring.h"

#include <QPointer>

#include <memory>

class QDBusConnection;
class QTimer;
namespace platform {
class TDesktop;
}

namespace app {

class TBoxPolicy;
class TFeatures;
class TForm1;
class TNetworkWatch;
class TSettingsWindow;
class TStartUp;
class TWindowHub;

// The program as one piece: the window, the hub it shows through, the box policy, the features,
// the start-up, and their wiring. main builds one over the real desktop; tests build one over a
// recording desktop. The window's settings (config, limits) may be set before Form().FormCreate().
// The keyring holds the router password (main passes the session's; tests none or their own).
class TProgram {
public:
    explicit TProgram(platform::TDesktop &desktop,
                      std::unique_ptr<TKeyring> keyring = MakeNoKeyring());
    ~TProgram();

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
    TSettingsWindow *Settings() const; // nullptr while none is open
    // After saving: the configuration is read again from the file; a new router address or port
    // connects the call monitor again at once. The rest is read at its next use.
    void ApplySavedConfiguration();

private:
    void Wire();
    // The first start's settings window; returns once it is saved or closed.
    void AwaitFirstSettings();

    std::unique_ptr<TKeyring> FKeyring;
    std::unique_ptr<TForm1> FForm; // last to go: the features read its settings
    std::unique_ptr<TBoxPolicy> FBoxes;
    std::unique_ptr<TWindowHub> FHub;
    std::unique_ptr<TFeatures> FFeatures;
    std::unique_ptr<TStartUp> FStartUp;
    QPointer<TSettingsWindow> FSettings;    // a child of the window
    QTimer *FMemoryTimer = nullptr;         // a child of the window
    TNetworkWatch *FNetworkWatch = nullptr; // a child of the window
};

} // namespace app
