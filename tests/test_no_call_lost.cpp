// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// A failing optional step costs only itself: the call still gets its entry, its call-log line and
// its balloon, start-up still reaches the call monitor, and no box keeps a line waiting for a
// person. Everything runs against real local servers and files.
#include "app/BoxPolicy.h"
#include "app/Program.h"
#include "app/TForm1.h"
#include "callmonitor/CallMonitorConnection.h"
#include "fakes/Loopback.h"
#include "fakes/ProgramWithCallMonitor.h"
#include "fakes/RawServer.h"
#include "fakes/ScopedEnv.h"
#include "fakes/SystemLibrary.h"
#include "fakes/TestCa.h"
#include "helpers/Scripts.h"
#include "helpers/UiDiagnostics.h"
#include "tools/common/MiniHttpServer.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace app;

namespace {

using Response = TMiniHttpServer::TResponse;

} // namespace

// ---------------------------------------------------------------- lines that cannot be read

class LinesDuringABox : public ::testing::Test, public TProgramWithCallMonitor {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartMonitor());
        ASSERT_TRUE(ConnectProgram());
        FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n0301=Oma Erna\r\n");
    }
};

TEST_F(LinesDuringABox, ABadLineNeverHoldsUpTheCallAfterIt) {
    const struct {
        const char *name;
        QByteArray line;
        const char *error;
    } cases[] = {
        {"blank line", "\r\n", "Listenindex"},
        {"short RING", "t;RING;0\r\n", "Listenindex"},
        {"short CONNECT", "t;CONNECT;0;0\r\n", "Listenindex"},
        {"duration not a number", "t;DISCONNECT;0;12s;\r\n", "'12s'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FDesktop.balloons.clear();
        FDesktop.errors.clear();
        FDesktop.events.clear();
        QFile::remove(FDir.File("fritzcalls.txt"));
        // Nobody is at the desk: the box stays open until the good call is fully handled.
        bool goodCallWhileBoxOpen = false;
        FDesktop.on_modal = [&] {
            goodCallWhileBoxOpen = FDesktop.WaitForBalloons(1, 5000) &&
                                   FDir.Read("fritzcalls.txt").contains("Anruf von: Oma Erna");
        };
        Send(c.line + "t2;RING;0;0301;888;SIP0;\r\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !FDesktop.errors.isEmpty(); }, 5000));
        EXPECT_TRUE(goodCallWhileBoxOpen);
        ASSERT_EQ(FDesktop.balloons.size(), 1);
        EXPECT_EQ(FDesktop.balloons[0].title, "Oma Erna Rufnummer: 0301");
        EXPECT_TRUE(FDesktop.errors[0].contains(QLatin1String(c.error)))
            << FDesktop.errors[0].toStdString();
        EXPECT_EQ(FDesktop.events.indexOf(QRegularExpression("balloon:.*")), 0);
    }
    EXPECT_TRUE(FForm.Memo1->toPlainText().contains("Oma Erna\nRufnummer: 0301"));
}

TEST_F(LinesDuringABox, UnknownEventsStillShowNothing) {
    Send("t;HELLO;1;2;\r\nt;ring;0;0301;888;\r\nt2;CONNECT;0;0;111;\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(1));
    EXPECT_EQ(FDesktop.balloons.size(), 1);
    EXPECT_TRUE(FDesktop.errors.isEmpty());
}

TEST_F(LinesDuringABox, ALineWithoutTheClosingSemicolonReadsTheSame) {
    Send("t;CONNECT;0;0;111\r\nt;DISCONNECT;0;61\nt;RING;0;0301;888\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(3));
    EXPECT_EQ(FDesktop.balloons[0].text, "Rufnummeraufbau: 111");
    EXPECT_EQ(FDesktop.balloons[1].text, "Getrennt Dauer: 1 Minute(n), 1 Sekunde(n)");
    EXPECT_EQ(FDesktop.balloons[2].text, " Ruft an für: 888\n\n");
    EXPECT_TRUE(FDesktop.errors.isEmpty());
    EXPECT_TRUE(FDir.Read("fritzcalls.txt").endsWith("t  Anruf von: Oma Erna 0301 an: 888\r\n"));
}

TEST_F(LinesDuringABox, BoxesOfLinesThatCameDuringABoxQueueBehindIt) {
    QStringList shown;
    FDesktop.on_modal = [&] {
        shown << FDesktop.errors.last();
        if (shown.size() == 1) { // the first box is open: two more bad lines come in
            Send("a;DISCONNECT;0;x1;\r\nb;DISCONNECT;0;x2;\r\n");
            // Handled at once while this box is open: their boxes wait behind it.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return FProgram.Boxes().WaitingBoxes() == 2; }, 5000));
        }
    };
    Send("c;DISCONNECT;0;x0;\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 3; }, 5000));
    EXPECT_TRUE(shown[0].contains("'x0'"));
    EXPECT_TRUE(shown[1].contains("'x1'"));
    EXPECT_TRUE(shown[2].contains("'x2'"));
}

TEST_F(LinesDuringABox, AnOverlongLineIsDroppedAndTheNextCallHandled) {
    // 3 MiB without a line feed: never more than the bound held, then the line feed ends it.
    const QByteArray chunk(64 * 1024, 'x');
    qsizetype most = 0;
    for (int i = 0; i < 48; ++i) {
        Send(chunk);
        QTest::qWait(1); // let the connection read while the peer writes
        most = std::max(most, FForm.CallMonitor().BufferedBytes());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return FMonitor.peer->bytesToWrite() == 0; }, 5000));
    Send("tail of the long line\nt;RING;0;0301;888;\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(1));
    most = std::max(most, FForm.CallMonitor().BufferedBytes());
    EXPECT_LE(most, TCallMonitorConnection::MaxLineBytes + 256 * 1024);
    EXPECT_EQ(FDesktop.balloons[0].title, "Oma Erna Rufnummer: 0301");
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join('\n').toStdString();
}

TEST_F(LinesDuringABox, KeepAliveNoticesAVanishedRouterWithinTwoMinutes) {
    const int fd = int(FForm.ClientSocket1->socketDescriptor());
    int on = 0, idle = 0, interval = 0, count = 0;
    socklen_t len = sizeof(int);
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len), 0);
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &len), 0);
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, &len), 0);
    EXPECT_NE(on, 0);
    EXPECT_EQ(idle, 60);
    EXPECT_EQ(interval, 10);
    EXPECT_EQ(count, 6);
    EXPECT_LE(idle + interval * count, 120);
}

