// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The public address from the IP-information service, shown and logged once at start-up.
#include "status/PublicAddress.h"

#include "platform/Errors.h"
#include "platform/Hub.h"
#include "platform/Libraries.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "status/TrafficDisplay.h"
#include "support/Http.h"
#include "support/TdJSON.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

using namespace platform;
using namespace support;

namespace status {

namespace {

// Credentials go into the query as they are when they are plain (hex digits); anything else is
// percent-encoded so that it cannot change the request.
QString QueryValue(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The text of a member's value; nothing for a missing member.
bool MemberText(const QJsonObject &object, const QString &name, QString &text) {
    const auto it = object.constFind(name);
    if (it == object.constEnd())
        return false;
    const QJsonValue v = it.value();
    if (v.isString())
        text = v.toString();
    else if (v.isDouble())
        text = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    else if (v.isBool())
        text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else
        text.clear();
    return true;
}

// A reply may echo what was sent; the credentials must not reach the screen that way.
QString WithoutSecrets(QString text, const QStringList &secrets) {
    for (const QString &secret : secrets)
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    return text;
}

} // namespace

TPlainAddress ParsePlainAddressReply(const QString &body) {
    QByteArray ascii(body.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char16_t c = body.at(i).unicode();
        ascii[i] = c < 128 ? char(c) : '?';
    }
    const QJsonDocument document = QJsonDocument::fromJson(ascii);
    // A reply that gives no address leaves the address empty rather than showing the reply.
    const QJsonObject object = document.object();
    TPlainAddress address;
    if (MemberText(object, QStringLiteral("ip"), address.ip))
        MemberText(object, QStringLiteral("hostname"), address.host_name);
    return address;
}

QString ParseSecureAddressReply(const QString &body) {
    const std::unique_ptr<TdJSON> root = TdJSON::Parse(body);
    // A reply without any object has no member "ip" either.
    if (!root)
        throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown field: ip"));
    return (*root)["ip"].AsString();
}

QString AddressLogLine(const QString &timestamp, const QString &address) {
    return timestamp + QStringLiteral(" IP: ") + address;
}

TPublicAddress::TPublicAddress(const TConfiguration &config, const TTimeLimits &limits,
                               const platform::TFolders &folders, platform::THub &hub)
    : FConfig(config), FLimits(limits), FFolders(folders), FHub(hub) {}

QString TPublicAddress::QuerySecureAddress() {
    for (const QString &library : TlsLibraries)
        if (!CanLoadLibrary(library, FFolders.program))
            return QString();
    const QStringList secrets{FConfig.ipinfo_apikey, FConfig.ipinfo_token};
    try {
        TuHTTP http;
        http.SetTimeouts(FLimits.tls_connect_ms, FLimits.tls_read_ms, FLimits.http.total_ms);
        const QString body =
            http.Get(QStringLiteral("https://") + FConfig.ipinfo_host +
                     QStringLiteral("/json?ipgeo?apiKey=") + QueryValue(FConfig.ipinfo_apikey));
        return WithoutSecrets(ParseSecureAddressReply(body), secrets);
    } catch (const Exception &e) {
        const QString message = WithoutSecrets(e.Message(), secrets);
        if (message == e.Message())
            throw;
        throw Exception(message);
    }
}

QString TPublicAddress::QueryPublicAddress() {
    QString plain;
    QString hostName;
    // Whatever goes wrong here only leaves the parts empty.
    try {
        const QString body =
            HttpGetPlainText(QStringLiteral("http://") + FConfig.ipinfo_host +
                                 QStringLiteral("/json?token=") + QueryValue(FConfig.ipinfo_token),
                             FLimits.http);
        const TPlainAddress address = ParsePlainAddressReply(body);
        const QStringList secrets{FConfig.ipinfo_token, FConfig.ipinfo_apikey};
        plain = WithoutSecrets(address.ip, secrets);
        hostName = WithoutSecrets(address.host_name, secrets);
    } catch (...) {
    }

    QString secure = QuerySecureAddress();
    if (secure == plain)
        secure.clear();
    return plain + u' ' + hostName + u' ' + secure;
}

void TPublicAddress::Show() {
    const QString address = QueryPublicAddress();
    const QString caption = QStringLiteral("Externe IP: ") + address;
    FHub.SetCaption(platform::TLabel::ExterneIP, caption);
    FHub.SetStatusText(caption);
    platform::AppendLine(FFolders.Data() + QStringLiteral("ips.txt"),
                         AddressLogLine(FormatLogTimestamp(), address));
}

} // namespace status
