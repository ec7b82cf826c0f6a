#include "callmonitor/CallEvents.h"

#include "callmonitor/CallLine.h"
#include "callmonitor/CallLog.h"
#include "callmonitor/CallerRating.h"
#include "callmonitor/PhoneBook.h"
#include "platform/Convert.h"
#include "platform/Hub.h"
#include "platform/TextFile.h"

#include <algorithm>

namespace {
const QString CRLF = QStringLiteral("\r\n");
} // namespace

CallEvents::CallEvents(platform::Hub &hub, const PhoneBook &phoneBook, CallerRating &rating,
                       CallLog &callLog)
    : FHub(hub), FPhoneBook(phoneBook), FRating(rating), FCallLog(callLog) {}

void CallEvents::HandleLine(const QByteArray &line) {
    QStringList fields;
    SplitDelimited(u';', platform::FromSystemEncoding(line), fields);
    HandleCallEvent(fields);
}

void CallEvents::HandleCallEvent(const QStringList &fields) {
    CallFields[0] = ListField(fields, 0);
    CallFields[1] = ListField(fields, 1);
    const QString &event = CallFields[1];
    const QString &time = CallFields[0];

    if (event == QLatin1String("RING")) {
        CallFields[2] = ListField(fields, 2);
        CallFields[3] = ListField(fields, 3);
        CallFields[4] = ListField(fields, 4);
        CallFields[5].clear();
        const QString name = FPhoneBook.Lookup(CallFields[3]);
        const QString network = MobileCarrierOf(CallFields[3]);
        const QString rating = FRating.Lookup(CallFields[3]);
        FHub.AddLogEntry(name + CRLF + QStringLiteral("Rufnummer: ") + CallFields[3] +
                         QStringLiteral(" Ruft an für: ") + CallFields[4] + CRLF + network + CRLF +
                         rating);
        FCallLog.Log(time, CallFields[3], CallFields[4], name);
        FHub.Balloon(name + QStringLiteral(" Rufnummer: ") + CallFields[3],
                     QStringLiteral(" Ruft an für: ") + CallFields[4] + CRLF + network + CRLF +
                         rating);
    } else if (event == QLatin1String("DISCONNECT")) {
        CallFields[3] = ListField(fields, 3);
        // A negative duration is shown as no time at all.
        const int seconds = platform::StrToIntDecimal(CallFields[3]);
        const QString duration = FormatDuration(quint32(std::max(seconds, 0)));
        FHub.AddLogEntry(QStringLiteral("Getrennt: Dauer: ") + duration);
        FHub.Balloon(QStringLiteral("Ende"), QStringLiteral("Getrennt Dauer: ") + duration);
    } else if (event == QLatin1String("CONNECT")) {
        CallFields[4] = ListField(fields, 4);
        FHub.AddLogEntry(QStringLiteral("Zeit: ") + time + CRLF +
                         QStringLiteral("Rufnummer Aufbau: ") + CallFields[4]);
        FHub.Balloon(QStringLiteral("Rufaufbau"),
                     QStringLiteral("Rufnummeraufbau: ") + CallFields[4]);
    } else if (event == QLatin1String("CALL")) {
        CallFields[5] = ListField(fields, 5);
        const QString name = FPhoneBook.Lookup(CallFields[5]);
        FHub.AddLogEntry(QStringLiteral("Zeit: ") + time + CRLF +
                         QStringLiteral("Ausgehender Anruf: ") + CallFields[5] + u' ' + name);
        FHub.Balloon(QStringLiteral("Ausgehender Anruf: "), CallFields[5] + CRLF + name);
    }
}
