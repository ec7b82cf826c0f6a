// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic half of the start-up display: counters, DNS servers and WAN type from the router's
// SOAP reply, and one line in the usage log.
#include "status/TrafficDisplay.h"

#include "platform/Convert.h"
#include "platform/Hub.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "support/Xml.h"

using namespace platform;
using namespace support;

namespace status {

namespace {

// Counters: empty counts as 0; otherwise a 64-bit integer whose bits are taken unsigned.
quint64 ByteCount(const QString &text) {
    // A tag missing from the reply arrives here as empty text and so shows as zero bytes. The cast
    // wraps a negative number: -1 becomes 2^64 - 1.
    return text.isEmpty() ? 0 : static_cast<quint64>(platform::StrToInt64Decimal(text));
}

// The separator between hours and minutes in the locale's own time format.
QChar TimeSeparator(const QLocale &locale) {
    // The character right after the first run of h or H is the candidate: "HH:mm" gives ":" and
    // "H.mm" gives ".".
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < format.size() && format.at(i) != u'h' && format.at(i) != u'H')
        ++i;
    while (i < format.size() && (format.at(i) == u'h' || format.at(i) == u'H'))
        ++i;
    // A letter, a quote or a blank there is no usable separator, nor is the end of a format
    // without hours; the colon stands in for them. A quote would also break the quoted part of the
    // format in FormatLogTimestamp.
    if (i < format.size() && !format.at(i).isLetterOrNumber() && format.at(i) != u'\'' &&
        !format.at(i).isSpace())
        return format.at(i);
    return u':';
}

} // namespace

// A plain text search, not an XML parse: the first exact match of startTag counts, a tag written
// with attributes is not found, and entities in the value stay encoded. "<a>12</a>" with "<a>"
// gives "12".
QString ExtractTagValue(const QString &text, const QString &startTag) {
    const qsizetype at = text.indexOf(startTag);
    if (at < 0)
        return {};
    // The closing "</" must lie within these 50 characters, so a value of up to 48 is found and a
    // longer one gives the empty text, not a cut one.
    const QString window = text.mid(at + startTag.size(), 50);
    const qsizetype end = window.indexOf(QLatin1String("</"));
    return end < 0 ? QString() : window.left(end);
}

