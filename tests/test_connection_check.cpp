// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The connection check against the router simulator over real sockets, each cause with its
// line; the lines arrive on this thread while its event loop keeps running.
#include "app/CheckSteps.h"
#include "app/ConnectionCheck.h"
#include "fakes/Loopback.h"
#include "fakes/RouterSimProcess.h"
#include "fakes/TestCa.h"
#include "helpers/Commands.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QThreadPool>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

using namespace app;
using namespace support;

namespace {

const QString User = QStringLiteral("admin");
// This password, the partner, the key and the token are searched for in the result lines, so their
// values must not be words that a line may contain. The user name is left out of that search
// because lines do quote it.
const QString Password = QStringLiteral("Pw-5e1d0c7a");
const QString Partner = QStringLiteral("lumpa");
const QString ApiKey = QStringLiteral("k3y9x2m7q1");
const QString Token = QStringLiteral("a1b2c3d4e5f6");
// The simulator's plain port serves the address lookup by token; the rating service and the lookup
// by API key go to the HTTPS port.
constexpr quint16 WebPort = 8080;
constexpr quint16 HttpsPort = 8443;

// What one check reported, collected from its signals.
struct TCheckResult {
    QList<TCheckLine> lines;
    QStringList users;
    // Empty until Finished arrives. A check that never finishes thus fails a comparison with true
    // as well as one with false.
    std::optional<bool> all_ok;
};

// Runs one check to its end on this thread's event loop.
TCheckResult RunCheck(const TConfiguration &config, const TTimeLimits &limits, int waitMs = 20000) {
    // Declared before the check, so the lambdas' reference to it stays valid for as long as the
    // check can emit.
    TCheckResult result;
    TConnectionCheck check(config, limits);
    QObject::connect(&check, &TConnectionCheck::LineReady,
                     [&](const TCheckLine &line) { result.lines.append(line); });
    QObject::connect(&check, &TConnectionCheck::RouterUsersFound,
                     [&](const QStringList &users) { result.users = users; });
    QObject::connect(&check, &TConnectionCheck::Finished, [&](bool ok) { result.all_ok = ok; });
    check.Start();
    check.Start(); // a second call does nothing
    (void)QTest::qWaitFor([&] { return result.all_ok.has_value(); }, waitMs);
    // After a timeout this holds the lines that came so far and no all_ok; the callers'
    // expectations then fail and show what is missing.
    return result;
}

// Joins the lines into one text, so a mismatch prints the whole report and a wrong ok flag counts
// as a difference too: a good line "x" becomes "[ok] x".
QString Texts(const QList<TCheckLine> &lines) {
    QString all;
    for (const TCheckLine &line : lines)
        all += (line.ok ? QStringLiteral("[ok] ") : QStringLiteral("[--] ")) + line.text + u'\n';
    return all;
}

// Holds the simulator, a test certificate authority and the limits. A test calls StartRouter,
// changes the result of Config where it needs to, and hands it to RunCheck.
class ConnectionCheckTest : public ::testing::Test {
protected:
    TRouterSimProcess FSim;
    std::unique_ptr<TTestCa> FCa;
    // Declared after FCa and therefore destroyed before it, as it was made from that authority.
    std::unique_ptr<TScopedCaTrust> FTrust;
    TTimeLimits FLimits;

    void SetUp() override {
        // The certificate is issued for the simulator's address, since the HTTPS requests go to
        // that address and not to a name. The authority must exist before StartRouter, which
        // passes its certificate and key paths on.
        FCa = std::make_unique<TTestCa>(QStringList{FSim.address});
        ASSERT_TRUE(FCa->Ok()) << FCa->Error().toStdString();
        FTrust = std::make_unique<TScopedCaTrust>(*FCa);
        // Well below the 20 s that RunCheck waits. Tests about time limits change it before they
        // run a check.
        FLimits.check_ms = 3000;
    }

