// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tools/routersim/CallScript.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace routersim {

// What the call monitor has done so far, for the control channel's "stats".
struct TCallMonitorCounts {
    qint64 lines = 0;      // call monitor lines that reached at least one client
    qint64 deliveries = 0; // those lines times the clients each one reached
    qint64 unheard = 0;    // lines played while no client was connected
    qint64 missed = 0;     // RINGs among them that went into the call list
    int restarts = 0;
    qint64 flapped = 0; // connections reset as soon as they were accepted (Flap)
    // Per restart: from accepting again to the first client's connection; -1 while none came.
    QList<qint64> reconnect_ms;
};

// The router's call monitor. By default every client that connects gets the call script played
// to it, independently of the others. In broadcast mode the script plays once, on one timeline
// from the start, and each line goes to every client connected at that moment; a RING that
// finds no client goes into the call list as a missed call, as on the router. Nothing a client
// sends is read.
class TCallMonitorServer : public QObject {
    Q_OBJECT
public:
    enum class TPlayback { PerClient, Broadcast };
    // Takes a missed call (caller, called number); false when there is no call list to keep it.
    using MissedCallSink = std::function<bool(const QByteArray &, const QByteArray &)>;

    explicit TCallMonitorServer(TCallScript script, TPlayback playback = TPlayback::PerClient,
                                QObject *parent = nullptr);
    ~TCallMonitorServer() override;

    void SetMissedCallSink(MissedCallSink sink);
    // Throws std::runtime_error when the port cannot be taken. In broadcast mode the script
    // starts once the event loop runs.
    void Listen(const QHostAddress &address, quint16 port);

    // The router restarts: every client is dropped (orderly, or with an RST when reset) and the
    // port refuses connections for ms, then accepts again. A restart while refusing starts the
    // time anew. Returns the number of clients dropped.
    int Restart(int ms, bool reset);
    // The router flaps: for ms it takes every connection and resets it at once, the clients
    // connected now included. A flap while flapping sets the time anew; 0 ends it. Returns the
    // number of clients connected now that were reset.
    int Flap(int ms);
    // One line (placeholders filled in, CR LF appended) to every connected client now; a RING
    // that finds none goes into the call list. Returns the clients it reached; *inCallList
    // says whether it went into the call list.
    int SendLine(const QByteArray &line, bool *inCallList = nullptr);
    // The router dials number for its dialling help: CALL now (from the own number 888888),
    // CONNECT connectMs later, DISCONNECT after talkMs more, on a connection id of its own.
    void PlayDial(const QByteArray &number, int connectMs = 1500, int talkMs = 3000);

    int ClientCount() const;
    TCallMonitorCounts Counts() const { return FCounts; }

    // For the script players: the clients connected now, and the record of lines played.
    QList<QPointer<QTcpSocket>> ConnectedClients() const;
    void WriteTo(QTcpSocket *socket, const QByteArray &bytes);
    void NoteLinesPlayed(const QList<QByteArray> &lines, int clients);

private:
    // Ends every client's connection (a reset, or in an orderly way); how many there were.
    int DropClients(bool reset);
    void AcceptClients();
    void ListenAgain();
    bool Flapping() const;

    TCallScript FScript;
    TPlayback FPlayback;
    MissedCallSink FMissedCallSink;
    QTcpServer FServer;
    QHostAddress FAddress;
    quint16 FPort = 0;
    QList<QPointer<QTcpSocket>> FClients;
    QTimer FRefuseTimer;
    QElapsedTimer FSinceListeningAgain;
    QDeadlineTimer FFlapEnd; // expired: not flapping
    bool FAwaitingFirstClient = false;
    int FNextDialId = 20; // connection ids of the calls dialled, clear of the scripts' own
    TCallMonitorCounts FCounts;
};

} // namespace routersim
