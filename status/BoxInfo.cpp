// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Box information and running time, the last start-up step.
#include "status/BoxInfo.h"

#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Hub.h"
#include "platform/TextFile.h"
#include "support/Http.h"
#include "support/Xml.h"

using namespace platform;
using namespace support;

namespace status {

namespace {

// Never returns, so callers need no code after it for the failing case. The text is quoted as
// given, and an empty one shows as ''.
[[noreturn]] void NotAnInteger(const QString &text) {
    throw EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

// A group of the status text that must be a decimal number.
int DecimalGroup(const QString &group) {
    // An empty group has no character for the loop below to refuse, so it is caught here.
    if (group.isEmpty())
        NotAnInteger(group);
    // Only the ASCII digits pass: a sign or a blank, as in "-1" or " 5", is refused before
    // StrToInt sees it.
    for (QChar c : group)
        if (c < u'0' || c > u'9')
            NotAnInteger(group);
    return platform::StrToInt(group);
}

} // namespace

// One scan from the left, where start marks the beginning of the current field and field its
// number. With "a-b-c", "-" and index 1, the first delimiter moves start to 2 and the second, at
// 3, returns "b".
QString GetDelimitedField(const QString &text, const QString &delimiter, int index) {
    // An empty delimiter splits nothing, so the whole text is field 0. A negative index names no
    // field.
    if (delimiter.isEmpty() || index < 0)
        return index == 0 ? text : QString();
    int field = 0;
    qsizetype start = 0;
    qsizetype pos = 0;
    // The sizes are signed: a text shorter than the delimiter makes the bound negative and the
    // loop does not run.
    while (pos <= text.size() - delimiter.size()) {
        if (QStringView(text).mid(pos, delimiter.size()) == delimiter) {
            if (field == index)
                return text.mid(start, pos - start);
            ++field;
            // Stepping over the whole delimiter keeps matches from overlapping: "---" split at
            // "--" gives "" and "-".
            pos += delimiter.size();
            start = pos;
        } else {
            ++pos;
        }
    }
    // The last field has no delimiter after it and is what remains from start.
    return field == index ? text.mid(start) : QString();
}

// Field 2 holds hours, days and months in two characters each, field 3 the years in two and the
// restarts in four. "A-B-120305-020017" gives 17 restarts, 02 years, 05 months, 03 days and 12
// hours.
QString UptimeCaption(const QString &status) {
    const QString field2 = GetDelimitedField(status, QStringLiteral("-"), 2);
    const QString field3 = GetDelimitedField(status, QStringLiteral("-"), 3);
    // Groups are fixed character positions: a field too short for them is malformed like a
    // group that is no number, and nothing is read past its end.
    if (field3.size() < 6)
        NotAnInteger(field3);
    if (field2.size() < 6)
        NotAnInteger(field2);

    const QString years = field3.mid(0, 2);
    // Called only for its check: the caption keeps the group as text, with its leading zero.
    DecimalGroup(years);
    const QString yearsPart = years + QStringLiteral(" J. ");

    const QString days = field2.mid(2, 2);
    // "00" and "01" take the singular, "02" and above the plural.
    const QString daysPart =
        days + (DecimalGroup(days) <= 1 ? QStringLiteral(" Tag ") : QStringLiteral(" Tage "));

    const QString running = QStringLiteral(" Laufzeit der Box ") + yearsPart + field2.mid(4, 2) +
                            QStringLiteral(" Mon. ") + daysPart + field2.mid(0, 2) +
                            QStringLiteral(" Std ");
    // The detour through a number drops leading zeros, so "0017" shows as 17.
    const QString restarts = QString::number(DecimalGroup(field3.mid(2, 4)));
    return QStringLiteral("Boxneustarts: ") + restarts + running;
}

TBoxInfo ParseBoxInfo(const QString &xml) {
    TDOMDocument doc;
    doc.LoadXML(xml);
    TBoxInfo info;
    // Each path takes only direct children of BoxInfo, at whatever depth BoxInfo itself stands.
    info.name = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Name"));
    info.version = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Version"));
    info.serial = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Serial"));
    info.oem = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:OEM"));
    info.lang = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Lang"));
    info.annex = doc.SelectSingleNodeText(QStringLiteral("//j:BoxInfo/j:Annex"));
    return info;
}

QString ModelCaption(const TBoxInfo &info) {
    return QStringLiteral("Modell: ") + info.name + QStringLiteral(" Seriennummer: ") + info.serial;
}

QString FirmwareCaption(const TBoxInfo &info) {
    return QStringLiteral("Firmware: ") + info.version + QStringLiteral(" OEM: ") + info.oem +
           QStringLiteral(" Lang: ") + info.lang + QStringLiteral(" Annex: ") + info.annex;
}

// All three are kept as references and must outlive this object.
TBoxInformation::TBoxInformation(const TConfiguration &config, const TTimeLimits &limits,
                                 platform::THub &hub)
    : FConfig(config), FLimits(limits), FHub(hub) {}

// The caption text is built first, so a malformed status throws before the label is touched.
void TBoxInformation::ShowUptime(const QString &status) {
    FHub.SetCaption(platform::TLabel::boxstarts, UptimeCaption(status));
}

// Nothing is caught here: when the second request fails, the running time from the first is
// already shown and no balloon appears.
void TBoxInformation::Show() {
    const QString router = QStringLiteral("http://") + FConfig.ip;
    ShowUptime(HttpGetPlainText(router + QStringLiteral("/cgi-bin/system_status"), FLimits.http));

    const TBoxInfo info =
        ParseBoxInfo(HttpGetPlainText(router + QStringLiteral("/jason_boxinfo.xml"), FLimits.http));
    FHub.SetCaption(platform::TLabel::model, ModelCaption(info));
    const QString firmware = FirmwareCaption(info);
    FHub.SetCaption(platform::TLabel::modellnumber, firmware);
    FHub.Balloon(QStringLiteral("Fritzbox Infos"), QStringLiteral("Modell: ") + info.name +
                                                       QStringLiteral(" S/N: ") + info.serial +
                                                       platform::CRLF + firmware);
}

} // namespace status
