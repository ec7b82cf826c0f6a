// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/NetworkWatch.h"

#include "platform/Diagnostics.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace platform;

namespace app {

namespace {

const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString NetworkManager = QStringLiteral("org.freedesktop.NetworkManager");

// NetworkManager's NM_STATE: 50 connected to the local network only, 60 the site, 70 the
// internet. The router is on the local network: a network without the internet still reaches it.
constexpr uint ConnectedLocal = 50;
// 0: NetworkManager does not know; no news either way.
constexpr uint StateUnknown = 0;

} // namespace

TNetworkWatch::TNetworkWatch(const QDBusConnection &systemBus, QObject *parent)
    : QObject(parent), FBus(systemBus) {
    if (FBus.isConnected()) {
        FWatchesSleep =
            FBus.connect(Login1, QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"),
                         QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
        WatchNetwork();
    }
    if (!FWatchesSleep || !FWatchesNetwork)
        platform::Diag(QStringLiteral("network"),
                       QStringLiteral("watching: suspend %1, network %2; the back-off covers the "
                                      "rest")
                           .arg(FWatchesSleep ? QStringLiteral("yes") : QStringLiteral("no"),
                                FWatchesNetwork ? QStringLiteral("yes") : QStringLiteral("no")));
}

void TNetworkWatch::OnPrepareForSleep(bool start) {
    if (start)
        emit ConnectionCannotLive(QStringLiteral("going to sleep"));
    else
        emit ConnectionMayBeDead(QStringLiteral("resumed from suspend"));
}

void TNetworkWatch::WatchNetwork() {
    // Signals of the name's owner only: Qt matches the sender against whoever owns the name.
    const QDBusConnectionInterface *names = FBus.interface();
    if (!names || !names->isServiceRegistered(NetworkManager).value())
        return;
    FWatchesNetwork = FBus.connect(
        NetworkManager, QStringLiteral("/org/freedesktop/NetworkManager"), NetworkManager,
        QStringLiteral("StateChanged"), this, SLOT(OnNetworkStateChanged(uint)));
    if (!FWatchesNetwork)
        return;
    // Where the network stands now, without waiting for it: a program started offline must know
    // that the network's coming is news.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        NetworkManager, QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << NetworkManager << QStringLiteral("State");
    auto *watcher = new QDBusPendingCallWatcher(FBus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QDBusVariant> reply = *w;
        w->deleteLater();
        if (reply.isError() || FStateChangedSeen)
            return;
        const uint state = reply.value().variant().toUInt();
        if (state != StateUnknown)
            FReachable = state >= ConnectedLocal;
    });
}

void TNetworkWatch::OnNetworkStateChanged(uint state) {
    FStateChangedSeen = true;
    if (state == StateUnknown)
        return;
    const bool reachable = state >= ConnectedLocal;
    if (reachable && !FReachable)
        emit ConnectionMayBeDead(QStringLiteral("network reachable again"));
    else if (!reachable && FReachable)
        emit ConnectionCannotLive(QStringLiteral("network gone"));
    FReachable = reachable;
}

} // namespace app
