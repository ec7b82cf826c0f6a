// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/routersim/Tr64Service.h"

#include "tools/common/MiniHttpServer.h"
#include "tools/routersim/Log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace routersim {

// Plays a router's TR-064 interface over HTTP: device and service descriptions, SOAP control, and
// the phonebook and call list downloads. AddRoutes binds each path to the shared Impl. A client
// that wants a list is challenged with a nonce, repeats its SOAP request with a digest answer, and
// gets a URL with a new session id, which Phonebook and CallList check in place of a login.
// Nonces, sessions and missed calls are shared between threads under Impl's mutex, while the
// options are set once in the constructor. Through the options, a named part can be left without
// an answer or cut short.
const QStringList Tr64Parts = {QStringLiteral("description"), QStringLiteral("scpd"),
                               QStringLiteral("control"), QStringLiteral("phonebook"),
                               QStringLiteral("calllist")};

namespace {

using Request = TMiniHttpServer::TRequest;
using Response = TMiniHttpServer::TResponse;

// The same constant goes into the device description, the check of the SoapAction header and the
// namespace of the reply, so the three agree.
const QByteArray OnTel = "urn:dslforum-org:service:X_AVM-DE_OnTel:1";
const QByteArray ControlPath = "/upnp/control/x_contact";
const QByteArray VoIP = "urn:dslforum-org:service:X_VoIP:1";
const QByteArray VoIPControlPath = "/upnp/control/x_voip";
const QByteArray LanSecurity = "urn:dslforum-org:service:LANConfigSecurity:1";
const QByteArray LanSecurityControlPath = "/upnp/control/lanconfigsecurity";
// Other users of the box; the configured one comes last, as the one who logged in last.
const QList<QByteArray> OtherUsers = {"ilse", "jürgen"};
// Sent in the challenge and hashed into the expected answer; a client has to return it byte for
// byte.
const QByteArray Realm = "F!Box SOAP-Auth";
const QByteArray XmlType = "text/xml; charset=\"utf-8\"";
// When one more is added, the oldest nonce goes, and a client still using it is challenged again.
constexpr int MaxNonces = 4096;
// Each OnTel action adds a session, so a list URL stops working once 256 newer sessions have
// followed it.
constexpr int MaxSessions = 256;

// Escapes <, >, & and the double quote, so the result fits element text as well as a double-quoted
// attribute.
QByteArray Esc(const QString &text) {
    return text.toHtmlEscaped().toUtf8();
}

// The argument counts bytes, not digits: 8 gives 16 hex digits.
QByteArray RandomHex(int bytes) {
    QByteArray raw(bytes, '\0');
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return raw.toHex();
}

// The digits are lower case, which matters because Authenticated feeds this text into further
// hashes and compares it with the client's.
QByteArray Md5Hex(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// The name="value" and name=value pairs of a digest Authorization header.
QMap<QByteArray, QByteArray> DigestParams(const QByteArray &header) {
    QMap<QByteArray, QByteArray> params;
    // The scheme is matched in any case, with its blank as the seventh character. A missing header
    // or another scheme gives an empty map, which Authenticated then rejects.
    if (!header.left(7).toLower().startsWith("digest "))
        return params;
    const QByteArray text = header.mid(7);
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ','))
            ++i;
        const qsizetype eq = text.indexOf('=', i);
        // Without another "=" there is no pair left; the remaining text is ignored.
        if (eq < 0)
            break;
        // Names are stored in lower case, so lookups must use lower case too.
        const QByteArray name = text.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray value;
        if (i < text.size() && text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // A backslash makes the next character literal, so an escaped quote joins the
                // value instead of ending it.
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i];
            }
            ++i; // the closing quote
        } else {
            // An unquoted value runs to the next comma. In qop=auth, nc=00000001 the value is
            // "auth", and i stays on the comma for the next round to skip.
            const qsizetype comma = text.indexOf(',', i);
            value = text.mid(i, (comma < 0 ? text.size() : comma) - i).trimmed();
            i = comma < 0 ? text.size() : comma;
        }
        // If a name appears twice, the later value replaces the earlier one.
        params.insert(name, value);
    }
    return params;
}

// The body goes in as it is, so callers must pass markup that is already escaped and ends in a
// line feed.
QByteArray SoapEnvelope(const QByteArray &body) {
    return "<?xml version=\"1.0\"?>\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
           "<s:Body>\n" +
           body + "</s:Body>\n</s:Envelope>\n";
}

