// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Tr64Client.h"

#include "support/CurlRequest.h"

#include <QUrl>

#include <pugixml.hpp>

#include <cstring>

using namespace platform;

namespace support {

// Talks SOAP over plain HTTP to a router. Each action runs through Call, which asks ControlUrl for
// the service's address in the device description, posts an envelope there and returns the reply's
// elements as a map of name to text. The description is downloaded at the first call and kept in
// the client for the later ones. PhonebookUrl and CallListUrl obtain addresses this way, and
// FetchList then downloads what lies behind them with a GET. HTTP failures, SOAP faults and
// unusable replies are thrown as ETr64Error, whose kind tells the caller the sort of failure.
const QString TTr64Client::OnTelService =
    QStringLiteral("urn:dslforum-org:service:X_AVM-DE_OnTel:1");
// Service types are compared exactly with the description's serviceType and are also sent in the
// envelope and the SoapAction header, so a changed character makes ControlUrl report the service
// as not offered.
const QString TTr64Client::VoIPService = QStringLiteral("urn:dslforum-org:service:X_VoIP:1");

namespace {

using Kind = ETr64Error::TKind;

// Drops the namespace prefix, which the sender may choose freely: "s:Envelope" and "Envelope" both
// give "Envelope". The result points into the node's document and must not outlive it.
const char *LocalName(const pugi::xml_node &node) {
    const char *name = node.name();
    const char *colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

bool IsNamed(const pugi::xml_node &node, const char *name) {
    return node.type() == pugi::node_element && std::strcmp(LocalName(node), name) == 0;
}

// A null node gives an empty string, so for callers a missing element and an empty one are the
// same.
QString TextOf(const pugi::xml_node &node) {
    return QString::fromUtf8(node.text().get()).trimmed();
}

// The first element below root, in document order, that fn accepts. pugixml's search is a loop,
// not recursion: the document comes from the network.
template <typename Fn> pugi::xml_node FindElement(const pugi::xml_node &root, Fn fn) {
    return root.find_node(
        [&fn](const pugi::xml_node &n) { return n.type() == pugi::node_element && fn(n); });
}

pugi::xml_node FindFirst(const pugi::xml_node &root, const char *name) {
    return FindElement(root, [name](const pugi::xml_node &n) { return IsNamed(n, name); });
}

// Looks at direct children only, where FindFirst searches the whole subtree. A null parent has no
// children and gives a null node, so lookups can be chained without checks in between.
pugi::xml_node ChildNamed(const pugi::xml_node &parent, const char *name) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (IsNamed(c, name))
            return c;
    return {};
}

// load_buffer works on its own copy of the bytes, so a caller may pass a temporary and still use
// the document afterwards. An empty body counts as a failure.
bool Parse(pugi::xml_document &doc, const QByteArray &bytes) {
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default);
    return result.status == pugi::status_ok && doc.document_element();
}

// What the router says, as a piece of a message.
QString Said(const QString &text) {
    return platform::ShortLine(text);
}

QString XmlEscaped(const QString &text) {
    return text.toHtmlEscaped();
}

// The HTTP layer's failures as the client's own.
[[noreturn]] void Rethrow(const support::ECurlError &e) {
    // Status arrives here from Get; Call asks for error statuses as ordinary replies and judges
    // them itself. Transfer leaves the switch and shares the last throw, which also keeps the
    // function from ever returning.
    switch (e.Failure()) {
    case support::TCurlFailure::Timeout:
        throw ETr64Error(Kind::Timeout, e.Message());
    case support::TCurlFailure::TooLarge:
        throw ETr64Error(Kind::TooLarge, e.Message());
    case support::TCurlFailure::Cancelled:
        throw ETr64Error(Kind::Cancelled, e.Message());
    case support::TCurlFailure::Status:
        if (e.Status() == 401)
            throw ETr64Error(Kind::Login, QStringLiteral("Anmeldung am Router abgelehnt "
                                                         "(Benutzername oder Kennwort falsch)"));
        throw ETr64Error(Kind::Unreachable, e.Message());
    case support::TCurlFailure::Transfer:
        break;
    }
    throw ETr64Error(Kind::Unreachable, e.Message());
}

} // namespace

TTr64Client::TTr64Client(TTr64Settings settings) : FSettings(std::move(settings)) {}

QString TTr64Client::BaseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(FSettings.host);
    url.setPort(FSettings.port);
    return url.toString(QUrl::FullyEncoded);
}

// Takes only path and query from the given address; scheme, host and port are always the
// configured ones. The requests carry the user's login, so an address naming another host must not
// decide where they go.
QString TTr64Client::OnRouter(const QString &url) const {
    const QUrl u(url);
    QString path = u.path(QUrl::FullyEncoded);
    // The base ends in the port number, so a path such as "ctl" would otherwise run into its
    // digits. An empty path becomes "/".
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    QString result = BaseUrl() + path;
    if (u.hasQuery())
        result += u'?' + u.query(QUrl::FullyEncoded);
    return result;
}