// ---------------------------------------------------------------- a failing step of a call

namespace {

QByteArray RatingReply() {
    return "<?xml version=\"1.0\"?>\n<tellows><score>5</score></tellows>\n";
}

} // namespace

class FailingCallStep : public LinesDuringABox {
protected:
    static void SetUpTestSuite() { ca = std::make_unique<TTestCa>(); }
    static void TearDownTestSuite() { ca.reset(); }
    void SetUp() override {
        LinesDuringABox::SetUp();
        // The service is asked only with both.
        FSettings.config.tellows_partner = QStringLiteral("partner");
        FSettings.config.tellows_apikey = QStringLiteral("key");
    }
    static std::unique_ptr<TTestCa> ca;
    TScopedCaTrust FTrust{*ca};
    QTemporaryDir FTmp;
    TScopedEnv FTmpdir{"TMPDIR", QFile::encodeName(FTmp.path())};
    TMiniHttpServer FRating;
};
std::unique_ptr<TTestCa> FailingCallStep::ca;

TEST_F(FailingCallStep, TheCallIsStillLoggedAndShownAndTheBoxComesAfter) {
    ASSERT_TRUE(ca->Ok());
    FRating.SetTls(ca->ServerCertPath(), ca->ServerKeyPath());
    // One number the service rates: a call to show that it has worked.
    FRating.RoutePrefix("/basic/num/", [](const TMiniHttpServer::TRequest &r) {
        return r.path.endsWith("/0309") ? Response::Text(RatingReply()) : Response::Status(404);
    });
    ASSERT_TRUE(FRating.Listen());
    TTestCa stranger;
    ASSERT_TRUE(stranger.Ok());
    TMiniHttpServer strangerServer;
    strangerServer.SetTls(stranger.ServerCertPath(), stranger.ServerKeyPath());
    strangerServer.RoutePrefix("/basic/num/",
                               [](const auto &) { return Response::Text(RatingReply()); });
    ASSERT_TRUE(strangerServer.Listen());

    const struct {
        const char *name;
        QString rating_host; // empty: no rating asked
        QByteArray config;
        const char *number;
        const char *logged; // the call log line after the date; empty: none
        const char *error;
    } cases[] = {
        {"rating 404", QStringLiteral("127.0.0.1:%1").arg(FRating.Port()), "", "0301",
         "  Anruf von: Oma Erna 0301 an: 888", "404"},
        {"rating refused", QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort()), "", "0301",
         "  Anruf von: Oma Erna 0301 an: 888", "fehlgeschlagen"},
        {"rating untrusted", QStringLiteral("127.0.0.1:%1").arg(strangerServer.Port()), "", "0301",
         "  Anruf von: Oma Erna 0301 an: 888", "fehlgeschlagen"},
        {"command format", QString(), "anrufen=open %d\r\nvorwahl=030\r\n", "555",
         "  Anruf von: N/A 555 an: 888", "%d"},
        {"log folder", QString(), "ZielPfad=/no/such/folder/\r\n", "0301", "", "E/A-Fehler"},
    };
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n0301=Oma Erna\r\n555=N/A\r\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FDir.Write("fritz_config.cfg", "[MAIN]\r\n" + c.config);
        if (!c.rating_host.isEmpty()) {
            // The service has just worked: its failure is news and gets its box.
            FSettings.config.ssl_dll = true;
            FSettings.config.tellows_host = QStringLiteral("127.0.0.1:%1").arg(FRating.Port());
            FDesktop.balloons.clear();
            FMonitor.Send("w;RING;0;0309;888;SIP0;\r\n");
            ASSERT_TRUE(FDesktop.WaitForBalloons(1, 10000));
            ASSERT_TRUE(FDesktop.balloons[0].text.contains("SCORE: 5"));
        }
        FSettings.config.ssl_dll = !c.rating_host.isEmpty();
        FSettings.config.tellows_host = c.rating_host;
        QFile::remove(FDir.File("fritzcalls.txt"));
        FDesktop.events.clear();
        FDesktop.errors.clear();
        FDesktop.balloons.clear();
        FDesktop.opens.clear();
        FForm.Memo1->clear();
        Send(QByteArray("d;RING;0;") + c.number + ";888;SIP0;\r\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !FDesktop.errors.isEmpty(); }, 10000));
        EXPECT_TRUE(FDesktop.errors[0].contains(QLatin1String(c.error)))
            << FDesktop.errors[0].toStdString();
        ASSERT_EQ(FDesktop.balloons.size(), 1);
        EXPECT_TRUE(FDesktop.balloons[0].title.endsWith(QStringLiteral("Rufnummer: ") + c.number));
        // The rating part is empty, exactly as when no rating is asked.
        EXPECT_TRUE(FDesktop.balloons[0].text.endsWith("888\n\n"))
            << FDesktop.balloons[0].text.toStdString();
        EXPECT_TRUE(FForm.Memo1->toPlainText().contains(QStringLiteral("Rufnummer: ") + c.number));
        EXPECT_EQ(FDir.Read("fritzcalls.txt"),
                  *c.logged ? QByteArray("d") + c.logged + "\r\n" : QByteArray());
        EXPECT_TRUE(FDesktop.opens.isEmpty()); // a command that could not be formed is not opened
        EXPECT_LT(FDesktop.events.indexOf(QRegularExpression("balloon:.*")),
                  FDesktop.events.indexOf(QRegularExpression("error:.*")));
    }
}

