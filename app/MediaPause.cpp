// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/MediaPause.h"

#include "platform/Diagnostics.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <functional>

namespace app {

namespace {
// Each MPRIS player owns a bus name with this prefix but offers the same object path and
// interface, so the bus name alone tells players apart.
const QString PlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString PlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

void Note(const QString &text) {
    platform::Diag(QStringLiteral("media"), text);
}
} // namespace

TMediaPause::TMediaPause(const QDBusConnection &bus, int callTimeoutMs, QObject *parent)
    : QObject(parent), FBus(bus), FCallTimeoutMs(callTimeoutMs) {}

// Asynchronous: it returns once ListNames is sent, and the replies then lead through
// PauseIfPlaying to the Pause call.
void TMediaPause::OnRing(const QString &connectionId) {
    if (!FBus.isConnected()) {
        // The exchange sets the flag as it reads it, so repeated rings without a bus leave one
        // note. The call isn't recorded either, so its end resumes nothing.
        if (!std::exchange(FToldNoBus, true))
            Note(QStringLiteral("no session bus, no player paused"));
        return;
    }
    FOpenCalls.insert(connectionId);
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    // The round is captured when the phone rings, so that PauseIfPlaying can tell replies that
    // arrive after these calls have ended.
    Ask(list, [this, round = FRound](const QDBusMessage &reply) {
        QStringList players;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            for (const QString &name : reply.arguments().constFirst().toStringList())
                if (name.startsWith(PlayerPrefix))
                    players << name;
        if (players.isEmpty())
            Note(QStringLiteral("no media player on the session bus"));
        for (const QString &player : std::as_const(players))
            PauseIfPlaying(player, round);
    });
}

// With calls A and B open, the end of A leaves B in the set and the music paused; the end of B
// empties it and resumes the players.
void TMediaPause::OnCallEnded(const QString &connectionId) {
    // Only a call whose ringing paused the music; the others' ends say nothing about it.
    if (!FOpenCalls.remove(connectionId) || !FOpenCalls.isEmpty())
        return;
    // Outdates status queries still under way: one sent in round 0 is dropped in round 1, even if
    // a new call is ringing by then.
    ++FRound;
    // Emptying the list first lets the next ring start with no players held over from this round.
    for (const QString &player : std::exchange(FPaused, {}))
        PlayIfPaused(player);
}

void TMediaPause::PauseIfPlaying(const QString &player, quint64 round) {
    WithStatus(player, [this, player, round](const QString &status) {
        // The calls may be over by now; a player paused already is ours only once.
        if (round != FRound || FOpenCalls.isEmpty() || status != QLatin1String("Playing") ||
            FPaused.contains(player))
            return;
        // Recorded before the player confirms, so a second ring's overlapping query can't add it
        // twice.
        FPaused << player;
        Send(player, QStringLiteral("Pause"));
        Note(QStringLiteral("paused ") + player);
    });
}

void TMediaPause::PlayIfPaused(const QString &player) {
    // Playing or stopped meanwhile: the user chose; left alone.
    WithStatus(player, [this, player](const QString &status) {
        if (status != QLatin1String("Paused"))
            return;
        Send(player, QStringLiteral("Play"));
        Note(QStringLiteral("resumed ") + player);
    });
}

// On an error reply or a timeout, then is never called, so the player is neither paused nor
// resumed.
void TMediaPause::WithStatus(const QString &player,
                             std::function<void(const QString &status)> then) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        player, PlayerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << PlayerInterface << QStringLiteral("PlaybackStatus");
    Ask(get, [then = std::move(then)](const QDBusMessage &reply) {
        // Properties.Get wraps its value in a D-Bus variant, which has to be unpacked before the
        // string can be read.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            then(reply.arguments().constFirst().value<QDBusVariant>().variant().toString());
    });
}

void TMediaPause::Send(const QString &player, const QString &method) {
    const QDBusMessage call =
        QDBusMessage::createMethodCall(player, PlayerPath, PlayerInterface, method);
    // A player that fails to pause is no reason to complain.
    Ask(call, [](const QDBusMessage &) {});
}

void TMediaPause::Ask(const QDBusMessage &call,
                      std::function<void(const QDBusMessage &reply)> then) {
    ++FPending;
    auto *watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call, FCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, then = std::move(then)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                // Runs before the count drops, because it may call Ask again: a ListNames reply
                // with two players raises FPending from 1 to 3, then it falls to 2. Idle therefore
                // waits for the whole chain.
                then(w->reply());
                if (--FPending == 0)
                    emit Idle();
            });
}

} // namespace app
