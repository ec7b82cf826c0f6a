#include "callmonitor/CallMonitorConnection.h"

#include "callmonitor/LineFraming.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

CallMonitorConnection::CallMonitorConnection(const TimeLimits &limits, QObject *parent)
    : QObject(parent), FLimits(limits), FSocket(new QTcpSocket(this)),
      FReconnectTimer(new QTimer(this)) {
    FReconnectTimer->setSingleShot(true);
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
    FSocket->abort();
    FSocket->connectToHost(host, port);
}

void CallMonitorConnection::onConnected() {
    FReconnecting = false;
    FReconnectDelayMs = 0;
    // A router that vanishes without closing shows up as an error instead of a dead connection.
    // Set here: while a host name is still being looked up there is no socket to set it on.
    FSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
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

void CallMonitorConnection::ReadLines() {
    FReadBuffer += FSocket->readAll();
    if (FHandlingLines)
        return;
    FHandlingLines = true;
    const auto done = qScopeGuard([this] { FHandlingLines = false; });

    qsizetype pos = 0;
    const auto consumed = qScopeGuard([this, &pos] { FReadBuffer.remove(0, pos); });
    for (;;) {
        // Qt does not repeat readyRead while its slot is still running, so bytes that came in
        // during a modal box are fetched here.
        FReadBuffer += FSocket->readAll();
        const QByteArray line = TakeCallMonitorLine(FReadBuffer, pos);
        if (line.isEmpty())
            break;
        emit LineReceived(line);
    }
}