    // The router with every service on, as on a router that is set up; options come after.
    bool StartRouter(const QStringList &more = {}) {
        QStringList options = {QStringLiteral("--callmonitor-port"),
                               QStringLiteral("1012"),
                               QStringLiteral("--upnp-port"),
                               QString::number(FSim.port),
                               QStringLiteral("--web-port"),
                               QString::number(WebPort),
                               QStringLiteral("--https-port"),
                               QString::number(HttpsPort),
                               QStringLiteral("--cert"),
                               FCa->ServerCertPath(),
                               QStringLiteral("--key"),
                               FCa->ServerKeyPath(),
                               QStringLiteral("--tr64-user"),
                               User,
                               QStringLiteral("--tr64-password"),
                               Password,
                               QStringLiteral("--rating-partner"),
                               Partner,
                               QStringLiteral("--rating-apikey"),
                               ApiKey,
                               QStringLiteral("--address-token"),
                               Token};
        // The cases repeat an option to change it, as with "--callmonitor-port 1012" followed by
        // "--callmonitor-port 0", and count on the later value winning. Hence more has to stay
        // behind the defaults.
        return FSim.Start(options + more);
    }

    // Everything set and right; the services on the simulator, never beyond this machine.
    TConfiguration Config() const {
        TConfiguration c;
        c.ip = FSim.address;
        c.port = 1012;
        c.fritz_user = User;
        c.fritz_password = Password;
        // The service hosts carry their port in the same string, as address:8443 here and
        // address:8080 below.
        c.tellows_host = FSim.address + u':' + QString::number(HttpsPort);
        c.tellows_partner = Partner;
        c.tellows_apikey = ApiKey;
        c.ipinfo_host = FSim.address + u':' + QString::number(WebPort);
        c.ipinfo_token = Token;
        return c;
    }

