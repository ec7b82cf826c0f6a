// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The call monitor through a desktop's day: the router restarts, refuses, vanishes, the system
// sleeps, the network comes and goes. The program never ends over it, says each outage once, and
// is back as soon as the router is.

#include "app/NetworkWatch.h"
#include "app/Program.h"
#include "app/TForm1.h"
#include "app/TrayIcon.h"
#include "callmonitor/CallMonitorConnection.h"
#include "fakes/LocalCallMonitor.h"
#include "fakes/Loopback.h"
#include "fakes/PrivateBus.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"
#include "helpers/Commands.h"
#include "tools/common/MiniHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QNetworkInformation>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace app;

namespace {

// The memo shows this text as it stands, while the balloon adds a full stop, which OutageBalloons
// has to allow for.
const QString NoConnection = QStringLiteral("Keine Verbindung möglich, überprüfe es");

// Splits the memo into lines. An empty memo gives one empty string, not an empty list.
QStringList Entries(const TForm1 &form) {
    return form.Memo1->toPlainText().split(u'\n');
}

} // namespace

class CallMonitorOutage : public ::testing::Test {
protected:
    TTempExeDir FDir;
    TRecordingDesktop FDesktop;
    TProgram FProgram{FDesktop};
    TForm1 &FForm = FProgram.Form();
    TProgramSettings &FSettings = FProgram.Settings();
    TLocalCallMonitor FRouter;
    quint16 FPort = ClosedLoopbackPort();

    void SetUp() override {
        FSettings.config.ip = QStringLiteral("127.0.0.1");
        FSettings.config.port = FPort;
        FSettings.limits.reconnect_first_ms = 50;
        FSettings.limits.reconnect_max_ms = 200;
        FSettings.limits.call_monitor_connect_ms = 2000;
        FSettings.limits.outage_notice_ms = 400;
    }
    bool RouterUp() { return FRouter.server.listen(QHostAddress::LocalHost, FPort); }
    QSignalSpy Attempts() { return QSignalSpy(FForm.ClientSocket1, &QTcpSocket::errorOccurred); }
    int OutageBalloons() const {
        int n = 0;
        for (const auto &b : FDesktop.balloons)
            n += b.text == NoConnection + u'.';
        return n;
    }
    void ExpectHandlesALine(const QByteArray &number) {
        const int before = int(FDesktop.balloons.size());
        FRouter.Send("t;CONNECT;0;0;" + number + ";\r\n");
        ASSERT_TRUE(FDesktop.WaitForBalloons(before + 1));
        EXPECT_EQ(FDesktop.balloons.last().text, "Rufnummeraufbau: " + QString::fromLatin1(number));
    }
};

TEST_F(CallMonitorOutage, RefusedAtStartIsSaidOnceWithTheSwitchOnHintThenItComesBack) {
    QSignalSpy failures = Attempts();
    FForm.OpenCallMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.count() >= 4; }, 5000));

    // One balloon and one entry for the whole outage, however many attempts; no box, no end.
    EXPECT_EQ(OutageBalloons(), 1);
    EXPECT_EQ(FDesktop.balloons[0].title, "Fritzbox Infos");
    // The switch-on hint goes only to the memo, as a second entry; the balloon count above stays
    // at one.
    EXPECT_EQ(Entries(FForm), (QStringList{NoConnection, CallMonitorSwitchOnHint}));
    EXPECT_TRUE(FDesktop.messages.isEmpty());
    EXPECT_TRUE(FDesktop.errors.isEmpty());
    EXPECT_EQ(FDesktop.quit_requests, 0);
    // Taken while the outage lasts, because the tooltip now and the message on reconnecting must
    // both name this same time.
    const QString since = FForm.CallMonitor().OutageSince().toString(QStringLiteral("HH:mm"));
    EXPECT_TRUE(FForm.JvTrayIcon1->Greyed());
    EXPECT_EQ(FForm.JvTrayIcon1->ToolTip(),
              FForm.JvTrayIcon1->Hint() + "\nAnrufmonitor: keine Verbindung seit " + since);

    ASSERT_TRUE(RouterUp());
    ASSERT_TRUE(FRouter.AcceptPeer());
    ASSERT_TRUE(FDesktop.WaitForBalloons(2));
    const QString back = "Anrufmonitor wieder verbunden, keine Verbindung seit " + since;
    EXPECT_EQ(FDesktop.balloons[1].title, "Fritzbox Infos");
    EXPECT_EQ(FDesktop.balloons[1].text, back + u'.');
    EXPECT_EQ(Entries(FForm).last(), back);
    EXPECT_FALSE(FForm.JvTrayIcon1->Greyed());
    EXPECT_EQ(FForm.JvTrayIcon1->ToolTip(), FForm.JvTrayIcon1->Hint());
    ExpectHandlesALine("111");
}

