// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CheckSteps.h"

#include "callmonitor/CallerRating.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "status/PublicAddress.h"
#include "support/CurlRequest.h"
#include "support/Http.h"
#include "support/Tr64Client.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <cerrno>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;
using namespace support;

namespace app {

namespace {

// In Resolve and ConnectTo this bounds how late a cancel is noticed. A smaller value reacts faster
// but wakes the thread more often.
constexpr int SliceMs = 100; // how often a wait looks at the cancel flag
constexpr int MaxAddressesShown = 3;

// Fits into the middle or end of a sentence, so it starts in lower case and carries no full stop.
const QString AddressHint = QStringLiteral("die IP-Adresse des Routers eintragen (etwa "
                                           "192.168.178.1)");
// Appended directly to a check's name, hence the leading colon. The checks that talk to the router
// return it instead of trying a name that RouterName could not turn into an address.
const QString NotResolved =
    QStringLiteral(": nicht geprüft, da der Routername nicht aufgelöst ist");
const QString UpnpSwitch = QStringLiteral("Einschalten im Router unter Heimnetz > Netzwerk > "
                                          "Netzwerkeinstellungen > Statusinformationen über UPnP "
                                          "übertragen");
const QString AppAccessSwitch = QStringLiteral("Einschalten im Router unter Heimnetz > Netzwerk > "
                                               "Netzwerkeinstellungen > Zugriff für Anwendungen "
                                               "zulassen");
const QString LanSecurityService = QStringLiteral("urn:dslforum-org:service:LANConfigSecurity:1");
const QString WanCommonService =
    QStringLiteral("urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1");
// Any number will do: the service rates it, and only whether it takes the keys counts.
const QString RatedNumber = QStringLiteral("030123456");

// A name lookup on a thread of its own: getaddrinfo cannot be stopped, so a lookup that outlasts
// the limit ends by itself later, with nobody waiting for it.
struct TLookup {
    // Guards the fields below, which the lookup thread writes and the waiting thread reads.
    std::mutex mutex;
    std::condition_variable done_changed;
    // The waiter tests this flag and not the wake-up itself, so a spurious wake-up, or a lookup
    // finished before the wait began, does no harm.
    bool done = false;
    int result = 0;
    QList<QHostAddress> addresses;
};

// NotFound means the name service knows no address for the name. NoNameService covers the other
// failures, so the user is told to look at the network and not only at the spelling.
enum class TLookupEnd { Found, NotFound, NoNameService, Timeout, Cancelled };

// Waits at most limitMs for the lookup thread. addresses is written only when the result is Found;
// cancel may be null, and then only the time limit ends the wait early.
TLookupEnd Resolve(const QString &name, int limitMs, const std::atomic<bool> *cancel,
                   QList<QHostAddress> &addresses) {
    // Owned jointly by this function and the thread. After a timeout or a cancel this function
    // returns while getaddrinfo still runs, so a local object would be gone when the thread writes
    // its result.
    auto lookup = std::make_shared<TLookup>();
    // International names go to the resolver in their ASCII form.
    QByteArray ace = QUrl::toAce(name);
    // toAce gives nothing for a name it cannot convert. The name then goes out as typed, and the
    // resolver decides about it.
    if (ace.isEmpty())
        ace = name.toUtf8();
    // Both captures are copies: the thread may outlive the caller's name as well as this call. It
    // is detached because joining it would mean waiting for getaddrinfo after all.
    std::thread([lookup, ace] {
        addrinfo hints{};
        // Asks for IPv4 and IPv6 alike; the addresses keep the order in which the resolver returns
        // them.
        hints.ai_family = AF_UNSPEC;
        // Without a socket type, getaddrinfo may list the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const int result = ::getaddrinfo(ace.constData(), nullptr, &hints, &found);
        QList<QHostAddress> list;
        for (const addrinfo *a = found; result == 0 && a; a = a->ai_next) {
            const QHostAddress address(a->ai_addr);
            // Keeps the first occurrence, so the resolver's order survives and no address is tried
            // or shown twice.
            if (!list.contains(address))
                list.append(address);
        }
        if (found)
            ::freeaddrinfo(found);
        // Taken only after the blocking call. If it were held during getaddrinfo, the waiter could
        // not get the mutex back to look at the deadline or the cancel flag.
        const std::lock_guard lock(lookup->mutex);
        lookup->result = result;
        lookup->addresses = std::move(list);
        lookup->done = true;
        lookup->done_changed.notify_all();
    }).detach();

    // Starts counting only now, after the thread has been launched, and covers all the slices of
    // the wait together.
    const QDeadlineTimer deadline(limitMs);
    std::unique_lock lock(lookup->mutex);
    while (!lookup->done) {
        // Looked at only while the lookup is unfinished: a result that is already there wins over
        // a cancel or an expired limit.
        if (cancel && cancel->load())
            return TLookupEnd::Cancelled;
        if (deadline.hasExpired())
            return TLookupEnd::Timeout;
        // Releases the mutex while waiting, and the thread's notify ends the slice early. With a
        // limit of 250 ms and no answer the slices are about 100, 100 and 50 ms.
        lookup->done_changed.wait_for(
            lock, std::chrono::milliseconds(std::min<qint64>(SliceMs, deadline.remainingTime())));
    }
    // A success without a single address is not Found; it falls through to NoNameService below.
    if (lookup->result == 0 && !lookup->addresses.isEmpty()) {
        addresses = lookup->addresses;
        return TLookupEnd::Found;
    }
    // These two codes say that the name has no address. Others, such as EAI_AGAIN, say that the
    // lookup itself failed.
    if (lookup->result == EAI_NONAME || lookup->result == EAI_NODATA)
        return TLookupEnd::NotFound;
    return TLookupEnd::NoNameService;
}

// The order carries meaning: CallMonitorPort compares the values as numbers, and a smaller one
// tells more about the router. Refused stands before Timeout because a refusal is at least an
// answer. Inserting or moving a value changes which result is reported.
enum class TConnectEnd { Accepted, Refused, Timeout, Unreachable, Cancelled };

// One TCP connection to address:port, closed again at once.
TConnectEnd ConnectTo(const QHostAddress &address, quint16 port, const QDeadlineTimer &deadline,
                      const std::atomic<bool> *cancel) {
    // Large enough and suitably aligned for either address family. Zeroing it leaves the fields
    // not set below, such as the IPv6 flow information, at 0.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        // The address bytes are already in network order, unlike the port, so they are copied
        // without conversion.
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        // A link-local address names its interface by number or by name.
        const QString scope = address.scopeId();
        bool numbered = false;
        // A scope of "2" gives 2 directly. For "eth0" the conversion fails and yields 0, and the
        // interface's number is looked up by name. An empty scope stays 0, which means no
        // particular interface.
        in6->sin6_scope_id = scope.toUInt(&numbered);
        if (!numbered && !scope.isEmpty())
            in6->sin6_scope_id = ::if_nametoindex(scope.toLocal8Bit().constData());
        length = sizeof(sockaddr_in6);
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        // toIPv4Address returns the number in host byte order, while the socket address wants
        // network order.
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    // Non-blocking, so that connect returns at once and the wait below can watch the cancel flag
    // and the deadline. Close-on-exec keeps the descriptor out of programs started meanwhile.
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TConnectEnd::Unreachable;
    // Each return after this point goes through here, so the socket is closed exactly once
    // whatever the outcome. A new exit must do the same or the descriptor leaks.
    const auto ended = [fd](TConnectEnd end) {
        ::close(fd);
        return end;
    };
    // Serves both places where an error number can turn up: connect itself and, later, the
    // socket's pending error.
    const auto byError = [](int error) {
        return error == ECONNREFUSED ? TConnectEnd::Refused
               : error == ETIMEDOUT  ? TConnectEnd::Timeout
                                     : TConnectEnd::Unreachable;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&storage), length) == 0)
        return ended(TConnectEnd::Accepted);
    // EINPROGRESS is the normal start of a non-blocking connection. Another error is final; errno
    // is read as the argument, before ended closes the socket and could change it.
    if (errno != EINPROGRESS)
        return ended(byError(errno));
    for (;;) {
        if (cancel && cancel->load())
            return ended(TConnectEnd::Cancelled);
        if (deadline.hasExpired())
            return ended(TConnectEnd::Timeout);
        // A connecting socket becomes ready for POLLOUT when the attempt is over, whether it
        // succeeded or failed.
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, int(std::min<qint64>(SliceMs, deadline.remainingTime())));
        // An interrupted poll is no failure. Like a slice that ran out with n equal to 0, it leads
        // to another round, where cancel flag and deadline are looked at again.
        if (n < 0 && errno != EINTR)
            return ended(TConnectEnd::Unreachable);
        if (n > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            // Readiness alone does not tell success from failure; the pending error does. 0 means
            // connected, ECONNREFUSED means that the port is closed.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                return ended(TConnectEnd::Unreachable);
            return ended(error == 0 ? TConnectEnd::Accepted : byError(error));
        }
    }
}