// The HTTP status is 500 for every fault, as SOAP 1.1 over HTTP asks; the code that tells faults
// apart is in the UPnPError detail. The description is not escaped here, so it must be plain text
// without markup characters.
Response SoapFault(int code, const QByteArray &description) {
    return Response::Text(
        SoapEnvelope("<s:Fault>\n<faultcode>s:Client</faultcode>\n<faultstring>UPnPError</"
                     "faultstring>\n<detail>\n<UPnPError "
                     "xmlns=\"urn:dslforum-org:control-1-0\">\n<errorCode>" +
                     QByteArray::number(code) + "</errorCode>\n<errorDescription>" + description +
                     "</errorDescription>\n</UPnPError>\n</detail>\n</s:Fault>\n"),
        XmlType, 500);
}

// The text of the first element of that local name in a SOAP request, whatever the case of its
// letters (clients write NewPhonebookId as well as NewPhonebookID); null when absent.
QString ArgumentOf(const QByteArray &body, const QString &name) {
    QXmlStreamReader xml(body);
    // atEnd() also turns true on an XML error, so a broken body ends the loop instead of holding
    // it.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name().compare(name, Qt::CaseInsensitive) == 0)
            return xml.readElementText();
    }
    return {};
}

// The service named in the SoapAction header and the action after its "#"; empty when the
// header is not of that form.
QPair<QByteArray, QByteArray> SoapActionOf(const Request &request) {
    QByteArray action = request.Header("SoapAction").trimmed();
    // The header value may come in quotes. The length check keeps a lone quote from counting as
    // both the opening and the closing one.
    if (action.size() >= 2 && action.startsWith('"') && action.endsWith('"'))
        action = action.mid(1, action.size() - 2);
    const qsizetype hash = action.indexOf('#');
    if (hash < 0)
        return {};
    // For "urn:dslforum-org:service:X_VoIP:1#X_AVM-DE_DialNumber" this gives the service up to the
    // hash and the action after it.
    return {action.left(hash), action.mid(hash + 1)};
}

// The reply element is the action's name plus "Response" in the service's namespace, so
// GetCallList is answered by GetCallListResponse. The out arguments must be finished XML elements.
QByteArray ActionReply(const QByteArray &service, const QByteArray &action, const QByteArray &out) {
    return SoapEnvelope("<u:" + action + "Response xmlns:u=\"" + service + "\">\n" + out +
                        "</u:" + action + "Response>\n");
}

// Takes the name attribute of the first phonebook element. If it is missing or empty, the name
// comes from the id: 0 gives "Telefonbuch", 2 gives "Telefonbuch 2".
QString PhonebookName(const QByteArray &document, int id) {
    QXmlStreamReader xml(document);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"phonebook") {
            const QString name = xml.attributes().value(QStringLiteral("name")).toString();
            if (!name.isEmpty())
                return name;
            break;
        }
    return id == 0 ? QStringLiteral("Telefonbuch") : QStringLiteral("Telefonbuch %1").arg(id);
}

// The control URLs come from the constants that AddRoutes registers, but the SCPDURL paths are
// written out here and there, so a change to one needs the same change to the other.
QByteArray Description() {
    return "<?xml version=\"1.0\"?>\n"
           "<root xmlns=\"urn:dslforum-org:device-1-0\">\n"
           "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
           "<systemVersion><HW>226</HW><Major>154</Major><Minor>7</Minor><Patch>57</Patch>"
           "<Buildnumber>107810</Buildnumber><Display>154.07.57</Display></systemVersion>\n"
           "<device>\n"
           "<deviceType>urn:dslforum-org:device:InternetGatewayDevice:1</deviceType>\n"
           "<friendlyName>Lumora Testbox 7590</friendlyName>\n"
           "<manufacturer>Lumora</manufacturer>\n"
           "<manufacturerURL>http://lumora.example</manufacturerURL>\n"
           "<modelDescription>Lumora Testbox 7590</modelDescription>\n"
           "<modelName>Lumora Testbox 7590</modelName>\n"
           "<modelNumber>7590</modelNumber>\n"
           "<modelURL>http://lumora.example</modelURL>\n"
           "<UDN>uuid:739f2409-bccb-40e7-8e6c-4C1D96A0B2C3</UDN>\n"
           "<serviceList>\n"
           "<service>\n"
           "<serviceType>" +
           OnTel +
           "</serviceType>\n"
           "<serviceId>urn:X_AVM-DE_OnTel-com:serviceId:X_AVM-DE_OnTel1</serviceId>\n"
           "<controlURL>" +
           ControlPath +
           "</controlURL>\n"
           "<eventSubURL>" +
           ControlPath +
           "</eventSubURL>\n"
           "<SCPDURL>/x_contactSCPD.xml</SCPDURL>\n"
           "</service>\n"
           "<service>\n"
           "<serviceType>" +
           LanSecurity +
           "</serviceType>\n"
           "<serviceId>urn:LANConfigSecurity-com:serviceId:LANConfigSecurity1</serviceId>\n"
           "<controlURL>" +
           LanSecurityControlPath +
           "</controlURL>\n"
           "<eventSubURL>" +
           LanSecurityControlPath +
           "</eventSubURL>\n"
           "<SCPDURL>/lanconfigsecuritySCPD.xml</SCPDURL>\n"
           "</service>\n"
           "<service>\n"
           "<serviceType>" +
           VoIP +
           "</serviceType>\n"
           "<serviceId>urn:X_VoIP-com:serviceId:X_VoIP1</serviceId>\n"
           "<controlURL>" +
           VoIPControlPath +
           "</controlURL>\n"
           "<eventSubURL>" +
           VoIPControlPath +
           "</eventSubURL>\n"
           "<SCPDURL>/x_voipSCPD.xml</SCPDURL>\n"
           "</service>\n"
           "</serviceList>\n"
           "</device>\n"
           "</root>\n";
}

