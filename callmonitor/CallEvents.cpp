// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallEvents.h"

#include "callmonitor/CallLine.h"
#include "callmonitor/CallLog.h"
#include "callmonitor/CallRecorder.h"
#include "callmonitor/CallerRating.h"
#include "callmonitor/PhoneBook.h"
#include "callmonitor/RouterDial.h"
#include "callmonitor/RouterNames.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Hub.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <functional>
#include <optional>

using namespace platform;
using namespace support;

namespace callmonitor {

using platform::CRLF;

// The four collaborators are held as references, so they must outlive this object. The optional
// ones come through the setters, and each use tests them for null or empty first.
TCallEvents::TCallEvents(platform::THub &hub, const TPhoneBook &fPhoneBook, TCallerRating &rating,
                         TCallLog &fCallLog)
    : FHub(hub), FPhoneBook(fPhoneBook), FRating(rating), FCallLog(fCallLog) {}

void TCallEvents::SetRouterNames(TRouterNames *names) {
    FRouterNames = names;
}

// A ringing call's balloon takes its own copy of this function, so setting another one affects
// later calls only.
void TCallEvents::SetCallBack(std::function<void(const QString &number)> callBack) {
    FCallBack = std::move(callBack);
}

void TCallEvents::SetCallObserver(
    std::function<void(const QString &event, const QString &connectionId)> observer) {
    FObserver = std::move(observer);
}

// The open ids and the recorder's calls are dropped together. A DISCONNECT for a call from before
// the break then finds no id and counts as unknown in NoteCallEnded.
void TCallEvents::ForgetOpenCalls() {
    FOpenCalls.clear();
    if (FRecorder)
        FRecorder->Forget();
}

void TCallEvents::HandleLine(const QByteArray &line) {
    // The line end is no part of the last field, whether or not a ";" closes the line.
    QByteArray text = line;
    // LF goes before CR because CR LF ends in LF: tested the other way round, the CR would stay in
    // the last field. At most one of each is dropped.
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.endsWith('\r'))
        text.chop(1);
    QStringList fields;
    SplitDelimited(u';', platform::FromSystemEncoding(text), fields);
    HandleCallEvent(fields);
}

