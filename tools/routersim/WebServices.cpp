// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/routersim/WebServices.h"

#include "tools/common/MiniHttpServer.h"
#include "tools/routersim/Log.h"
#include "tools/routersim/Tr64Service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <stdexcept>
#include <utility>

namespace routersim {

namespace {

using Request = TMiniHttpServer::TRequest;
using Response = TMiniHttpServer::TResponse;

// ---- invented router data ----

const QByteArray ModelName = "Lumora Testbox 7590";
const QByteArray Serial = "4C1D96A0B2C3";
const QByteArray Firmware = "154.07.57";
const QByteArray PublicIp = "203.0.113.45";
const QByteArray PublicHostName = "p203-0-113-45.dsl.lumora-net.example";

// The 32-bit counters of the UPnP standard wrap; the 64-bit ones of the vendor extension do not.
constexpr quint64 Received64 = 52613350012ull;
// Both totals lie above 2^32 = 4294967296, so the 32-bit elements visibly differ from the 64-bit
// ones: 7301442205 sent shows as 3006474909, and 52613350012 received, after twelve wraps, as
// 1073742460.
constexpr quint64 Sent64 = 7301442205ull;

const QByteArray UpnpControlPath = "/igdupnp/control/WANCommonIFC1";
// Serves twice: SoapActionOf compares it with the request's service type byte for byte, and
// UpnpControl writes it as the namespace of the response element.
const QByteArray WanCommonService = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";

QByteArray Num(quint64 value) {
    return QByteArray::number(value);
}

// The body goes in as it stands, without escaping, so callers pass finished XML that ends in a
// newline.
QByteArray SoapEnvelope(const QByteArray &body) {
    return "<?xml version=\"1.0\"?>\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
           "<s:Body>\n" +
           body + "</s:Body>\n</s:Envelope>\n";
}

// Builds only the XML. The HTTP status is chosen where the response is made, and the description
// is not escaped, so it has to be plain text without markup characters.
QByteArray SoapFault(int code, const QByteArray &description) {
    return SoapEnvelope("<s:Fault>\n<faultcode>s:Client</faultcode>\n"
                        "<faultstring>UPnPError</faultstring>\n<detail>\n"
                        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">\n"
                        "<errorCode>" +
                        QByteArray::number(code) + "</errorCode>\n<errorDescription>" +
                        description + "</errorDescription>\n</UPnPError>\n</detail>\n</s:Fault>\n");
}

// The action is the part after "#" of the SoapAction header, which may stand in quotes.
QByteArray SoapActionOf(const Request &request) {
    // Trimmed first, so that blanks around the value cannot hide the quotes from the next test.
    QByteArray action = request.Header("SoapAction").trimmed();
    // A single quote character both starts and ends the string; the size test keeps it from
    // counting as a pair.
    if (action.startsWith('"') && action.endsWith('"') && action.size() >= 2)
        action = action.mid(1, action.size() - 2);
    // With the service type before it, "#GetAddonInfos" yields "GetAddonInfos". A value without
    // "#" or with another service type yields an empty action, which matches no branch in
    // UpnpControl and so ends in the SOAP fault.
    const qsizetype hash = action.indexOf('#');
    if (hash < 0 || action.left(hash) != WanCommonService)
        return {};
    return action.mid(hash + 1);
}

// The action comes from the header alone; the SOAP body of the request is not looked at. Each
// known action only fills the inner elements, and the envelope around them is built once at the
// end.
Response UpnpControl(const Request &request) {
    const QByteArray xml = "text/xml; charset=\"utf-8\"";
    if (request.method != "POST")
        return Response::Status(405);
    const QByteArray action = SoapActionOf(request);
    QByteArray elements;
    if (action == "GetAddonInfos") {
        // Rates and totals are constants, so a client that polls twice gets the same totals and
        // works out no traffic from their difference. The modulo cuts the totals to what a 32-bit
        // counter would show.
        elements = "<NewByteSendRate>2211</NewByteSendRate>\n"
                   "<NewByteReceiveRate>15120</NewByteReceiveRate>\n"
                   "<NewPacketSendRate>0</NewPacketSendRate>\n"
                   "<NewPacketReceiveRate>0</NewPacketReceiveRate>\n"
                   "<NewTotalBytesSent>" +
                   Num(Sent64 % (1ull << 32)) +
                   "</NewTotalBytesSent>\n"
                   "<NewTotalBytesReceived>" +
                   Num(Received64 % (1ull << 32)) +
                   "</NewTotalBytesReceived>\n"
                   "<NewAutoDisconnectTime>0</NewAutoDisconnectTime>\n"
                   "<NewIdleDisconnectTime>1</NewIdleDisconnectTime>\n"
                   "<NewDNSServer1>198.51.100.53</NewDNSServer1>\n"
                   "<NewDNSServer2>198.51.100.54</NewDNSServer2>\n"
                   "<NewVoipDNSServer1>198.51.100.53</NewVoipDNSServer1>\n"
                   "<NewVoipDNSServer2>198.51.100.54</NewVoipDNSServer2>\n"
                   "<NewUpnpControlEnabled>1</NewUpnpControlEnabled>\n"
                   "<NewRoutedBridgedModeBoth>1</NewRoutedBridgedModeBoth>\n"
                   "<NewX_AVM_DE_TotalBytesSent64>" +
                   Num(Sent64) +
                   "</NewX_AVM_DE_TotalBytesSent64>\n"
                   "<NewX_AVM_DE_TotalBytesReceived64>" +
                   Num(Received64) +
                   "</NewX_AVM_DE_TotalBytesReceived64>\n"
                   "<NewX_AVM_DE_WANAccessType>DSL</NewX_AVM_DE_WANAccessType>\n";
    } else if (action == "GetCommonLinkProperties") {
        // The link rates are in bits per second, the current maximum speeds in bytes per second:
        // 250000000 / 8 = 31250000 down and 40000000 / 8 = 5000000 up. Change them in pairs.
        elements = "<NewWANAccessType>DSL</NewWANAccessType>\n"
                   "<NewLayer1UpstreamMaxBitRate>40000000</NewLayer1UpstreamMaxBitRate>\n"
                   "<NewLayer1DownstreamMaxBitRate>250000000</NewLayer1DownstreamMaxBitRate>\n"
                   "<NewPhysicalLinkStatus>Up</NewPhysicalLinkStatus>\n"
                   "<NewX_AVM_DE_DownstreamCurrentUtilization>0</"
                   "NewX_AVM_DE_DownstreamCurrentUtilization>\n"
                   "<NewX_AVM_DE_UpstreamCurrentUtilization>0</"
                   "NewX_AVM_DE_UpstreamCurrentUtilization>\n"
                   "<NewX_AVM_DE_DownstreamCurrentMaxSpeed>31250000</"
                   "NewX_AVM_DE_DownstreamCurrentMaxSpeed>\n"
                   "<NewX_AVM_DE_UpstreamCurrentMaxSpeed>5000000</"
                   "NewX_AVM_DE_UpstreamCurrentMaxSpeed>\n"
                   "<NewX_AVM_DE_WANAccessType>DSL</NewX_AVM_DE_WANAccessType>\n";
    } else {
        // 401 is the UPnP error code inside the fault, not an HTTP status; SOAP over HTTP carries
        // faults with status 500.
        return Response::Text(SoapFault(401, "Invalid Action"), xml, 500);
    }
    // The response element is named after the action. Only the two names compared above get this
    // far, so no other text from the request ends up in the markup.
    return Response::Text(SoapEnvelope("<u:" + action + "Response xmlns:u=\"" + WanCommonService +
                                       "\">\n" + elements + "</u:" + action + "Response>\n"),
                          xml);
}

// Fields separated by "-": model, serial, then HHDDMM (hours, days, months of running time),
// then YY and a four-digit restart count, then version details.
Response SystemStatus(const Request &) {
    // Here 140302 reads as 14 hours, 3 days and 2 months, and 010012 as YY 01 with 12 restarts.
    // Model and serial must stay free of "-", since one more would shift every field behind it.
    return Response::Text(ModelName + "-" + Serial + "-140302-010012-330110-787902-154107-7570-de",
                          "text/plain; charset=utf-8");
}

// Name and serial come from the same constants as in SystemStatus, so both pages describe one
// device. The constants are inserted unescaped and must not contain XML markup characters.
Response TBoxInfo(const Request &) {
    return Response::Text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<j:BoxInfo xmlns:j=\"http://lumora.example/ns/boxinfo\">\n"
                          "<j:Name>" +
                              ModelName +
                              "</j:Name>\n"
                              "<j:HW>226</j:HW>\n"
                              "<j:Version>" +
                              Firmware +
                              "</j:Version>\n"
                              "<j:Revision>107810</j:Revision>\n"
                              "<j:Serial>" +
                              Serial +
                              "</j:Serial>\n"
                              "<j:OEM>lumora</j:OEM>\n"
                              "<j:Lang>de</j:Lang>\n"
                              "<j:Annex>B</j:Annex>\n"
                              "<j:Lab/>\n"
                              "<j:Country>049</j:Country>\n"
                              "<j:Flag>mesh_master</j:Flag>\n"
                              "<j:UpdateConfig>2</j:UpdateConfig>\n"
                              "</j:BoxInfo>\n",
                          "text/xml; charset=utf-8");
}

Response Json(const QJsonObject &object, int status = 200) {
    return Response::Text(QJsonDocument(object).toJson(QJsonDocument::Indented),
                          "application/json; charset=utf-8", status);
}

// Plain: /json?token=<token>. Secure: /json?ipgeo?apiKey=<key>, the second question mark
// included, as the program sends it.
// A key that is set in the options must be given exactly.
Response AddressLookup(const Request &request, bool secure, const QString &key) {
    // The prefix is compared with the raw query instead of parsing it into items: the first
    // question mark ends the path, so the secure form arrives as "ipgeo?apiKey=<key>", which has
    // no item called apiKey.
    const QByteArray prefix = secure ? "ipgeo?apiKey=" : "token=";
    // Everything behind the prefix counts as the key, so a further "&name=value" becomes part of
    // it and fails the comparison with a configured key. For a query shorter than the prefix,
    // mid() gives an empty array.
    const QByteArray given = request.query.mid(prefix.size());
    // With no key configured, any non-empty one is accepted; an empty one is refused in either
    // case. The configured key is compared after percent-decoding, so a client may encode special
    // characters.
    if (!request.query.startsWith(prefix) || given.isEmpty() ||
        (!key.isEmpty() && QByteArray::fromPercentEncoding(given) != key.toUtf8()))
        return Json({{QStringLiteral("error"),
                      QJsonObject{{QStringLiteral("title"), QStringLiteral("Unknown token")},
                                  {QStringLiteral("message"),
                                   QStringLiteral("Please provide a valid token.")}}}},
                    403);
    // The address is common to both replies; the other fields differ in name and form, such as
    // country "DE" in the plain reply against country_name "Germany" in the secure one.
    QJsonObject reply{{QStringLiteral("ip"), QString::fromLatin1(PublicIp)}};
    if (!secure) {
        reply.insert(QStringLiteral("hostname"), QString::fromLatin1(PublicHostName));
        reply.insert(QStringLiteral("city"), QStringLiteral("Musterstadt"));
        reply.insert(QStringLiteral("country"), QStringLiteral("DE"));
        reply.insert(QStringLiteral("org"), QStringLiteral("AS64500 Lumora Net"));
    } else {
        reply.insert(QStringLiteral("country_name"), QStringLiteral("Germany"));
        reply.insert(QStringLiteral("isp"), QStringLiteral("Lumora Net"));
    }
    return Json(reply);
}

// The pointers refer to string literals and own nothing. Score and is_company are kept as text
// because they are only copied into the XML; the strings are read as UTF-8, which "München" needs.
struct TRating {
    const char *number;
    const char *score;
    // An empty string leaves the location element out. It must not be nullptr, because the first
    // character is read to decide that.
    const char *location;
    const char *country;
    const char *caller_name; // nullptr: no callerTypes element
    const char *is_company;
};

// Numbers of the demo call script; every other number rates as neutral without details.
const TRating Ratings[] = {
    {"01761234567", "8", "Mobilfunk", "Deutschland", "Gewinnspiel", "1"},
    {"08912345678", "9", "München", "Deutschland", "Werbung", "1"},
    {"01711234567", "2", "Mobilfunk", "Deutschland", "Privat", "0"},
    {"030123456", "1", "Berlin", "Deutschland", "Arztpraxis", "1"},
};

// Turns <, >, & and double quotes into entities. The number needs this most, as it is taken from
// the request path and repeated in the reply.
QByteArray Esc(const QString &text) {
    return text.toHtmlEscaped().toUtf8();
}

// /basic/num/<number>?xml=1&partner=<id>&apikey=<key>; keys set in the options must match.
Response TCallerRating(const Request &request, const TWebOptions &options) {
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QString partner = query.queryItemValue(QStringLiteral("partner"), QUrl::FullyDecoded);
    const QString apikey = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    // An empty value is refused even when the options demand nothing in particular: with wanted
    // empty, "abc" passes and "" does not. With wanted set, only the identical text passes, case
    // included.
    const auto refused = [](const QString &given, const QString &wanted) {
        return given.isEmpty() || (!wanted.isEmpty() && given != wanted);
    };
    // A missing xml=1 gets the same 401 page as a wrong partner or key, so that page alone does
    // not tell which of the three was at fault.
    if (query.queryItemValue(QStringLiteral("xml")) != QStringLiteral("1") ||
        refused(partner, options.rating_partner) || refused(apikey, options.rating_apikey))
        return Response::Text("<!DOCTYPE html><html><body><h1>401 Unauthorized</h1>"
                              "<p>partner and apikey required</p></body></html>",
                              "text/html; charset=utf-8", 401);
    // sizeof counts the terminating zero of the literal, so 12 - 1 = 11 characters are cut off and
    // "/basic/num/030123456" leaves "030123456". The literal must stay the same as the prefix
    // routed in Listen.
    const QString number = QString::fromUtf8(
        QByteArray::fromPercentEncoding(request.path.mid(qsizetype(sizeof "/basic/num/") - 1)));
    // Tested after decoding, so a slash written as %2F is turned away too.
    if (number.isEmpty() || number.contains(u'/'))
        return Response::Status(404);

    // The neutral rating: score 5, and neither location nor callerTypes in the reply, because the
    // empty string and nullptr suppress them below.
    TRating rating{"", "5", "", "Deutschland", nullptr, ""};
    // Numbers are compared as text, without normalising: "030123456" finds its entry, while
    // "+4930123456" keeps the neutral rating.
    for (const TRating &r : Ratings)
        if (number == QLatin1String(r.number))
            rating = r;
    // Searches and comments are derived from the length of the number, so repeated requests agree.
    // For the nine digits of "030123456" that is 17 + 9 * 31 = 296 searches and 9 / 2 = 4
    // comments.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tellows>\n"
                     "  <number>" +
                     Esc(number) +
                     "</number>\n"
                     "  <score>" +
                     QByteArray(rating.score) +
                     "</score>\n"
                     "  <searches>" +
                     QByteArray::number(17 + number.size() * 31) +
                     "</searches>\n"
                     "  <comments>" +
                     QByteArray::number(number.size() / 2) + "</comments>\n";
    if (*rating.location)
        xml += "  <location>" + Esc(QString::fromUtf8(rating.location)) + "</location>\n";
    xml += "  <country>" + Esc(QString::fromUtf8(rating.country)) + "</country>\n";
    // is_company is read only inside this block, so an entry without a caller name can leave it
    // empty.
    if (rating.caller_name)
        xml += "  <callerTypes>\n    <caller>\n      <name>" +
               Esc(QString::fromUtf8(rating.caller_name)) +
               "</name>\n      <count>3</count>\n      <isCompany>" + rating.is_company +
               "</isCompany>\n    </caller>\n  </callerTypes>\n";
    xml += "</tellows>\n";
    return Response::Text(xml, "text/xml; charset=UTF-8");
}

// Logs method and path only: the query carries the client's token or key.
TMiniHttpServer::Handler Logged(const QString &server, TMiniHttpServer::Handler handler) {
    // Name and handler are captured by value, because the returned function is kept by the server
    // and outlives this call.
    return [server, handler](const Request &request) {
        // The handler runs before the log line is written, since the line ends with the status of
        // its response.
        const Response response = handler(request);
        Log(QStringLiteral("%1: %2 %3 -> %4")
                .arg(server, QString::fromLatin1(request.method),
                     Escaped(request.path) + (request.query.isEmpty() ? "" : "?…"))
                .arg(response.status));
        return response;
    };
}

// A failure to listen becomes an exception that names the service, address, port and the server's
// own error text. Listen and ListenTr64 let it pass on to their caller.
void Start(TMiniHttpServer &server, const QString &address, quint16 port, const char *what) {
    if (!server.Listen(address, port))
        throw std::runtime_error(QStringLiteral("%1: cannot listen on %2:%3: %4")
                                     .arg(QLatin1String(what), address)
                                     .arg(port)
                                     .arg(server.ErrorString())
                                     .toStdString());
}

} // namespace