// The variable named here must also have an entry in the service's state table, since that is
// where a client finds the argument's type.
QByteArray Argument(const char *name, const char *direction, const char *variable) {
    return QByteArray("<argument><name>") + name + "</name><direction>" + direction +
           "</direction><relatedStateVariable>" + variable + "</relatedStateVariable></argument>\n";
}

// Lists the three actions that Control answers. An action added there needs its arguments and
// their state variables here, or clients that read the description will not find it.
QByteArray Scpd() {
    return "<?xml version=\"1.0\"?>\n"
           "<scpd xmlns=\"urn:dslforum-org:service-1-0\">\n"
           "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
           "<actionList>\n"
           "<action><name>GetPhonebookList</name><argumentList>\n" +
           Argument("NewPhonebookList", "out", "PhonebookList") +
           "</argumentList></action>\n"
           "<action><name>GetPhonebook</name><argumentList>\n" +
           Argument("NewPhonebookID", "in", "PhonebookID") +
           Argument("NewPhonebookName", "out", "PhonebookName") +
           Argument("NewPhonebookExtraID", "out", "PhonebookExtraID") +
           Argument("NewPhonebookURL", "out", "PhonebookURL") +
           "</argumentList></action>\n"
           "<action><name>GetCallList</name><argumentList>\n" +
           Argument("NewCallListURL", "out", "CallListURL") +
           "</argumentList></action>\n"
           "</actionList>\n"
           "<serviceStateTable>\n"
           "<stateVariable sendEvents=\"no\"><name>PhonebookList</name>"
           "<dataType>string</dataType></stateVariable>\n"
           "<stateVariable sendEvents=\"no\"><name>PhonebookID</name>"
           "<dataType>ui2</dataType></stateVariable>\n"
           "<stateVariable sendEvents=\"no\"><name>PhonebookName</name>"
           "<dataType>string</dataType></stateVariable>\n"
           "<stateVariable sendEvents=\"no\"><name>PhonebookExtraID</name>"
           "<dataType>string</dataType></stateVariable>\n"
           "<stateVariable sendEvents=\"no\"><name>PhonebookURL</name>"
           "<dataType>string</dataType></stateVariable>\n"
           "<stateVariable sendEvents=\"no\"><name>CallListURL</name>"
           "<dataType>string</dataType></stateVariable>\n"
           "</serviceStateTable>\n"
           "</scpd>\n";
}

// Declares the single action that AnswerLanSecurity accepts; the names must stay equal to those it
// checks and returns.
QByteArray LanSecurityScpd() {
    return "<?xml version=\"1.0\"?>\n"
           "<scpd xmlns=\"urn:dslforum-org:service-1-0\">\n"
           "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
           "<actionList>\n"
           "<action><name>X_AVM-DE_GetUserList</name><argumentList>\n" +
           Argument("NewX_AVM-DE_UserList", "out", "X_AVM-DE_UserList") +
           "</argumentList></action>\n"
           "</actionList>\n"
           "<serviceStateTable>\n"
           "<stateVariable sendEvents=\"no\"><name>X_AVM-DE_UserList</name>"
           "<dataType>string</dataType></stateVariable>\n"
           "</serviceStateTable>\n"
           "</scpd>\n";
}

// Declares the single action that AnswerVoIP accepts. It has one input and no output, which is why
// the reply there has an empty body.
QByteArray VoIPScpd() {
    return "<?xml version=\"1.0\"?>\n"
           "<scpd xmlns=\"urn:dslforum-org:service-1-0\">\n"
           "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
           "<actionList>\n"
           "<action><name>X_AVM-DE_DialNumber</name><argumentList>\n" +
           Argument("NewX_AVM-DE_PhoneNumber", "in", "X_AVM-DE_PhoneNumber") +
           "</argumentList></action>\n"
           "</actionList>\n"
           "<serviceStateTable>\n"
           "<stateVariable sendEvents=\"no\"><name>X_AVM-DE_PhoneNumber</name>"
           "<dataType>string</dataType></stateVariable>\n"
           "</serviceStateTable>\n"
           "</scpd>\n";
}

