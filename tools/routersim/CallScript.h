// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A call script tells the simulated call monitor what to send. One step per line, played from
// the top for every new connection, or in broadcast mode once from the simulator's start to
// whoever is connected at each moment:
//
//   # comment                 ignored, as are blank lines
//   <text>                    one call monitor line, sent as <text> CR LF in one write
//   @wait <ms>                pause
//   @batch ... @end           the lines in between go out together in one write
//   @split <n> [<ms>]         the next line goes out in two writes: its first <n> bytes, then,
//                             after <ms> (default 300), the rest with the CR LF
//   @restart <ms> [reset]     the router restarts: every client's connection is dropped (in an
//                             orderly way, or with an RST given "reset"), and the port refuses
//                             connections for <ms>; the script goes on at once, so in broadcast
//                             mode the next lines fall into the outage (a connection that plays
//                             its own script is gone with the others)
//   @client                   wait until a client is connected (broadcast mode: the timeline
//                             starts with the program rather than with the simulator)
//   @close                    close the connection in an orderly way (last step)
//   @repeat                   play the script again from the top (last step)
//
// Without @close or @repeat the connection stays open and idle after the last step, as the
// router's does. In a line, {now} becomes the current time as the router writes it,
// "dd.MM.yy hh:mm:ss". The bytes of a line are sent as the file holds them (UTF-8 here).
//
// Example:
//   {now};RING;0;01711234567;888888;SIP0;
//   @wait 2000
//   @split 12
//   {now};CONNECT;0;0;01711234567;
//   @batch
//   {now};DISCONNECT;0;125;
//   {now};CALL;1;0;888888;030123456;SIP0;
//   @end

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <stdexcept>

namespace routersim {

class TScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TScriptStep {
    enum TKind { Send, Wait, Close, Repeat, Restart, AwaitClient };
    TKind kind = Send;
    QList<QByteArray> lines; // Send: the lines of this one write (more than one for @batch)
    int split_at = -1;       // Send: bytes of the first write of a split line, -1 when whole
    int ms = 0; // Wait: the pause; Send with split_at: the pause between the halves; Restart: how
                // long the port refuses
    bool reset = false; // Restart: drop the connections with an RST
};

class TCallScript {
public:
    // Throws TScriptError naming the source and line number of the first fault.
    static TCallScript Parse(const QByteArray &text, const QString &sourceName);
    static TCallScript Load(const QString &path);

    const QList<TScriptStep> &Steps() const { return FSteps; }
    bool Repeats() const { return !FSteps.isEmpty() && FSteps.last().kind == TScriptStep::Repeat; }

    // The line with its placeholders filled in and CR LF appended.
    static QByteArray Expand(const QByteArray &line, const QDateTime &now);

private:
    QList<TScriptStep> FSteps;
};

} // namespace routersim