// A service's key may come back in what it says: it never reaches the screen that way.
QString WithoutSecrets(QString text, const QStringList &secrets) {
    // Replaces in the full text before ShortLine sees it, since a key cut in two would no longer
    // match. Empty secrets are skipped because replacing an empty string would put "…" between all
    // the characters.
    for (const QString &secret : secrets)
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("…"));
    return platform::ShortLine(text);
}

// 401 and 403 are the statuses read as a rejected credential. Other statuses say nothing about the
// keys and are left to the general fault text.
bool RefusesKeys(const ECurlError &e) {
    return e.Failure() == TCurlFailure::Status && (e.Status() == 401 || e.Status() == 403);
}

// A service's answer that could not be read, with what the reader said about it.
TCheckLine UnexpectedAnswer(const QString &what, const QStringList &secrets,
                            const platform::Exception &e) {
    return {what + QStringLiteral(": unerwartete Antwort: ") + WithoutSecrets(e.Message(), secrets),
            false};
}

} // namespace

// Collects the distinct names in the list, those marked last_user="1" first. With fritz1 marked 0
// followed by anna marked 1, the result is anna, fritz1, so the likeliest choice leads. Malformed
// XML ends the loop, and the names read up to then are kept.
QStringList ParseRouterUserList(const QString &xml) {
    QStringList last, others;
    QXmlStreamReader reader(xml);
    // Both lists count towards the limit together, so an overlong answer is not read to its end. A
    // reader error also makes atEnd true.
    while (!reader.atEnd() && last.size() + others.size() < MaxRouterUsers) {
        if (reader.readNext() != QXmlStreamReader::StartElement ||
            reader.name() != QLatin1String("Username"))
            continue;
        // Must be read before readElementText, which moves the reader on to the end tag, where the
        // attributes are no longer available.
        const bool wasLast = reader.attributes().value(QLatin1String("last_user")) == u"1";
        const QString name = platform::ShortLine(reader.readElementText(), 64);
        // The first mention of a name decides its place: a later duplicate is dropped even if it
        // is the one marked as last user.
        if (name.isEmpty() || last.contains(name) || others.contains(name))
            continue;
        (wasLast ? last : others).append(name);
    }
    return last + others;
}