TWebServices::TWebServices(TWebOptions options) : FOptions(std::move(options)) {}
// Defaulted here, where TMiniHttpServer and TTr64Service are complete types, as deleting them
// requires.
TWebServices::~TWebServices() = default;

// A port of 0 leaves that server out. The servers start in the order UPnP, web, HTTPS, and the
// first that cannot listen ends the call with an exception, so the later ones are not created.
void TWebServices::Listen(const QString &address, quint16 upnpPort, quint16 webPort,
                          quint16 httpsPort, const QString &certPath, const QString &keyPath) {
    const auto notFound = [](const Request &) { return Response::Status(404); };
    if (upnpPort != 0) {
        FUpnp = std::make_unique<TMiniHttpServer>();
        const QString name = QStringLiteral("upnp");
        // With upnp_status off the control path has no route here, and a request for it falls
        // through to the default page below.
        if (FOptions.upnp_status)
            FUpnp->Route(UpnpControlPath, Logged(name, UpnpControl));
        // The router's TR-064 side shares this server: an unknown description path gets its
        // HTML page, as there.
        FUpnp->SetDefault(
            Logged(name, [](const Request &) { return TTr64Service::NotFoundPage(); }));
        // Routes and default handler are in place before listening begins, so even the first
        // request finds them; the other two servers follow the same order.
        Start(*FUpnp, address, upnpPort, "UPnP");
        // Kept for ListenTr64, which compares its own port with this one to decide whether to
        // share the server.
        FUpnpPort = upnpPort;
    }
    if (webPort != 0) {
        FWeb = std::make_unique<TMiniHttpServer>();
        const QString name = QStringLiteral("web");
        FWeb->Route("/cgi-bin/system_status", Logged(name, SystemStatus));
        FWeb->Route("/jason_boxinfo.xml", Logged(name, TBoxInfo));
        // The handler holds its own copy of the token, so it does not reach back into this object
        // when a request arrives.
        FWeb->Route("/json", Logged(name, [token = FOptions.address_token](const Request &r) {
                        return AddressLookup(r, false, token);
                    }));
        FWeb->SetDefault(Logged(name, notFound));
        Start(*FWeb, address, webPort, "web");
    }
    if (httpsPort != 0) {
        FHttps = std::make_unique<TMiniHttpServer>();
        const QString name = QStringLiteral("https");
        // Certificate and key are handed over before Start, so the server has them when it begins
        // to listen.
        FHttps->SetTls(certPath, keyPath);
        // Routed by prefix because the phone number is the rest of the path, different for each
        // lookup.
        FHttps->RoutePrefix("/basic/num/", Logged(name, [options = FOptions](const Request &r) {
                                return TCallerRating(r, options);
                            }));
        // The same path as on the web server, but with secure set: it expects the "ipgeo?apiKey="
        // form and checks address_apikey instead of address_token.
        FHttps->Route("/json", Logged(name, [key = FOptions.address_apikey](const Request &r) {
                          return AddressLookup(r, true, key);
                      }));
        FHttps->SetDefault(Logged(name, notFound));
        Start(*FHttps, address, httpsPort, "HTTPS");
    }
}

