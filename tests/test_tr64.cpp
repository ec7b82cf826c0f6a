// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The TR-064 client against real local servers: the control URL from the device description,
// digest login only, size and time limits, SOAP faults, and the router simulator's TR-064 side.
#include "callmonitor/MissedCalls.h"
#include "callmonitor/RouterPhoneBook.h"
#include "fakes/RouterSimProcess.h"
#include "platform/TextFile.h"
#include "support/CurlRequest.h"
#include "support/Tr64Client.h"
#include "tools/common/MiniHttpServer.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace platform;
using namespace support;
using namespace callmonitor;

namespace {

using Response = TMiniHttpServer::TResponse;
using Kind = ETr64Error::TKind;

// Both sides use it: the clients of both fixtures log in with it, and the simulator gets it as its
// --tr64-password. The Basic test also searches the error message for it, to show that a failure
// does not print it.
const QString Password = QStringLiteral("Pw-7f3c9b1e");

// The ETr64Error that fn throws; fails the test when it throws none.
ETr64Error Tr64Error(const std::function<void()> &fn) {
    try {
        // Another exception type is not caught here; it leaves the helper and makes the calling
        // test fail with its own text.
        fn();
    } catch (const ETr64Error &e) {
        return e;
    }
    // ADD_FAILURE notes the failure and goes on, since gtest's fatal macros cannot be used in a
    // function that returns a value. The empty Fault below only gives the caller something to
    // check further.
    ADD_FAILURE() << "no ETr64Error";
    return ETr64Error(Kind::Fault, QString());
}

// The content goes in unescaped, so a caller writes it as XML: a URL with two parameters needs
// &amp; between them.
QByteArray SoapReply(const QByteArray &action, const QByteArray &out) {
    return "<?xml version=\"1.0\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:" +
           action + "Response xmlns:u=\"urn:dslforum-org:service:X_AVM-DE_OnTel:1\">" + out +
           "</u:" + action + "Response></s:Body></s:Envelope>";
}

// The text is inserted as raw bytes, which lets a test put control characters and very long
// descriptions into a fault.
QByteArray SoapFault(int code, const QByteArray &text) {
    return "<?xml version=\"1.0\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
           "<UPnPError xmlns=\"urn:dslforum-org:control-1-0\"><errorCode>" +
           QByteArray::number(code) + "</errorCode><errorDescription>" + text +
           "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

// A router of the test's own: the OnTel service sits in a nested device, under a control path
// no client could guess.
class OwnRouter : public ::testing::Test {
protected:
    TMiniHttpServer FServer;

    // The root device offers just DeviceInfo, and OnTel stands one deviceList deeper. A client
    // that takes the first controlURL, or does not descend into nested devices, would post to the
    // wrong path.
    void SetUp() override {
        FServer.RouteText("/tr64desc.xml",
                          "<?xml version=\"1.0\"?><root xmlns=\"urn:dslforum-org:device-1-0\">"
                          "<device><serviceList><service><serviceType>urn:dslforum-org:service:"
                          "DeviceInfo:1</serviceType><controlURL>/upnp/control/deviceinfo"
                          "</controlURL></service></serviceList><deviceList><device><serviceList>"
                          "<service><serviceType>urn:dslforum-org:service:X_AVM-DE_OnTel:1"
                          "</serviceType><serviceId>urn:X_AVM-DE_OnTel-com:serviceId:"
                          "X_AVM-DE_OnTel1</serviceId><controlURL>/custom/ontel</controlURL>"
                          "<SCPDURL>/ontel.xml</SCPDURL></service></serviceList></device>"
                          "</deviceList></device></root>",
                          "text/xml");
        // When listening fails, this fatal check in SetUp keeps gtest from running the test body
        // against a dead port.
        ASSERT_TRUE(FServer.Listen());
    }

    // Call it after SetUp, when the server listens and its port is known. The fields not set here
    // keep the defaults of TTr64Settings; tests change single limits on the returned copy.
    TTr64Settings Settings() const {
        TTr64Settings s;
        s.host = FServer.Address();
        s.port = FServer.Port();
        s.user = QStringLiteral("admin");
        s.password = Password;
        s.read_timeout_ms = 2000;
        return s;
    }
};

TEST_F(OwnRouter, ControlUrlFromTheDescriptionListsFromTheRoutersOwnAddress) {
    // One handler answers both actions and tells them apart by the end of the SoapAction header;
    // whatever is not GetPhonebookList gets the GetPhonebook reply.
    FServer.Route("/custom/ontel", [](const TMiniHttpServer::TRequest &r) {
        if (r.Header("SoapAction").endsWith("#GetPhonebookList"))
            return Response::Text(
                SoapReply("GetPhonebookList", "<NewPhonebookList>0,1</NewPhonebookList>"),
                "text/xml");
        // The URL names a host and port that are not the test server's, and its &amp; is XML
        // escaping. So the client has to decode the URL and later keep just its path and query for
        // the download.
        return Response::Text(
            SoapReply("GetPhonebook",
                      "<NewPhonebookName>Verein</NewPhonebookName>"
                      "<NewPhonebookURL>http://fritz.box:49000/pb.lua?sid=5e551&amp;"
                      "pbid=1</NewPhonebookURL>"),
            "text/xml");
    });
    // The route is given without a query, yet it answers the request with ?sid=...&pbid=1: path
    // leaves the query out, target keeps it.
    FServer.RouteText("/pb.lua", "<phonebooks/>", "text/xml");

    TTr64Client router(Settings());
    EXPECT_EQ(router.ControlUrl(TTr64Client::OnTelService), FServer.BaseUrl() + "/custom/ontel");
    EXPECT_EQ(router.PhonebookIds(), (QList<int>{0, 1}));
    // PhonebookUrl returns the URL as the router gave it, with a plain & and the foreign host;
    // FetchList is what swaps the host.
    const QString url = router.PhonebookUrl(1);
    EXPECT_EQ(url, QStringLiteral("http://fritz.box:49000/pb.lua?sid=5e551&pbid=1"));
    EXPECT_EQ(router.FetchList(url), QByteArray("<phonebooks/>"))
        << "fetched from the router we talk to, not from fritz.box";

    const QList<TMiniHttpServer::TRequest> requests = FServer.Requests();
    // ControlUrl, PhonebookIds and PhonebookUrl all need the control path, but one client object
    // may read the description a single time.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto &r) { return r.path == "/tr64desc.xml"; }),
              1)
        << "the description is read once";
    // Until the router challenges, libcurl's digest login sends each POST empty first.
    const auto soap = *std::find_if(requests.rbegin(), requests.rend(), [](const auto &r) {
        return r.method == "POST" && !r.body.isEmpty();
    });
    EXPECT_EQ(soap.method, "POST");
    EXPECT_EQ(soap.path, "/custom/ontel");
    EXPECT_EQ(soap.Header("SoapAction"), "urn:dslforum-org:service:X_AVM-DE_OnTel:1#GetPhonebook");
    EXPECT_TRUE(soap.Header("Content-Type").startsWith("text/xml"));
    EXPECT_TRUE(soap.body.contains("<u:GetPhonebook xmlns:u=\"urn:dslforum-org:service:"
                                   "X_AVM-DE_OnTel:1\"><NewPhonebookID>1</NewPhonebookID>"))
        << soap.body.constData();
    // The session id and the book number from the router's URL must arrive unchanged, as the
    // router hands out the list by them.
    EXPECT_EQ(requests.last().target, "/pb.lua?sid=5e551&pbid=1");
}

TEST_F(OwnRouter, OnlyDigestIsEverSentNeverBasic) {
    FServer.Route("/custom/ontel", [](const TMiniHttpServer::TRequest &) {
        Response r = Response::Status(401);
        // The 401 offers nothing but Basic, so a client limited to digest has no way to answer and
        // must report a failed login.
        r.headers.append(
            qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"box\"")));
        return r;
    });
    const ETr64Error e = Tr64Error([&] { TTr64Client(Settings()).PhonebookIds(); });
    EXPECT_EQ(e.GetKind(), Kind::Login);
    // The loop covers the GET of the description as well as the SOAP posts, so credentials sent
    // ahead of a challenge would show too.
    for (const TMiniHttpServer::TRequest &r : FServer.Requests())
        EXPECT_FALSE(r.HasHeader("Authorization")) << "a basic challenge gets no credentials";
    EXPECT_FALSE(e.Message().contains(Password));
}

