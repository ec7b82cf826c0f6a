// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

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
class TStartUp;
class TWindowHub;

// The program as one piece: the window, the hub it shows through, the box policy, the features,
// the start-up, and their wiring. main builds one over the real desktop; tests build one over a
// recording desktop. The window's settings (config, limits) may be set before Form().FormCreate().
class TProgram {
public:
    explicit TProgram(platform::TDesktop &desktop);
    ~TProgram();

    TForm1 &Form() { return *FForm; }
    TWindowHub &Hub() { return *FHub; }
    TBoxPolicy &Boxes() { return *FBoxes; }
    TFeatures &Features() { return *FFeatures; }

    // After a suspend or when the network comes back, the call monitor connects again at once
    // (main passes the system bus; without logind and NetworkManager nothing changes).
    void WatchNetwork(const QDBusConnection &systemBus);
    const TNetworkWatch *NetworkWatch() const { return FNetworkWatch; } // nullptr before that

    // The one call list window, made at its first opening (nullptr before); open: raised.
    void OpenCallList();
    TCallListWindow *CallList() const { return FCallList.get(); }
    callmonitor::TCallHistory &History();

private:
    void Wire();

    std::unique_ptr<TForm1> FForm; // last to go: the features read its settings
    std::unique_ptr<TBoxPolicy> FBoxes;
    std::unique_ptr<TWindowHub> FHub;
    std::unique_ptr<TFeatures> FFeatures;
    std::unique_ptr<TStartUp> FStartUp;
    std::unique_ptr<callmonitor::TCallHistory> FHistory; // opened when first needed
    std::unique_ptr<TCallListWindow> FCallList;          // goes before the history
    QTimer *FMemoryTimer = nullptr;                      // a child of the window
    TNetworkWatch *FNetworkWatch = nullptr;              // a child of the window
};

} // namespace app
