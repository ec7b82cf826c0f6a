#include "tools/routersim/CallMonitorServer.h"

#include "tools/routersim/Log.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace routersim {

namespace {

// Plays the script to one client. Owned by the client's socket, so it ends with it.
class ScriptPlayer : public QObject {
public:
    ScriptPlayer(const CallScript &script, QTcpSocket *socket)
        : QObject(socket), FScript(script), FSocket(socket),
          FPeer(socket->peerAddress().toString() + u':' + QString::number(socket->peerPort())) {
        FTimer.setSingleShot(true);
        connect(&FTimer, &QTimer::timeout, this, &ScriptPlayer::next);
    }

    void start() { next(); }

private:
    void write(const QByteArray &bytes) {
        FSocket->write(bytes);
        // Out now, so the waits of the script separate the writes on the wire as well.
        FSocket->flush();
        Log(QStringLiteral("call monitor %1: sent \"%2\"").arg(FPeer, Escaped(bytes)));
    }

    void next() {
        if (FSocket->state() != QAbstractSocket::ConnectedState)
            return;
        // The second half of a split line, due after its pause.
        if (!FRest.isEmpty()) {
            write(FRest);
            FRest.clear();
        }
        while (FIndex < FScript.Steps().size()) {
            const ScriptStep &step = FScript.Steps()[FIndex++];
            switch (step.kind) {
            case ScriptStep::Send: {
                const QDateTime now = QDateTime::currentDateTime();
                QByteArray bytes;
                for (const QByteArray &line : step.lines)
                    bytes += CallScript::Expand(line, now);
                if (step.splitAt < 0) {
                    write(bytes);
                    break;
                }
                write(bytes.left(step.splitAt));
                FRest = bytes.mid(step.splitAt);
                FTimer.start(step.ms);
                return;
            }
            case ScriptStep::Wait:
                FTimer.start(step.ms);
                return;
            case ScriptStep::Close:
                Log(QStringLiteral("call monitor %1: closing").arg(FPeer));
                FSocket->disconnectFromHost();
                return;
            case ScriptStep::Repeat:
                FIndex = 0;
                break;
            }
        }
        // End of the script: the connection stays open, as the router's does.
        Log(QStringLiteral("call monitor %1: script done").arg(FPeer));
    }

    const CallScript &FScript;
    QTcpSocket *FSocket;
    QString FPeer;
    QTimer FTimer;
    qsizetype FIndex = 0;
    QByteArray FRest;
};

} // namespace

CallMonitorServer::CallMonitorServer(CallScript script, QObject *parent)
    : QObject(parent), FScript(std::move(script)) {
    connect(&FServer, &QTcpServer::newConnection, this, &CallMonitorServer::acceptClients);
}

void CallMonitorServer::Listen(const QHostAddress &address, quint16 port) {
    if (!FServer.listen(address, port))
        throw std::runtime_error(QStringLiteral("call monitor: cannot listen on %1:%2: %3")
                                     .arg(address.toString())
                                     .arg(port)
                                     .arg(FServer.errorString())
                                     .toStdString());
}

void CallMonitorServer::acceptClients() {
    while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Whatever the client sends is of no interest; drop it so buffers do not grow.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        Log(QStringLiteral("call monitor: client %1:%2 connected")
                .arg(socket->peerAddress().toString())
                .arg(socket->peerPort()));
        auto *player = new ScriptPlayer(FScript, socket); // owned by the socket
        player->start();
    }
}

} // namespace routersim