TEST_F(OwnRouter, FaultsAndRepliesOverTheirSizeLimit) {
    // The handler holds a reference to this variable: setting it before a call chooses the next
    // fault without a new route.
    int fault = 0;
    FServer.Route("/custom/ontel", [&fault](const TMiniHttpServer::TRequest &) {
        return Response::Text(
            SoapFault(fault, fault == 606 ? "Action Not Authorized" : "SpecifiedArrayIndexInvalid"),
            "text/xml", 500);
    });
    FServer.RouteText("/big.lua", QByteArray(2048, 'x'), "text/xml");
    TTr64Settings s = Settings();

    fault = 713;
    // A new client is built from s for each call, so a limit changed in s applies from the next
    // call on.
    ETr64Error e = Tr64Error([&] { TTr64Client(s).PhonebookUrl(9); });
    EXPECT_EQ(e.GetKind(), Kind::Fault);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("713"))) << e.what();
    fault = 606;
    // 606 gets a kind of its own, apart from the general Fault of 713, because the user can cure
    // it with a permission; the message names it.
    e = Tr64Error([&] { TTr64Client(s).PhonebookUrl(0); });
    EXPECT_EQ(e.GetKind(), Kind::NotAllowed);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Telefonie"))) << e.what();

    s.max_list_bytes = 1024;
    // The 2048 bytes of the route exceed the limit of 1024. The host x is not contacted: as above,
    // the list comes from the configured router.
    e = Tr64Error([&] { TTr64Client(s).FetchList(QStringLiteral("http://x/big.lua?sid=1")); });
    EXPECT_EQ(e.GetKind(), Kind::TooLarge);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("größer als 1024 Bytes"))) << e.what();
    s.max_list_bytes = 4096;
    // With 4096 allowed the same body arrives whole. The argument is a bare path this time, which
    // FetchList takes as well as a full URL.
    EXPECT_EQ(TTr64Client(s).FetchList(QStringLiteral("/big.lua")).size(), 2048);
    s.max_reply_bytes = 100;
    // ControlUrl needs the description alone, so the limit of 100 bytes is hit there before a SOAP
    // call is made.
    e = Tr64Error([&] { TTr64Client(s).ControlUrl(TTr64Client::OnTelService); });
    EXPECT_EQ(e.GetKind(), Kind::TooLarge) << "the description has its own, smaller limit";
}

