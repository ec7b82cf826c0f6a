// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/Configuration.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;
namespace platform {
class THub;
}

namespace callmonitor {

// The connection to the router's call monitor: the socket, the bytes of lines not handled yet,
// and staying connected. It hands over complete lines, one at a time and in order, and knows no
// window. An unfinished line never holds more than MaxLineBytes: beyond that it is dropped up to
// its line feed.
//
// It never gives up. Whatever ends or prevents a connection (refused, a name that does not
// resolve yet, an unreachable network, no answer, a reset, keep-alive probes unanswered, the
// router closing in an orderly way) leads to a new attempt, first after reconnect_first_ms, then
// doubling up to reconnect_max_ms. Every break is an outage, said once however many attempts it
// takes, and dated from the last moment the connection was known to be alive; whether the user
// hears of it is TOutageNotice's business. Every connection after the first says from when on
// calls may have been missed, so that the router's call list can fill the gap.
class TCallMonitorConnection : public QObject {
    Q_OBJECT
public:
    TCallMonitorConnection(const support::TTimeLimits &limits, QObject *parent = nullptr);

    static constexpr qsizetype MaxLineBytes = 1024 * 1024;

    QTcpSocket *Socket() const { return FSocket; }

    // Connects to host:port, dropping a connection there may be.
    void Open(const QString &host, quint16 port);
    // Drops a connection that may be dead (after a suspend, a change of network) and connects
    // again at once, without waiting for the keep-alive or the back-off. Nothing before Open.
    void ReconnectNow();
    // The system says the connection cannot live on (it goes to sleep, the network is gone): the
    // outage begins now, without waiting for the keep-alive; attempts go on by the back-off.
    // Nothing before Open, and nothing while there is no connection.
    void Interrupt();
    // Takes what the socket received and emits LineReceived for every complete line. A line that
    // arrives while an earlier one is still handled (a modal box keeps the event loop running)
    // waits, and is emitted once that one is done.
    void ReadLines();
    // Received bytes whose lines are not handled yet (tests wait on it).
    qsizetype BufferedBytes() const { return FReadBuffer.size(); }

    bool IsConnected() const;
    // Open was called; where it connects.
    bool Opened() const { return FOpened; }
    const QString &Host() const { return FHost; }
    quint16 Port() const { return FPort; }
    // Connected at least once since Open.
    bool HasConnected() const { return FHasConnected; }
    // An attempt is under way that has not been answered yet.
    bool IsConnecting() const;
    // When the current outage began; invalid while there is none.
    QDateTime OutageSince() const { return FOutageSince; }
    // The last moment the current or last connection was known to be alive: its start or its
    // last received bytes, whichever is later; invalid before the first connection.
    QDateTime AliveAt() const { return FAliveAt; }
    // The delay before the next attempt, 0 while none is waiting (tests).
    int ReconnectDelayMs() const { return FReconnectDelayMs; }

signals:
    void LineReceived(const QByteArray &line);
    // Every successful connection, the first one too.
    void Connected();
    // Once per outage, at once: the connection is lost or cannot be made. neverConnected: there
    // has been no connection since Open (a call monitor that was never switched on refuses).
    void OutageStarted(const QDateTime &since, int socketError, bool neverConnected);
    // The first successful connection after an outage that began at since.
    void OutageEnded(const QDateTime &since);
    // A connection that is not the first since Open: calls from since on may have rung while
    // nobody listened (since: when the connection before was last known alive, or when the
    // machine went to sleep if that was earlier).
    void CallsMayHaveBeenMissed(const QDateTime &since);

private:
    void ConnectNow();
    void OnConnected();
    void OnError(int socketError);
    void ScheduleReconnect();
    void TakeReceived();
    // The established connection is gone; it was known alive until aliveUntil.
    void Lose(const QDateTime &aliveUntil);
    // why: the diagnostic's reason; empty: the socket's error.
    void BeginOutage(const QDateTime &since, int socketError, const QString &why = {});

    const support::TTimeLimits &FLimits;
    QTcpSocket *FSocket;
    QTimer *FReconnectTimer;
    QTimer *FConnectTimer; // an attempt without an answer is given up
    QString FHost;
    quint16 FPort = 0;
    bool FOpened = false;
    QByteArray FReadBuffer; // received bytes whose lines are not handled yet
    bool FHandlingLines = false;
    bool FDropping = false; // the rest of an overlong line is dropped up to its line feed
    bool FHasConnected = false;
    bool FLinked = false; // this attempt's connection is up
    int FReconnectDelayMs = 0;
    QDateTime FAliveAt;     // the connection's start or its last received bytes
    QDateTime FLostAt;      // the last connection was known alive until then; invalid: none lost
    QDateTime FMissedSince; // calls may have been missed from then on; invalid: nothing lost
    QDateTime FOutageSince; // invalid: no outage
};

// The second line of the outage's event-log entry while the router has never let us in and
// refuses: its call monitor is most likely switched off.
extern const QString CallMonitorSwitchOnHint;
// When an outage began, as the user reads it: the time alone on the same day, else with the date.
QString OutageTimeText(const QDateTime &since, const QDateTime &now);
// The event-log entry when the call monitor is connected again after an outage.
QString ReconnectedText(const QDateTime &since, const QDateTime &now);

// What the window shows of an outage that began at since: a balloon, an entry (with the hint
// to switch the call monitor on while the router has never let us in and refuses), and the
// tray's trouble line.
void ShowCallMonitorOutage(platform::THub &hub, int socketError, bool neverConnected,
                           const QDateTime &since, const QDateTime &now);
// And of its end: an entry and a balloon, and the trouble line gone.
void ShowCallMonitorBack(platform::THub &hub, const QDateTime &since, const QDateTime &now);

} // namespace callmonitor
