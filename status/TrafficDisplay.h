// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace platform {
class THub;
}

namespace status {

// The content after the first occurrence of startTag, up to the next "</" when that lies within
// the 50 characters after the tag; the empty text otherwise (also when the tag is missing).
QString ExtractTagValue(const QString &text, const QString &startTag);

// A byte count as "%d bytes" or with one decimal in KB, MB, GB, TB, grouped and with the decimal
// separator of the locale. sizeClass 0 picks the class from the count; 1 to 5 force bytes to TB;
// any other class gives the empty text.
QString FormatByteSize(quint64 count, quint8 sizeClass = 0,
                       const QLocale &locale = QLocale::system());

// "dd.MM.yyyy, hh:mm:ss", the colons printing as the locale's time separator: the timestamp of
// the usage and address logs.
QString FormatLogTimestamp(const QDateTime &time = QDateTime::currentDateTime(),
                           const QLocale &locale = QLocale::system());

// The router's traffic reply read as XML and written out again, every line ended by CR LF: the
// text that the tag searches run on. Throws EXmlError for text that is not well-formed; source
// names where the reply came from in that message.
QString TrafficReplyText(const QByteArray &reply, const QString &source);
// The same for the reply file (fritz_test.txt); throws EXmlError also for a missing file.
QString ReadTrafficReply(const QString &path);

// The values of the router's traffic reply, as texts: empty where a tag is missing.
struct TTrafficReply {
    QString received, sent;     // NewTotalBytesReceived, NewTotalBytesSent (32-bit counters)
    QString received64, sent64; // NewX_AVM_DE_TotalBytesReceived64, ...Sent64
    QString dns1, dns2;         // NewDNSServer1, NewDNSServer2
    QString wan_type;           // NewX_AVM_DE_WANAccessType
};
TTrafficReply ParseTrafficReply(const QString &reply);

// A counter of the reply formatted like "1,2 GB"; empty counts as 0. Throws EConvertError for a
// counter that is no decimal number.
QString FormatByteCount(const QString &text);

// One line of verbrauch.txt from the formatted counters.
QString UsageLogLine(const QString &timestamp, const QString &sent, const QString &received,
                     const QString &received64, const QString &sent64);

// The traffic half of the start-up display: counters, DNS servers and WAN type from the traffic
// query's reply, and one line in verbrauch.txt in the executable's folder.
class TTrafficDisplay {
public:
    TTrafficDisplay(const platform::TFolders &folders, platform::THub &hub);
    // reply: the text that TrafficReplyText makes of the reply.
    void Show(const QString &reply);

private:
    const platform::TFolders &FFolders;
    platform::THub &FHub;
};

} // namespace status
