// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The simulator's control channel on stdin, for scripted runs (a soak script writes to it
// through a fifo). One command per line, each answered with one line on stdout, "ok ..." or
// "error ...":
//
//   restart <ms> [reset]   the router restarts (TCallMonitorServer::Restart)
//                          -> ok restart dropped=<clients> refuse_ms=<ms>
//   flap <ms>              for ms every connection is taken and reset at once, the clients
//                          connected now too (TCallMonitorServer::Flap); 0 ends it
//                          -> ok flap dropped=<clients> ms=<ms>
//   send <line>            one call monitor line to every connected client now; {now} is filled
//                          in; a RING that finds no client goes into the call list
//                          -> ok send clients=<n> calllist=<0|1>
//   clients                -> ok clients=<n>, the connected call monitor clients
//   stats                  -> ok lines=<n> deliveries=<n> unheard=<n> missed=<n> clients=<n>
//                             restarts=<n> flapped=<n> reconnect_ms=<a,b,...>
//                             (TCallMonitorCounts; "-" for a return no client has come back to
//                             yet)
//   quit                   -> ok quit, and the simulator ends with exit code 0
//
// Blank lines are ignored. At the end of the input the channel stops reading and the simulator
// runs on, so a script keeps the fifo open for writing as long as it sends commands. The answers
// must be read (or go to a file): a full stdout pipe holds the simulator up.

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace routersim {

class TCallMonitorServer;

class TControlChannel : public QObject {
public:
    // callMonitor may be null (switched off): its commands are then answered with an error.
    explicit TControlChannel(TCallMonitorServer *callMonitor, QObject *parent = nullptr);
    ~TControlChannel() override;

    // Starts reading stdin; does nothing when there is none.
    void Start();
    // The answer to one command line, without the line end; empty for a blank line.
    QByteArray AnswerCommand(const QByteArray &line);

private:
    void ReadInput();

    TCallMonitorServer *FCallMonitor;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QByteArray FPending;
};

} // namespace routersim
