// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace app {

// The music pauses while the phone rings (setting medienpause): at a RING every media player on
// the session bus (MPRIS, org.mpris.MediaPlayer2.*) that is playing gets Pause; when the call
// ends (its DISCONNECT, by connection id) each player paused so that is still paused gets Play.
// A player that was paused already, or that the user started or stopped meanwhile, is left
// alone. While calls overlap, the players stay paused until the last of them ends. Every D-Bus
// call is asynchronous, so a slow or hanging player never holds up the window's thread.
class TMediaPause : public QObject {
    Q_OBJECT
public:
    TMediaPause(const QDBusConnection &bus, int callTimeoutMs, QObject *parent = nullptr);

    void OnRing(const QString &connectionId);
    void OnCallEnded(const QString &connectionId);

    // The players paused for the calls under way (their bus names).
    QStringList Paused() const { return FPaused; }

signals:
    // Every call to the bus and the players has had its answer (or its time ran out).
    void Idle();

private:
    QDBusConnection FBus;
    int FCallTimeoutMs;
    QSet<QString> FOpenCalls;
    QStringList FPaused;
    quint64 FRound = 0; // grows when the calls under way are over: late answers are dropped
    bool FToldNoBus = false;
    int FPending = 0; // calls without an answer yet

    // Runs then with the answer to call, on this thread.
    void Ask(const QDBusMessage &call, std::function<void(const QDBusMessage &reply)> then);

    void PauseIfPlaying(const QString &player, quint64 round);
    void PlayIfPaused(const QString &player);
    void WithStatus(const QString &player, std::function<void(const QString &status)> then);
    void Send(const QString &player, const QString &method);
};

} // namespace app
