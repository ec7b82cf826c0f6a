/*
 * Turns two system events, the end of a suspend and the return of the network, into the one signal
 * ConnectionMayBeDead. The constructor subscribes to logind over the given bus and then to Qt's
 * network information; each source is optional and has its own flag for whether it was set up.
 * From then on the callbacks do the work, and FReachable carries the last network state from one
 * change to the next.
 */
#include "app/NetworkWatch.h"

#include "platform/Diagnostics.h"

#include <QDBusConnectionInterface>
#include <QNetworkInformation>

using namespace platform;

namespace app {

namespace {

const QString Login1 = QStringLiteral("org.freedesktop.login1");

// The router is on the local network: a network without the internet still reaches it.
bool ReachesRouter(QNetworkInformation::Reachability r) {
    // Unknown counts as unreachable, just like Disconnected, so a change from Unknown to Online is
    // reported as a return.
    return r == QNetworkInformation::Reachability::Local ||
           r == QNetworkInformation::Reachability::Site ||
           r == QNetworkInformation::Reachability::Online;
}

} // namespace

TNetworkWatch::TNetworkWatch(const QDBusConnection &systemBus, QObject *parent)
    : QObject(parent), FBus(systemBus) {
    if (FBus.isConnected())
        FWatchesSleep =
            FBus.connect(Login1, QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"),
                         QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    WatchNetwork();
    if (!FWatchesSleep || !FWatchesNetwork)
        platform::Diag(QStringLiteral("network"),
                       QStringLiteral("watching: suspend %1, network %2; the back-off covers the "
                                      "rest")
                           .arg(FWatchesSleep ? QStringLiteral("yes") : QStringLiteral("no"),
                                FWatchesNetwork ? QStringLiteral("yes") : QStringLiteral("no")));
}

void TNetworkWatch::OnPrepareForSleep(bool start) {
    // logind sends true before the suspend and false after the resume; only then is there a
    // connection to doubt.
    if (!start)
        emit ConnectionMayBeDead(QStringLiteral("resumed from suspend"));
}

void TNetworkWatch::WatchNetwork() {
    // Only NetworkManager's backend knows about the local network; without NetworkManager on the
    // system bus it does not load.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    FWatchesNetwork = true;
    FReachable = ReachesRouter(info->reachability());
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) {
                const bool reachable = ReachesRouter(r);
                // Only the step from unreachable to reachable counts: Disconnected to Local emits
                // once, and a following Local to Online emits nothing.
                if (reachable && !FReachable)
                    emit ConnectionMayBeDead(QStringLiteral("network reachable again"));
                FReachable = reachable;
            });
}

} // namespace app
