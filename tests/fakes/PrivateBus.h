// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Notifications.h"

#include <QDBusConnection>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <atomic>

// A session bus of its own for one test: a dbus-daemon on a socket in a fresh folder, ended by
// its process id when the test ends. A .service file in ServicesDir() makes a name activatable.
class TPrivateBus {
public:
    TPrivateBus();
    ~TPrivateBus();
    // Empty when the bus runs, else why not (no dbus-daemon here, for one).
    QString Start();
    QString ServicesDir() const { return FDir.path() + QStringLiteral("/services"); }
    QString Folder() const { return FDir.path(); }
    QString Address() const { return FAddress; }
    // A new connection of its own to the bus.
    QDBusConnection Connect(const QString &name);

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
    QString FAddress;
    QStringList FConnections;
};

// Stands in for a desktop's notification daemon: records each Notify call and answers with
// consecutive ids. Its calls arrive on a thread of its own, so the program's blocking calls to it
// work from the test's thread.
class TFakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TCall {
        QString app_name;
        uint replaces_id = 0;
        QString app_icon, summary, body;
        QStringList actions;
        QVariantMap hints; // "image-data" taken out into image
        app::TNotificationImage image;
        int timeout_ms = 0;
    };

    explicit TFakeNotificationService(const QStringList &capabilities);
    ~TFakeNotificationService() override;

    // Takes the service name on the bus; false when that failed.
    bool Register(TPrivateBus &bus);
    QList<TCall> Calls() const;
    // Sends the signal a daemon sends when the user clicks an action of notification id.
    void InvokeAction(uint id, const QString &actionKey);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeoutMs);

private:
    QStringList FCapabilities;
    QThread FThread;
    QDBusConnection FConnection{QString()};
    mutable QMutex FLock;
    QList<TCall> FCalls;
};

// Stands in for the system's logind (suspend and resume) and NetworkManager (whether the
// network is up) on a private bus. Like the notification service, it answers on a thread of its
// own, since Qt asks NetworkManager with a blocking call.
class TFakeSystemServices : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ State)
    Q_PROPERTY(uint Connectivity READ Connectivity)
public:
    TFakeSystemServices();
    ~TFakeSystemServices() override;

    // Takes the names of logind and NetworkManager on the bus; false when that failed.
    bool Register(TPrivateBus &bus, bool networkUp);
    // logind's signal around a suspend: true before it, false after the wake-up.
    void SendPrepareForSleep(bool start);
    // NetworkManager's state changes, announced as NetworkManager announces it.
    void SetNetworkUp(bool up);

    uint State() const;
    uint Connectivity() const;

private:
    QThread FThread;
    QDBusConnection FConnection{QString()};
    std::atomic<bool> FUp{false};
};