TEST_F(CallMonitorOutage, TheHintIsOnlyForARouterThatNeverLetUsIn) {
    ASSERT_TRUE(RouterUp());
    FForm.OpenCallMonitor();
    ASSERT_TRUE(FRouter.AcceptPeer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.CallMonitor().IsConnected(); }, 5000));
    // The router restarts: it closes, then refuses for a while.
    FRouter.server.close();
    // The listening socket was closed first, so the attempts after this disconnect are refused.
    // Closing it alone would leave the accepted connection open.
    FRouter.peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OutageBalloons() == 1; }, 5000));
    // No hint this time: the router had accepted a connection before, so its call monitor is
    // evidently switched on.
    EXPECT_EQ(Entries(FForm), QStringList{NoConnection});
    // The outage began when the router closed, not at the first refused attempt.
    EXPECT_LE(FForm.CallMonitor().OutageSince().msecsTo(QDateTime::currentDateTime()), 5000);
    ASSERT_TRUE(RouterUp());
    ASSERT_TRUE(FRouter.AcceptPeer());
    ASSERT_TRUE(FDesktop.WaitForBalloons(2));
    EXPECT_TRUE(FDesktop.balloons[1].text.startsWith("Anrufmonitor wieder verbunden"));
    ExpectHandlesALine("222");
    EXPECT_EQ(FDesktop.quit_requests, 0);
}

TEST_F(CallMonitorOutage, ALossTheRouterTakesBackAtOnceIsNoOutage) {
    // An orderly close and a reset, each followed by an accepted attempt: nothing to tell.
    ASSERT_TRUE(RouterUp());
    FForm.OpenCallMonitor();
    ASSERT_TRUE(FRouter.AcceptPeer());
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        if (reset) {
            ASSERT_TRUE(FRouter.ResetPeer());
        } else {
            FRouter.peer->disconnectFromHost();
        }
        ASSERT_TRUE(FRouter.AcceptPeer());
        ExpectHandlesALine(reset ? "2" : "1");
    }
    EXPECT_EQ(OutageBalloons(), 0);
    EXPECT_FALSE(FForm.JvTrayIcon1->Greyed());
}

// A router that accepts and resets the connection again and again: no balloon for the breaks,
// one entry that counts them, and every line it sent in between handled.
TEST_F(CallMonitorOutage, AFlappingRouterCostsNoBalloonAndNoLine) {
    FSettings.limits.outage_quiet_ms = 1500;
    ASSERT_TRUE(RouterUp());
    FForm.OpenCallMonitor();
    for (int flap = 0; flap < 30; ++flap) {
        ASSERT_TRUE(FRouter.AcceptPeer());
        ExpectHandlesALine(QByteArray::number(1000 + flap));
        ASSERT_TRUE(FRouter.ResetPeer());
    }
    ASSERT_TRUE(FRouter.AcceptPeer());
    ExpectHandlesALine("2000");
    EXPECT_EQ(OutageBalloons(), 0);
    EXPECT_EQ(FDesktop.balloons.size(), 31) << "one per line, nothing else";
    // Counted once per quiet span (shortened here), every break in one of the counts.
    const auto counted = [&] {
        int breaks = 0;
        static const QRegularExpression count(
            QStringLiteral("^Anrufmonitor: Verbindung (\\d+)-mal"));
        for (const QString &entry : Entries(FForm))
            if (const auto m = count.match(entry); m.hasMatch())
                breaks += m.captured(1).toInt();
        return breaks;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted() == 30; }, 5000))
        << FForm.Memo1->toPlainText().toStdString();
    EXPECT_FALSE(Entries(FForm).contains(NoConnection));
}

