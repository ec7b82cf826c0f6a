// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

// The router's call monitor played by a local server, so the program reads real socket traffic.
// Like a router it can go away and come back on the same address and port, and end a connection
// in an orderly way or with a reset.
class TLocalCallMonitor {
public:
    // Listens on address and port (0: a free one); Restart() comes back to the same place.
    bool Listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0) {
        if (!server.listen(address, port))
            return false;
        FAddress = address;
        FPort = server.serverPort();
        return true;
    }
    // The port of the last Listen, kept while stopped.
    quint16 Port() const { return FPort; }
    QHostAddress Address() const { return FAddress; }
    bool Listening() const { return server.isListening(); }

    // No new connection is taken any more (attempts are refused); a peer stays as it is.
    void Stop() { server.close(); }
    // Listens again where the last Listen did.
    bool Restart() { return server.listen(FAddress, FPort); }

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

    // Ends the peer's connection in an orderly way (FIN after what is still to be sent). The
    // socket stays with the server until it goes; EnsurePeer then waits for a new connection.
    void ClosePeer() {
        peer->disconnectFromHost();
        peer = nullptr;
    }
    // Ends the peer's connection with a reset: a linger time of zero makes close() send RST.
    bool ResetPeer() {
        const linger hard{1, 0};
        const bool set = ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                                      sizeof hard) == 0;
        peer->close();
        peer = nullptr;
        return set;
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;

private:
    QHostAddress FAddress = QHostAddress::LocalHost;
    quint16 FPort = 0;
};
