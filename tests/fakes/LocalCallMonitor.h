#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// The router's call monitor played by a local server, so the program reads real socket traffic.
class TLocalCallMonitor {
public:
    bool Listen(const QHostAddress &address = QHostAddress::LocalHost) {
        return server.listen(address);
    }
    quint16 Port() const { return server.serverPort(); }

    // The peer, waited for when there is none yet.
    bool EnsurePeer(int ms = 5000) { return peer || AcceptPeer(ms); }

    // Waits for the program's next connection and makes it the peer.
    bool AcceptPeer(int ms = 5000) {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, ms))
            return false;
        peer = server.nextPendingConnection();
        return true;
    }

    void Send(const QByteArray &bytes) {
        peer->write(bytes);
        peer->flush();
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
};
