// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QObject>

namespace app {

// Tells when a connection cannot live on or may be dead, from logind and NetworkManager on the
// system bus: the system goes to sleep (PrepareForSleep(true)) or the network is gone
// (NetworkManager's StateChanged below "connected, local"); it woke up (PrepareForSleep(false))
// or the network is back. Only the services' own names are listened to. Without those services
// it says nothing, and the call monitor's keep-alive and back-off cover the same cases, only
// later.
class TNetworkWatch : public QObject {
    Q_OBJECT
public:
    // systemBus: the bus logind and NetworkManager are on.
    explicit TNetworkWatch(const QDBusConnection &systemBus, QObject *parent = nullptr);

    bool WatchesSleep() const { return FWatchesSleep; }
    bool WatchesNetwork() const { return FWatchesNetwork; }
    // NetworkManager's last word: the router's network is there (true until it has spoken).
    bool Reachable() const { return FReachable; }

signals:
    // Resumed from suspend, or the network came back: reconnect now.
    void ConnectionMayBeDead(const QString &why);
    // Going to sleep, or the network is gone: the connection is as good as lost from now on.
    void ConnectionCannotLive(const QString &why);

private slots:
    void OnPrepareForSleep(bool start);
    void OnNetworkStateChanged(uint state);

private:
    void WatchNetwork();

    QDBusConnection FBus;
    bool FWatchesSleep = false;
    bool FWatchesNetwork = false;
    bool FReachable = true;
    bool FStateChangedSeen = false; // a change came before the answer about the state at start
};

} // namespace app