// What the router says in a failure (a fault's code and description, a status line, a list)
// reaches the message as one short plain line: it cannot add lines of its own or fill the log.
TEST_F(OwnRouter, WhatTheRouterSaysIsOneShortLine) {
    // The pieces must stay separate literals: a hex escape takes in each hex digit after it, so
    // "\x85b" would be read as one oversized escape. The bytes are CR LF, an escape sequence, then
    // U+0085, U+2028 and U+202E in UTF-8.
    const QByteArray forged = "a\r\nVerpasst: 01.01.26 12:00 0301234567 Oma\x1b[2J\xc2\x85"
                              "b\xe2\x80\xa8"
                              "c\xe2\x80\xae"
                              "d" +
                              QByteArray(100000, 'x');
    // The route reads these three by reference, so each stage below sets them and then calls
    // message() for a fresh request.
    QByteArray reply;
    int status = 500;
    QByteArray reason;
    FServer.Route("/custom/ontel", [&](const TMiniHttpServer::TRequest &) {
        Response r = Response::Text(reply, "text/xml", status);
        r.reason = reason;
        return r;
    });
    const auto message = [&] {
        const ETr64Error e = Tr64Error([&] { TTr64Client(Settings()).PhonebookIds(); });
        const QString text = e.Message();
        EXPECT_LE(text.size(), ETr64Error::MaxMessageChars) << e.what();
        // PlainLine changing nothing shows that no control or direction character is left in the
        // text.
        EXPECT_EQ(text, platform::PlainLine(text)) << e.what();
        return text;
    };

    reply = SoapFault(713, forged);
    QString text = message();
    // CR LF shows as one blank, as XML reads it as a single line feed; the escape character and
    // the three separators become one blank each.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Der Router meldet Fehler 713 (a Verpasst: 01.01.26 "
                                               "12:00 0301234567 Oma [2J b c d")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("…) bei GetPhonebookList (http://")))
        << "the router's part is cut, the program's stays: " << text.toStdString();

    // With an empty body there is no fault to read, so the message falls back on the status line,
    // whose reason phrase the router also controls.
    reply.clear();
    reason = "Busy\x1b[31m" + QByteArray(3000, 'y');
    text = message();
    EXPECT_TRUE(text.contains(QStringLiteral(" mit HTTP/1.1 500 Busy [31myyy")))
        << text.toStdString();

    // Now the transfer succeeds and the content is wrong: x is no book number, and the message
    // quotes the list.
    status = 200;
    reason.clear();
    reply = SoapReply("GetPhonebookList", "<NewPhonebookList>0,x\r\nVerpasst" +
                                              QByteArray(3000, 'x') + "</NewPhonebookList>");
    text = message();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Die Liste der Telefonbücher ist ungültig: 0,x "
                                               "Verpasst")))
        << text.toStdString();

    // What a real router says stays as it is.
    status = 500;
    reply = SoapFault(713, "SpecifiedArrayIndexInvalid");
    EXPECT_EQ(message(), QStringLiteral("Der Router meldet Fehler 713 (SpecifiedArrayIndexInvalid) "
                                        "bei GetPhonebookList (%1/custom/ontel)")
                             .arg(FServer.BaseUrl()));
}