// <List><Username last_user="0">name</Username>...</List>, the configured user last and marked
// as the last to log in; without one (a login with the password alone) nobody is marked.
QByteArray UserList(const QString &user) {
    QByteArray list = "<List>";
    for (const QByteArray &other : OtherUsers)
        if (QString::fromUtf8(other) != user)
            list += "<Username last_user=\"0\">" + Esc(QString::fromUtf8(other)) + "</Username>";
    if (!user.isEmpty())
        list += "<Username last_user=\"1\">" + Esc(user) + "</Username>";
    return list + "</List>";
}

// A missed call as the router lists it.
struct TMissedCall {
    // Both numbers are kept as the raw bytes given to AddMissedCall; decoding and escaping wait
    // until the list is built.
    QByteArray caller;
    QByteArray called;
    QDateTime when;
};

// The called number fills both Called and CalledNumber, and the date has no seconds. An empty
// caller leaves an empty Caller element, the same form the built-in list has for a withheld
// number.
QByteArray MissedCallXml(const TMissedCall &call, int id) {
    const QByteArray caller = Esc(QString::fromUtf8(call.caller));
    const QByteArray called = Esc(QString::fromUtf8(call.called));
    return "<Call>\n<Id>" + QByteArray::number(id) + "</Id>\n<Type>2</Type>\n<Caller>" + caller +
           "</Caller>\n<Called>" + called + "</Called>\n<CalledNumber>" + called +
           "</CalledNumber>\n<Name></Name>\n<Numbertype>sip</Numbertype>\n<Device></Device>\n"
           "<Port>-1</Port>\n<Date>" +
           call.when.toString(QStringLiteral("dd.MM.yy HH:mm")).toLatin1() +
           "</Date>\n<Duration>0:00</Duration>\n<Count></Count>\n<Path />\n</Call>\n";
}

// The list with the missed calls (oldest first) put at its top, newest first, numbered on from
// the highest id the list has.
QByteArray WithMissedCalls(const QByteArray &list, const QList<TMissedCall> &missed) {
    if (missed.isEmpty())
        return list;
    // Stays 0 for a list without ids, so the first missed call then gets id 1.
    int topId = 0;
    static const QRegularExpression idPattern(QStringLiteral("<Id>\\s*(\\d+)\\s*</Id>"));
    // An id too large for int converts to 0 and so leaves the maximum alone.
    for (const QRegularExpressionMatch &m : idPattern.globalMatch(QString::fromUtf8(list)))
        topId = std::max(topId, m.captured(1).toInt());
    QByteArray calls;
    // Walks from the newest call back. With a highest id of 100 and two missed calls, the newer
    // one comes first as 102 and the older follows as 101, so a call keeps its number when later
    // ones arrive.
    for (qsizetype i = missed.size() - 1; i >= 0; --i)
        calls += MissedCallXml(missed[i], topId + int(i) + 1);
    // The calls go before the first entry. A list without entries takes them before its closing
    // root tag, and text with neither has them appended.
    qsizetype at = list.indexOf("<Call>");
    if (at < 0)
        at = list.indexOf("</root>");
    if (at < 0)
        return list + calls;
    return list.left(at) + calls + list.mid(at);
}

struct TContact {
    const char *name;
    QList<QPair<const char *, const char *>> numbers; // type, number as written
};

// Written the way people write numbers, so that only the normal form finds most of them.
const QList<TContact> BuiltInContacts = {
    {"Jürgen Weiß", {{"mobile", "+49 176 1234567"}, {"home", "030 9876543"}}},
    {"Anna Schneider (Router)", {{"mobile", "0171 1234567"}}},
    {"Bäckerei Köhler", {{"work", "+49 (0)89 12345678"}}},
    {"Hausarztpraxis Dr. Özdemir", {{"work", "0221/998877"}, {"fax_work", "0221/998878"}}},
    {"Großmutter Ilse", {{"home", "004940555123"}}},
};

struct TBuiltInCall {
    // BuiltInCallList treats 3 and 11 as outgoing; those and 1 get a device and a duration, the
    // others neither.
    int type;
    const char *other; // the other side's number, empty when withheld
    const char *name;  // the router's name for it
    // Counted back from the moment of the request, so the list looks recent whenever it is
    // fetched.
    int minutes_ago;
};

// Ordered from newest to oldest, from 25 minutes to 2880. BuiltInCallList hands out falling ids in
// this order, so a new entry belongs where its age puts it.
const QList<TBuiltInCall> BuiltInCalls = {
    {2, "01761234567", "Jürgen Weiß", 25},
    {2, "", "", 50},
    {10, "09001234567", "", 70},
    {2, "0221998877", "Hausarztpraxis Dr. Özdemir", 180},
    {1, "01711234567", "Anna Schneider (Router)", 300},
    {3, "030123456", "", 360},
    {2, "08912345678", "Bäckerei Köhler", 2 * 24 * 60},
};

