// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/routersim/CallMonitorServer.h"

#include "tools/routersim/Log.h"

#include <QDateTime>

#include <stdexcept>
#include <utility>

#include <sys/socket.h>

namespace routersim {

namespace {

// Plays a scripted call monitor to TCP clients and, on demand, breaks their connections, either by
// closing the port for a while or by resetting whatever it accepts. Clients enter FClients in
// AcceptClients and leave it through their disconnected handler or DropClients. Lines come from a
// TScriptPlayer or from SendLine, which PlayDial uses too. Both report the number of listeners to
// NoteLinesPlayed before WriteTo sends the bytes, so that a RING nobody hears can go to the missed
// call sink. Pauses are timers on the event loop, and Listen must have stored the address and port
// before Restart can lead back to ListenAgain.
QString PeerOf(const QTcpSocket *socket) {
    return socket->peerAddress().toString() + u':' + QString::number(socket->peerPort());
}

// Ends a connection with an RST instead of a FIN: a close with a zero linger time.
void ResetConnection(QTcpSocket *socket) {
    const linger hard{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // The linger option must be set before this, while the descriptor is still open. abort()
    // closes at once, where disconnectFromHost() would first let pending data out.
    socket->abort();
}

// Plays the script: to one client (owned by its socket, so it ends with it), or as the
// broadcast timeline to whoever is connected at each step (owned by the server).
class TScriptPlayer : public QObject {
public:
    TScriptPlayer(TCallMonitorServer *server, const TCallScript &script, QTcpSocket *socket,
                  QObject *parent)
        : QObject(parent), FServer(server), FScript(script), FSocket(socket),
          FBroadcast(socket == nullptr) {
        FTimer.setSingleShot(true);
        connect(&FTimer, &QTimer::timeout, this, &TScriptPlayer::PlayOn);
    }

    void Start() { PlayOn(); }

private:
    // A client's own playback ends with its connection; the broadcast timeline never does.
    bool IsOver() const {
        return !FBroadcast && (!FSocket || FSocket->state() != QAbstractSocket::ConnectedState);
    }

    QList<QPointer<QTcpSocket>> Listeners() const {
        if (FBroadcast)
            return FServer->ConnectedClients();
        if (IsOver())
            return {};
        return {FSocket};
    }

    // Runs steps until one has to wait, then starts FTimer and returns; the timeout enters here
    // again. FIndex and FRest carry the position from one entry to the next.
    void PlayOn() {
        if (IsOver())
            return;
        // The second half of a split line, due after its pause, for those who got the first.
        if (!FRest.isEmpty()) {
            for (const QPointer<QTcpSocket> &socket : std::as_const(FRestListeners))
                if (socket && socket->state() == QAbstractSocket::ConnectedState)
                    FServer->WriteTo(socket, FRest);
            FRest.clear();
            FRestListeners.clear();
        }
        while (FIndex < FScript.Steps().size()) {
            // The index moves on before the step runs, so an entry after a pause continues with
            // the following step.
            const TScriptStep &step = FScript.Steps()[FIndex++];
            switch (step.kind) {
            case TScriptStep::Send: {
                const QDateTime now = QDateTime::currentDateTime();
                QByteArray bytes;
                QList<QByteArray> lines;
                for (const QByteArray &line : step.lines) {
                    const QByteArray expanded = TCallScript::Expand(line, now);
                    bytes += expanded;
                    // Expand ends each line with CR LF. The bytes for the wire keep it, the copy
                    // for the counts and the call list does not.
                    lines.append(expanded.chopped(2));
                }
                // Taken once per step, so that the count noted and both halves of a split line
                // refer to the same clients.
                const QList<QPointer<QTcpSocket>> listeners = Listeners();
                FServer->NoteLinesPlayed(lines, int(listeners.size()));
                if (step.split_at < 0) {
                    for (const QPointer<QTcpSocket> &socket : listeners)
                        FServer->WriteTo(socket, bytes);
                    break;
                }
                for (const QPointer<QTcpSocket> &socket : listeners)
                    FServer->WriteTo(socket, bytes.left(step.split_at));
                // The offset counts over all lines of the step joined together, line ends
                // included. With split_at 10 and 50 bytes, 10 go out now and 40 after step.ms.
                FRest = bytes.mid(step.split_at);
                // A client that connects during the pause is not in this list, so it does not
                // receive half a line.
                FRestListeners = listeners;
                FTimer.start(step.ms);
                return;
            }
            case TScriptStep::Wait:
                FTimer.start(step.ms);
                return;
            case TScriptStep::Close:
                for (const QPointer<QTcpSocket> &socket : Listeners()) {
                    Log(QStringLiteral("call monitor %1: closing").arg(PeerOf(socket)));
                    socket->disconnectFromHost();
                }
                // No timer is started here, so the steps after a Close are not played.
                return;
            case TScriptStep::Restart:
                FServer->Restart(step.ms, step.reset);
                // In per-client mode the restart has dropped this player's own socket, and the
                // playback ends. In broadcast mode the next step follows at once, while the port
                // still refuses, unless the script waits.
                if (IsOver())
                    return;
                break;
            case TScriptStep::Repeat:
                // The loop goes on within this same call, so only a step that returns, such as a
                // Wait, gives the event loop a turn.
                FIndex = 0;
                break;
            case TScriptStep::AwaitClient:
                if (Listeners().isEmpty()) {
                    --FIndex; // this step again, a moment later
                    FTimer.start(100);
                    return;
                }
                break;
            }
        }
        // End of the script: the connection stays open, as the router's does.
        Log(FBroadcast ? QStringLiteral("call monitor: script done")
                       : QStringLiteral("call monitor %1: script done").arg(PeerOf(FSocket)));
    }

    TCallMonitorServer *FServer;
    // Refers to the server's own script, shared by all players; only the position in it belongs to
    // each player.
    const TCallScript &FScript;
    QPointer<QTcpSocket> FSocket;
    // Kept apart from FSocket because that pointer also becomes null when a client's socket is
    // deleted, which must not turn its player into a broadcast one.
    bool FBroadcast;
    QTimer FTimer;
    qsizetype FIndex = 0;
    QByteArray FRest;
    QList<QPointer<QTcpSocket>> FRestListeners;
};

} // namespace

TCallMonitorServer::TCallMonitorServer(TCallScript script, TPlayback playback, QObject *parent)
    : QObject(parent), FScript(std::move(script)), FPlayback(playback) {
    connect(&FServer, &QTcpServer::newConnection, this, &TCallMonitorServer::AcceptClients);
    FRefuseTimer.setSingleShot(true);
    // A coarse timer may fire early, and the port must refuse for the whole time.
    FRefuseTimer.setTimerType(Qt::PreciseTimer);
    connect(&FRefuseTimer, &QTimer::timeout, this, &TCallMonitorServer::ListenAgain);
}

TCallMonitorServer::~TCallMonitorServer() = default;

void TCallMonitorServer::SetMissedCallSink(MissedCallSink sink) {
    FMissedCallSink = std::move(sink);
}

void TCallMonitorServer::Listen(const QHostAddress &address, quint16 port) {
    if (!FServer.listen(address, port))
        throw std::runtime_error(QStringLiteral("call monitor: cannot listen on %1:%2: %3")
                                     .arg(address.toString())
                                     .arg(port)
                                     .arg(FServer.errorString())
                                     .toStdString());
    FAddress = address;
    // The port really taken: if 0 was asked for, the system chose one, and ListenAgain must come
    // back on that same port.
    FPort = FServer.serverPort();
    if (FPlayback == TPlayback::Broadcast) {
        auto *timeline = new TScriptPlayer(this, FScript, nullptr, this);
        QTimer::singleShot(0, timeline, &TScriptPlayer::Start);
    }
}

int TCallMonitorServer::DropClients(bool reset) {
    int dropped = 0;
    // The list is emptied first because closing a socket can run its disconnected handler at once,
    // and that handler removes entries from FClients. The loop walks its own copy.
    const QList<QPointer<QTcpSocket>> clients = std::exchange(FClients, {});
    for (const QPointer<QTcpSocket> &socket : clients) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        ++dropped;
        if (reset)
            ResetConnection(socket);
        else
            socket->disconnectFromHost();
    }
    return dropped;
}

int TCallMonitorServer::Restart(int ms, bool reset) {
    const int dropped = DropClients(reset);
    // With nothing listening, the kernel refuses every connection attempt.
    FServer.close();
    // If no client came back since the last restart, its entry in reconnect_ms stays at -1.
    FAwaitingFirstClient = false;
    ++FCounts.restarts;
    // Starting a running timer begins the time anew. Restarts of 1000 ms at 0 and at 400 reopen
    // the port once, at 1400, so they count as two restarts but add one entry to reconnect_ms.
    FRefuseTimer.start(ms);
    Log(QStringLiteral("call monitor: restart, %1 clients dropped%2, refusing for %3 ms")
            .arg(dropped)
            .arg(reset ? QStringLiteral(" with a reset") : QString())
            .arg(ms));
    return dropped;
}

int TCallMonitorServer::Flap(int ms) {
    const int dropped = DropClients(true);
    // The port stays open, unlike in a restart; AcceptClients checks this deadline for each new
    // connection.
    FFlapEnd = QDeadlineTimer(ms, Qt::PreciseTimer);
    Log(QStringLiteral("call monitor: flapping for %1 ms, %2 clients reset").arg(ms).arg(dropped));
    return dropped;
}

bool TCallMonitorServer::Flapping() const {
    return !FFlapEnd.hasExpired();
}

void TCallMonitorServer::ListenAgain() {
    if (!FServer.listen(FAddress, FPort)) {
        Log(QStringLiteral("call monitor: cannot listen again yet: %1").arg(FServer.errorString()));
        // Tries every 100 ms until the port is free. The measurement below starts only once
        // listening has succeeded.
        FRefuseTimer.start(100);
        return;
    }
    FSinceListeningAgain.start();
    FAwaitingFirstClient = true;
    // A placeholder that AcceptClients overwrites when the first client arrives.
    FCounts.reconnect_ms.append(-1);
    Log(QStringLiteral("call monitor: accepting again"));
}

int TCallMonitorServer::SendLine(const QByteArray &line, bool *inCallList) {
    const qint64 missedBefore = FCounts.missed;
    const QByteArray expanded = TCallScript::Expand(line, QDateTime::currentDateTime());
    const QList<QPointer<QTcpSocket>> listeners = ConnectedClients();
    NoteLinesPlayed({expanded.chopped(2)}, int(listeners.size()));
    for (const QPointer<QTcpSocket> &socket : listeners)
        WriteTo(socket, expanded);
    // NoteLinesPlayed returns nothing, so a grown missed count tells that this line went into the
    // call list.
    if (inCallList)
        *inCallList = FCounts.missed > missedBefore;
    return int(listeners.size());
}

// With the defaults, CALL goes out at 0 ms, CONNECT at 1500 and DISCONNECT at 4500. Each line
// looks up the clients anew, and the captured id keeps overlapping calls apart. The timers are
// bound to this object and do not fire after its end.
void TCallMonitorServer::PlayDial(const QByteArray &number, int connectMs, int talkMs) {
    const QByteArray id = QByteArray::number(FNextDialId++);
    SendLine("{now};CALL;" + id + ";0;888888;" + number + ";SIP0;");
    QTimer::singleShot(connectMs, this, [this, id, number, talkMs] {
        SendLine("{now};CONNECT;" + id + ";0;" + number + ";");
        QTimer::singleShot(talkMs, this, [this, id, talkMs] {
            // The duration is in whole seconds, rounded down: 3000 ms gives 3, 900 ms gives 0.
            SendLine("{now};DISCONNECT;" + id + ";" + QByteArray::number(talkMs / 1000) + ";");
        });
    });
}

int TCallMonitorServer::ClientCount() const {
    return int(ConnectedClients().size());
}

QList<QPointer<QTcpSocket>> TCallMonitorServer::ConnectedClients() const {
    QList<QPointer<QTcpSocket>> connected;
    for (const QPointer<QTcpSocket> &socket : FClients)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            connected.append(socket);
    return connected;
}

void TCallMonitorServer::WriteTo(QTcpSocket *socket, const QByteArray &bytes) {
    socket->write(bytes);
    // Out now, so the waits of the script separate the writes on the wire as well.
    socket->flush();
    Log(QStringLiteral("call monitor %1: sent \"%2\"").arg(PeerOf(socket), Escaped(bytes)));
}

void TCallMonitorServer::NoteLinesPlayed(const QList<QByteArray> &lines, int clients) {
    if (clients > 0) {
        FCounts.lines += lines.size();
        // Two lines to three clients add 2 to lines and 6 to deliveries.
        FCounts.deliveries += lines.size() * clients;
        return;
    }
    FCounts.unheard += lines.size();
    for (const QByteArray &line : lines) {
        // date;RING;id;caller;called;line; as the router writes it
        const QList<QByteArray> fields = line.split(';');
        // More than four fields must be there before fields 3 and 4, caller and called, may be
        // read.
        const bool ring = fields.size() > 4 && fields[1] == "RING";
        // The sink is tested before the call, since calling an empty std::function throws. Without
        // a sink, or when it returns false, the line counts as unheard only.
        if (ring && FMissedCallSink && FMissedCallSink(fields[3], fields[4])) {
            ++FCounts.missed;
            Log(QStringLiteral("call monitor: no client, into the call list as missed: \"%1\"")
                    .arg(Escaped(line)));
        } else {
            Log(QStringLiteral("call monitor: no client, not sent: \"%1\"").arg(Escaped(line)));
        }
    }
}

void TCallMonitorServer::AcceptClients() {
    while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        socket->setParent(this);
        if (Flapping()) {
            // Not a client: it neither counts as one nor gets a line.
            Log(QStringLiteral("call monitor: client %1 reset at once (flapping)")
                    .arg(PeerOf(socket)));
            ++FCounts.flapped;
            ResetConnection(socket);
            // The disconnected handler is not connected yet at this point, so the socket has to be
            // released here. Skipping the rest also leaves FAwaitingFirstClient set: a flapped
            // connection does not end the reconnect measurement.
            socket->deleteLater();
            continue;
        }
        // Turns off the delaying of small writes, so that the halves of a split line are not held
        // back and merged.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            FClients.removeIf(
                [socket](const QPointer<QTcpSocket> &c) { return !c || c == socket; });
            // Deferred, because this can run from inside PlayOn of the very player that the socket
            // owns, through a Close or Restart step. An immediate delete would destroy that player
            // while it is running.
            socket->deleteLater();
        });
        // Whatever the client sends is of no interest; drop it so buffers do not grow.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        FClients.append(socket);
        QString after;
        if (FAwaitingFirstClient) {
            FAwaitingFirstClient = false;
            FCounts.reconnect_ms.last() = FSinceListeningAgain.elapsed();
            after =
                QStringLiteral(" (%1 ms after accepting again)").arg(FCounts.reconnect_ms.last());
        }
        Log(QStringLiteral("call monitor: client %1 connected%2").arg(PeerOf(socket), after));
        if (FPlayback == TPlayback::PerClient) {
            auto *player = new TScriptPlayer(this, FScript, socket, socket);
            // Plays the first steps right here, so the socket must already be in FClients: a
            // Restart step finds the clients to drop there.
            player->Start();
        }
    }
}

} // namespace routersim