// The limit is raised to at least 1 ms because curl takes 0 as no limit of its own, and a deadline
// timer takes -1 as never expiring. The cancel flag is only pointed to, so it must outlive this
// object.
TCheckSteps::TCheckSteps(support::TConfiguration config, const support::TTimeLimits &limits,
                         const std::atomic<bool> *cancel)
    : FConfig(std::move(config)), FLimitMs(std::max(limits.check_ms, 1)), FCancel(cancel) {
    // As the configuration's reader will give it back: without blanks around it.
    FConfig.ip = FConfig.ip.trimmed();
}

// Three significant digits with a German decimal comma: 5000 ms gives "5 s", 2500 ms gives "2,5
// s".
QString TCheckSteps::Seconds() const {
    return QLocale(QLocale::German).toString(FLimitMs / 1000.0, 'g', 3) + QStringLiteral(" s");
}

QString TCheckSteps::Router() const {
    return u'„' + platform::ShortLine(FConfig.ip, 80) + u'“';
}

// Has to run before the checks that talk to the router: it sets FNameResolved, which they test,
// and FAddresses, which CallMonitorPort connects to. If it fails, neither is touched.
TCheckLine TCheckSteps::RouterName() {
    const QString &name = FConfig.ip;
    if (name.isEmpty())
        return {QStringLiteral("Keine Routeradresse eingetragen: bitte den Namen des Routers "
                               "(etwa fritz.box) oder seine IP-Adresse eintragen"),
                false};
    // Null unless the text is a literal IPv4 or IPv6 address, so a name such as fritz.box goes on
    // to the lookup. A literal address needs no name service and works without one.
    const QHostAddress numeric(name);
    if (!numeric.isNull()) {
        FNameResolved = true;
        FAddresses = {numeric};
        return {QStringLiteral("Routeradresse %1: eine IP-Adresse, kein Name aufzulösen")
                    .arg(numeric.toString()),
                true};
    }
    QList<QHostAddress> addresses;
    switch (Resolve(name, FLimitMs, FCancel, addresses)) {
    case TLookupEnd::Found: {
        FNameResolved = true;
        FAddresses = addresses;
        QStringList shown;
        // Only the text is cut to the first few; FAddresses keeps them all for the connection
        // attempts.
        for (const QHostAddress &a : addresses.mid(0, MaxAddressesShown))
            shown << a.toString();
        return {QStringLiteral("Routername %1 aufgelöst: %2").arg(Router(), shown.join(u", ")),
                true};
    }
    case TLookupEnd::NotFound:
        // Passing all the values in one arg call fills the placeholders in a single pass, so a
        // "%2" within the typed router name stays as it is.
        return {QStringLiteral("Routername %1 nicht gefunden: bitte die Schreibweise prüfen oder "
                               "%2")
                    .arg(Router(), AddressHint),
                false};
    case TLookupEnd::NoNameService:
        return {QStringLiteral("Routername %1 nicht gefunden: kein Namensdienst erreichbar. Ist "
                               "das Netzwerk verbunden? Sonst %2")
                    .arg(Router(), AddressHint),
                false};
    case TLookupEnd::Timeout:
        return {QStringLiteral("Routername %1 nicht gefunden: der Namensdienst antwortet nicht "
                               "innerhalb von %2. Bitte die Schreibweise prüfen oder %3")
                    .arg(Router(), Seconds(), AddressHint),
                false};
    // A cancelled lookup has found out nothing about the name, so the line comes back with an
    // empty text.
    case TLookupEnd::Cancelled:
        break;
    }
    return {QString(), false};
}