// Keeps the first half of the body, rounded down, so 101 bytes become 50. Status and headers stay
// those of the whole reply, and the XML ends before its closing tags.
Response Cut(const Response &whole) {
    Response r = whole;
    r.body = r.body.left(r.body.size() / 2);
    return r;
}

} // namespace

// Built from the table alone with fixed timestamps, so every call returns the same bytes. Contact
// ids start at 1 in table order.
QByteArray TTr64Service::BuiltInPhonebook() {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<phonebooks>\n<phonebook owner=\"1\" name=\"Telefonbuch\">\n"
                     "<timestamp>1765700000</timestamp>\n";
    int id = 0;
    for (const TContact &c : BuiltInContacts) {
        xml += "<contact>\n<category>0</category>\n<person>\n<realName>" +
               Esc(QString::fromUtf8(c.name)) + "</realName>\n</person>\n<uniqueid>" +
               QByteArray::number(++id) + "</uniqueid>\n<telephony nid=\"" +
               QByteArray::number(c.numbers.size()) + "\">\n";
        int n = 0;
        for (const auto &[type, number] : c.numbers) {
            // Number ids start at 0 within a contact, and the first number is the preferred one.
            // For the first contact the mobile number gets prio 1 and id 0, the home number prio 0
            // and id 1.
            xml += QByteArray("<number type=\"") + type + "\" prio=\"" + (n == 0 ? "1" : "0") +
                   "\" id=\"" + QByteArray::number(n) + "\">" + Esc(QString::fromUtf8(number)) +
                   "</number>\n";
            ++n;
        }
        xml += "</telephony>\n<services/>\n<setup/>\n<mod_time>1765700000</mod_time>\n"
               "</contact>\n";
    }
    return xml + "</phonebook>\n</phonebooks>\n";
}

// Ids count down from 100 as the calls get older, so the seven entries run from 100 to 94, and
// WithMissedCalls numbers on from 101.
QByteArray TTr64Service::BuiltInCallList() {
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<timestamp>" +
                     QByteArray::number(now.toSecsSinceEpoch()) + "</timestamp>\n";
    int id = 100;
    for (const TBuiltInCall &c : BuiltInCalls) {
        // addSecs takes seconds: 25 minutes ago is an offset of -1500.
        const QByteArray date =
            now.addSecs(-60 * c.minutes_ago).toString(QStringLiteral("dd.MM.yy HH:mm")).toLatin1();
        const bool outgoing = c.type == 3 || c.type == 11;
        const QByteArray other = Esc(QString::fromUtf8(c.other));
        xml += "<Call>\n<Id>" + QByteArray::number(id--) + "</Id>\n<Type>" +
               QByteArray::number(c.type) + "</Type>\n";
        if (outgoing)
            xml += "<Caller>SIP: 888888</Caller>\n<CallerNumber>888888</CallerNumber>\n"
                   "<Called>" +
                   other + "</Called>\n";
        else
            xml += "<Caller>" + other +
                   "</Caller>\n<Called>SIP: 888888</Called>\n"
                   "<CalledNumber>888888</CalledNumber>\n";
        xml += "<Name>" + Esc(QString::fromUtf8(c.name)) +
               "</Name>\n<Numbertype>sip</Numbertype>\n<Device>" +
               (c.type == 1 || outgoing ? QByteArray("Mobilteil 1") : QByteArray()) +
               "</Device>\n<Port>10</Port>\n<Date>" + date + "</Date>\n<Duration>" +
               (c.type == 1 || outgoing ? "0:03" : "0:00") +
               "</Duration>\n<Count></Count>\n<Path />\n</Call>\n";
    }
    return xml + "</root>\n";
}

// Holds the state and the handlers behind the routes. Each handler keeps a shared pointer to it,
// so it lives as long as the service or the last registered route.
struct TTr64Service::Impl {
    TTr64Options options;
    QMutex mutex; // handlers run on the server's thread
    // Oldest first, as is the session list below, so dropping the first entry drops the one in use
    // longest.
    QList<QByteArray> nonces;
    QList<QByteArray> sessions;
    QList<TMissedCall> missed_calls; // oldest first

    // The part must be one of the names in Tr64Parts. Options are read without the mutex because
    // they do not change once the constructor is done.
    bool Stalls(const QString &part) const { return options.stall.contains(part); }
    bool Cuts(const QString &part) const { return options.malformed.contains(part); }

    // A stall wins over a cut when a part is named in both lists.
    Response Document(const QString &part, const QByteArray &xml) {
        if (Stalls(part))
            return Response::Stall();
        const Response whole = Response::Text(xml, XmlType);
        return Cuts(part) ? Cut(whole) : whole;
    }