// Returns false, and the call is recorded nowhere, when ListenTr64 has not set up the service, for
// example because its port was 0.
bool TWebServices::AddMissedCall(const QByteArray &caller, const QByteArray &called) {
    if (!FTr64Service)
        return false;
    FTr64Service->AddMissedCall(caller, called);
    return true;
}

// Call this after Listen if both are to share a port, since the test below looks at the UPnP
// server that Listen created.
void TWebServices::ListenTr64(const QString &address, quint16 port, TTr64Options options) {
    if (port == 0)
        return;
    FTr64Service = std::make_unique<TTr64Service>(std::move(options));
    // Two servers cannot both listen on the one port, so the routes join the UPnP server already
    // running there. Its default handler is the router's HTML page already, and the address given
    // here plays no part.
    if (FUpnp && port == FUpnpPort) { // the router serves both on 49000
        FTr64Service->AddRoutes(*FUpnp, QStringLiteral("tr64"));
        return;
    }
    FTr64 = std::make_unique<TMiniHttpServer>();
    FTr64Service->AddRoutes(*FTr64, QStringLiteral("tr64"));
    // A server of its own has no default handler from Listen, so the same page for unknown paths
    // is set here.
    FTr64->SetDefault(Logged(QStringLiteral("tr64"),
                             [](const Request &) { return TTr64Service::NotFoundPage(); }));
    Start(*FTr64, address, port, "TR-064");
}

} // namespace routersim