TEST_F(CallMonitorOutage, AttemptsBackOffDoublingUpToTheirLimit) {
    QSignalSpy failures = Attempts();
    QList<int> delays;
    // Qt runs the slots of a signal in the order they were connected, so this one reads the delay
    // after those connected earlier have handled the same failure.
    QObject::connect(FForm.ClientSocket1, &QTcpSocket::errorOccurred, FForm.ClientSocket1,
                     [&] { delays << FForm.CallMonitor().ReconnectDelayMs(); });
    FForm.OpenCallMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.count() >= 5; }, 5000));
    // Doubling 50 gives 100 and 200; the next step would be 400 but stays at the limit of 200.
    // Only the first five are compared, as more failures may have come in meanwhile.
    EXPECT_EQ(delays.mid(0, 5), (QList<int>{50, 100, 200, 200, 200}));

    // The production values: a router back from a restart is monitored within about a minute.
    const TTimeLimits production;
    // With these values the delays run 5, 10, 20, 40 and then 60 seconds.
    EXPECT_EQ(production.reconnect_first_ms, 5000);
    EXPECT_EQ(production.reconnect_max_ms, 60000);
}

// The next attempt is still pending when the button is pressed. The recording desktop only counts
// the request, so the test process goes on.
TEST_F(CallMonitorOutage, QuitEndsTheProgramWhateverIsPending) {
    FForm.OpenCallMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OutageBalloons() == 1; }, 5000));
    FForm.Button3Click();
    EXPECT_EQ(FDesktop.quit_requests, 1);
}

TEST(TimeLimitsSetting, ReplacesNamedValuesAndNamesWhatItCannotTake) {
    TTimeLimits limits;
    // A bad item does not stop the others. The blank after a comma is accepted and http.readMs
    // reaches the nested limits, while the unknown name, the negative number and the text come
    // back as faults in their order, with the default values 5000 and 6 left in place.
    const QStringList faults = ApplyTimeLimitsSetting(
        limits, QStringLiteral("reconnectMaxMs=2000, keepAliveIdleS=2,http.readMs=500,"
                               "nosuch=1,reconnectFirstMs=-5,keepAliveProbes=x"));
    EXPECT_EQ(limits.reconnect_max_ms, 2000);
    EXPECT_EQ(limits.keep_alive_idle_s, 2);
    EXPECT_EQ(limits.http.read_ms, 500);
    EXPECT_EQ(limits.reconnect_first_ms, 5000);
    EXPECT_EQ(limits.keep_alive_probes, 6);
    EXPECT_EQ(faults, (QStringList{"nosuch=1", "reconnectFirstMs=-5", "keepAliveProbes=x"}));
}

TEST(OutageTexts, TimeAloneOnTheSameDayElseWithTheDate) {
    const QDateTime now(QDate(2026, 12, 15), QTime(18, 30));
    EXPECT_EQ(OutageTimeText(QDateTime(QDate(2026, 12, 15), QTime(14, 5)), now), "14:05");
    // The calendar day decides, not the time passed: 23:59 on the day before is less than 19 hours
    // ago and still gets its date.
    EXPECT_EQ(OutageTimeText(QDateTime(QDate(2026, 12, 14), QTime(23, 59)), now),
              "14.12.2026, 23:59");
    EXPECT_EQ(ReconnectedText(QDateTime(QDate(2026, 12, 15), QTime(9, 0)), now),
              "Anrufmonitor wieder verbunden, keine Verbindung seit 09:00");
}

// ---- resume and network changes, through a fake logind and NetworkManager ----

class SystemEvents : public CallMonitorOutage {
protected:
    TPrivateBus FBus;
    TFakeSystemServices FServices;