TCheckLine TCheckSteps::CallMonitorPort() {
    const QString what = QStringLiteral("Anrufmonitor");
    // Tested before the name, so a wrong number is reported even when the router is not resolved.
    // It also protects the cast to quint16 below: 70000 would otherwise silently become 4464.
    if (FConfig.port < 1 || FConfig.port > 65535)
        return {QStringLiteral("Anrufmonitor: %1 ist keine gültige Portnummer (1 bis 65535, "
                               "üblich ist 1012)")
                    .arg(FConfig.port),
                false};
    if (!FNameResolved)
        return {what + NotResolved, false};
    // Shared by all the addresses, so a router with several of them takes no longer than one with
    // a single address.
    const QDeadlineTimer deadline(FLimitMs);
    TConnectEnd end = TConnectEnd::Unreachable;
    // The first address that accepts counts; otherwise what the most telling one said.
    for (const QHostAddress &address : FAddresses) {
        const TConnectEnd e = ConnectTo(address, quint16(FConfig.port), deadline, FCancel);
        // A smaller value tells more. If the first address refuses (1) and the second is
        // unreachable (3), the result stays Refused and the user learns that the call monitor is
        // switched off.
        if (int(e) < int(end))
            end = e;
        if (end == TConnectEnd::Accepted || e == TConnectEnd::Cancelled || deadline.hasExpired())
            break;
    }
    const QString port = QString::number(FConfig.port);
    switch (end) {
    case TConnectEnd::Accepted:
        return {QStringLiteral("Anrufmonitor: Port %1 nimmt Verbindungen an").arg(port), true};
    case TConnectEnd::Refused:
        return {QStringLiteral("Anrufmonitor: Port %1 weist die Verbindung ab, der Anrufmonitor "
                               "des Routers ist aus. Zum Einschalten am Telefon #96*5* wählen")
                    .arg(port),
                false};
    case TConnectEnd::Timeout:
        return {QStringLiteral("Anrufmonitor: keine Antwort von Port %1 innerhalb von %2. Ist "
                               "unter dieser Adresse ein Router erreichbar?")
                    .arg(port, Seconds()),
                false};
    case TConnectEnd::Unreachable:
        return {QStringLiteral("Anrufmonitor: Port %1 nicht erreichbar, keine Verbindung zu "
                               "dieser Adresse. Ist das Netzwerk verbunden?")
                    .arg(port),
                false};
    case TConnectEnd::Cancelled:
        break;
    }
    return {QString(), false};
}

