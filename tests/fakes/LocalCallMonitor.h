#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// The router's call monitor played by a local server, so the program reads real socket traffic.
class LocalCallMonitor {
public:
    bool listen(const QHostAddress &address = QHostAddress::LocalHost) {
        return server.listen(address);
    }
    quint16 port() const { return server.serverPort(); }

    // The peer, waited for when there is none yet.
    bool ensurePeer(int ms = 5000) { return peer || acceptPeer(ms); }

    // Waits for the program's next connection and makes it the peer.
    bool acceptPeer(int ms = 5000) {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, ms))
            return false;
        peer = server.nextPendingConnection();
        return true;
    }

    void send(const QByteArray &bytes) {
        peer->write(bytes);
        peer->flush();
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
};