    // The nonce is remembered before the reply leaves, so the client's answer finds it. Using a
    // nonce does not remove it; a client may go on with it until 4096 newer ones have pushed it
    // out.
    Response Challenge() {
        const QByteArray nonce = RandomHex(8);
        {
            QMutexLocker lock(&mutex);
            nonces.append(nonce);
            if (nonces.size() > MaxNonces)
                nonces.removeFirst();
        }
        Response r = Response::Text("<html><body>401 Unauthorized</body></html>",
                                    "text/html; charset=utf-8", 401);
        r.headers.append({"WWW-Authenticate", "Digest realm=\"" + Realm + "\", nonce=\"" + nonce +
                                                  "\", algorithm=MD5, qop=\"auth\""});
        return r;
    }

    // True when the request carries a digest answer to one of our nonces for the login.
    bool Authenticated(const Request &request) {
        // With no password set, no answer is accepted, and the actions behind the login keep
        // returning the challenge.
        if (options.password.isEmpty())
            return false;
        const QMap<QByteArray, QByteArray> p = DigestParams(request.Header("Authorization"));
        // The uri has to equal the request target exactly, because the client's hash covers the
        // uri it sent.
        if (p.value("username") != options.user.toUtf8() || p.value("realm") != Realm ||
            p.value("uri") != request.target)
            return false;
        {
            // The lock covers only the lookup; the hashing below needs nothing that is shared.
            QMutexLocker lock(&mutex);
            if (!nonces.contains(p.value("nonce")))
                return false;
        }
        const QByteArray ha1 =
            Md5Hex(options.user.toUtf8() + ':' + Realm + ':' + options.password.toUtf8());
        const QByteArray ha2 = Md5Hex(request.method + ':' + p.value("uri"));
        const QByteArray qop = p.value("qop");
        // Without qop the older form of the digest applies, which hashes only ha1, the nonce and
        // ha2. With qop=auth the count nc and the client's cnonce are hashed in between.
        const QByteArray expected =
            qop.isEmpty() ? Md5Hex(ha1 + ':' + p.value("nonce") + ':' + ha2)
                          : Md5Hex(ha1 + ':' + p.value("nonce") + ':' + p.value("nc") + ':' +
                                   p.value("cnonce") + ':' + qop + ':' + ha2);
        // The response is lowered first, so a client that writes its hex digits in capitals still
        // matches.
        return !p.value("response").isEmpty() && p.value("response").toLower() == expected;
    }

    // The id is made before the lock is taken and added to the list before it is returned, so a
    // URL that carries it works at once.
    QByteArray NewSession() {
        const QByteArray sid = RandomHex(8);
        QMutexLocker lock(&mutex);
        sessions.append(sid);
        if (sessions.size() > MaxSessions)
            sessions.removeFirst();
        return sid;
    }

    // A query without a sid gives an empty string here, which is refused before the list is
    // searched.
    bool ValidSession(const QString &sid) {
        QMutexLocker lock(&mutex);
        return !sid.isEmpty() && sessions.contains(sid.toLatin1());
    }

    // Configured phonebooks replace the built-in one instead of joining it. The position in this
    // list is the phonebook id used in the SOAP actions and in pbid.
    QList<QByteArray> Phonebooks() const {
        return options.phonebooks.isEmpty() ? QList<QByteArray>{BuiltInPhonebook()}
                                            : options.phonebooks;
    }

    // The address the router gives out: the host the client asked for, the path of the list.
    static QByteArray ListUrl(const Request &request, const QByteArray &pathAndQuery) {
        // Echoing the Host header keeps the address reachable for a client that came by another
        // name, an IP address or a forwarded port; the fixed name serves only requests without
        // one.
        QByteArray host = request.Header("Host");
        if (host.isEmpty())
            host = "fritz.box:49000";
        return "http://" + host + pathAndQuery;
    }

    // What every control URL answers before it looks at the action: a stall, a wrong method,
    // the login's challenge (where it asks for one). Nothing when the action is to be answered.
    std::optional<Response> Refusal(const Request &request, bool login = true) {
        // The stall comes first, so with "control" stalled even a wrong method or a missing login
        // gets no reply.
        if (Stalls(QStringLiteral("control")))
            return Response::Stall();
        if (request.method != "POST")
            return Response::Status(405);
        if (login && !Authenticated(request))
            return Challenge();
        return std::nullopt;
    }

    // Successful replies pass through here, while faults and challenges are returned directly, so
    // "control" in the malformed list does not shorten those.
    Response ActionResponse(const QByteArray &service, const QByteArray &action,
                            const QByteArray &out) const {
        const Response reply = Response::Text(ActionReply(service, action, out), XmlType);
        return Cuts(QStringLiteral("control")) ? Cut(reply) : reply;
    }