// Leaves user and password unset on purpose. An error from the router gives an empty list, which
// RouterLogin answers with a text that asks for the user name without suggestions.
QStringList TCheckSteps::FetchRouterUsers() {
    // The router answers this one without a login: it names whom to log in as.
    TTr64Settings s;
    s.host = FConfig.ip;
    s.port = RouterUpnpPort;
    s.connect_timeout_ms = s.read_timeout_ms = s.total_timeout_ms = FLimitMs;
    s.cancel = FCancel;
    try {
        TTr64Client router(s);
        return ParseRouterUserList(router
                                       .Call(LanSecurityService, QStringLiteral("X_AVM-DE_"
                                                                                "GetUserList"))
                                       .value(QStringLiteral("NewX_AVM-DE_UserList")));
    } catch (const ETr64Error &) {
        return {};
    }
}

TCheckLine TCheckSteps::RouterLogin() {
    const QString what = QStringLiteral("Router-Anmeldung");
    // Counts as passed, since the password is optional. Tested before the name, so that an
    // unresolved router does not turn an unused feature into a failure.
    if (FConfig.fritz_password.isEmpty())
        return {QStringLiteral("Router-Anmeldung: kein Kennwort eingetragen, nicht geprüft (nur "
                               "für die Telefonbücher und die Anrufliste des Routers nötig)"),
                true};
    if (!FNameResolved)
        return {what + NotResolved, false};
    // Shortened for the messages only; the login below sends the name as configured.
    const QString user = platform::ShortLine(FConfig.fritz_user, 64);
    // Brings its own leading blank, so the texts with %1 directly after the word read correctly
    // with a user and without one.
    const QString as = user.isEmpty() ? QString() : QStringLiteral(" als „%1“").arg(user);
    TTr64Settings s;
    s.host = FConfig.ip;
    s.port = RouterUpnpPort;
    s.user = FConfig.fritz_user;
    s.password = FConfig.fritz_password;
    s.connect_timeout_ms = s.read_timeout_ms = s.total_timeout_ms = FLimitMs;
    s.cancel = FCancel;
    try {
        // What the program logs in for: the call list (and with it the phone books).
        TTr64Client router(s);
        // The returned values are dropped: a call that does not throw proves the login and the
        // right to read the call list at once.
        router.Call(TTr64Client::OnTelService, QStringLiteral("GetCallList"));
        return {user.isEmpty() ? QStringLiteral("Router-Anmeldung mit dem Kennwort gelungen")
                               : QStringLiteral("Router-Anmeldung%1 gelungen").arg(as),
                true};
    } catch (const ETr64Error &e) {
        using Kind = ETr64Error::TKind;
        switch (e.GetKind()) {
        case Kind::Login:
            // With a name given, the name or the password must be wrong. Without one the missing
            // name is the likelier cause, so the code goes on to ask the router for its users.
            if (!user.isEmpty())
                return {QStringLiteral("Router-Anmeldung%1 abgelehnt: Benutzername oder Kennwort "
                                       "falsch")
                            .arg(as),
                        false};
            // A second request with the full time limit of its own, so this path may take about
            // twice as long. The result stays in the member as well as in the text below.
            FRouterUsers = FetchRouterUsers();
            if (FRouterUsers.isEmpty())
                return {QStringLiteral("Router-Anmeldung abgelehnt: neuere Router-Firmware "
                                       "verlangt einen Benutzernamen. Bitte den Benutzer "
                                       "eintragen, mit dem Sie sich am Router anmelden"),
                        false};
            return {QStringLiteral("Router-Anmeldung abgelehnt: neuere Router-Firmware verlangt "
                                   "einen Benutzernamen. Bitte einen der Benutzer des Routers "
                                   "wählen: %1")
                        .arg(platform::ShortLine(FRouterUsers.join(u", "), 200)),
                    false};
        // Kept apart from Login because the credentials are right here: the user has to change
        // permissions in the router, not the password.
        case Kind::NotAllowed:
            return {QStringLiteral("Router-Anmeldung%1 gelungen, aber dem Benutzer fehlt im "
                                   "Router das Recht, die Anrufliste zu lesen")
                        .arg(as),
                    false};
        case Kind::NotOffered:
            return {what + QStringLiteral(" nicht möglich: ") + e.Message() + QStringLiteral(". ") +
                        AppAccessSwitch,
                    false};
        case Kind::Timeout:
            return {QStringLiteral("Router-Anmeldung: keine Antwort des Routers innerhalb von %1")
                        .arg(Seconds()),
                    false};
        case Kind::Cancelled:
            return {QString(), false};
        default:
            return {what + QStringLiteral(" fehlgeschlagen: ") + e.Message(), false};
        }
    }
}

