// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTest>

using namespace app;

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

TPrivateBus::TPrivateBus() = default;

TPrivateBus::~TPrivateBus() {
    for (const QString &name : std::as_const(FConnections))
        QDBusConnection::disconnectFromBus(name);
    // Not running when Start was never called or failed before the launch. Otherwise the kill is
    // followed by a wait, so that the process has ended before its QProcess is destroyed.
    if (FDaemon.state() != QProcess::NotRunning) {
        FDaemon.kill(); // our own daemon, by its process id
        FDaemon.waitForFinished(5000);
    }
}

// Returns an empty string on success, otherwise the reason, which a test can show. FAddress is set
// only at the end, so Connect needs a successful Start before it.
QString TPrivateBus::Start() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return QStringLiteral("no dbus-daemon on this machine");
    QDir().mkpath(ServicesDir());
    const QString config = FDir.path() + QStringLiteral("/bus.conf");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + config;
    f.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><servicedir>%2</servicedir>"
                       "<policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                       "</busconfig>\n")
            .arg(FDir.path(), ServicesDir())
            .toUtf8());
    // Closing flushes the text to disk; the daemon started next must find the whole configuration.
    f.close();

    // Without forking, the daemon remains the very process that FDaemon holds, so the destructor's
    // kill reaches it. The 1 is the file descriptor for the address: standard output, read below.
    FDaemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    if (!FDaemon.waitForStarted(5000))
        return QStringLiteral("dbus-daemon did not start");
    // qWaitFor keeps the event loop running while it waits, and the daemon's output arrives
    // through it.
    if (!QTest::qWaitFor([&] { return FDaemon.canReadLine(); }, 5000))
        return QStringLiteral("dbus-daemon printed no address");
    FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    return FAddress.isEmpty() ? QStringLiteral("dbus-daemon printed no address") : QString();
}

QDBusConnection TPrivateBus::Connect(const QString &name) {
    // Remembered so that the destructor can disconnect it by name.
    FConnections << name;
    return QDBusConnection::connectToBus(FAddress, name);
}

TFakeNotificationService::TFakeNotificationService(const QStringList &capabilities)
    : FCapabilities(capabilities) {
    qDBusRegisterMetaType<TNotificationImage>();
    FThread.start();
    // From here on the slots called over the bus run on FThread, so they are answered even while
    // the test's thread is blocked.
    moveToThread(&FThread);
}

TFakeNotificationService::~TFakeNotificationService() {
    // Undone on the service's own thread, which also hands the object back to this one.
    QThread *here = QThread::currentThread();
    // An object can only be moved away by the thread it lives in, hence the move inside the call.
    // Blocking makes the captured locals outlive the lambda, but it would deadlock if the
    // destructor ran on FThread itself.
    QMetaObject::invokeMethod(
        this,
        [this, here] {
            if (FConnection.isConnected()) {
                FConnection.unregisterObject(Path);
                FConnection.unregisterService(Service);
            }
            moveToThread(here);
        },
        Qt::BlockingQueuedConnection);
    // Only now may the event loop end: the call above needed it. The wait lets the thread finish
    // before FThread is destroyed.
    FThread.quit();
    FThread.wait();
}

bool TFakeNotificationService::Register(TPrivateBus &bus) {
    FConnection = bus.Connect(QStringLiteral("fake-notification-service"));
    // Registered from the object's own thread: the bus connection gives it helpers of its own.
    bool registered = false;
    // The result is written through a reference to a local, which works because the call returns
    // only after the lambda has run.
    QMetaObject::invokeMethod(
        this,
        [this, &registered] {
            registered = FConnection.isConnected() && FConnection.registerService(Service) &&
                         FConnection.registerObject(Path, this,
                                                    QDBusConnection::ExportAllSlots |
                                                        QDBusConnection::ExportAllSignals);
        },
        Qt::BlockingQueuedConnection);
    return registered;
}

QList<TFakeNotificationService::TCall> TFakeNotificationService::Calls() const {
    // Notify appends on the service's thread; the caller gets a copy taken under the lock.
    QMutexLocker lock(&FLock);
    return FCalls;
}