// The method hides the type of the same name inside the class, which is why the type is written
// with its namespace here and in the other methods.
support::TCurlSettings TTr64Client::TCurlSettings(qsizetype limit) const {
    support::TCurlSettings s;
    s.connect_timeout_ms = FSettings.connect_timeout_ms;
    s.read_timeout_ms = FSettings.read_timeout_ms;
    s.total_timeout_ms = FSettings.total_timeout_ms;
    s.protocols = "http";
    s.digest = true;
    s.user = FSettings.user;
    s.password = FSettings.password;
    s.max_bytes = limit;
    s.cancel = FSettings.cancel;
    return s;
}

QByteArray TTr64Client::Get(const QString &url, qsizetype limit) {
    const support::TCurlSettings s = TCurlSettings(limit);
    try {
        return support::CurlFetch(url, s).body.TakeBytes();
    } catch (const support::ECurlError &e) {
        // A 404 for the description means the interface is switched off and gets its own kind. Get
        // also serves the lists, hence the test of the address; a 404 there goes to Rethrow and
        // becomes Unreachable.
        if (e.Failure() == support::TCurlFailure::Status && e.Status() == 404 &&
            url.endsWith(QLatin1String("/tr64desc.xml")))
            throw ETr64Error(Kind::NotOffered,
                             QStringLiteral("Der Router bietet kein TR-064 an („Zugriff für "
                                            "Anwendungen zulassen“ ist aus)"));
        Rethrow(e);
    }
}

QString TTr64Client::ControlUrl(const QString &serviceType) {
    const QString descUrl = BaseUrl() + QStringLiteral("/tr64desc.xml");
    if (!FHaveDescription) {
        FDescription = Get(descUrl, FSettings.max_reply_bytes);
        // Set only after Get has returned: if the download throws, the next call tries it again.
        FHaveDescription = true;
    }
    pugi::xml_document doc;
    if (!Parse(doc, FDescription))
        throw ETr64Error(Kind::BadReply,
                         QStringLiteral("Die Gerätebeschreibung %1 ist kein gültiges XML")
                             .arg(support::SafeAddress(descUrl)));
    // Services may sit in nested devices: every service element counts.
    const QByteArray wanted = serviceType.toUtf8();
    const pugi::xml_node service = FindElement(doc, [&wanted](const pugi::xml_node &n) {
        return IsNamed(n, "service") && TextOf(ChildNamed(n, "serviceType")).toUtf8() == wanted;
    });
    // When no service matched, the null node passes through both helpers and yields an empty text,
    // so a missing service and a missing controlURL end in the same NotOffered error.
    const QString control = TextOf(ChildNamed(service, "controlURL"));
    if (!control.isEmpty())
        return OnRouter(control);
    throw ETr64Error(Kind::NotOffered,
                     QStringLiteral("Der Router bietet den Dienst %1 nicht an").arg(serviceType));
}