    // The six lines in the order they are reported. Their positions are used as numbers elsewhere:
    // 0 address, 1 call monitor, 2 login, 3 UPnP status, 4 rating service, 5 address service.
    // Changing the order means changing the keys in the cause table and the indexes in the other
    // tests.
    QList<TCheckLine> AllGood() const {
        return {
            {QStringLiteral("Routeradresse %1: eine IP-Adresse, kein Name aufzulösen")
                 .arg(FSim.address),
             true},
            {QStringLiteral("Anrufmonitor: Port 1012 nimmt Verbindungen an"), true},
            {QStringLiteral("Router-Anmeldung als „admin“ gelungen"), true},
            {QStringLiteral("Statusinformationen über UPnP: der Router gibt sie aus"), true},
            {QStringLiteral("Bewertungsdienst (tellows): antwortet, Partner-ID und API-Schlüssel "
                            "angenommen"),
             true},
            {QStringLiteral("Adressdienst (ipinfo): antwortet, Token angenommen (öffentliche "
                            "Adresse 203.0.113.45)"),
             true},
        };
    }
};

// One cause: what the router does and what the settings say, and the lines that differ from a
// check where everything is right.
struct TCauseCase {
    const char *name;
    // Added behind the standard options of StartRouter.
    QStringList router;
    // May be empty when the settings stay right; the test asks before calling it, since calling an
    // empty std::function throws.
    std::function<void(TConfiguration &)> settings;
    // Keyed by the line's position in AllGood; positions not named here must come out as they do
    // there.
    QMap<int, TCheckLine> lines;
    QStringList users;
};

// WithParamInterface adds just the parameter, as the fixture already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class ConnectionCheckCause : public ConnectionCheckTest,
                             public ::testing::WithParamInterface<TCauseCase> {};

// Starts from a router and settings where everything is right, applies the one cause, and compares
// the complete report. A cause that disturbs a line it should not touch therefore fails too.
TEST_P(ConnectionCheckCause, SaysItInItsLine) {
    const TCauseCase &c = GetParam();
    ASSERT_TRUE(StartRouter(c.router)) << FSim.Log().toStdString();
    TConfiguration config = Config();
    if (c.settings)
        c.settings(config);

    const TCheckResult result = RunCheck(config, FLimits);

    QList<TCheckLine> expected = AllGood();
    for (auto it = c.lines.cbegin(); it != c.lines.cend(); ++it)
        expected[it.key()] = it.value();
    // Stops here on a difference, as the checks below would only repeat it.
    ASSERT_EQ(Texts(result.lines).toStdString(), Texts(expected).toStdString());
    // The overall result follows from the lines: a single line that is not ok makes it false.
    // Services that are not set up count as ok, so ServicesNotSetUp expects true.
    bool allOk = true;
    for (const TCheckLine &line : expected)
        allOk = allOk && line.ok;
    EXPECT_EQ(result.all_ok, allOk);
    // Names are offered just in the case without a user name; the other cases expect an empty
    // list.
    EXPECT_EQ(result.users, c.users);
    // The secrets went to the router and the services, never into a line.
    for (const TCheckLine &line : result.lines)
        for (const QString &secret : {Password, ApiKey, Partner, Token})
            EXPECT_FALSE(line.text.contains(secret)) << line.text.toStdString();
}

// Ending shared by the three router lines that cannot be checked while the name has no address.
const QString NotResolvedSuffix = QStringLiteral(": nicht geprüft, da der Routername nicht "
                                                 "aufgelöst ist");

// The number before each line is its position in AllGood. ServiceKeysWrong changes the keys the
// simulator accepts instead of the settings, so the settings there are the usual ones.
INSTANTIATE_TEST_SUITE_P(
    Causes, ConnectionCheckCause,
    ::testing::Values(
        TCauseCase{"AllGood", {}, {}, {}, {}},
        TCauseCase{"CallMonitorSwitchedOff",
                   {QStringLiteral("--callmonitor-port"), QStringLiteral("0")},
                   {},
                   {{1,
                     {QStringLiteral("Anrufmonitor: Port 1012 weist die Verbindung ab, der "
                                     "Anrufmonitor des Routers ist aus. Zum Einschalten am Telefon "
                                     "#96*5* wählen"),
                      false}}},
                   {}},
        TCauseCase{"LoginWithoutTheUserNameNewerFirmwareWants",
                   {},
                   [](TConfiguration &c) { c.fritz_user.clear(); },
                   {{2,
                     {QStringLiteral("Router-Anmeldung abgelehnt: neuere Router-Firmware verlangt "
                                     "einen Benutzernamen. Bitte einen der Benutzer des Routers "
                                     "wählen: admin, ilse, jürgen"),
                      false}}},
                   {QStringLiteral("admin"), QStringLiteral("ilse"), QStringLiteral("jürgen")}},
        TCauseCase{"WrongPassword",
                   {},
                   [](TConfiguration &c) { c.fritz_password = QStringLiteral("falsch"); },
                   {{2,
                     {QStringLiteral("Router-Anmeldung als „admin“ abgelehnt: Benutzername oder "
                                     "Kennwort falsch"),
                      false}}},
                   {}},
        TCauseCase{"NoPasswordNoLogin",
                   {},
                   [](TConfiguration &c) { c.fritz_password.clear(); },
                   {{2,
                     {QStringLiteral("Router-Anmeldung: kein Kennwort eingetragen, nicht geprüft "
                                     "(nur für die Telefonbücher und die Anrufliste des Routers "
                                     "nötig)"),
                      true}}},
                   {}},
        TCauseCase{"NoApplicationAccess",
                   {QStringLiteral("--tr64-port"), QStringLiteral("0")},
                   {},
                   {{2,
                     {QStringLiteral("Router-Anmeldung nicht möglich: Der Router bietet kein "
                                     "TR-064 an („Zugriff für Anwendungen zulassen“ ist aus). "
                                     "Einschalten im Router unter Heimnetz > Netzwerk > "
                                     "Netzwerkeinstellungen > Zugriff für Anwendungen zulassen"),
                      false}}},
                   {}},
        TCauseCase{"UpnpStatusSwitchedOff",
                   {QStringLiteral("--no-upnp-status")},
                   {},
                   {{3,
                     {QStringLiteral("Statusinformationen über UPnP: der Router gibt keine aus "
                                     "(HTTP 404). Einschalten im Router unter Heimnetz > Netzwerk "
                                     "> Netzwerkeinstellungen > Statusinformationen über UPnP "
                                     "übertragen"),
                      false}}},
                   {}},
        TCauseCase{
            "ServiceKeysWrong",
            {QStringLiteral("--rating-apikey"), QStringLiteral("other00key"),
             QStringLiteral("--address-token"), QStringLiteral("othertoken")},
            {},
            {{4,
              {QStringLiteral("Bewertungsdienst (tellows): Partner-ID oder API-Schlüssel "
                              "abgelehnt (HTTP 401)"),
               false}},
             {5, {QStringLiteral("Adressdienst (ipinfo): Token abgelehnt (HTTP 403)"), false}}},
            {}},
        TCauseCase{"ServicesNotSetUp",
                   {},
                   [](TConfiguration &c) {
                       // Both the partner and the key are cleared, which counts as not set up and
                       // is ok. With the key alone missing, as in RatingKeyMissing, the set-up is
                       // half done and the line is not ok.
                       c.tellows_partner.clear();
                       c.tellows_apikey.clear();
                       c.ipinfo_token.clear();
                   },
                   {{4,
                     {QStringLiteral("Bewertungsdienst (tellows): nicht eingerichtet, Anrufer "
                                     "werden nicht bewertet"),
                      true}},
                    {5,
                     {QStringLiteral("Adressdienst (ipinfo): kein Token eingetragen, nicht "
                                     "eingerichtet"),
                      true}}},
                   {}},
        TCauseCase{"RatingKeyMissing",
                   {},
                   [](TConfiguration &c) { c.tellows_apikey.clear(); },
                   {{4,
                     {QStringLiteral("Bewertungsdienst (tellows): der API-Schlüssel fehlt; ohne "
                                     "Partner-ID und API-Schlüssel fragt Lumora den Dienst nicht"),
                      false}}},
                   {}},
        TCauseCase{"AnInvalidPort",
                   {},
                   [](TConfiguration &c) { c.port = 70000; },
                   {{1,
                     {QStringLiteral("Anrufmonitor: 70000 ist keine gültige Portnummer (1 bis "
                                     "65535, üblich ist 1012)"),
                      false}}},
                   {}}),
    [](const ::testing::TestParamInfo<TCauseCase> &info) { return std::string(info.param.name); });

// The lookup by API key runs over HTTPS, unlike the token of the other tests. The same router is
// asked twice, first with the right key and then with a wrong one, so the key is the one thing
// that differs.
TEST_F(ConnectionCheckTest, TheSecureAddressLookupChecksItsKey) {
    ASSERT_TRUE(StartRouter({QStringLiteral("--address-apikey"), QStringLiteral("right-key")}));
    TConfiguration config = Config();
    config.ipinfo_host = FSim.address + u':' + QString::number(HttpsPort);
    // With the token gone, the API key is what the lookup has left to identify itself with.
    config.ipinfo_token.clear();
    config.ipinfo_apikey = QStringLiteral("right-key");
    // value(5) yields a default line if the report is shorter, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(RunCheck(config, FLimits).lines.value(5).text,
              QStringLiteral("Adressdienst (ipinfo): antwortet, API-Schlüssel angenommen "
                             "(öffentliche Adresse 203.0.113.45)"));
    config.ipinfo_apikey = QStringLiteral("wrong-key");
    const TCheckLine line = RunCheck(config, FLimits).lines.value(5);
    EXPECT_EQ(line.text,
              QStringLiteral("Adressdienst (ipinfo): API-Schlüssel abgelehnt (HTTP 403)"));
    EXPECT_FALSE(line.ok);
}