void TFakeNotificationService::InvokeAction(uint id, const QString &actionKey) {
    // The same string names the service and its interface, so Service stands in the interface's
    // place here.
    QDBusMessage signal =
        QDBusMessage::createSignal(Path, Service, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    FConnection.send(signal);
}

QStringList TFakeNotificationService::GetCapabilities() {
    return FCapabilities;
}

uint TFakeNotificationService::Notify(const QString &appName, uint replacesId,
                                      const QString &appIcon, const QString &summary,
                                      const QString &body, const QStringList &actions,
                                      const QVariantMap &hints, int timeoutMs) {
    TCall call{appName, replacesId, appIcon, summary, body, actions, hints, {}, timeoutMs};
    // The image is taken out of the hints, so call.hints keeps only the others. Without one the
    // QVariant is invalid and call.image stays empty. A structure arrives as an undecoded
    // QDBusArgument and is unpacked before the lock is taken.
    const QVariant image = call.hints.take(QStringLiteral("image-data"));
    if (image.isValid())
        image.value<QDBusArgument>() >> call.image;
    QMutexLocker lock(&FLock);
    FCalls.append(call);
    // The id is the number of calls so far: the first gets 1, so 0 is not handed out. A
    // replacement gets a new id as well: a third call with replacesId 1 returns 3, and its
    // replacesId is merely recorded.
    return uint(FCalls.size());
}

namespace {
const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString NetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString NetworkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
// NetworkManager's NMState and NMConnectivityState values.
constexpr uint ConnectedGlobal = 70, Disconnected = 20;
constexpr uint ConnectivityFull = 4, ConnectivityNone = 1;
} // namespace

TFakeSystemServices::TFakeSystemServices() {
    FThread.start();
    moveToThread(&FThread);
}

TFakeSystemServices::~TFakeSystemServices() {
    QThread *here = QThread::currentThread();
    QMetaObject::invokeMethod(
        this,
        [this, here] {
            if (FConnection.isConnected()) {
                FConnection.unregisterObject(NetworkManagerPath);
                FConnection.unregisterService(NetworkManager);
                FConnection.unregisterService(Login1);
            }
            moveToThread(here);
        },
        Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
}

bool TFakeSystemServices::Register(TPrivateBus &bus, bool networkUp) {
    // Set before the service name appears on the bus, so the first reader already finds the wanted
    // state.
    FUp = networkUp;
    FConnection = bus.Connect(QStringLiteral("fake-system-services"));
    bool registered = false;
    QMetaObject::invokeMethod(
        this,
        [this, &registered] {
            // Login1 gets a name but no object, since only its signal is played; NetworkManager
            // also gets an object, whose properties can be read.
            registered = FConnection.isConnected() && FConnection.registerService(Login1) &&
                         FConnection.registerService(NetworkManager) &&
                         FConnection.registerObject(NetworkManagerPath, this,
                                                    QDBusConnection::ExportAllProperties);
        },
        Qt::BlockingQueuedConnection);
    return registered;
}

void TFakeSystemServices::SendPrepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    // By logind's convention true announces the coming sleep and false the waking up.
    signal << start;
    FConnection.send(signal);
}

void TFakeSystemServices::SetNetworkUp(bool up) {
    // Must come first, as State() and Connectivity() below are derived from it: false sends 20 and
    // 1, true sends 70 and 4.
    FUp = up;
    QDBusMessage signal = QDBusMessage::createSignal(
        NetworkManagerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    const QVariantMap changed{{QStringLiteral("State"), State()},
                              {QStringLiteral("Connectivity"), Connectivity()}};
    // PropertiesChanged carries the interface name, the changed values and the names of
    // invalidated properties, none here. NetworkManager's interface is spelled like its service.
    signal << NetworkManager << changed << QStringList();
    FConnection.send(signal);
    // The state is announced a second time through NetworkManager's own signal, for listeners that
    // do not follow the property change.
    QDBusMessage state = QDBusMessage::createSignal(NetworkManagerPath, NetworkManager,
                                                    QStringLiteral("StateChanged"));
    state << State();
    FConnection.send(state);
}

uint TFakeSystemServices::State() const {
    return FUp ? ConnectedGlobal : Disconnected;
}

uint TFakeSystemServices::Connectivity() const {
    return FUp ? ConnectivityFull : ConnectivityNone;
}