// Only argument values are escaped; action, service type and argument names go into the XML as
// they are and must be valid there. An action without results gives an empty map.
QMap<QString, QString> TTr64Client::Call(const QString &serviceType, const QString &action,
                                         const QList<QPair<QString, QString>> &arguments) {
    const QString control = ControlUrl(serviceType);
    QString args;
    for (const auto &a : arguments)
        args += QStringLiteral("<%1>%2</%1>").arg(a.first, XmlEscaped(a.second));
    // The three texts are filled in by one arg call, which does not look at inserted text again:
    // an argument value containing "%1" stays as it is.
    const QString envelope =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                       "<s:Body><u:%1 xmlns:u=\"%2\">%3</u:%1></s:Body></s:Envelope>\n")
            .arg(action, serviceType, args);

    support::TCurlSettings s = TCurlSettings(FSettings.max_reply_bytes);
    s.post = true;
    s.post_body = envelope.toUtf8();
    s.extra_headers = {"Content-Type: text/xml; charset=\"utf-8\"",
                       "SoapAction: " + serviceType.toUtf8() + '#' + action.toUtf8()};
    s.error_status_is_reply = true; // a SOAP fault comes with status 500
    support::TCurlReply reply;
    try {
        reply = support::CurlFetch(control, s);
    } catch (const support::ECurlError &e) {
        Rethrow(e);
    }

    const QString where =
        QStringLiteral("%1 (%2)").arg(action, Said(support::SafeAddress(control)));
    // Needed although Rethrow has the same case: with error_status_is_reply a refused login comes
    // back as a reply, not as an exception.
    if (reply.status == 401)
        throw ETr64Error(Kind::Login,
                         QStringLiteral("Anmeldung am Router abgelehnt (Benutzername oder "
                                        "Kennwort falsch)"));
    if (reply.status == 404)
        throw ETr64Error(Kind::NotOffered,
                         QStringLiteral("Der Router bietet %1 nicht an").arg(where));
    pugi::xml_document doc;
    // The outcome is only noted here, because an error status with a body that is not XML is
    // better reported by its status line. Malformed XML becomes BadReply only for a status below
    // 400.
    const bool wellFormed = Parse(doc, reply.body.TakeBytes());
    if (reply.status >= 400) {
        // The error element sits deep inside the SOAP fault, so the whole document is searched;
        // its code and description are then direct children.
        const pugi::xml_node error = wellFormed ? FindFirst(doc, "UPnPError") : pugi::xml_node();
        if (!error)
            throw ETr64Error(Kind::Unreachable,
                             QStringLiteral("Der Router antwortet auf %1 mit %2")
                                 .arg(where, Said(QString::fromLatin1(reply.status_line))));
        const QString code = Said(TextOf(ChildNamed(error, "errorCode")));
        const QString description = Said(TextOf(ChildNamed(error, "errorDescription")));
        if (code == QLatin1String("606"))
            throw ETr64Error(Kind::NotAllowed,
                             QStringLiteral("Der Router-Benutzer darf %1 nicht (Fehler 606 %2; "
                                            "ihm fehlt das Recht für Telefonie-Einstellungen)")
                                 .arg(action, description));
        throw ETr64Error(Kind::Fault, QStringLiteral("Der Router meldet Fehler %1 (%2) bei %3")
                                          .arg(code, description, where));
    }
    if (!wellFormed)
        throw ETr64Error(Kind::BadReply,
                         QStringLiteral("Die Antwort auf %1 ist kein gültiges XML").arg(where));
    // GetCallList, for example, is answered by an element GetCallListResponse. The bytes need a
    // name of their own because the search reads them through a bare pointer.
    const QByteArray responseName = (action + QStringLiteral("Response")).toUtf8();
    const pugi::xml_node response = FindFirst(doc, responseName.constData());
    if (!response)
        throw ETr64Error(Kind::BadReply,
                         QStringLiteral("Die Antwort auf %1 enthält kein %1Response").arg(action));
    QMap<QString, QString> out;
    // Should a name occur twice, the later element replaces the earlier one.
    for (pugi::xml_node c = response.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.insert(QString::fromUtf8(LocalName(c)), TextOf(c));
    return out;
}

QByteArray TTr64Client::FetchList(const QString &url) {
    const QUrl u(url);
    // Without this check an address lacking a path would turn into a request for the router's
    // start page. The lists have their own size limit, apart from that of the SOAP replies.
    if (!u.isValid() || u.path().isEmpty())
        throw ETr64Error(Kind::BadReply, QStringLiteral("Der Router nennt eine ungültige Adresse"));
    return Get(OnRouter(url), FSettings.max_list_bytes);
}

// "0,1, 5" gives 0, 1 and 5, and an empty or missing list gives no ids. One bad entry, as in
// "0,x", rejects the whole reply instead of silently losing a phone book.
QList<int> TTr64Client::PhonebookIds() {
    const QString list = Call(OnTelService, QStringLiteral("GetPhonebookList"))
                             .value(QStringLiteral("NewPhonebookList"));
    QList<int> ids;
    for (const QString &part : list.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (!ok || id < 0)
            throw ETr64Error(
                Kind::BadReply,
                QStringLiteral("Die Liste der Telefonbücher ist ungültig: %1").arg(Said(list)));
        ids.append(id);
    }
    return ids;
}

// Returns the address as the router wrote it; FetchList is what ties it to the configured host.
QString TTr64Client::PhonebookUrl(int id) {
    const QString url = Call(OnTelService, QStringLiteral("GetPhonebook"),
                             {{QStringLiteral("NewPhonebookID"), QString::number(id)}})
                            .value(QStringLiteral("NewPhonebookURL"));
    if (url.isEmpty())
        throw ETr64Error(
            Kind::BadReply,
            QStringLiteral("Der Router nennt keine Adresse für Telefonbuch %1").arg(id));
    return url;
}

QString TTr64Client::CallListUrl() {
    const QString url =
        Call(OnTelService, QStringLiteral("GetCallList")).value(QStringLiteral("NewCallListURL"));
    if (url.isEmpty()) // the router's call list is switched off
        throw ETr64Error(Kind::NotOffered, QStringLiteral("Die Anrufliste des Routers ist aus"));
    return url;
}

// The reply's values are ignored. A normal return means that the router answered the action with
// its response element; a refusal arrives as an exception from Call.
void TTr64Client::DialNumber(const QString &number) {
    Call(VoIPService, QStringLiteral("X_AVM-DE_DialNumber"),
         {{QStringLiteral("NewX_AVM-DE_PhoneNumber"), number}});
}

} // namespace support