// The router itself works; the two service lines alone are looked at, for their opening words,
// their flag and the absence of the keys.
TEST_F(ConnectionCheckTest, AServiceThatTakesNoConnectionSaysSoWithoutItsKeys) {
    ASSERT_TRUE(StartRouter());
    TConfiguration config = Config();
    // Ports where nothing listens: both requests are refused at once.
    config.tellows_host = FSim.address + QStringLiteral(":1");
    config.ipinfo_host = FSim.address + QStringLiteral(":2");
    const QList<TCheckLine> lines = RunCheck(config, FLimits).lines;
    ASSERT_EQ(lines.size(), 6);
    for (const auto &[index, what] :
         {std::pair{4, "Bewertungsdienst (tellows)"}, std::pair{5, "Adressdienst (ipinfo)"}}) {
        const TCheckLine &line = lines[index];
        // Compares the opening only, since the reason after it is left open here.
        EXPECT_TRUE(
            line.text.startsWith(QString::fromUtf8(what) + QStringLiteral(": nicht erreichbar: ")))
            << line.text.toStdString();
        EXPECT_FALSE(line.ok);
        for (const QString &secret : {ApiKey, Partner, Token})
            EXPECT_FALSE(line.text.contains(secret)) << line.text.toStdString();
    }
}

// A listening socket whose queue is full: the system drops further connection requests
// unanswered, as a router that is switched off or filtered does.
class TFullQueue {
public:
    // Listens on the port and at once uses up the queue with a connection of its own. Callers must
    // look at Ok, as each step can fail, for example when the port is taken.
    TFullQueue(const QString &address, quint16 port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        // Port and address go into the structure in network byte order: 1012 is 0x03F4 and is
        // stored as the bytes 03 F4.
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(QHostAddress(address).toIPv4Address());
        // Close-on-exec keeps the socket out of child processes, which could otherwise hold the
        // port open after this object is gone.
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Listening is tried only after a successful bind.
        FOk = ::bind(FListener, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 &&
              ::listen(FListener, 0) == 0;
        // One finished connection fills a queue of length 0; nobody ever accepts it.
        FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The connect succeeds without an accept, because the system completes the handshake by
        // itself. It is skipped if listening failed.
        FOk = FOk && ::connect(FFiller, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
    }
    ~TFullQueue() {
        ::close(FFiller);
        ::close(FListener);
    }
    bool Ok() const { return FOk; }

private:
    int FListener = -1;
    // Must stay open as long as the listener, since closing it is not part of the set-up the test
    // relies on.
    int FFiller = -1;
    bool FOk = false;
};

// Port 0 switches the simulator's call monitor off, which leaves 1012 on the same address free for
// the silent socket.
TEST_F(ConnectionCheckTest, APortThatNeverAnswersEndsAtTheTimeLimit) {
    ASSERT_TRUE(StartRouter({QStringLiteral("--callmonitor-port"), QStringLiteral("0")}));
    // Lives to the end of the test, so the port stays silent for the whole check.
    TFullQueue silent(FSim.address, 1012);
    ASSERT_TRUE(silent.Ok());
    // Appears in the expected text as "1,5 s", so the two have to be changed together.
    FLimits.check_ms = 1500;
    QElapsedTimer took;
    took.start();
    const TCheckResult result = RunCheck(Config(), FLimits);
    EXPECT_EQ(result.lines.value(1).text,
              QStringLiteral("Anrufmonitor: keine Antwort von Port 1012 innerhalb von 1,5 s. Ist "
                             "unter dieser Adresse ein Router erreichbar?"));
    // Shows that the limit was waited out and the port did not simply refuse. The 100 ms below
    // 1500 allow for timer inaccuracy.
    EXPECT_GE(took.elapsed(), 1400);
    EXPECT_EQ(result.all_ok, false);
}

// A 10 ms timer on this thread measures whether the event loop keeps turning during the wait. If
// the check blocked the thread, the ticks would stop and the gap between two of them would grow.
TEST_F(ConnectionCheckTest, TheEventLoopRunsWhileARouterThatNeverAnswersIsChecked) {
    // The router accepts and reads every request of its TR-064 side, then says nothing.
    ASSERT_TRUE(StartRouter({QStringLiteral("--tr64-stall"), QStringLiteral("description")}));
    FLimits.check_ms = 1500;
    // Not valid until the first tick, so the time before the timer first fires is not counted as a
    // gap.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    // A quarter of the ideal count is demanded below: after 1500 ms that is 1500 / 10 / 4 = 37
    // ticks out of about 150, which leaves room for a busy machine.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longestGap = std::max(longestGap, sinceTick.elapsed());
        // Restarted after the gap was read, so the next tick measures from this one.
        sinceTick.start();
        ++ticks;
    });
    // The timer fires only while events are processed, which here happens in the wait inside
    // RunCheck.
    timer.start();
    QElapsedTimer took;
    took.start();
    const TCheckResult result = RunCheck(Config(), FLimits);
    EXPECT_EQ(result.lines.value(2).text,
              QStringLiteral("Router-Anmeldung: keine Antwort des Routers innerhalb von 1,5 s"));
    EXPECT_GE(took.elapsed(), 1400);
    // The timer kept its pace through the whole wait.
    EXPECT_GE(ticks, int(took.elapsed() / 10 / 4));
    // The count alone could hide one long standstill among many quick ticks; this catches it.
    EXPECT_LT(longestGap, 500);
}

