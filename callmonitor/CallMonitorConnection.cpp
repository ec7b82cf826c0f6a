#include "callmonitor/CallMonitorConnection.h"

#include "callmonitor/LineFraming.h"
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
    FLinked = false;
    FConnectTimer->start(FLimits.call_monitor_connect_ms);
    FSocket->connectToHost(FHost, FPort);
}

void TCallMonitorConnection::OnConnected() {
    FConnectTimer->stop();
    FReconnectDelayMs = 0;
    FClosedAt = QDateTime();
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
    FHasConnected = true;
    FLinked = true;
    const QDateTime since = std::exchange(FOutageSince, QDateTime());
    if (since.isValid())
        emit OutageEnded(since);
    emit Connected();
}

void TCallMonitorConnection::OnError(int socketError) {
    FConnectTimer->stop();
    const bool orderlyClose =
        std::exchange(FLinked, false) && socketError == QAbstractSocket::RemoteHostClosedError;
    if (!FOutageSince.isValid()) {
        if (orderlyClose) {
            // The router closed its side (it may be restarting): no outage unless the next
            // attempt fails too.
            FClosedAt = QDateTime::currentDateTime();
        } else {
            FOutageSince = FClosedAt.isValid() ? FClosedAt : QDateTime::currentDateTime();
            FClosedAt = QDateTime();
            platform::Diag(QStringLiteral("callmonitor"),
                           QStringLiteral("connection lost: %1").arg(FSocket->errorString()));
            emit OutageStarted(FOutageSince, socketError, !FHasConnected);
        }
    }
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
