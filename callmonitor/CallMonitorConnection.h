#pragma once

#include "support/Configuration.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

// The connection to the router's call monitor: the socket, the bytes of lines not handled yet,
// reconnection with a doubling delay after the router closed in an orderly way, and keep-alive
// probes that notice a router gone without a word within about two minutes. It hands over
// complete lines, one at a time and in order, and knows no window. An unfinished line never
// holds more than MaxLineBytes: beyond that it is dropped up to its line feed.
class CallMonitorConnection : public QObject {
    Q_OBJECT
public:
    CallMonitorConnection(const TimeLimits &limits, QObject *parent = nullptr);

    static constexpr qsizetype MaxLineBytes = 1024 * 1024;
    // Keep-alive: the first probe after this idle time, then one every interval; the connection
    // fails when this many go unanswered.
    static constexpr int KeepAliveIdleS = 60;
    static constexpr int KeepAliveIntervalS = 10;
    static constexpr int KeepAliveProbes = 6;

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
    void takeReceived();

    const TimeLimits &FLimits;
    QTcpSocket *FSocket;
    QTimer *FReconnectTimer;
    QString FHost;
    quint16 FPort = 0;
    QByteArray FReadBuffer; // received bytes whose lines are not handled yet
    bool FHandlingLines = false;
    bool FDropping = false; // the rest of an overlong line is dropped up to its line feed
    bool FReconnecting = false;
    int FReconnectDelayMs = 0;
};
