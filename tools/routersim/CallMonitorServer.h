#pragma once

#include "tools/routersim/CallScript.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace routersim {

// The router's call monitor: every client that connects gets the call script played to it,
// independently of the others. Nothing the client sends is read.
class CallMonitorServer : public QObject {
    Q_OBJECT
public:
    CallMonitorServer(CallScript script, QObject *parent = nullptr);
    // Throws std::runtime_error when the port cannot be taken.
    void Listen(const QHostAddress &address, quint16 port);

private:
    void acceptClients();

    CallScript FScript;
    QTcpServer FServer;
};

} // namespace routersim
