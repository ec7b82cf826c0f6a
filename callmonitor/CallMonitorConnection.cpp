#include "callmonitor/CallMonitorConnection.h"

#include "callmonitor/LineFraming.h"
#include "platform/Diagnostics.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

CallMonitorConnection::CallMonitorConnection(const TimeLimits &limits, QObject *parent)
    : QObject(parent), FLimits(limits), FSocket(new QTcpSocket(this)),
      FReconnectTimer(new QTimer(this)) {
    FReconnectTimer->setSingleShot(true);
    // What the socket keeps for us between reads stays small; the router waits meanwhile.
    FSocket->setReadBufferSize(256 * 1024);
    connect(FSocket, &QTcpSocket::readyRead, this, &CallMonitorConnection::ReadLines);
    connect(FSocket, &QTcpSocket::connected, this, &CallMonitorConnection::onConnected);
    connect(FSocket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { onError(e); });
    connect(FReconnectTimer, &QTimer::timeout, this, [this] { Open(FHost, FPort); });
}

void CallMonitorConnection::Open(const QString &host, quint16 port) {
    FHost = host;
    FPort = port;
    // A partial line of an earlier connection never gets its rest. Complete lines that still wait
    // their turn (a modal box is open while the connection is renewed) stay, and so does the
    // position the handling loop has reached in them.
    FReadBuffer.truncate(FReadBuffer.lastIndexOf('\n') + 1);
    FDropping = false;
    FSocket->abort();
    FSocket->connectToHost(host, port);
}

void CallMonitorConnection::onConnected() {
    FReconnecting = false;
    FReconnectDelayMs = 0;
    // A router that vanishes without closing shows up as an error instead of a dead connection.
    // Set here: while a host name is still being looked up there is no socket to set it on.
    FSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The system's timers notice a dead peer only after more than two hours.
    const int fd = int(FSocket->socketDescriptor());
    const int idle = KeepAliveIdleS, interval = KeepAliveIntervalS, probes = KeepAliveProbes;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

void CallMonitorConnection::onError(int socketError) {
    // The router closing its side in an orderly way is no failure: connect again, and keep
    // trying quietly until it answers.
    if (socketError == QAbstractSocket::RemoteHostClosedError || FReconnecting) {
        scheduleReconnect();
        return;
    }
    emit Failed(socketError);
}

void CallMonitorConnection::scheduleReconnect() {
    FReconnecting = true;
    FReconnectDelayMs = FReconnectDelayMs == 0
                            ? FLimits.reconnectFirstMs
                            : std::min(FReconnectDelayMs * 2, FLimits.reconnectMaxMs);
    FSocket->abort();
    FReconnectTimer->start(FReconnectDelayMs);
}

void CallMonitorConnection::takeReceived() {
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

void CallMonitorConnection::ReadLines() {
    takeReceived();
    if (FHandlingLines)
        return;
    FHandlingLines = true;
    const auto done = qScopeGuard([this] { FHandlingLines = false; });

    qsizetype pos = 0;
    const auto consumed = qScopeGuard([this, &pos] { FReadBuffer.remove(0, pos); });
    for (;;) {
        // Qt does not repeat readyRead while its slot is still running, so bytes that came in
        // during a modal box are fetched here.
        takeReceived();
        const QByteArray line = TakeCallMonitorLine(FReadBuffer, pos);
        if (line.isEmpty())
            break;
        emit LineReceived(line);
    }
    if (FReadBuffer.size() - pos > MaxLineBytes) {
        FReadBuffer.truncate(pos);
        FDropping = true;
        platform::Diag(QStringLiteral("callmonitor"),
                       QStringLiteral("Zeile länger als 1 MiB ohne Zeilenende verworfen"));
    }
}