// What a check does after Cancel or after it was deleted, while it waits for a router that
// never answers.
enum class TStop { Cancel, Delete, DeleteAtOnce };

class ConnectionCheckStop : public ConnectionCheckTest,
                            public ::testing::WithParamInterface<TStop> {};

// Brings a check to the point where it waits for the stalled router, stops it in one of three
// ways, waits for its worker to end and then lets pending events through. The number of signals
// must be the same as before the stop.
TEST_P(ConnectionCheckStop, NoSignalFollowsAndTheWorkerEndsSoon) {
    ASSERT_TRUE(StartRouter({QStringLiteral("--tr64-stall"), QStringLiteral("description")}));
    // Much longer than the 5 s allowed below, so a worker that merely ran into its limit could not
    // pass.
    FLimits.check_ms = 30000;
    // Counts the three signals together, as none of them may follow a stop.
    int seen = 0;
    // Held by pointer so that the test can delete the check in the middle of its run.
    auto check = std::make_unique<TConnectionCheck>(Config(), FLimits);
    QObject::connect(check.get(), &TConnectionCheck::LineReady, [&] { ++seen; });
    QObject::connect(check.get(), &TConnectionCheck::RouterUsersFound, [&] { ++seen; });
    QObject::connect(check.get(), &TConnectionCheck::Finished, [&] { ++seen; });
    check->Start();
    // DeleteAtOnce skips the waiting, so the check goes away right after Start, when the worker
    // may hardly have begun.
    if (GetParam() != TStop::DeleteAtOnce) {
        // The name and the port are done; the login waits for the router.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen == 2; }, 10000));
        // The request in the simulator's log proves that the worker has reached the stalled
        // router; two lines seen would not yet show that.
        ASSERT_TRUE(QTest::qWaitFor([&] { return FSim.Log().contains("tr64desc.xml"); }, 5000));
    }
    // No events are processed between this line and the stop, so a signal still queued for this
    // thread is not counted here but would be noticed at the end.
    const int before = seen;
    QElapsedTimer took;
    took.start();
    if (GetParam() == TStop::Cancel)
        check->Cancel();
    else
        check.reset();
    // Far sooner than the 30 s the router would be waited for.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    // Includes the stop itself, so a Cancel or a destructor that blocked for long would fail here.
    EXPECT_LT(took.elapsed(), 5000);
    // Delivers what the worker may have queued for this thread. Without it the count could not
    // change, and the comparison below would prove nothing.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(seen, before);
}

