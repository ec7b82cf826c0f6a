// Box information and running time, the last start-up step.
#include "status/BoxInfo.h"

#include "app/TForm1.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "support/Xml.h"

namespace {

[[noreturn]] void notAnInteger(const QString &text) {
    throw EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

// A group of the status text that must be a decimal number.
int decimalGroup(const QString &group) {
    if (group.isEmpty())
        notAnInteger(group);
    for (QChar c : group)
        if (c < u'0' || c > u'9')
            notAnInteger(group);
    return platform::StrToInt(group);
}

} // namespace

QString GetDelimitedField(const QString &text, const QString &delimiter, int index) {
    if (delimiter.isEmpty() || index < 0)
        return index == 0 ? text : QString();
    int field = 0;
    qsizetype start = 0;
    qsizetype pos = 0;
    while (pos <= text.size() - delimiter.size()) {
        if (QStringView(text).mid(pos, delimiter.size()) == delimiter) {
            if (field == index)
                return text.mid(start, pos - start);
            ++field;
            pos += delimiter.size();
            start = pos;
        } else {
            ++pos;
        }
    }
    return field == index ? text.mid(start) : QString();
}

void TForm1::ShowUptime(const QString &status) {
    const QString field2 = GetDelimitedField(status, QStringLiteral("-"), 2);
    const QString field3 = GetDelimitedField(status, QStringLiteral("-"), 3);
    // Groups are fixed character positions: a field too short for them is malformed like a
    // group that is no number, and nothing is read past its end.
    if (field3.size() < 6)
        notAnInteger(field3);
    if (field2.size() < 6)
        notAnInteger(field2);

    const QString years = field3.mid(0, 2);
    decimalGroup(years);
    const QString yearsPart = years + QStringLiteral(" J. ");

    const QString days = field2.mid(2, 2);
    const QString daysPart =
        days + (decimalGroup(days) <= 1 ? QStringLiteral(" Tag ") : QStringLiteral(" Tage "));

    const QString running = QStringLiteral(" Laufzeit der Box ") + yearsPart + field2.mid(4, 2) +
                            QStringLiteral(" Mon. ") + daysPart + field2.mid(0, 2) +
                            QStringLiteral(" Std ");
    const QString restarts = QString::number(decimalGroup(field3.mid(2, 4)));
    SetCaption(boxstarts, QStringLiteral("Boxneustarts: ") + restarts + running);
}

void TForm1::ShowBoxInfo() {
    ShowUptime(
        HttpGetText(QStringLiteral("http://") + ip + QStringLiteral("/cgi-bin/system_status")));

    TDOMDocument doc;
    doc.LoadXML(HttpGetText(QStringLiteral("http://") + ip + QStringLiteral("/jason_boxinfo.xml")));
    const QString name = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Name"));
    const QString version = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Version"));
    const QString serial = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Serial"));
    const QString oem = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:OEM"));
    const QString lang = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Lang"));
    const QString annex = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Annex"));

    SetCaption(model,
               QStringLiteral("Modell: ") + name + QStringLiteral(" Seriennummer: ") + serial);
    SetCaption(modellnumber, QStringLiteral("Firmware: ") + version + QStringLiteral(" OEM: ") +
                                 oem + QStringLiteral(" Lang: ") + lang +
                                 QStringLiteral(" Annex: ") + annex);
    Balloon(QStringLiteral("Fritzbox Infos"), QStringLiteral("Modell: ") + name +
                                                  QStringLiteral(" S/N: ") + serial +
                                                  QStringLiteral("\r\n") + modellnumber->text());
}