// Fields 0 and 1 are stored for every event, even one that shows nothing; a line without them
// throws here. The two references below read CallFields itself, so no branch may overwrite these
// entries.
void TCallEvents::HandleCallEvent(const QStringList &fields) {
    CallFields[0] = ListField(fields, 0);
    CallFields[1] = ListField(fields, 1);
    const QString &event = CallFields[1];
    const QString &time = CallFields[0];

    if (event == QLatin1String("RING")) {
        // All fields are read before the call is noted anywhere: "T;RING;0;030123" has no field 4
        // and throws with no open id, observer call or log entry left behind.
        CallFields[2] = ListField(fields, 2);
        CallFields[3] = ListField(fields, 3);
        CallFields[4] = ListField(fields, 4);
        CallFields[5].clear();
        // Entered before the lookups, so the matching DISCONNECT is recognised whatever they do.
        FOpenCalls.insert(CallFields[2]);
        if (FObserver)
            FObserver(event, CallFields[2]);
        if (FRouterNames)
            FRouterNames->NoteLiveCall(time, CallFields[3], CallFields[4]);
        // The name, the rating and the call log are extras: when one fails, the call still gets
        // its entry, its log line and its balloon, and the failure's box comes after them.
        struct TFailure {
            QString text;
            // Set when a failure belongs to a service; this picks the kind of error box in the
            // loop at the end of the branch.
            std::optional<TService> service;
        };
        QList<TFailure> failures;
        // Runs one step and returns whether it finished. A std::exception is kept as text instead
        // of ending the call's handling; anything else thrown passes through.
        const auto optional = [&failures](const std::function<void()> &step,
                                          std::optional<TService> service = std::nullopt) {
            try {
                step();
                return true;
            } catch (const std::exception &e) {
                failures.append({ExceptionText(e), service});
                return false;
            }
        };
        // Stays as constructed when Find throws, so the steps below use its default name and
        // source.
        TCallerName caller;
        optional([&] { caller = FPhoneBook.Find(CallFields[3]); });
        const QString &name = caller.name;
        if (FRecorder)
            FRecorder->Ringing(CallFields[2], time, CallFields[3], CallFields[4], name);
        const QString network = MobileCarrierOf(CallFields[3]);
        QString rating;
        // The rating service is asked at every ringing call: while it is down, one box says so.
        // An empty rating asked no service.
        if (optional([&] { rating = FRating.Lookup(CallFields[3]); }, TService::CallerRating) &&
            !rating.isEmpty())
            FHub.ServiceWorked(TService::CallerRating);
        FHub.AddLogEntry(name + CRLF + QStringLiteral("Rufnummer: ") + CallFields[3] +
                         QStringLiteral(" Ruft an für: ") + CallFields[4] + CRLF + network + CRLF +
                         rating);
        optional([&] { FCallLog.Log(time, CallFields[3], CallFields[4], name, caller.source); });
        TBalloonExtras extras;
        extras.category = QStringLiteral("call.incoming");
        // No button when DialableNumber finds nothing to dial in the caller's field. The number is
        // captured by value, since a later line may have overwritten CallFields by the time the
        // button is pressed.
        if (FCallBack && !DialableNumber(CallFields[3]).isEmpty())
            extras.actions.append(
                {QStringLiteral("callback"), QStringLiteral("Zurückrufen"),
                 [callBack = FCallBack, number = CallFields[3]] { callBack(number); }});
        FHub.Balloon(name + QStringLiteral(" Rufnummer: ") + CallFields[3],
                     QStringLiteral(" Ruft an für: ") + CallFields[4] + CRLF + network + CRLF +
                         rating,
                     extras);
        for (const TFailure &failure : failures) {
            if (failure.service)
                FHub.ShowServiceError(*failure.service, failure.text);
            else
                FHub.ShowError(failure.text);
        }
    } else if (event == QLatin1String("DISCONNECT")) {
        // The call is over whatever its duration field says.
        if (FObserver)
            FObserver(event, fields.value(2));
        // Throws when the field is missing, but the observer has already heard of the end:
        // fields.value(2) gives an empty id instead of throwing.
        CallFields[3] = ListField(fields, 3);
        // A negative duration is shown as no time at all.
        const int seconds = platform::StrToIntDecimal(CallFields[3]);
        // Clamped before the cast, as -1 would become 4294967295 seconds. The recorder below gets
        // the unclamped number.
        const QString duration = FormatDuration(quint32(std::max(seconds, 0)));
        FHub.AddLogEntry(QStringLiteral("Getrennt: Dauer: ") + duration);
        FHub.Balloon(QStringLiteral("Ende"), QStringLiteral("Getrennt Dauer: ") + duration);
        NoteCallEnded(fields);
        // Last: a history that cannot be written costs only its own box.
        if (FRecorder)
            FRecorder->Ended(fields.value(2), seconds);
    } else if (event == QLatin1String("CONNECT")) {
        // CONNECT does not open a call in FOpenCalls: if its RING or CALL was missed, the end
        // still counts as unknown.
        CallFields[4] = ListField(fields, 4);
        if (FRecorder)
            FRecorder->Connected(fields.value(2));
        FHub.AddLogEntry(QStringLiteral("Zeit: ") + time + CRLF +
                         QStringLiteral("Rufnummer Aufbau: ") + CallFields[4]);
        FHub.Balloon(QStringLiteral("Rufaufbau"),
                     QStringLiteral("Rufnummeraufbau: ") + CallFields[4]);
    } else if (event == QLatin1String("CALL")) {
        // The callee is in field 5, the highest one used here. Once this read succeeds, fields 2
        // and 4 exist too.
        CallFields[5] = ListField(fields, 5);
        FOpenCalls.insert(fields.value(2));
        // A phone book that cannot be read costs the call only its name.
        QString name;
        // Held back until the log entry and the balloon are out; empty means the lookup succeeded.
        QString failure;
        try {
            name = FPhoneBook.Lookup(CallFields[5]);
        } catch (const std::exception &e) {
            failure = ExceptionText(e);
        }
        if (FRecorder)
            FRecorder->Calling(fields.value(2), time, CallFields[5], fields.value(4), name);
        FHub.AddLogEntry(QStringLiteral("Zeit: ") + time + CRLF +
                         QStringLiteral("Ausgehender Anruf: ") + CallFields[5] + u' ' + name);
        FHub.Balloon(QStringLiteral("Ausgehender Anruf: "), CallFields[5] + CRLF + name);
        if (!failure.isEmpty())
            FHub.ShowError(failure);
    }
}

void TCallEvents::NoteCallEnded(const QStringList &fields) {
    // The removal comes first in the condition, so the id is dropped even without router names.
    // After RING 0, the first DISCONNECT 0 removes it; a second one finds nothing and is reported
    // as unknown.
    if (!FOpenCalls.remove(fields.value(2)) && FRouterNames)
        FRouterNames->OnUnknownCallEnded();
}

} // namespace callmonitor