TCheckLine TCheckSteps::UpnpStatus() {
    const QString what = QStringLiteral("Statusinformationen über UPnP");
    if (!FNameResolved)
        return {what + NotResolved, false};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(FConfig.ip);
    url.setPort(RouterUpnpPort);
    url.setPath(QStringLiteral("/igdupnp/control/WANCommonIFC1"));
    // The request the traffic query sends.
    const QString action = QStringLiteral("GetAddonInfos");
    // Connecting, reading and the whole transfer get the same limit, so the total is what bounds
    // the check.
    TCurlSettings s;
    s.connect_timeout_ms = s.read_timeout_ms = s.total_timeout_ms = FLimitMs;
    s.protocols = "http";
    s.post = true;
    s.post_body = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<s:Envelope "
                                 "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                                 "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                 "<s:Body><u:%1 xmlns:u=\"%2\" /></s:Body></s:Envelope>\n")
                      .arg(action, WanCommonService)
                      .toUtf8();
    // SOAP names the action in a header as service type, "#" and action. It has to match the
    // element in the body, so both are built from the same two strings.
    s.extra_headers = {"Content-Type: text/xml; charset=\"utf-8\"",
                       "SoapAction: " + (WanCommonService + u'#' + action).toUtf8()};
    s.cancel = FCancel;
    QString why;
    try {
        TCurlReply reply = CurlFetch(url.toString(QUrl::FullyEncoded), s);
        // An answer alone is not enough, since another page could come from this port. Only a body
        // that contains "GetAddonInfosResponse" shows that the router ran the action.
        if (reply.body.TakeBytes().contains(action.toUtf8() + "Response"))
            return {what + QStringLiteral(": der Router gibt sie aus"), true};
        why = QStringLiteral("unerwartete Antwort");
    } catch (const ECurlError &e) {
        // Cancel and timeout return lines of their own because the switch hint at the end would
        // not fit them. The remaining failures only fill why and share that final text.
        if (e.Failure() == TCurlFailure::Cancelled)
            return {QString(), false};
        if (e.Failure() == TCurlFailure::Timeout)
            return {
                what +
                    QStringLiteral(": keine Antwort des Routers innerhalb von %1").arg(Seconds()),
                false};
        why = e.Failure() == TCurlFailure::Status
                  ? QStringLiteral("HTTP %1").arg(e.Status())
                  : QStringLiteral("Port %1 nimmt keine Verbindung an").arg(RouterUpnpPort);
    } catch (const platform::Exception &) {
        why = QStringLiteral("keine Verbindung");
    }
    return {what + QStringLiteral(": der Router gibt keine aus (%1). ").arg(why) + UpnpSwitch,
            false};
}

