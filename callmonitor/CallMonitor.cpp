#include "app/TForm1.h"
#include "callmonitor/CallLine.h"
#include "callmonitor/LineFraming.h"
#include "callmonitor/PhoneBook.h"
#include "platform/Convert.h"
#include "platform/Desktop.h"
#include "platform/TextFile.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

namespace {
const QString CRLF = QStringLiteral("\r\n");
const QString NoConnection = QStringLiteral("Keine Verbindung möglich, überprüfe es");
} // namespace

void TForm1::OpenCallMonitor() {
    // A partial line of an earlier connection never gets its rest. Complete lines that still wait
    // their turn (a modal box is open while the connection is renewed) stay, and so does the
    // position the handling loop has reached in them.
    FReadBuffer.truncate(FReadBuffer.lastIndexOf('\n') + 1);
    ClientSocket1->abort();
    ClientSocket1->connectToHost(ip, quint16(port));
}

void TForm1::ClientSocket1Connect() {
    FReconnecting = false;
    FReconnectDelayMs = 0;
    // A router that vanishes without closing shows up as an error instead of a dead connection.
    // Set here: while a host name is still being looked up there is no socket to set it on.
    ClientSocket1->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
}

void TForm1::socketErrorOccurred(int error) {
    // The router closing its side in an orderly way is no failure: connect again, and keep
    // trying quietly until it answers.
    if (error == QAbstractSocket::RemoteHostClosedError || FReconnecting) {
        scheduleReconnect();
        return;
    }
    ClientSocket1Error(error);
}

void TForm1::scheduleReconnect() {
    FReconnecting = true;
    FReconnectDelayMs = FReconnectDelayMs == 0
                            ? ReconnectFirstDelayMs
                            : std::min(FReconnectDelayMs * 2, ReconnectMaxDelayMs);
    ClientSocket1->abort();
    FReconnectTimer->start(FReconnectDelayMs);
}

void TForm1::ClientSocket1Error(int /*error*/) {
    Balloon(QStringLiteral("Fritzbox Infos"), NoConnection + u'.');
    ClientSocket1->abort();
    AddLogEntry(NoConnection);
    ShowMessage(NoConnection + QStringLiteral(". Programm wird beendet"));
    FDesktop.QuitApplication();
}

void TForm1::ClientSocket1Read() {
    FReadBuffer += ClientSocket1->readAll();
    // A line that arrives while another is handled (a modal box keeps the event loop running)
    // waits here; the loop below takes it once the current line is done.
    if (FHandlingLines)
        return;
    FHandlingLines = true;
    const auto done = qScopeGuard([this] { FHandlingLines = false; });

    qsizetype pos = 0;
    const auto consumed = qScopeGuard([this, &pos] { FReadBuffer.remove(0, pos); });
    for (;;) {
        // Qt does not repeat readyRead while its slot is still running, so bytes that came in
        // during a modal box are fetched here.
        FReadBuffer += ClientSocket1->readAll();
        const QByteArray line = TakeCallMonitorLine(FReadBuffer, pos);
        if (line.isEmpty())
            break;
        QStringList fields;
        SplitDelimited(u';', platform::FromSystemEncoding(line), fields);
        Guard([&] { HandleCallEvent(fields); });
    }
}

void TForm1::HandleCallEvent(const QStringList &fields) {
    CallFields[0] = ListField(fields, 0);
    CallFields[1] = ListField(fields, 1);
    const QString &event = CallFields[1];
    const QString &time = CallFields[0];

    if (event == QLatin1String("RING")) {
        CallFields[2] = ListField(fields, 2);
        CallFields[3] = ListField(fields, 3);
        CallFields[4] = ListField(fields, 4);
        CallFields[5].clear();
        const QString name = LookupPhoneBook(CallFields[3]);
        const QString network = MobileCarrierOf(CallFields[3]);
        const QString rating = LookupCallerRating(CallFields[3]);
        AddLogEntry(name + CRLF + QStringLiteral("Rufnummer: ") + CallFields[3] +
                    QStringLiteral(" Ruft an für: ") + CallFields[4] + CRLF + network + CRLF +
                    rating);
        LogCall(time, CallFields[3], CallFields[4], name);
        Balloon(name + QStringLiteral(" Rufnummer: ") + CallFields[3],
                QStringLiteral(" Ruft an für: ") + CallFields[4] + CRLF + network + CRLF + rating);
    } else if (event == QLatin1String("DISCONNECT")) {
        CallFields[3] = ListField(fields, 3);
        // A negative duration is shown as no time at all.
        const int seconds = platform::StrToIntDecimal(CallFields[3]);
        const QString duration = FormatDuration(quint32(std::max(seconds, 0)));
        AddLogEntry(QStringLiteral("Getrennt: Dauer: ") + duration);
        Balloon(QStringLiteral("Ende"), QStringLiteral("Getrennt Dauer: ") + duration);
    } else if (event == QLatin1String("CONNECT")) {
        CallFields[4] = ListField(fields, 4);
        AddLogEntry(QStringLiteral("Zeit: ") + time + CRLF + QStringLiteral("Rufnummer Aufbau: ") +
                    CallFields[4]);
        Balloon(QStringLiteral("Rufaufbau"), QStringLiteral("Rufnummeraufbau: ") + CallFields[4]);
    } else if (event == QLatin1String("CALL")) {
        CallFields[5] = ListField(fields, 5);
        const QString name = LookupPhoneBook(CallFields[5]);
        AddLogEntry(QStringLiteral("Zeit: ") + time + CRLF + QStringLiteral("Ausgehender Anruf: ") +
                    CallFields[5] + u' ' + name);
        Balloon(QStringLiteral("Ausgehender Anruf: "), CallFields[5] + CRLF + name);
    }
}
