#pragma once

#include <QDBusConnection>
#include <QObject>

namespace app {

// Tells when a connection that looked alive may be dead: the system woke up from suspend
// (logind's PrepareForSleep(false) on the system bus) or the network became reachable again
// (QNetworkInformation, NetworkManager's view of it). Without those services it says nothing, and
// the call monitor's keep-alive and back-off cover the same cases, only later.
class TNetworkWatch : public QObject {
    Q_OBJECT
public:
    // systemBus: the bus logind is on; the network's reachability comes from Qt's own backend.
    explicit TNetworkWatch(const QDBusConnection &systemBus, QObject *parent = nullptr);

    bool WatchesSleep() const { return FWatchesSleep; }
    bool WatchesNetwork() const { return FWatchesNetwork; }

signals:
    // Resumed from suspend, or the network came back: reconnect now.
    void ConnectionMayBeDead(const QString &why);

private slots:
    void OnPrepareForSleep(bool start);

private:
    void WatchNetwork();

    QDBusConnection FBus;
    bool FWatchesSleep = false;
    bool FWatchesNetwork = false;
    bool FReachable = true;
};

} // namespace app
