// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallerRating.h"

#include "platform/Convert.h"
#include "platform/Desktop.h"
#include "platform/FileSafety.h"
#include "platform/Hub.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TempFolder.h"
#include "platform/TextFile.h"
#include "platform/Wait.h"
#include "support/Http.h"
#include "support/Xml.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

using namespace platform;
using namespace support;

namespace callmonitor {

namespace {

QString BandOf(int digit) {
    if (digit >= 1 && digit <= 4)
        return QStringLiteral(" seriös");
    if (digit >= 5 && digit <= 7)
        return QStringLiteral(" neutral");
    return QStringLiteral(" unseriös");
}

} // namespace

QString CallerRatingUrl(const TConfiguration &config, const QString &number) {
    return QStringLiteral("https://") + config.tellows_host + QStringLiteral("/basic/num/") +
           // Dots encoded too: a number "." or ".." must stay a segment, not climb the path.
           QString::fromLatin1(QUrl::toPercentEncoding(number, {}, ".")) +
           QStringLiteral("?xml=1&partner=") +
           QString::fromLatin1(QUrl::toPercentEncoding(config.tellows_partner)) +
           QStringLiteral("&apikey=") +
           QString::fromLatin1(QUrl::toPercentEncoding(config.tellows_apikey));
}

TCallerRatingInfo ReadCallerRatingReply(const QString &path) {
    return ParseCallerRatingReply(TXMLDocument::ReadFile(path), path);
}

TCallerRatingInfo ParseCallerRatingReply(const QByteArray &reply, const QString &source) {
    TXMLDocument doc;
    doc.LoadFromBytes(reply, source);
    const TXMLNode root = doc.DocumentElement();
    const TXMLNode caller =
        root.Child(QStringLiteral("callerTypes")).Child(QStringLiteral("caller"));
    TCallerRatingInfo info;
    info.score = root.Child(QStringLiteral("score")).Text();
    info.location = root.Child(QStringLiteral("location")).Text();
    info.country = root.Child(QStringLiteral("country")).Text();
    info.name = caller.Child(QStringLiteral("name")).Text();
    info.is_company = caller.Child(QStringLiteral("isCompany")).Text();
    return info;
}

QString CallerRatingText(const QString &number, const TCallerRatingInfo &info) {
    QString result = QStringLiteral("Telefonummer: ") + number;
    if (!info.score.isEmpty()) {
        const int digit = platform::StrToInt(info.score.left(1));
        if (digit >= 1 && digit <= 9)
            result += QStringLiteral(" SCORE: ") + info.score + BandOf(digit);
    }
    if (!info.location.isEmpty())
        result += platform::CRLF + QStringLiteral(" Ort: ") + info.location;
    if (!info.country.isEmpty())
        result += QStringLiteral(" Land: ") + info.country;
    if (!info.name.isEmpty())
        result += QStringLiteral(" Anrufer Name: ") + info.name;
    if (!info.is_company.isEmpty())
        result +=
            QStringLiteral(" Firma: ") +
            (info.is_company.startsWith(u'0') ? QStringLiteral("Nein") : QStringLiteral("Ja"));
    return result;
}

QString CallerRatingPicture(const QString &programDir, const QString &score) {
    // The score names the picture file: it must not lead out of the picture folder.
    if (score.isEmpty() || score.contains(u'/') || score.contains(u'\\') ||
        score.contains(QChar(0)))
        return {};
    const QString picture =
        programDir + QStringLiteral("pic/app_") + score + QStringLiteral(".jpg");
    return platform::FileExists(picture) ? picture : QString();
}

TCallerRating::TCallerRating(const TConfiguration &config, const TTimeLimits &limits,
                             const platform::TFolders &folders, platform::TDesktop &desktop,
                             platform::THub &hub)
    : FConfig(config), FLimits(limits), FFolders(folders), FDesktop(desktop), FHub(hub) {}

QString TCallerRating::ReplyPath() const {
    return FFolders.Temp() + TempReplyName;
}

QString TCallerRating::FetchReply(const QString &number) {
    // Without both the service can only refuse (401): no rating, and no box for every call.
    if (FConfig.tellows_partner.isEmpty() || FConfig.tellows_apikey.isEmpty())
        return {};
    // A withheld number has nothing to rate; the service could only answer "not found".
    if (number.trimmed().isEmpty())
        return {};
    if (FConfig.ssl_dll) {
        const QString reply = ReplyPath();
        DownloadToFile(CallerRatingUrl(FConfig, number), reply, FLimits.http);
        return reply;
    }
    // Start the very file that was checked, not whatever "Tamsilo.exe" a search finds; and
    // only while nobody else can change it or its folder.
    const QString name = QStringLiteral("Tamsilo.exe");
    if (!platform::IsSafeProgramFile(name, FFolders.program))
        return {};
    const QString sibling = FFolders.program + name;
    const QString reply = ReplyPath();
    // A reply left from an earlier call (one that failed, or came after we had looked) must not
    // pass for this caller's.
    QFile::remove(reply);
    if (FDesktop.ShellOpen(sibling, platform::QuoteArgument(number), QString(),
                           platform::TShowMode::Hidden) > 32)
        WaitForSiblingReply(reply);
    return reply;
}

// The sibling program runs on its own: wait, with the event loop running, until its reply is
// there and no longer growing, or until the time is up.
void TCallerRating::WaitForSiblingReply(const QString &reply) {
    constexpr qint64 StepMs = 50;
    const QDeadlineTimer deadline(std::max(FLimits.sibling_reply_wait_ms, 0), Qt::PreciseTimer);
    qint64 lastSize = -1;
    while (!deadline.hasExpired()) {
        platform::WaitMilliseconds(quint32(std::min(StepMs, deadline.remainingTime())));
        const QFileInfo info(reply);
        const qint64 size = info.exists() ? info.size() : -1;
        if (size > 0 && size == lastSize)
            return;
        lastSize = size;
    }
}

QString TCallerRating::Lookup(const QString &number) {
    const QString reply = FetchReply(number);
    if (reply.isEmpty() || !platform::FileExists(reply))
        return {};
    const TCallerRatingInfo info = ReadCallerRatingReply(reply);
    const QString text = CallerRatingText(number, info);
    const QString picture = CallerRatingPicture(FFolders.Pictures(), info.score);
    if (!picture.isEmpty())
        FHub.ShowPicture(picture);
    QFile::remove(reply);
    return text;
}

} // namespace callmonitor
