#pragma once

#include "support/Configuration.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

// The connection to the router's call monitor: the socket, the bytes of lines not handled yet,
// reconnection with a doubling delay after the router closed in an orderly way, and keep-alive.
// It hands over complete lines, one at a time and in order, and knows no window.
class CallMonitorConnection : public QObject {
    Q_OBJECT
public:
    CallMonitorConnection(const TimeLimits &limits, QObject *parent = nullptr);

    QTcpSocket *Socket() const { return FSocket; }

    // Connects to host:port, dropping a connection there may be.
    void Open(const QString &host, quint16 port);
    // Takes what the socket received and emits LineReceived for every complete line. A line that
    // arrives while an earlier one is still handled (a modal box keeps the event loop running)
    // waits, and is emitted once that one is done.
    void ReadLines();
    // Received bytes whose lines are not handled yet (tests wait on it).
    qsizetype BufferedBytes() const { return FReadBuffer.size(); }

signals:
    void LineReceived(const QByteArray &line);
    // A failure that is not the router closing in an orderly way (refused, unknown host, ...);
    // while reconnecting, failures only schedule the next attempt.
    void Failed(int socketError);

private:
    void onConnected();
    void onError(int socketError);
    void scheduleReconnect();

    const TimeLimits &FLimits;
    QTcpSocket *FSocket;
    QTimer *FReconnectTimer;
    QString FHost;
    quint16 FPort = 0;
    QByteArray FReadBuffer; // received bytes whose lines are not handled yet
    bool FHandlingLines = false;
    bool FReconnecting = false;
    int FReconnectDelayMs = 0;
};