// Class 0 picks the unit by size, 1 to 5 force one, and anything higher gives the empty text. 1023
// gives "1023 bytes", while 1536 falls in class 2 and gives 1.5 KB, with the decimal sign of the
// locale.
QString FormatByteSize(quint64 count, quint8 sizeClass, const QLocale &locale) {
    if (sizeClass == 0) {
        if (count < 1024ULL)
            sizeClass = 1;
        else if (count < 1048576ULL)
            sizeClass = 2;
        else if (count < 1073741824ULL)
            sizeClass = 3;
        else if (count < 1099511627776ULL)
            sizeClass = 4;
        else
            sizeClass = 5;
    }
    // A double is exact only up to 2^53, which is ample for one decimal place; plain bytes are
    // printed from count itself.
    const double value = static_cast<double>(count);
    switch (sizeClass) {
    case 1:
        return QString::number(count) + QStringLiteral(" bytes");
    case 2:
        return locale.toString(value / 1024.0, 'f', 1) + QStringLiteral(" KB");
    case 3:
        return locale.toString(value / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    case 4:
        return locale.toString(value / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
    case 5:
        return locale.toString(value / 1099511627776.0, 'f', 1) + QStringLiteral(" TB");
    default:
        return {};
    }
}

// Only the separator follows the locale; the order of the parts is fixed. It stands in quotes so
// that toString takes it literally: "." gives a time like 14.05.09.
QString FormatLogTimestamp(const QDateTime &time, const QLocale &locale) {
    const QString sep = TimeSeparator(locale);
    return time.toString(QStringLiteral("dd.MM.yyyy, HH'%1'mm'%1'ss").arg(sep));
}

QString ReadTrafficReply(const QString &path) {
    return TrafficReplyText(TXMLDocument::ReadFile(path), path);
}

QString TrafficReplyText(const QByteArray &reply, const QString &source) {
    TXMLDocument doc;
    doc.LoadFromBytes(reply, source);
    // The searches run on the serialised document, every line ended by CR LF.
    QString xml = doc.XML();
    // Pairs go first: replacing single CRs before them would turn each CR LF into two line ends
    // and add blank lines.
    xml.replace(platform::CRLF, QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = xml.split(u'\n');
    // A final line end leaves an empty last piece. Without it, "a" and "a\n" both come out as one
    // line ended by CR LF.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString text;
    for (const QString &line : lines)
        text += line + platform::CRLF;
    return text;
}

// The tags are searched with their brackets, so the plain counters cannot match the 64-bit ones. A
// missing tag leaves its field empty and raises no error.
TTrafficReply ParseTrafficReply(const QString &reply) {
    TTrafficReply r;
    r.received64 = ExtractTagValue(reply, QStringLiteral("<NewX_AVM_DE_TotalBytesReceived64>"));
    r.sent64 = ExtractTagValue(reply, QStringLiteral("<NewX_AVM_DE_TotalBytesSent64>"));
    r.received = ExtractTagValue(reply, QStringLiteral("<NewTotalBytesReceived>"));
    r.sent = ExtractTagValue(reply, QStringLiteral("<NewTotalBytesSent>"));
    r.dns1 = ExtractTagValue(reply, QStringLiteral("<NewDNSServer1>"));
    r.dns2 = ExtractTagValue(reply, QStringLiteral("<NewDNSServer2>"));
    r.wan_type = ExtractTagValue(reply, QStringLiteral("<NewX_AVM_DE_WANAccessType>"));
    return r;
}

// Throws when text is neither empty nor a number, which is what can stop Show halfway.
QString FormatByteCount(const QString &text) {
    return FormatByteSize(ByteCount(text));
}

// Four texts of the same type: received64 comes before sent64, the reverse of the first pair, and
// the compiler would not notice a swap.
QString UsageLogLine(const QString &timestamp, const QString &sent, const QString &received,
                     const QString &received64, const QString &sent64) {
    return timestamp + QStringLiteral(" NewTotalBytesSent: ") + sent +
           QStringLiteral(" NewTotalBytesReceived: ") + received +
           QStringLiteral(" TotalBytesReceived64: ") + received64 +
           QStringLiteral(" TotalBytesSent64: ") + sent64;
}

// Both references must outlive this object.
TTrafficDisplay::TTrafficDisplay(const platform::TFolders &folders, platform::THub &hub)
    : FFolders(folders), FHub(hub) {}

void TTrafficDisplay::Show(const QString &reply) {
    using platform::TLabel;
    const TTrafficReply r = ParseTrafficReply(reply);

    // Each count is formatted just before its caption: a count that is no number stops the
    // display there, with the captions before it shown.
    const QString received = FormatByteCount(r.received);
    FHub.SetCaption(TLabel::Empfangen, received);
    const QString sent = FormatByteCount(r.sent);
    FHub.SetCaption(TLabel::Gesendet, sent);
    const QString sent64 = FormatByteCount(r.sent64);
    // Replaces the one-line caption set above with two lines, the plain counter and below it the
    // 64-bit one.
    FHub.SetCaption(TLabel::Gesendet, sent + platform::CRLF + sent64);
    const QString received64 = FormatByteCount(r.received64);
    FHub.SetCaption(TLabel::Empfangen, received + platform::CRLF + received64);

    FHub.SetCaption(TLabel::dns1, QStringLiteral("DNS1: ") + r.dns1);
    FHub.SetCaption(TLabel::DNS2, QStringLiteral("DNS2: ") + r.dns2);
    FHub.SetCaption(TLabel::WAN, QStringLiteral("WANType: ") + r.wan_type);

    // Comes last, so a count that throws leaves no line in the log. The line holds the formatted
    // sizes, not the raw counters.
    platform::AppendLine(FFolders.Data() + QStringLiteral("verbrauch.txt"),
                         UsageLogLine(FormatLogTimestamp(), sent, received, received64, sent64));
}

} // namespace status
