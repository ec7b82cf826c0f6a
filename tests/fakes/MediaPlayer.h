// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fakes/PrivateBus.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

// A media player as the session bus shows it (MPRIS): org.mpris.MediaPlayer2.<name> with the
// Player interface's PlaybackStatus, Pause and Play. It answers on the test's thread, so the
// program's calls to it must be asynchronous, as they are.
class TFakeMediaPlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ Status)
public:
    explicit TFakeMediaPlayer(const QString &status) : FStatus(status) {}
    ~TFakeMediaPlayer() override {
        if (FConnection.isConnected()) {
            FConnection.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
            FConnection.unregisterService(FName);
        }
    }

    bool Register(TPrivateBus &bus, const QString &name) {
        FName = QStringLiteral("org.mpris.MediaPlayer2.") + name;
        FConnection = bus.Connect(QStringLiteral("player-") + name);
        return FConnection.isConnected() && FConnection.registerService(FName) &&
               FConnection.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), this,
                                          QDBusConnection::ExportAllSlots |
                                              QDBusConnection::ExportAllProperties);
    }
    QString Status() const { return FStatus; }
    // What the user does at the player.
    void SetStatus(const QString &status) { FStatus = status; }
    QStringList calls; // "Pause", "Play" in order

public slots:
    void Pause() {
        calls << QStringLiteral("Pause");
        if (FStatus == QLatin1String("Playing"))
            FStatus = QStringLiteral("Paused");
    }
    void Play() {
        calls << QStringLiteral("Play");
        FStatus = QStringLiteral("Playing");
    }

private:
    QString FStatus;
    QString FName;
    QDBusConnection FConnection{QString()};
};