// ---- against the router simulator ----

class SimRouter : public ::testing::Test {
protected:
    TRouterSimProcess FSim;

    // The read limit of 300 ms is short so that the stall test ends quickly, and that test looks
    // for the number in the message. Connecting gets 2000 ms.
    TTr64Settings Settings(const QString &password = Password) const {
        TTr64Settings s;
        s.host = FSim.address;
        s.port = FSim.port;
        s.user = QStringLiteral("admin");
        s.password = password;
        s.read_timeout_ms = 300;
        s.connect_timeout_ms = 2000;
        return s;
    }
    // Tests append further options to this list, so the login part stays the same in each.
    QStringList Login() const {
        return {QStringLiteral("--tr64-user"), QStringLiteral("admin"),
                QStringLiteral("--tr64-password"), Password};
    }
};

TEST_F(SimRouter, PhonebooksAndCallListAsAStandardClientFindsThem) {
    ASSERT_TRUE(FSim.Start(Login()));
    TTr64Client router(Settings());
    const QList<int> ids = router.PhonebookIds();
    ASSERT_EQ(ids, QList<int>{0});
    // Three steps: a SOAP call for the URL, a download of the list, then parsing.
    const QList<TRouterNumber> numbers =
        ReadRouterPhonebook(router.FetchList(router.PhonebookUrl(0)));
    ASSERT_FALSE(numbers.isEmpty());
    EXPECT_EQ(numbers.first().name, QStringLiteral("Jürgen Weiß"));
    const QList<TRouterCall> calls = ReadRouterCallList(router.FetchList(router.CallListUrl()));
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const TRouterCall &c) { return c.type == TRouterCall::Missed; }));

    // The service description lists the actions with their arguments.
    const QByteArray scpd =
        support::CurlFetch(router.BaseUrl() + QStringLiteral("/x_contactSCPD.xml"), {})
            .body.TakeBytes();
    for (const char *part :
         {"<name>GetPhonebookList</name>", "<name>GetPhonebook</name>", "<name>GetCallList</name>",
          "<name>NewPhonebookURL</name>", "<name>NewCallListURL</name>"})
        EXPECT_TRUE(scpd.contains(part)) << part;
    // The lists need the session of a login.
    EXPECT_THROW(router.FetchList(QStringLiteral("/phonebook.lua?sid=0000&pbid=0")), ETr64Error);
}

