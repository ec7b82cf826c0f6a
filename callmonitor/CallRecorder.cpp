// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallRecorder.h"

#include "platform/Clock.h"

#include <algorithm>
#include <utility>

namespace callmonitor {

namespace {
// Ids whose end never came stay only this many: the router reuses a handful of ids.
constexpr qsizetype MaxOpenCalls = 64;
} // namespace

// Holds the sink that Ended calls once for a finished call. Until then a call sits in FOpen under
// its connection id: Ringing or Calling puts it there, Connected may change its kind, and Ended
// takes it out.
TCallRecorder::TCallRecorder(TSink sink) : FSink(std::move(sink)) {}

void TCallRecorder::Start(const QString &id, TCallKind kind, const QString &date,
                          const QString &number, const QString &own, const QString &name) {
    // A new id would make the table grow past its bound, so the call with the earliest start makes
    // room; an id already in the table replaces its own entry and evicts nothing.
    if (FOpen.size() >= MaxOpenCalls && !FOpen.contains(id)) {
        const auto oldest = std::min_element(
            FOpen.begin(), FOpen.end(),
            [](const THistoryCall &a, const THistoryCall &b) { return a.start < b.start; });
        FOpen.erase(oldest);
    }
    THistoryCall call;
    // The router's time, as its call list has it; the clock's when the line has none.
    call.start = ReadRouterDate(date);
    if (!call.start.isValid())
        call.start = platform::Now();
    call.kind = kind;
    call.number = number;
    call.own = own;
    call.name = name;
    FOpen.insert(id, std::move(call)); // an earlier call of the id lost its end
}

void TCallRecorder::Ringing(const QString &id, const QString &date, const QString &number,
                            const QString &own, const QString &name) {
    // Missed until Connected says otherwise, so a ring that ends unanswered needs no further step.
    Start(id, TCallKind::Missed, date, number, own, name);
}

void TCallRecorder::Calling(const QString &id, const QString &date, const QString &number,
                            const QString &own, const QString &name) {
    Start(id, TCallKind::Outgoing, date, number, own, name);
}

void TCallRecorder::Connected(const QString &id) {
    const auto open = FOpen.find(id);
    if (open == FOpen.end())
        return;
    // An outgoing call keeps its kind when it is answered; its duration alone tells the two cases
    // apart.
    if (open->kind == TCallKind::Missed)
        open->kind = TCallKind::Incoming;
}

void TCallRecorder::Ended(const QString &id, int durationS) {
    const auto open = FOpen.constFind(id);
    if (open == FOpen.cend())
        return;
    THistoryCall call = *open;
    // Taken out before the sink runs: a sink that throws leaves no stale entry, and the copy above
    // outlives the iterator that erase ends.
    FOpen.erase(open);
    call.duration_s = std::max(durationS, 0);
    FSink(call);
}

std::optional<THistoryCall> HistoryCallOf(const TRouterCall &routerCall) {
    THistoryCall call;
    switch (routerCall.type) {
    case TRouterCall::Incoming:
        call.kind = TCallKind::Incoming;
        break;
    case TRouterCall::Missed:
    case TRouterCall::Rejected:
        call.kind = TCallKind::Missed;
        break;
    case TRouterCall::Outgoing:
        call.kind = TCallKind::Outgoing;
        break;
    default:
        return std::nullopt;
    }
    // Calls from the streaming reader carry only the date text, as when is filled in by the reader
    // that returns a list.
    call.start = routerCall.when.isValid() ? routerCall.when : ReadRouterDate(routerCall.date);
    if (!call.start.isValid())
        return std::nullopt;
    const bool outgoing = call.kind == TCallKind::Outgoing;
    call.number = outgoing ? routerCall.called : routerCall.caller;
    const QString &own = outgoing ? routerCall.caller_number : routerCall.called_number;
    // Without an own number the list's field for our side stands in: caller for an outgoing call,
    // called for the others.
    call.own = !own.isEmpty() ? own : outgoing ? routerCall.caller : routerCall.called;
    call.name = routerCall.name;
    call.duration_s = routerCall.duration_s;
    return call;
}

QList<THistoryCall> HistoryCallsOf(const QList<TRouterCall> &calls) {
    QList<THistoryCall> taken;
    taken.reserve(calls.size());
    for (const TRouterCall &call : calls)
        if (std::optional<THistoryCall> kept = HistoryCallOf(call))
            taken.append(std::move(*kept));
    return taken;
}

} // namespace callmonitor