INSTANTIATE_TEST_SUITE_P(Stops, ConnectionCheckStop,
                         ::testing::Values(TStop::Cancel, TStop::Delete, TStop::DeleteAtOnce),
                         [](const ::testing::TestParamInfo<TStop> &info) {
                             // Turns the parameter into the test's name; without it the cases
                             // would be numbered.
                             switch (info.param) {
                             case TStop::Cancel:
                                 return std::string("Cancel");
                             case TStop::Delete:
                                 return std::string("Delete");
                             case TStop::DeleteAtOnce:
                                 return std::string("DeleteRightAfterStart");
                             }
                             // Reached by no enumerator; it gives the function a return value on
                             // the path after the switch.
                             return std::string();
                         });

// The first list gives admin, ilse and "zwei Zeilen": admin moves up because of last_user="1", the
// second ilse and the blank name are dropped, and the line break written as &#10; turns into a
// space, so a name stays on one line.
TEST(RouterUserList, PutsTheLastUserFirstAndKeepsEachNameOnce) {
    EXPECT_EQ(ParseRouterUserList(
                  QStringLiteral("<List><Username last_user=\"0\">ilse</Username>"
                                 "<Username last_user=\"1\">admin</Username>"
                                 "<Username last_user=\"0\">ilse</Username>"
                                 "<Username last_user=\"0\">  </Username>"
                                 "<Username last_user=\"0\">zwei&#10;Zeilen</Username></List>")),
              (QStringList{QStringLiteral("admin"), QStringLiteral("ilse"),
                           QStringLiteral("zwei Zeilen")}));
    // One hundred different names, none marked as the last user, so that the limit and not the
    // removal of duplicates shortens the list.
    QString many = QStringLiteral("<List>");
    for (int i = 0; i < 100; ++i)
        many += QStringLiteral("<Username>u%1</Username>").arg(i);
    EXPECT_EQ(ParseRouterUserList(many + QStringLiteral("</List>")).size(), MaxRouterUsers);
    // Input cut off in the middle of a name has to return normally; whether that one name is kept
    // is left open.
    EXPECT_TRUE(ParseRouterUserList(QStringLiteral("<List><Username>x")).size() <= 1);
}