    void SetUp() override {
        CallMonitorOutage::SetUp();
        if (const QString why = FBus.Start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // Qt's network information asks the system bus of the process.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", FBus.Address().toUtf8());
        // Only these events may explain a new connection: the back-off alone would wait long.
        FSettings.limits.reconnect_first_ms = 60000;
        FSettings.limits.reconnect_max_ms = 60000;
        ASSERT_TRUE(RouterUp());
    }
    void ConnectOnce() {
        FForm.OpenCallMonitor();
        ASSERT_TRUE(FRouter.AcceptPeer());
        ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.CallMonitor().IsConnected(); }, 5000));
    }
};

TEST_F(SystemEvents, WakingUpConnectsAgainAtOnce) {
    ASSERT_TRUE(FServices.Register(FBus, true));
    FProgram.WatchNetwork(FBus.Connect(QStringLiteral("program")));
    ConnectOnce();
    FServices.SendPrepareForSleep(true); // going to sleep: nothing yet
    EXPECT_FALSE(FRouter.AcceptPeer(300));
    // logind sends true before sleeping and false after waking. The router has not closed the old
    // connection, so a new peer within this time means the program connected again by itself, not
    // through the 60 second delay.
    FServices.SendPrepareForSleep(false);
    ASSERT_TRUE(FRouter.AcceptPeer());
    ExpectHandlesALine("333");
    EXPECT_EQ(OutageBalloons(), 0);
}

TEST_F(SystemEvents, TheNetworkComingBackConnectsAgainAtOnce) {
    // Qt loads its network information once per process, on the bus of that moment.
    if (QNetworkInformation::instance())
        GTEST_SKIP() << "network information already loaded in this process";
    ASSERT_TRUE(FServices.Register(FBus, true));
    FProgram.WatchNetwork(FBus.Connect(QStringLiteral("program")));
    ConnectOnce();
    FServices.SetNetworkUp(false);
    // Losing the network must not start an attempt; only its return does.
    EXPECT_FALSE(FRouter.AcceptPeer(300));
    FServices.SetNetworkUp(true);
    ASSERT_TRUE(FRouter.AcceptPeer());
    ExpectHandlesALine("444");
}

TEST_F(SystemEvents, TheNetworkComingAfterAnOfflineStartConnectsAtOnce) {
    ASSERT_TRUE(FServices.Register(FBus, false));
    FRouter.server.close(); // nothing answers while the network is down
    FProgram.WatchNetwork(FBus.Connect(QStringLiteral("program")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FProgram.NetworkWatch()->Reachable(); }, 5000))
        << "the state at start is asked for";
    FForm.OpenCallMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OutageBalloons() == 1; }, 5000));
    ASSERT_TRUE(RouterUp());
    FServices.SetNetworkUp(true);
    ASSERT_TRUE(FRouter.AcceptPeer()) << "not only after the back-off's minute";
    ExpectHandlesALine("888");
}

TEST_F(SystemEvents, WithoutTheServicesNothingDropsAWorkingConnection) {
    // No service is registered on the bus here, so the watch finds nobody to listen to and must
    // leave the open connection alone.
    FProgram.WatchNetwork(FBus.Connect(QStringLiteral("program"))); // nobody owns the names
    ConnectOnce();
    EXPECT_FALSE(FRouter.AcceptPeer(300));
    ExpectHandlesALine("555");
}

// ---- start-up before the network ----

// The router's web side on port 80 of a loopback address of its own, and its call monitor there.
class StartUpBeforeTheNetwork : public ::testing::Test {
protected:
    TTempExeDir FDir;
    TRecordingDesktop FDesktop;
    TProgram FProgram{FDesktop};
    TForm1 &FForm = FProgram.Form();
    TProgramSettings &FSettings = FProgram.Settings();
    QString FHost = FreshLoopbackAddress();
    TMiniHttpServer FWeb;
    QTcpServer FMonitor;
    quint16 FMonitorPort = 0;

