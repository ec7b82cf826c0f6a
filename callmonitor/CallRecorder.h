// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "callmonitor/CallHistory.h"
#include "callmonitor/MissedCalls.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace callmonitor {

// Joins the call monitor's lines of one connection id into one call for the history:
//   RING, CONNECT, DISCONNECT   incoming
//   RING, DISCONNECT            missed
//   CALL, [CONNECT,] DISCONNECT outgoing (unanswered: duration 0)
// The call goes to the sink at its DISCONNECT, with the duration that line gives. A DISCONNECT
// whose start was not seen gives nothing (with the router login, the router's list brings it).
class TCallRecorder {
public:
    using TSink = std::function<void(const THistoryCall &call)>;
    explicit TCallRecorder(TSink sink);

    // date as the call monitor writes it ("dd.MM.yy hh:mm:ss"); name as the call was shown.
    void Ringing(const QString &id, const QString &date, const QString &number, const QString &own,
                 const QString &name);
    void Calling(const QString &id, const QString &date, const QString &number, const QString &own,
                 const QString &name);
    void Connected(const QString &id);
    // May throw what the sink throws; the call is done with either way.
    void Ended(const QString &id, int durationS);
    // The connection is new: the calls under way are dropped (how they ended is not known).
    void Forget() { FOpen.clear(); }

private:
    TSink FSink;
    QHash<QString, THistoryCall> FOpen; // the calls under way, by connection id

    void Start(const QString &id, TCallKind kind, const QString &date, const QString &number,
               const QString &own, const QString &name);
};

// A call of the router's list as the history keeps it: 1 incoming, 2 and 10 (refused by the
// router's call blocking) missed, 3 outgoing; calls under way (9, 11) and unknown types are not
// taken yet, and neither is a call whose date cannot be read.
std::optional<THistoryCall> HistoryCallOf(const TRouterCall &call);
QList<THistoryCall> HistoryCallsOf(const QList<TRouterCall> &calls);

} // namespace callmonitor