    Response Control(const Request &request) {
        if (const std::optional<Response> refused = Refusal(request))
            return *refused;
        const auto [service, action] = SoapActionOf(request);
        // Also catches a missing or malformed SoapAction header, for which the service is empty.
        if (service != OnTel)
            return SoapFault(401, "Invalid Action");

        // Made for each OnTel action, though only GetPhonebook and GetCallList put it into their
        // reply.
        const QByteArray sid = NewSession();
        QByteArray out;
        if (action == "GetPhonebookList") {
            QByteArrayList ids;
            // Three phonebooks are listed as "0,1,2".
            for (qsizetype i = 0; i < Phonebooks().size(); ++i)
                ids.append(QByteArray::number(i));
            out = "<NewPhonebookList>" + ids.join(',') + "</NewPhonebookList>\n";
        } else if (action == "GetPhonebook") {
            const QString arg = ArgumentOf(request.body, QStringLiteral("NewPhonebookID"));
            bool ok = false;
            const int id = arg.trimmed().toInt(&ok);
            const QList<QByteArray> books = Phonebooks();
            // A missing or non-numeric id is a bad argument, 402; a proper number that names no
            // phonebook gets 713.
            if (arg.isNull() || !ok)
                return SoapFault(402, "Invalid Args");
            if (id < 0 || id >= books.size())
                return SoapFault(713, "SpecifiedArrayIndexInvalid");
            const QByteArray url =
                ListUrl(request, "/phonebook.lua?sid=" + sid + "&pbid=" + QByteArray::number(id));
            // The URL is escaped for XML, so the & before pbid is sent as &amp; and the client's
            // parser turns it back.
            out = "<NewPhonebookName>" + Esc(PhonebookName(books[id], id)) +
                  "</NewPhonebookName>\n<NewPhonebookExtraID></NewPhonebookExtraID>\n"
                  "<NewPhonebookURL>" +
                  Esc(QString::fromLatin1(url)) + "</NewPhonebookURL>\n";
        } else if (action == "GetCallList") {
            const QByteArray url = ListUrl(request, "/calllist.lua?sid=" + sid);
            out = "<NewCallListURL>" + Esc(QString::fromLatin1(url)) + "</NewCallListURL>\n";
        } else {
            return SoapFault(401, "Invalid Action");
        }
        return ActionResponse(OnTel, action, out);
    }

    Response AnswerVoIP(const Request &request) {
        if (const std::optional<Response> refused = Refusal(request))
            return *refused;
        const auto [service, action] = SoapActionOf(request);
        if (service != VoIP || action != "X_AVM-DE_DialNumber")
            return SoapFault(401, "Invalid Action");
        const QString number = ArgumentOf(request.body, QStringLiteral("NewX_AVM-DE_PhoneNumber"));
        // An optional plus and then digits, * or #: "+49171" and "**611" pass, while "030 123" is
        // refused for its blank.
        static const QRegularExpression dialable(QStringLiteral("^\\+?[0-9*#]+$"));
        if (!dialable.match(number).hasMatch())
            return SoapFault(402, "Invalid Args");
        const QByteArray dialled = number.toUtf8();
        // The number is checked before the setting, so a bad number gets 402 even when the
        // dialling help is off.
        switch (options.dial_help) {
        case TDialHelp::Off:
            Log(QStringLiteral("tr64: dial %1 refused: the dialling help is off")
                    .arg(Escaped(dialled)));
            return SoapFault(501, "Action Failed");
        case TDialHelp::Forbidden:
            Log(QStringLiteral("tr64: dial %1 refused: the user lacks the right")
                    .arg(Escaped(dialled)));
            return SoapFault(606, "Action Not Authorized");
        case TDialHelp::On:
            break;
        }
        Log(QStringLiteral("tr64: dial %1").arg(Escaped(dialled)));
        // The callback is optional. It runs on the server's thread, and the reply waits until it
        // returns.
        if (options.on_dial)
            options.on_dial(dialled);
        return ActionResponse(VoIP, action, {});
    }

    // Answered without a login, as on the router: it names the user to log in with.
    Response AnswerLanSecurity(const Request &request) {
        // false leaves out only the login; the stall and the POST check still apply.
        if (const std::optional<Response> refused = Refusal(request, false))
            return *refused;
        const auto [service, action] = SoapActionOf(request);
        if (service != LanSecurity || action != "X_AVM-DE_GetUserList")
            return SoapFault(401, "Invalid Action");
        // UserList already returns XML, and it is escaped once more because it travels as a
        // string: <List> is sent as &lt;List&gt;. A name with an & is therefore escaped twice, and
        // the client has to parse twice.
        const QByteArray out = "<NewX_AVM-DE_UserList>" +
                               Esc(QString::fromUtf8(UserList(options.user))) +
                               "</NewX_AVM-DE_UserList>\n";
        return ActionResponse(LanSecurity, action, out);
    }