    void SetUp() override {
        if (!FWeb.Listen(FHost, 80))
            GTEST_SKIP() << "cannot listen on " << FHost.toStdString()
                         << ":80 (run as root or in a private network namespace)";
        FWeb.Close(); // the router is not there yet
        ASSERT_TRUE(FMonitor.listen(QHostAddress(FHost)));
        FMonitorPort = FMonitor.serverPort();
        FMonitor.close();
        FDir.Write("fritz_config.cfg",
                   "[MAIN]\r\nIP=" + FHost.toUtf8() +
                       "\r\nport=" + QByteArray::number(FMonitorPort) +
                       "\r\nipinfo_host=127.0.0.1:9\r\ntellows_host=127.0.0.1:9\r\n");
        FDir.Write("Verdanic.exe", "#!/bin/sh\n");
        FDir.Write("fritz_test.txt", "<r><NewTotalBytesSent>1</NewTotalBytesSent></r>");
        FSettings.limits.reconnect_first_ms = 100;
        FSettings.limits.reconnect_max_ms = 200;
        FSettings.limits.call_monitor_connect_ms = 2000;
    }
    void RouterComesUp(bool withWebSide) {
        if (withWebSide) {
            ASSERT_TRUE(FWeb.Listen(FHost, 80));
            FWeb.RouteText("/cgi-bin/system_status", "FRITZ!Box-x-040302-010012-y", "text/plain");
            FWeb.RouteText("/jason_boxinfo.xml",
                           "<j:BoxInfo xmlns:j=\"http://jason.avm.de/updatecheck/\"><j:Name>M"
                           "</j:Name><j:Serial>S</j:Serial><j:Version>F</j:Version></j:BoxInfo>",
                           "text/xml");
        }
        ASSERT_TRUE(FMonitor.listen(QHostAddress(FHost), FMonitorPort));
    }
};

TEST_F(StartUpBeforeTheNetwork, FailedStepsShowNoBoxAndRunAgainOnTheFirstConnection) {
    FForm.FormCreate();
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join('|').toStdString();
    EXPECT_EQ(FForm.modellnumber->text(), "");

    RouterComesUp(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.model->text() != "Modell:"; }, 5000));
    EXPECT_TRUE(FForm.modellnumber->text().contains("F"))
        << FForm.modellnumber->text().toStdString();
    QTest::qWait(100);
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join('|').toStdString();
    // Once: a later reconnection runs nothing again.
    const int requests = FWeb.RequestCount();
    FMonitor.nextPendingConnection()->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FMonitor.hasPendingConnections(); }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(FWeb.RequestCount(), requests);
}

// The traffic producer answers only once the router is there; before, its reply is no reply.
// The display that failed then runs again with a new query, not with the old file.
TEST_F(StartUpBeforeTheNetwork, TheTrafficQueryRunsAgainBeforeItsDisplay) {
    bool routerUp = false;
    FDesktop.on_open = [&](const TRecordingDesktop::TOpen &open) {
        if (open.file.endsWith(QLatin1String("Verdanic.exe")))
            FDir.Write("fritz_test.txt", routerUp ? "<r><NewTotalBytesSent>1234</NewTotalBytesSent>"
                                                    "</r>"
                                                  : "<html>keine Antwort");
    };
    FForm.FormCreate();
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join('|').toStdString();
    routerUp = true;
    RouterComesUp(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.model->text() != "Modell:"; }, 5000));
    EXPECT_FALSE(FForm.Gesendet->text().isEmpty()) << "the counters are shown";
    QTest::qWait(100);
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join('|').toStdString();
}

TEST_F(StartUpBeforeTheNetwork, ASecondFailureShowsItsBoxAfterTheSteps) {
    FForm.FormCreate();
    EXPECT_TRUE(FDesktop.errors.isEmpty());
    RouterComesUp(false); // the call monitor answers, the web side still does not
    ASSERT_TRUE(QTest::qWaitFor([&] { return FDesktop.errors.size() == 1; }, 5000));
    // This wait is meant to run out: for 300 ms no second box may appear.
    EXPECT_FALSE(QTest::qWaitFor([&] { return FDesktop.errors.size() > 1; }, 300));
}