// ---- the router's name, in a network of its own (tests/netns/run.sh): no lookup leaves ----

// A name server on 127.0.0.1:53 (where a resolv.conf without servers sends its queries) that
// says every name does not exist, or that never answers.
class TLocalNameServer {
public:
    // Silent still receives and counts the queries, it just sends nothing back.
    enum class TMode { NoSuchName, Silent };
    explicit TLocalNameServer(TMode mode) : FMode(mode) {
        // Port 53 may be taken or not permitted, so tests ask Ok before they rely on the server.
        FOk = FSocket.bind(QHostAddress::LocalHost, 53);
        // Answers are sent from the event loop of the test's own thread. The server therefore
        // works only while that loop runs, as it does in RunCheck.
        QObject::connect(&FSocket, &QUdpSocket::readyRead, [this] { Answer(); });
    }
    bool Ok() const { return FOk; }
    // Lets a test prove that the lookup really came here.
    int Queries() const { return FQueries; }

private:
    void Answer() {
        // Reads until nothing is pending, because one readyRead can stand for several datagrams.
        while (FSocket.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 port = 0;
            QByteArray query(int(FSocket.pendingDatagramSize()), '\0');
            query.resize(FSocket.readDatagram(query.data(), query.size(), &from, &port));
            ++FQueries;
            // A DNS header takes 12 bytes; anything shorter has no question to repeat.
            if (FMode == TMode::Silent || query.size() < 12)
                continue;
            // The question as asked (the labels, then type and class), with no answer: NXDOMAIN.
            qsizetype end = 12;
            // Steps from label to label by the length byte before each. For "fritz.bx" the
            // question starts at 12 with a 5, so end goes to 18, there finds a 2 and goes to 21,
            // where the zero ends the name.
            while (end < query.size() && query[end] != 0)
                end += 1 + quint8(query[end]);
            // Keeps the name's closing zero and the two bytes each of type and class: for
            // "fritz.bx" that is 21 + 5 = 26 bytes. Further records of the query are cut off, and
            // the query's identifier in the first two bytes stays, so the resolver can match the
            // reply.
            QByteArray reply = query.left(end + 5);
            // The mask 0x79 clears the bits for an authoritative and a truncated answer: 0x01, a
            // plain query with recursion desired, becomes 0x81.
            reply[2] = char(0x80 | (query[2] & 0x79)); // a reply, with the query's opcode and RD
            reply[3] = char(0x83);                     // recursion available, NXDOMAIN
            // Bytes 6 to 11 are three counts of two bytes each. The question count in bytes 4 and
            // 5 is kept, since the question is sent back.
            for (int i = 6; i < 12; ++i)
                reply[i] = 0; // no answer, authority or additional records
            FSocket.writeDatagram(reply, from, port);
        }
    }
    TMode FMode;
    QUdpSocket FSocket;
    bool FOk = false;
    int FQueries = 0;
};

// Tests that need name lookups to stay on this machine. Outside such a network they are skipped,
// so a normal run reports them as skipped and not as passed.
class PrivateNetworkCheck : public ConnectionCheckTest {
protected:
    void SetUp() override {
        if (!InPrivateNetwork())
            GTEST_SKIP() << "runs in a private network namespace: tests/netns/run.sh";
        // The skip above returns before this, so no certificates are made for a skipped test. The
        // base has to be called explicitly, and before the next line, because it sets check_ms to
        // 3000.
        ConnectionCheckTest::SetUp();
        FLimits.check_ms = 1500;
    }
    // A check of the router by name only: no service is set up.
    TConfiguration ByName(const QString &name) const {
        // Clearing the services turns their lines into "not set up", which is ok, so the overall
        // result depends on the router alone.
        TConfiguration c = Config();
        c.ip = name;
        c.tellows_partner.clear();
        c.tellows_apikey.clear();
        c.ipinfo_token.clear();
        return c;
    }
    // Expects the three router lines after the first to say that they were not checked, and the
    // whole check to be not ok.
    void ExpectRouterNotChecked(const TCheckResult &result) {
        // Leaves only this helper when it fails, not the calling test; the callers therefore use
        // it as their last step.
        ASSERT_EQ(result.lines.size(), 6) << Texts(result.lines).toStdString();
        EXPECT_EQ(result.lines[1].text, QStringLiteral("Anrufmonitor") + NotResolvedSuffix);
        EXPECT_EQ(result.lines[2].text, QStringLiteral("Router-Anmeldung") + NotResolvedSuffix);
        EXPECT_EQ(result.lines[3].text,
                  QStringLiteral("Statusinformationen über UPnP") + NotResolvedSuffix);
        EXPECT_EQ(result.all_ok, false);
    }
};

