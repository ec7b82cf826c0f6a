// The public address from the IP-information service, shown and logged once at start-up.
#include "app/TForm1.h"

#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "status/TrafficDisplay.h"
#include "support/Http.h"
#include "support/TdJSON.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

namespace {

// Credentials go into the query as they are when they are plain (hex digits); anything else is
// percent-encoded so that it cannot change the request.
QString queryValue(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The text of a member's value; nothing for a missing member.
bool memberText(const QJsonObject &object, const QString &name, QString &text) {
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
QString withoutSecrets(QString text, const QStringList &secrets) {
    for (const QString &secret : secrets)
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    return text;
}

} // namespace

QString TForm1::QuerySecureAddress() {
    if (!CanLoadLibrary(QStringLiteral("libcrypto.so.3")))
        return QString();
    if (!CanLoadLibrary(QStringLiteral("libssl.so.3")))
        return QString();
    try {
        TuHTTP http;
        const QString body =
            http.Get(QStringLiteral("https://") + ipinfo_host +
                     QStringLiteral("/json?ipgeo?apiKey=") + queryValue(ipinfo_apikey));
        const std::unique_ptr<TdJSON> root = TdJSON::Parse(body);
        // A reply without any object has no member "ip" either.
        if (!root)
            throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown field: ip"));
        return withoutSecrets((*root)["ip"].AsString(), {ipinfo_apikey, ipinfo_token});
    } catch (const Exception &e) {
        const QString message = withoutSecrets(e.Message(), {ipinfo_apikey, ipinfo_token});
        if (message == e.Message())
            throw;
        throw Exception(message);
    }
}

QString TForm1::QueryPublicAddress() {
    QString plain;
    QString hostName;
    // Whatever goes wrong here only leaves the parts empty.
    try {
        const QString body =
            HttpGetPlainText(QStringLiteral("http://") + ipinfo_host +
                             QStringLiteral("/json?token=") + queryValue(ipinfo_token));
        QByteArray ascii(body.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i) {
            const char16_t c = body.at(i).unicode();
            ascii[i] = c < 128 ? char(c) : '?';
        }
        const QJsonDocument document = QJsonDocument::fromJson(ascii);
        // A reply that gives no address leaves the address empty rather than showing the reply.
        const QJsonObject object = document.object();
        if (memberText(object, QStringLiteral("ip"), plain))
            memberText(object, QStringLiteral("hostname"), hostName);
        plain = withoutSecrets(plain, {ipinfo_token, ipinfo_apikey});
        hostName = withoutSecrets(hostName, {ipinfo_token, ipinfo_apikey});
    } catch (...) {
    }

    QString secure = QuerySecureAddress();
    if (secure == plain)
        secure.clear();
    return plain + u' ' + hostName + u' ' + secure;
}

void TForm1::ShowAddressAndTraffic() {
    const QString address = QueryPublicAddress();
    SetCaption(ExterneIP, QStringLiteral("Externe IP: ") + address);
    SetStatusText(ExterneIP->text());
    platform::AppendLine(platform::ExeDir() + QStringLiteral("ips.txt"),
                         FormatLogTimestamp() + QStringLiteral(" IP: ") + address);
    ShowTraffic();
}