TEST_F(SimRouter, LoginWithThePasswordAlone) {
    // The simulator is started without --tr64-user, and the client's user is empty to match.
    ASSERT_TRUE(FSim.Start({QStringLiteral("--tr64-password"), Password}));
    TTr64Settings s = Settings();
    s.user.clear();
    EXPECT_EQ(TTr64Client(s).PhonebookIds(), QList<int>{0});
}

TEST_F(SimRouter, WrongPasswordIsRefusedWith401) {
    ASSERT_TRUE(FSim.Start(Login()));
    const ETr64Error e =
        Tr64Error([&] { TTr64Client(Settings(QStringLiteral("falsch"))).PhonebookIds(); });
    EXPECT_EQ(e.GetKind(), Kind::Login);
    EXPECT_EQ(e.Message(),
              QStringLiteral("Anmeldung am Router abgelehnt (Benutzername oder Kennwort falsch)"));
    // The log comes from another process and may lag behind the client's error, hence the wait of
    // up to two seconds.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return FSim.Log().contains("GetPhonebookList -> 401"); }, 2000))
        << FSim.Log().constData();
    // A digest login begins with a 401 even when the password is right, so the missing 200 is what
    // proves the refusal.
    EXPECT_FALSE(FSim.Log().contains("GetPhonebookList -> 200")) << FSim.Log().constData();
}

TEST_F(SimRouter, RouterWithoutTr64OrNotThereAtAll) {
    // UPnP answers on the port, TR-064 is off: the description is missing.
    ASSERT_TRUE(
        FSim.Start(Login() + QStringList{QStringLiteral("--upnp-port"), QString::number(FSim.port),
                                         QStringLiteral("--tr64-port"), QStringLiteral("0")}));
    ETr64Error e = Tr64Error([&] { TTr64Client(Settings()).PhonebookIds(); });
    EXPECT_EQ(e.GetKind(), Kind::NotOffered);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Zugriff für Anwendungen zulassen")))
        << e.what();

    // With the process gone nothing answers on the port. That must be told apart from the case
    // above, where a server answers but has no description.
    FSim.Stop();
    e = Tr64Error([&] { TTr64Client(Settings()).PhonebookIds(); });
    EXPECT_EQ(e.GetKind(), Kind::Unreachable) << e.what();
}

TEST_F(SimRouter, StalledReplyEndsAtTheReadLimit) {
    ASSERT_TRUE(FSim.Start(
        Login() + QStringList{QStringLiteral("--tr64-stall"), QStringLiteral("phonebook")}));
    TTr64Client router(Settings());
    // Just the list download stalls; this SOAP call still succeeds and stays outside the measured
    // time.
    const QString url = router.PhonebookUrl(0);
    QElapsedTimer clock;
    clock.start();
    const ETr64Error e = Tr64Error([&] { router.FetchList(url); });
    EXPECT_EQ(e.GetKind(), Kind::Timeout);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("300 ms"))) << e.what();
    EXPECT_FALSE(e.Message().contains(QStringLiteral("sid="))) << "the session id stays out";
    // Ten times the read limit: roomy for a slow machine, yet it catches a client that waits on.
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(SimRouter, MalformedDescriptionAndReply) {
    ASSERT_TRUE(FSim.Start(
        Login() + QStringList{QStringLiteral("--tr64-malformed"), QStringLiteral("description")}));
    // The description is read first, so this fails before a SOAP call. In the second half the
    // description is good and the control reply is broken; both count as BadReply.
    EXPECT_EQ(Tr64Error([&] { TTr64Client(Settings()).PhonebookIds(); }).GetKind(), Kind::BadReply);
    ASSERT_TRUE(FSim.Start(
        Login() + QStringList{QStringLiteral("--tr64-malformed"), QStringLiteral("control")}));
    EXPECT_EQ(Tr64Error([&] { TTr64Client(Settings()).PhonebookIds(); }).GetKind(), Kind::BadReply);
}

} // namespace
