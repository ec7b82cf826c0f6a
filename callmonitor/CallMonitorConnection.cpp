// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallMonitorConnection.h"

#include "callmonitor/LineFraming.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Hub.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace platform;
using namespace support;

namespace callmonitor {

TCallMonitorConnection::TCallMonitorConnection(const TTimeLimits &limits, QObject *parent)
    : QObject(parent), FLimits(limits), FSocket(new QTcpSocket(this)),
      FReconnectTimer(new QTimer(this)), FConnectTimer(new QTimer(this)) {
    FReconnectTimer->setSingleShot(true);
    FConnectTimer->setSingleShot(true);
    // Never early: a coarse timer of a few seconds may fire 5 % before its time.
    FReconnectTimer->setTimerType(Qt::PreciseTimer);
    FConnectTimer->setTimerType(Qt::PreciseTimer);
    // What the socket keeps for us between reads stays small; the router waits meanwhile.
    FSocket->setReadBufferSize(256 * 1024);
    connect(FSocket, &QTcpSocket::readyRead, this, &TCallMonitorConnection::ReadLines);
    connect(FSocket, &QTcpSocket::connected, this, &TCallMonitorConnection::OnConnected);
    connect(FSocket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { OnError(e); });
    connect(FReconnectTimer, &QTimer::timeout, this, &TCallMonitorConnection::ConnectNow);
    // A router whose packets are dropped never answers; the system would try for minutes.
    connect(FConnectTimer, &QTimer::timeout, this, [this] {
        FSocket->abort();
        OnError(QAbstractSocket::SocketTimeoutError);
    });
}

void TCallMonitorConnection::Open(const QString &host, quint16 port) {
    FHost = host;
    FPort = port;
    FOpened = true;
    FReconnectTimer->stop();
    ConnectNow();
}

void TCallMonitorConnection::ReconnectNow() {
    if (!FOpened)
        return;
    platform::Diag(QStringLiteral("callmonitor"), QStringLiteral("connecting again at once"));
    FReconnectTimer->stop();
    FReconnectDelayMs = 0;
    ConnectNow();
}

void TCallMonitorConnection::Interrupt() {
    if (!FOpened || !FLinked)
        return;
    const QDateTime now = platform::Now();
    platform::Diag(QStringLiteral("callmonitor"), QStringLiteral("connection given up"));
    FConnectTimer->stop();
    FSocket->abort();
    Lose(now);
    BeginOutage(now, QAbstractSocket::NetworkError, QStringLiteral("given up for the system"));
    if (!FReconnectTimer->isActive())
        ScheduleReconnect();
}

void TCallMonitorConnection::Lose(const QDateTime &aliveUntil) {
    FLinked = false;
    FLostAt = aliveUntil;
    const QDateTime from = std::min(FAliveAt, aliveUntil);
    if (!FMissedSince.isValid() || from < FMissedSince)
        FMissedSince = from;
}

void TCallMonitorConnection::BeginOutage(const QDateTime &since, int socketError,
                                         const QString &why) {
    if (FOutageSince.isValid())
        return;
    FOutageSince = since;
    platform::Diag(
        QStringLiteral("callmonitor"),
        QStringLiteral("connection lost: %1").arg(why.isEmpty() ? FSocket->errorString() : why));
    emit OutageStarted(FOutageSince, socketError, !FHasConnected);
}

bool TCallMonitorConnection::IsConnected() const {
    return FSocket->state() == QAbstractSocket::ConnectedState;
}

bool TCallMonitorConnection::IsConnecting() const {
    const auto state = FSocket->state();
    return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
}

void TCallMonitorConnection::ConnectNow() {
    // A partial line of an earlier connection never gets its rest. Complete lines that still wait
    // their turn (a modal box is open while the connection is renewed) stay, and so does the
    // position the handling loop has reached in them.
    FReadBuffer.truncate(FReadBuffer.lastIndexOf('\n') + 1);
    FDropping = false;
    FSocket->abort();
    // A connection dropped here (a new address, one that may be dead after a wake-up) is a
    // loss like any other: what it may have missed is looked for once the new one is up.
    if (FLinked)
        Lose(platform::Now());
    FConnectTimer->start(FLimits.call_monitor_connect_ms);
    FSocket->connectToHost(FHost, FPort);
}

void TCallMonitorConnection::OnConnected() {
    FConnectTimer->stop();
    FReconnectDelayMs = 0;
    // A router that vanishes without closing shows up as an error instead of a dead connection.
    // Set here: while a host name is still being looked up there is no socket to set it on.
    FSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The system's timers notice a dead peer only after more than two hours.
    const int fd = int(FSocket->socketDescriptor());
    const int idle = FLimits.keep_alive_idle_s, interval = FLimits.keep_alive_interval_s,
              probes = FLimits.keep_alive_probes;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    const bool first = !std::exchange(FHasConnected, true);
    FLinked = true;
    FAliveAt = platform::Now();
    FLostAt = QDateTime();
    const QDateTime since = std::exchange(FOutageSince, QDateTime());
    const QDateTime missedSince = std::exchange(FMissedSince, QDateTime());
    if (since.isValid())
        emit OutageEnded(since);
    // The start-up's own look at the call list covers the time before the first connection.
    if (!first)
        emit CallsMayHaveBeenMissed(missedSince);
    emit Connected();
}

void TCallMonitorConnection::OnError(int socketError) {
    FConnectTimer->stop();
    if (FLinked) {
        const QDateTime now = platform::Now();
        // A router that closed or reset was there to say so. One that went silent was last heard
        // when the keep-alive began its probes, if not later.
        QDateTime aliveUntil = now;
        if (socketError != QAbstractSocket::RemoteHostClosedError) {
            const int unnoticed = FLimits.keep_alive_idle_s +
                                  FLimits.keep_alive_interval_s * FLimits.keep_alive_probes;
            aliveUntil = std::max(FAliveAt, now.addSecs(-unnoticed));
        }
        Lose(aliveUntil);
    }
    BeginOutage(FLostAt.isValid() ? FLostAt : platform::Now(), socketError);
    ScheduleReconnect();
}

void TCallMonitorConnection::ScheduleReconnect() {
    FReconnectDelayMs = FReconnectDelayMs == 0
                            ? FLimits.reconnect_first_ms
                            : std::min(FReconnectDelayMs * 2, FLimits.reconnect_max_ms);
    FSocket->abort();
    FReconnectTimer->start(FReconnectDelayMs);
}

void TCallMonitorConnection::TakeReceived() {
    QByteArray bytes = FSocket->readAll();
    if (!bytes.isEmpty())
        FAliveAt = platform::Now();
    if (FDropping) {
        const qsizetype end = bytes.indexOf('\n');
        if (end < 0)
            return;
        bytes.remove(0, end + 1);
        FDropping = false;
    }
    FReadBuffer += bytes;
}

void TCallMonitorConnection::ReadLines() {
    TakeReceived();
    if (FHandlingLines)
        return;
    FHandlingLines = true;
    const auto done = qScopeGuard([this] { FHandlingLines = false; });

    qsizetype pos = 0;
    const auto consumed = qScopeGuard([this, &pos] { FReadBuffer.remove(0, pos); });
    for (;;) {
        // Qt does not repeat readyRead while its slot is still running, so bytes that came in
        // during a modal box are fetched here.
        TakeReceived();
        const QByteArray line = TakeCallMonitorLine(FReadBuffer, pos);
        if (line.isEmpty())
            break;
        emit LineReceived(line);
    }
    if (FReadBuffer.size() - pos > MaxLineBytes) {
        FReadBuffer.truncate(pos);
        FDropping = true;
        platform::Diag(QStringLiteral("callmonitor"),
                       QStringLiteral("a line longer than 1 MiB without a line end dropped"));
    }
}

const QString CallMonitorSwitchOnHint =
    QStringLiteral("Der Router lässt keine Verbindung zum Anrufmonitor zu. Ist er ausgeschaltet? "
                   "Einschalten: an einem Telefon am Router #96*5* wählen.");

QString OutageTimeText(const QDateTime &since, const QDateTime &now) {
    const QString time = since.toString(QStringLiteral("HH:mm"));
    if (since.date() == now.date())
        return time;
    return since.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(", ") + time;
}

QString ReconnectedText(const QDateTime &since, const QDateTime &now) {
    return QStringLiteral("Anrufmonitor wieder verbunden, keine Verbindung seit ") +
           OutageTimeText(since, now);
}

void ShowCallMonitorOutage(platform::THub &hub, int socketError, bool neverConnected,
                           const QDateTime &since, const QDateTime &now) {
    static const QString noConnection = QStringLiteral("Keine Verbindung möglich, überprüfe es");
    hub.Balloon(QStringLiteral("Fritzbox Infos"), noConnection + u'.');
    // A router that has never let us in and refuses: most likely its call monitor is off.
    hub.AddLogEntry(neverConnected && socketError == QAbstractSocket::ConnectionRefusedError
                        ? noConnection + QStringLiteral("\r\n") + CallMonitorSwitchOnHint
                        : noConnection);
    hub.SetTrouble(QStringLiteral("Anrufmonitor: keine Verbindung seit ") +
                   OutageTimeText(since, now));
}

void ShowCallMonitorBack(platform::THub &hub, const QDateTime &since, const QDateTime &now) {
    const QString text = ReconnectedText(since, now);
    hub.AddLogEntry(text);
    hub.Balloon(QStringLiteral("Fritzbox Infos"), text + u'.');
    hub.SetTrouble(QString());
}

} // namespace callmonitor