// Words the failures that the rating and the address check have in common. Callers test
// RefusesKeys first; otherwise a rejected key would be reported here as a service that cannot be
// reached.
TCheckLine TCheckSteps::ServiceFault(const QString &what, const QString &host,
                                     const QStringList &secrets, const ECurlError &e) const {
    if (e.Failure() == TCurlFailure::Cancelled)
        return {QString(), false};
    if (e.Failure() == TCurlFailure::Timeout)
        return {what +
                    QStringLiteral(": keine Antwort von %1 innerhalb von %2").arg(host, Seconds()),
                false};
    return {what + QStringLiteral(": nicht erreichbar: ") + WithoutSecrets(e.Message(), secrets),
            false};
}

TCheckLine TCheckSteps::RatingService() {
    const QString what = QStringLiteral("Bewertungsdienst (tellows)");
    const bool partner = !FConfig.tellows_partner.isEmpty();
    const bool key = !FConfig.tellows_apikey.isEmpty();
    // Neither value means the service is not used, which passes. Just one of them is a
    // half-finished setup, which fails and names the missing part.
    if (!partner && !key)
        return {what + QStringLiteral(": nicht eingerichtet, Anrufer werden nicht bewertet"), true};
    if (!partner || !key)
        return {what + QStringLiteral(": %1 fehlt; ohne Partner-ID und API-Schlüssel fragt Lumora "
                                      "den Dienst nicht")
                           .arg(partner ? QStringLiteral("der API-Schlüssel")
                                        : QStringLiteral("die Partner-ID")),
                false};
    // Both values travel in the request and could be repeated in an error message, so both are
    // blanked out there.
    const QStringList secrets{FConfig.tellows_partner, FConfig.tellows_apikey};
    const QString host = platform::ShortLine(FConfig.tellows_host, 80);
    try {
        TuHTTP http;
        http.SetTimeouts(FLimitMs, FLimitMs, FLimitMs);
        http.SetCancel(FCancel);
        // A real rating query. The parsed rating is thrown away; parsing serves to raise an
        // exception when the answer is not a rating, and that ends in UnexpectedAnswer.
        const QString body = http.Get(callmonitor::CallerRatingUrl(FConfig, RatedNumber));
        (void)callmonitor::ParseCallerRatingReply(body.toUtf8(), what);
        return {what + QStringLiteral(": antwortet, Partner-ID und API-Schlüssel angenommen"),
                true};
    } catch (const ECurlError &e) {
        if (RefusesKeys(e))
            return {what + QStringLiteral(": Partner-ID oder API-Schlüssel abgelehnt (HTTP %1)")
                               .arg(e.Status()),
                    false};
        return ServiceFault(what, host, secrets, e);
    } catch (const platform::Exception &e) {
        return UnexpectedAnswer(what, secrets, e);
    }
}