// A rating service that is down fails at every ringing call: one box says so, and every call
// still gets its entry, its call-log line and its balloon. Once it has worked again, its next
// failure is news.
TEST_F(FailingCallStep, ARatingServiceThatIsDownShowsOneBoxUntilItHasWorkedAgain) {
    ASSERT_TRUE(ca->Ok());
    std::atomic<bool> down{true};
    FRating.SetTls(ca->ServerCertPath(), ca->ServerKeyPath());
    FRating.RoutePrefix("/basic/num/", [&down](const auto &) {
        return down ? Response::Status(500) : Response::Text(RatingReply());
    });
    ASSERT_TRUE(FRating.Listen());
    FSettings.config.ssl_dll = true;
    FSettings.config.tellows_host = QStringLiteral("127.0.0.1:%1").arg(FRating.Port());
    TUiDiagnostics diagnostics;

    constexpr int Calls = 20;
    QStringList numbers;
    const auto rings = [&numbers](int from, int to) {
        QByteArray lines;
        for (int i = from; i < to; ++i)
            lines += "d;RING;0;" + numbers[i].toLatin1() + ";888;SIP0;\r\n";
        return lines;
    };
    for (int i = 0; i < Calls; ++i)
        numbers << QStringLiteral("03019%1").arg(100 + i);
    // Nobody is at the desk: the first box stays open while the next nine calls come in; the
    // other ten come after it was closed, the service still down.
    bool callsWhileBoxOpen = false;
    FDesktop.on_modal = [&] {
        if (FDesktop.errors.size() != 1)
            return;
        FMonitor.Send(rings(1, 10));
        callsWhileBoxOpen = FDesktop.WaitForBalloons(10, 20000);
    };
    FMonitor.Send(rings(0, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return callsWhileBoxOpen; }, 20000));
    FMonitor.Send(rings(10, Calls));
    ASSERT_TRUE(FDesktop.WaitForBalloons(Calls, 20000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return diagnostics.Kind("error folded").size() == Calls - 1; }, 5000))
        << diagnostics.Lines().join('\n').toStdString();
    ASSERT_EQ(FDesktop.errors.size(), 1) << FDesktop.errors.join('\n').toStdString();
    EXPECT_TRUE(FDesktop.errors[0].contains("500")) << FDesktop.errors[0].toStdString();
    EXPECT_EQ(diagnostics.Kind("error").size(), 1);
    ASSERT_EQ(FDesktop.balloons.size(), Calls);
    const QByteArray callLog = FDir.Read("fritzcalls.txt");
    EXPECT_EQ(callLog.count("\r\n"), Calls);
    for (int i = 0; i < Calls; ++i) {
        SCOPED_TRACE(numbers[i].toStdString());
        EXPECT_EQ(FDesktop.balloons[i].title, " Rufnummer: " + numbers[i]);
        EXPECT_TRUE(FForm.Memo1->toPlainText().contains("Rufnummer: " + numbers[i]));
        EXPECT_TRUE(callLog.contains(" " + numbers[i].toLatin1() + " an: 888\r\n"));
    }

    // Working again: the call is rated and no box comes.
    down = false;
    FMonitor.Send("e;RING;0;0301;888;SIP0;\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(Calls + 1, 10000));
    EXPECT_TRUE(FDesktop.balloons.last().text.contains("SCORE: 5"))
        << FDesktop.balloons.last().text.toStdString();
    // Down again: a box, the second one.
    down = true;
    FMonitor.Send("f;RING;0;0301;888;SIP0;\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return FDesktop.errors.size() == 2; }, 10000));
    EXPECT_EQ(FDesktop.balloons.size(), Calls + 2);
    EXPECT_EQ(diagnostics.Kind("error").size(), 2);
    EXPECT_EQ(diagnostics.Kind("error folded").size(), Calls - 1);
}

// ---------------------------------------------------------------- a failing start-up step

namespace {

enum class TStartUpFault {
    SecureAddress,
    TrafficNeverAnswers,
    TrafficNotXml,
    TBoxInfo,
    AddressDrips,
    RouterPagesAndAddress
};

struct TStartUpCase {
    const char *name;
    TStartUpFault fault;
    QStringList errors;              // a part of each error box, in order; none: no box
    bool traffic, address, box_info; // which labels still get their values
};

void PrintTo(const TStartUpCase &c, std::ostream *os) {
    *os << c.name;
}

} // namespace

// A whole start-up: the traffic script, the address service (plain and secure), the router's
// web side on port 80 and its call monitor, all on this machine.
class FailingStartUpStep : public ::testing::TestWithParam<TStartUpCase>,
                           public TProgramWithCallMonitor {
protected:
    void SetUp() override {
        ASSERT_TRUE(FCa.Ok());
        FHost = FreshLoopbackAddress();
        if (!FWeb.Listen(FHost, 80))
            GTEST_SKIP() << "cannot listen on " << FHost.toStdString() << ":80";
        FWeb.RouteText("/cgi-bin/system_status", "FRITZ!Box-x-040302-010012-y", "text/plain");
        FWeb.RouteText("/jason_boxinfo.xml",
                       "<j:BoxInfo xmlns:j=\"x\"><j:Name>M</j:Name><j:Serial>S</j:Serial>"
                       "</j:BoxInfo>",
                       "text/xml");
        ASSERT_TRUE(StartMonitor(QHostAddress(FHost)));
        FAddress.Route("/json", [](const auto &) {
            return Response::Text(R"({"ip":"203.0.113.7","hostname":"h"})", "application/json");
        });
        ASSERT_TRUE(FAddress.Listen());
        WriteScript(FDir.File("fritz_traffic.cmd"), "cat reply.xml > fritz_test.txt\r\n", false);
        FDir.Write("reply.xml", "<r><NewTotalBytesSent>1</NewTotalBytesSent>"
                                "<NewX_AVM_DE_WANAccessType>DSL</NewX_AVM_DE_WANAccessType></r>");
        // Short limits stand in for the 30 s of the program.
        FSettings.limits.process_wait_ms = 500;
        FSettings.limits.http = THttpTimeouts{1000, 400, 1000};
    }
    // Every service on this machine; the rating goes to ratingPort (nothing listens by default).
    void WriteConfig(quint16 addressPort, quint16 ratingPort) {
        FDir.Write("fritz_config.cfg",
                   "[MAIN]\r\n" + MonitorConfigLines() +
                       "ipinfo_host=127.0.0.1:" + QByteArray::number(addressPort) +
                       "\r\ntellows_host=127.0.0.1:" + QByteArray::number(ratingPort) +
                       "\r\ntellows_partner=partner\r\ntellows_apikey=key\r\n");
    }

    TTestCa FCa;
    TScopedCaTrust FTrust{FCa};
    QString FHost;
    TMiniHttpServer FWeb, FAddress;
};

TEST_P(FailingStartUpStep, StartUpGoesOnAndTheBoxComesAtItsEnd) {
    const TStartUpCase &c = GetParam();
    quint16 addressPort = FAddress.Port();
    quint16 ratingPort = ClosedLoopbackPort();
    TMiniHttpServer secure;
    // A byte every 100 ms, for ever: the read limit never strikes, the transfer limit does.
    TRawServer dripping([](int fd, const QByteArray &) {
        TRawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        for (int i = 0; i < 100 && TRawServer::Send(fd, "{"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // The TLS libraries beside the program, and the HTTPS side: the address refused, ratings given.
    const auto serveSecure = [&] {
        for (const char *name : {"libcrypto.so.3", "libssl.so.3"})
            if (!QFile::link(SystemLibraryPath(name), FDir.File(name)))
                return false;
        secure.SetTls(FCa.ServerCertPath(), FCa.ServerKeyPath());
        secure.Route("/json", [](const auto &) { return Response::Status(403); });
        secure.RoutePrefix("/basic/num/",
                           [](const auto &) { return Response::Text(RatingReply()); });
        return secure.Listen();
    };
    switch (c.fault) {
    case TStartUpFault::SecureAddress:
        // The TLS libraries beside the program turn the secure lookup on; its server refuses.
        ASSERT_TRUE(serveSecure());
        addressPort = secure.Port(); // the plain lookup fails there quietly, the secure one not
        ratingPort = secure.Port();  // the call during the box is rated
        break;
    case TStartUpFault::TrafficNeverAnswers:
        // A router whose UPnP port accepts and never answers leaves curl waiting.
        WriteScript(FDir.File("fritz_traffic.cmd"), "sleep 30\r\n", false);
        FDir.Write("fritz_test.txt",
                   "<r><NewX_AVM_DE_WANAccessType>old</NewX_AVM_DE_WANAccessType></r>");
        break;
    case TStartUpFault::TrafficNotXml:
        FDir.Write("reply.xml", "Unknown action"); // UPnP status information switched off
        break;
    case TStartUpFault::TBoxInfo:
        FWeb.RouteText("/cgi-bin/system_status", "kaputt", "text/plain");
        break;
    case TStartUpFault::AddressDrips:
        addressPort = dripping.Port();
        break;
    case TStartUpFault::RouterPagesAndAddress:
        // Two of the router's pages fail, and the address service: a box for each service.
        FDir.Write("reply.xml", "Unknown action");
        FWeb.RouteText("/cgi-bin/system_status", "kaputt", "text/plain");
        ASSERT_TRUE(serveSecure());
        addressPort = secure.Port();
        ratingPort = secure.Port();
        break;
    }
    WriteConfig(addressPort, ratingPort);

    bool monitorOpenDuringBox = false;
    FDesktop.on_modal = [&] {
        // The call monitor is already connected and handles a call while the box waits.
        if (!FMonitor.EnsurePeer())
            return;
        Send("t;RING;0;0301;888;\r\n");
        monitorOpenDuringBox = QTest::qWaitFor(
            [&] {
                return !FDesktop.balloons.isEmpty() &&
                       FDesktop.balloons.last().title == " Rufnummer: 0301";
            },
            5000);
    };
    QElapsedTimer clock;
    clock.start();
    FForm.FormCreate();
    EXPECT_LT(clock.elapsed(), 10000);
    if (!c.errors.isEmpty()) {
        ASSERT_EQ(FDesktop.errors.size(), c.errors.size())
            << FDesktop.errors.join('\n').toStdString();
        for (qsizetype i = 0; i < c.errors.size(); ++i)
            EXPECT_TRUE(FDesktop.errors[i].contains(c.errors[i]))
                << FDesktop.errors[i].toStdString();
        EXPECT_TRUE(monitorOpenDuringBox);
    } else {
        EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join('\n').toStdString();
        ASSERT_TRUE(FMonitor.EnsurePeer());
    }
    EXPECT_EQ(FForm.WAN->text() == "WANType: DSL", c.traffic) << FForm.WAN->text().toStdString();
    EXPECT_EQ(FDir.Exists("verbrauch.txt"), c.traffic);
    EXPECT_EQ(FForm.ExterneIP->text().startsWith("Externe IP: 203.0.113.7"), c.address)
        << FForm.ExterneIP->text().toStdString();
    EXPECT_EQ(FForm.model->text() == "Modell: M Seriennummer: S", c.box_info)
        << FForm.model->text().toStdString();
    EXPECT_EQ(FDesktop.quit_requests, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStartUpStep,
    ::testing::Values(
        TStartUpCase{
            "SecureAddressLookup", TStartUpFault::SecureAddress, {"403"}, true, false, true},
        TStartUpCase{"TrafficQueryNeverAnswers",
                     TStartUpFault::TrafficNeverAnswers,
                     {"fritz_traffic.cmd"},
                     false,
                     true,
                     true},
        TStartUpCase{"TrafficReplyNotXml",
                     TStartUpFault::TrafficNotXml,
                     {"fritz_test.txt"},
                     false,
                     true,
                     true},
        TStartUpCase{"BoxInformation", TStartUpFault::TBoxInfo, {"Integerwert"}, true, true, false},
        // The plain lookup's failure shows no box, as before: the address stays empty.
        TStartUpCase{"AddressServiceDrips", TStartUpFault::AddressDrips, {}, true, false, true},
        // The box information's failure is folded into the traffic display's: the router's pages.
        TStartUpCase{"RouterPagesAndAddress",
                     TStartUpFault::RouterPagesAndAddress,
                     {"403", "fritz_test.txt"},
                     false,
                     false,
                     false}),
    [](const auto &info) { return std::string(info.param.name); });