TEST_F(StartUpBeforeTheNetwork, WithTheCallMonitorUpAFailedStepShowsItsBoxAsAlways) {
    // The call monitor accepts connections before the steps run, so the failure is not put down to
    // a network that is still starting, and the box is there as soon as FormCreate returns.
    ASSERT_TRUE(FMonitor.listen(QHostAddress(FHost), FMonitorPort));
    FForm.FormCreate();
    EXPECT_EQ(FDesktop.errors.size(), 1) << FDesktop.errors.join('|').toStdString();
}

// ---- faults that need a network of their own (tests/netns/run.sh) ----

class PrivateNetwork : public CallMonitorOutage {
protected:
    void SetUp() override {
        if (!InPrivateNetwork())
            GTEST_SKIP() << "runs in a private network namespace: tests/netns/run.sh";
        CallMonitorOutage::SetUp();
    }
    void TearDown() override {
        if (!InPrivateNetwork())
            return;
        RunCommand(QStringLiteral("ip"), {"link", "set", "lo", "up"});
        RunCommand(QStringLiteral("nft"), {"flush", "ruleset"});
    }
    void ExpectOutageThenBack(const std::function<void()> &heal) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return OutageBalloons() == 1; }, 10000));
        EXPECT_EQ(FDesktop.quit_requests, 0);
        heal();
        ASSERT_TRUE(FRouter.AcceptPeer(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return FDesktop.balloons.last().text.startsWith("Anrufmonitor wieder"); }, 5000));
        ExpectHandlesALine("777");
        EXPECT_EQ(OutageBalloons(), 1);
    }
};

TEST_F(PrivateNetwork, ANameThatResolvesOnlyLater) {
    // Autostart at login: the router's name does not resolve until the network is up.
    ASSERT_TRUE(RouterUp());
    FSettings.config.ip = QStringLiteral("lumora-router.test");
    FForm.OpenCallMonitor();
    ExpectOutageThenBack([] {
        QFile hosts(QStringLiteral("/etc/hosts"));
        ASSERT_TRUE(hosts.open(QIODevice::Append));
        hosts.write("127.0.0.1 lumora-router.test\n");
    });
}

TEST_F(PrivateNetwork, AnUnreachableNetwork) {
    ASSERT_TRUE(RouterUp());
    // The server was put to listening before the interface goes down and stays so, which means
    // raising the interface is all the repair needed.
    ASSERT_TRUE(RunCommand(QStringLiteral("ip"), {"link", "set", "lo", "down"}));
    FForm.OpenCallMonitor();
    ExpectOutageThenBack([] {
        ASSERT_TRUE(RunCommand(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
    });
}

TEST_F(PrivateNetwork, ARouterThatVanishesSilentlyIsNoticedByTheKeepAlive) {
    // Packets dropped, no FIN and no RST: only the keep-alive can tell, and the attempts that
    // follow get no answer at all until their own limit.
    FSettings.limits.keep_alive_idle_s = 1;
    FSettings.limits.keep_alive_interval_s = 1;
    FSettings.limits.keep_alive_probes = 2;
    FSettings.limits.call_monitor_connect_ms = 500;
    ASSERT_TRUE(RouterUp());
    FForm.OpenCallMonitor();
    ASSERT_TRUE(FRouter.AcceptPeer());
    ExpectHandlesALine("666");
    const QByteArray drop = DropPortRules("vanish", FPort);
    const QDateTime dropped = QDateTime::currentDateTime();
    ASSERT_TRUE(RunCommand(QStringLiteral("nft"), {"-f", "-"}, drop));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.JvTrayIcon1->Greyed(); }, 15000));
    EXPECT_LT(clock.elapsed(), 8000);
    // Dated from when the router was last heard, not from when the keep-alive gave up.
    EXPECT_LE(dropped.msecsTo(FForm.CallMonitor().OutageSince()), 1500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OutageBalloons() == 1; }, 15000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return FForm.CallMonitor().ReconnectDelayMs() == 200; }, 5000));
    ExpectOutageThenBack([] {
        ASSERT_TRUE(RunCommand(QStringLiteral("nft"), {"flush", "ruleset"}));
    });
}
