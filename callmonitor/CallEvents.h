// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {
class THub;
}

namespace callmonitor {

class TCallerRating;
class TCallLog;
class TCallRecorder;
class TPhoneBook;
class TRouterNames;

// Turns call-monitor lines into event-log entries, call-log lines and balloons:
//   RING:       name, number, called number, mobile network and rating; one call-log line
//   CALL:       an outgoing call with the callee's name
//   CONNECT:    the connection
//   DISCONNECT: the duration
// Other events show nothing.
class TCallEvents {
public:
    TCallEvents(platform::THub &hub, const TPhoneBook &fPhoneBook, TCallerRating &rating,
                TCallLog &fCallLog);
    // With the router login: every ringing call is noted there, so that it is never reported as
    // missed. Not owned; nullptr for none.
    void SetRouterNames(TRouterNames *names);
    // With a way to call back (the router login): a ringing call's balloon offers it for the
    // caller's number. Empty: not offered.
    void SetCallBack(std::function<void(const QString &number)> callBack);
    // Told of every RING as it comes (before the lookups) and every DISCONNECT, with the
    // connection id: what should happen while a phone rings.
    void SetCallObserver(
        std::function<void(const QString &event, const QString &connectionId)> observer);
    // Every call seen, once it has ended, goes to the history through the recorder. Not owned;
    // nullptr for none.
    void SetRecorder(TCallRecorder *recorder) { FRecorder = recorder; }

    // One line as received: its line end (CR LF or LF) dropped, decoded in the locale's
    // encoding, cut at ";".
    void HandleLine(const QByteArray &line);
    // Throws EListError when the line is too short for its event, EConvertError for a duration
    // that is no number. What was done before the failure stays done. A failed rating or call
    // log costs only itself: it is reported as an error box after the call's balloon.
    void HandleCallEvent(const QStringList &fields);

    // The connection is new: the calls under way are forgotten (the lines of their end may have
    // been lost meanwhile).
    void ForgetOpenCalls();

    // Fields of the last line that set them, by position in the line.
    QString CallFields[6];

private:
    platform::THub &FHub;
    const TPhoneBook &FPhoneBook;
    TCallerRating &FRating;
    TCallLog &FCallLog;
    TRouterNames *FRouterNames = nullptr;
    std::function<void(const QString &)> FCallBack;
    std::function<void(const QString &, const QString &)> FObserver;
    TCallRecorder *FRecorder = nullptr;
    QSet<QString> FOpenCalls; // connection ids of the calls whose RING or CALL was seen

    // A call's end whose start was not seen: it rang across a break.
    void NoteCallEnded(const QStringList &fields);
};

} // namespace callmonitor