// Tests whichever credentials are set, the token first, and stops at the first that fails. Success
// therefore means that each one entered was accepted.
TCheckLine TCheckSteps::AddressService() {
    const QString what = QStringLiteral("Adressdienst (ipinfo)");
    const QString &token = FConfig.ipinfo_token;
    const QString &key = FConfig.ipinfo_apikey;
    if (token.isEmpty() && key.isEmpty())
        return {what + QStringLiteral(": kein Token eingetragen, nicht eingerichtet"), true};
    const QStringList secrets{token, key};
    const QString host = platform::ShortLine(FConfig.ipinfo_host, 80);
    // Keeps a credential whole inside the query string: "a+b&c" becomes "a%2Bb%26c", where a bare
    // "&" would end the value early.
    const auto query = [](const QString &value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    // Each credential as the address lookup sends it: the token plainly, the key over HTTPS.
    QString address;
    QString taken;
    const auto refused = [&](const QString &which, long status) -> TCheckLine {
        return {what + QStringLiteral(": %1 abgelehnt (HTTP %2)").arg(which).arg(status), false};
    };
    try {
        if (!token.isEmpty()) {
            TCurlSettings s;
            s.connect_timeout_ms = s.read_timeout_ms = s.total_timeout_ms = FLimitMs;
            s.protocols = "http";
            s.cancel = FCancel;
            // The inner try exists to name the credential that was refused. Other faults are
            // thrown on to the handlers of the outer try, which word them for both requests.
            try {
                TCurlReply reply = CurlFetch(QStringLiteral("http://") + FConfig.ipinfo_host +
                                                 QStringLiteral("/json?token=") + query(token),
                                             s);
                address =
                    status::ParsePlainAddressReply(QString::fromUtf8(reply.body.TakeBytes())).ip;
            } catch (const ECurlError &e) {
                if (RefusesKeys(e))
                    return refused(QStringLiteral("Token"), e.Status());
                throw;
            }
            // A readable answer without an address does not prove that the token was taken, so it
            // counts as a failure.
            if (address.isEmpty())
                return {what + QStringLiteral(": unerwartete Antwort, keine Adresse darin"), false};
            taken = QStringLiteral("Token");
        }
        // Runs even after the token has passed, so a bad key is not hidden by a good token. With
        // both set, the address from this request replaces the earlier one.
        if (!key.isEmpty()) {
            TuHTTP http;
            http.SetTimeouts(FLimitMs, FLimitMs, FLimitMs);
            http.SetCancel(FCancel);
            try {
                address = status::ParseSecureAddressReply(
                    http.Get(QStringLiteral("https://") + FConfig.ipinfo_host +
                             QStringLiteral("/json?ipgeo?apiKey=") + query(key)));
            } catch (const ECurlError &e) {
                if (RefusesKeys(e))
                    return refused(QStringLiteral("API-Schlüssel"), e.Status());
                throw;
            }
            // taken is still empty when no token was entered, so the final text names exactly the
            // credentials that were tried.
            taken = taken.isEmpty() ? QStringLiteral("API-Schlüssel")
                                    : QStringLiteral("Token und API-Schlüssel");
        }
    } catch (const ECurlError &e) {
        return ServiceFault(what, host, secrets, e);
    } catch (const platform::Exception &e) {
        return UnexpectedAnswer(what, secrets, e);
    }
    return {what + QStringLiteral(": antwortet, %1 angenommen (öffentliche Adresse %2)")
                       .arg(taken, WithoutSecrets(address, secrets)),
            true};
}

} // namespace app