// No router is started: the check is expected to stop at the name and not to try a connection.
TEST_F(PrivateNetworkCheck, ANameThatDoesNotExist) {
    TLocalNameServer names(TLocalNameServer::TMode::NoSuchName);
    ASSERT_TRUE(names.Ok());
    const TCheckResult result = RunCheck(ByName(QStringLiteral("fritz.bx")), FLimits);
    EXPECT_EQ(result.lines.value(0).text,
              QStringLiteral("Routername „fritz.bx“ nicht gefunden: bitte die Schreibweise prüfen "
                             "oder die IP-Adresse des Routers eintragen (etwa 192.168.178.1)"));
    EXPECT_GT(names.Queries(), 0); // answered here, on this thread's event loop
    ExpectRouterNotChecked(result);
}

// Nothing listens on port 53 here. The text must differ from that of a server which answers that
// the name does not exist, as the user has to look at the network and not at the spelling.
TEST_F(PrivateNetworkCheck, NoNameServer) {
    const TCheckResult result = RunCheck(ByName(QStringLiteral("fritz.box")), FLimits);
    EXPECT_EQ(result.lines.value(0).text,
              QStringLiteral("Routername „fritz.box“ nicht gefunden: kein Namensdienst "
                             "erreichbar. Ist das Netzwerk verbunden? Sonst die IP-Adresse des "
                             "Routers eintragen (etwa 192.168.178.1)"));
    ExpectRouterNotChecked(result);
}

TEST_F(PrivateNetworkCheck, ANameServerThatNeverAnswers) {
    // Holding the port without answering makes the lookup run into its limit; with the port free,
    // as in NoNameServer, the result is another text.
    TLocalNameServer names(TLocalNameServer::TMode::Silent);
    ASSERT_TRUE(names.Ok());
    const TCheckResult result = RunCheck(ByName(QStringLiteral("fritz.box")), FLimits);
    EXPECT_EQ(result.lines.value(0).text,
              QStringLiteral("Routername „fritz.box“ nicht gefunden: der Namensdienst antwortet "
                             "nicht innerhalb von 1,5 s. Bitte die Schreibweise prüfen oder die "
                             "IP-Adresse des Routers eintragen (etwa 192.168.178.1)"));
    ExpectRouterNotChecked(result);
}

// The counterpart to the failures: once the name has an address, the remaining lines are checked
// there as if the address had been entered.
TEST_F(PrivateNetworkCheck, ANameThatResolvesIsCheckedAtItsAddress) {
    ASSERT_TRUE(StartRouter());
    QFile hosts(QStringLiteral("/etc/hosts"));
    // Appends, so the names already in the file keep working. The fixture skips this test outside
    // the private network, so the write does not happen there.
    ASSERT_TRUE(hosts.open(QIODevice::Append));
    hosts.write(FSim.address.toLatin1() + " lumora-check-router.test\n");
    // Writes the buffered line out; the lookup below reads the file and would miss it otherwise.
    hosts.close();
    const TCheckResult result =
        RunCheck(ByName(QStringLiteral("lumora-check-router.test")), FLimits);
    ASSERT_EQ(result.lines.size(), 6) << Texts(result.lines).toStdString();
    EXPECT_EQ(result.lines[0].text,
              QStringLiteral("Routername „lumora-check-router.test“ aufgelöst: ") + FSim.address);
    EXPECT_EQ(result.lines[1].text,
              QStringLiteral("Anrufmonitor: Port 1012 nimmt Verbindungen an"));
    EXPECT_EQ(result.lines[2].text, QStringLiteral("Router-Anmeldung als „admin“ gelungen"));
    // True although neither service is set up, because those two lines count as ok.
    EXPECT_EQ(result.all_ok, true);
}

} // namespace