    // The session id from GetPhonebook takes the place of a login. It is checked first, so an
    // unknown session gets 403 whether or not the phonebook exists.
    Response Phonebook(const Request &request) {
        const QUrlQuery query(QString::fromLatin1(request.query));
        if (!ValidSession(query.queryItemValue(QStringLiteral("sid"))))
            return Response::Status(403);
        bool ok = false;
        const int id = query.queryItemValue(QStringLiteral("pbid")).toInt(&ok);
        const QList<QByteArray> books = Phonebooks();
        if (!ok || id < 0 || id >= books.size())
            return Response::Status(404);
        return Document(QStringLiteral("phonebook"), books[id]);
    }

    Response CallList(const Request &request) {
        const QUrlQuery query(QString::fromLatin1(request.query));
        if (!ValidSession(query.queryItemValue(QStringLiteral("sid"))))
            return Response::Status(403);
        QList<TMissedCall> missed;
        {
            // Copied under the lock, so the list can be built without holding up AddMissedCall on
            // another thread.
            QMutexLocker lock(&mutex);
            missed = missed_calls;
        }
        // Missed calls are put on top of a configured list as well as the built-in one.
        return Document(
            QStringLiteral("calllist"),
            WithMissedCalls(options.call_list.isEmpty() ? BuiltInCallList() : options.call_list,
                            missed));
    }
};

TTr64Service::TTr64Service(TTr64Options options) : FImpl(std::make_shared<Impl>()) {
    FImpl->options = std::move(options);
}

TTr64Service::~TTr64Service() = default;

// Takes the mutex because a handler may be copying the list at the same moment. The call is
// stamped with the current time and appended, which keeps the list oldest first as WithMissedCalls
// expects.
void TTr64Service::AddMissedCall(const QByteArray &caller, const QByteArray &called) {
    QMutexLocker lock(&FImpl->mutex);
    FImpl->missed_calls.append({caller, called, QDateTime::currentDateTime()});
}

TMiniHttpServer::TResponse TTr64Service::NotFoundPage() {
    return Response::Text("<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
                          "<body><h1>404 Not Found</h1>\n<p>The requested URL was not found "
                          "on this server.</p></body></html>\n",
                          "text/html; charset=utf-8", 404);
}

void TTr64Service::AddRoutes(TMiniHttpServer &server, const QString &logName) {
    // The handlers capture this copy and not the service itself, so a request that arrives after
    // the service is gone still finds its state.
    const std::shared_ptr<Impl> impl = FImpl;
    // Logs method and path only: the query carries the session id, and the login stays out.
    const auto logged = [logName](TMiniHttpServer::Handler handler) {
        return [logName, handler](const Request &request) {
            // The handler runs before anything is logged, because the line ends with the status it
            // returned.
            const Response response = handler(request);
            QString what = QString::fromLatin1(request.method) + u' ' + Escaped(request.path) +
                           (request.query.isEmpty() ? QString() : QStringLiteral("?…"));
            const QByteArray action = request.Header("SoapAction");
            // Keeps the part after the hash and drops the closing quote. Without a hash, indexOf
            // gives -1 and mid(0) keeps the whole header.
            if (!action.isEmpty())
                what += u' ' + Escaped(action.mid(action.indexOf('#') + 1)).remove(u'"');
            Log(QStringLiteral("%1: %2 -> %3")
                    .arg(logName, what,
                         response.stall ? QStringLiteral("(no answer)")
                                        : QString::number(response.status)));
            return response;
        };
    };
    // The document is built anew for each request and goes through Document, which applies a
    // configured stall or cut.
    server.Route("/tr64desc.xml", logged([impl](const Request &) {
                     return impl->Document(QStringLiteral("description"), Description());
                 }));
    server.Route("/x_contactSCPD.xml", logged([impl](const Request &) {
                     return impl->Document(QStringLiteral("scpd"), Scpd());
                 }));
    server.Route("/lanconfigsecuritySCPD.xml", logged([impl](const Request &) {
                     return impl->Document(QStringLiteral("scpd"), LanSecurityScpd());
                 }));
    server.Route(LanSecurityControlPath,
                 logged([impl](const Request &r) { return impl->AnswerLanSecurity(r); }));
    server.Route(ControlPath, logged([impl](const Request &r) { return impl->Control(r); }));
    server.Route("/x_voipSCPD.xml", logged([impl](const Request &) {
                     return impl->Document(QStringLiteral("scpd"), VoIPScpd());
                 }));
    server.Route(VoIPControlPath, logged([impl](const Request &r) { return impl->AnswerVoIP(r); }));
    server.Route("/phonebook.lua", logged([impl](const Request &r) { return impl->Phonebook(r); }));
    server.Route("/calllist.lua", logged([impl](const Request &r) { return impl->CallList(r); }));
}

} // namespace routersim
