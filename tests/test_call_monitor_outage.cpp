// The call monitor through a desktop's day: the router restarts, refuses, vanishes, the system
// sleeps, the network comes and goes. The program never ends over it, says each outage once, and
// is back as soon as the router is.

#include "app/Program.h"
#include "app/TForm1.h"
#include "app/TrayIcon.h"
#include "callmonitor/CallMonitorConnection.h"
#include "fakes/LocalCallMonitor.h"
#include "fakes/Loopback.h"
#include "fakes/PrivateBus.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"
#include "tools/common/MiniHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QNetworkInformation>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>

namespace {

const QString NoConnection = QStringLiteral("Keine Verbindung möglich, überprüfe es");

QStringList Entries(const TForm1 &form) {
    return form.Memo1->toPlainText().split(u'\n');
}

} // namespace

class CallMonitorOutage : public ::testing::Test {
protected:
    TempExeDir dir;
    RecordingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();
    LocalCallMonitor router;
    quint16 port = ClosedLoopbackPort();

    void SetUp() override {
        form.config.ip = QStringLiteral("127.0.0.1");
        form.config.port = port;
        form.limits.reconnectFirstMs = 50;
        form.limits.reconnectMaxMs = 200;
        form.limits.callMonitorConnectMs = 2000;
    }
    bool routerUp() { return router.server.listen(QHostAddress::LocalHost, port); }
    QSignalSpy attempts() { return QSignalSpy(form.ClientSocket1, &QTcpSocket::errorOccurred); }
    int outageBalloons() const {
        int n = 0;
        for (const auto &b : desktop.balloons)
            n += b.text == NoConnection + u'.';
        return n;
    }
    void expectHandlesALine(const QByteArray &number) {
        const int before = int(desktop.balloons.size());
        router.send("t;CONNECT;0;0;" + number + ";\r\n");
        ASSERT_TRUE(desktop.waitForBalloons(before + 1));
        EXPECT_EQ(desktop.balloons.last().text, "Rufnummeraufbau: " + QString::fromLatin1(number));
    }
};

TEST_F(CallMonitorOutage, RefusedAtStartIsSaidOnceWithTheSwitchOnHintThenItComesBack) {
    QSignalSpy failures = attempts();
    form.OpenCallMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.count() >= 4; }, 5000));

    // One balloon and one entry for the whole outage, however many attempts; no box, no end.
    EXPECT_EQ(outageBalloons(), 1);
    EXPECT_EQ(desktop.balloons[0].title, "Fritzbox Infos");
    EXPECT_EQ(Entries(form), (QStringList{NoConnection, CallMonitorSwitchOnHint}));
    EXPECT_TRUE(desktop.messages.isEmpty());
    EXPECT_TRUE(desktop.errors.isEmpty());
    EXPECT_EQ(desktop.quitRequests, 0);
    const QString since = form.CallMonitor().OutageSince().toString(QStringLiteral("HH:mm"));
    EXPECT_TRUE(form.JvTrayIcon1->Greyed());
    EXPECT_EQ(form.JvTrayIcon1->ToolTip(),
              form.JvTrayIcon1->Hint() + "\nAnrufmonitor: keine Verbindung seit " + since);

    ASSERT_TRUE(routerUp());
    ASSERT_TRUE(router.acceptPeer());
    ASSERT_TRUE(desktop.waitForBalloons(2));
    const QString back = "Anrufmonitor wieder verbunden, keine Verbindung seit " + since;
    EXPECT_EQ(desktop.balloons[1].title, "Fritzbox Infos");
    EXPECT_EQ(desktop.balloons[1].text, back + u'.');
    EXPECT_EQ(Entries(form).last(), back);
    EXPECT_FALSE(form.JvTrayIcon1->Greyed());
    EXPECT_EQ(form.JvTrayIcon1->ToolTip(), form.JvTrayIcon1->Hint());
    expectHandlesALine("111");
}

TEST_F(CallMonitorOutage, TheHintIsOnlyForARouterThatNeverLetUsIn) {
    ASSERT_TRUE(routerUp());
    form.OpenCallMonitor();
    ASSERT_TRUE(router.acceptPeer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.CallMonitor().IsConnected(); }, 5000));
    // The router restarts: it closes, then refuses for a while.
    router.server.close();
    router.peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outageBalloons() == 1; }, 5000));
    EXPECT_EQ(Entries(form), QStringList{NoConnection});
    // The outage began when the router closed, not at the first refused attempt.
    EXPECT_LE(form.CallMonitor().OutageSince().msecsTo(QDateTime::currentDateTime()), 5000);
    ASSERT_TRUE(routerUp());
    ASSERT_TRUE(router.acceptPeer());
    ASSERT_TRUE(desktop.waitForBalloons(2));
    EXPECT_TRUE(desktop.balloons[1].text.startsWith("Anrufmonitor wieder verbunden"));
    expectHandlesALine("222");
    EXPECT_EQ(desktop.quitRequests, 0);
}

TEST_F(CallMonitorOutage, ALossTheRouterTakesBackAtOnceIsNoOutage) {
    // An orderly close and a reset, each followed by an accepted attempt: nothing to tell.
    ASSERT_TRUE(routerUp());
    form.OpenCallMonitor();
    ASSERT_TRUE(router.acceptPeer());
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        if (reset) {
            const linger hard{1, 0};
            ASSERT_EQ(::setsockopt(int(router.peer->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                                   &hard, sizeof hard),
                      0);
            router.peer->close();
        } else {
            router.peer->disconnectFromHost();
        }
        ASSERT_TRUE(router.acceptPeer());
        expectHandlesALine(reset ? "2" : "1");
    }
    EXPECT_EQ(outageBalloons(), 0);
    EXPECT_FALSE(form.JvTrayIcon1->Greyed());
}

TEST_F(CallMonitorOutage, AttemptsBackOffDoublingUpToTheirLimit) {
    QSignalSpy failures = attempts();
    QList<int> delays;
    QObject::connect(form.ClientSocket1, &QTcpSocket::errorOccurred, form.ClientSocket1,
                     [&] { delays << form.CallMonitor().ReconnectDelayMs(); });
    form.OpenCallMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.count() >= 5; }, 5000));
    EXPECT_EQ(delays.mid(0, 5), (QList<int>{50, 100, 200, 200, 200}));

    // The production values: a router back from a restart is monitored within about a minute.
    const TimeLimits production;
    EXPECT_EQ(production.reconnectFirstMs, 5000);
    EXPECT_EQ(production.reconnectMaxMs, 60000);
}

TEST_F(CallMonitorOutage, QuitEndsTheProgramWhateverIsPending) {
    form.OpenCallMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outageBalloons() == 1; }, 5000));
    form.Button3Click();
    EXPECT_EQ(desktop.quitRequests, 1);
}

TEST(TimeLimitsSetting, ReplacesNamedValuesAndNamesWhatItCannotTake) {
    TimeLimits limits;
    const QStringList faults = ApplyTimeLimitsSetting(
        limits, QStringLiteral("reconnectMaxMs=2000, keepAliveIdleS=2,http.readMs=500,"
                               "nosuch=1,reconnectFirstMs=-5,keepAliveProbes=x"));
    EXPECT_EQ(limits.reconnectMaxMs, 2000);
    EXPECT_EQ(limits.keepAliveIdleS, 2);
    EXPECT_EQ(limits.http.readMs, 500);
    EXPECT_EQ(limits.reconnectFirstMs, 5000);
    EXPECT_EQ(limits.keepAliveProbes, 6);
    EXPECT_EQ(faults, (QStringList{"nosuch=1", "reconnectFirstMs=-5", "keepAliveProbes=x"}));
}

TEST(OutageTexts, TimeAloneOnTheSameDayElseWithTheDate) {
    const QDateTime now(QDate(2026, 12, 15), QTime(18, 30));
    EXPECT_EQ(OutageTimeText(QDateTime(QDate(2026, 12, 15), QTime(14, 5)), now), "14:05");
    EXPECT_EQ(OutageTimeText(QDateTime(QDate(2026, 12, 14), QTime(23, 59)), now),
              "14.12.2026, 23:59");
    EXPECT_EQ(ReconnectedText(QDateTime(QDate(2026, 12, 15), QTime(9, 0)), now),
              "Anrufmonitor wieder verbunden, keine Verbindung seit 09:00");
}

// ---- resume and network changes, through a fake logind and NetworkManager ----

class SystemEvents : public CallMonitorOutage {
protected:
    PrivateBus bus;
    FakeSystemServices services;

    void SetUp() override {
        CallMonitorOutage::SetUp();
        if (const QString why = bus.Start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // Qt's network information asks the system bus of the process.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().toUtf8());
        // Only these events may explain a new connection: the back-off alone would wait long.
        form.limits.reconnectFirstMs = 60000;
        form.limits.reconnectMaxMs = 60000;
        ASSERT_TRUE(routerUp());
    }
    void connectOnce() {
        form.OpenCallMonitor();
        ASSERT_TRUE(router.acceptPeer());
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.CallMonitor().IsConnected(); }, 5000));
    }
};

TEST_F(SystemEvents, WakingUpConnectsAgainAtOnce) {
    ASSERT_TRUE(services.Register(bus, true));
    program.WatchNetwork(bus.Connect(QStringLiteral("program")));
    connectOnce();
    services.SendPrepareForSleep(true); // going to sleep: nothing yet
    EXPECT_FALSE(router.acceptPeer(300));
    services.SendPrepareForSleep(false);
    ASSERT_TRUE(router.acceptPeer());
    expectHandlesALine("333");
    EXPECT_EQ(outageBalloons(), 0);
}

TEST_F(SystemEvents, TheNetworkComingBackConnectsAgainAtOnce) {
    // Qt loads its network information once per process, on the bus of that moment.
    if (QNetworkInformation::instance())
        GTEST_SKIP() << "network information already loaded in this process";
    ASSERT_TRUE(services.Register(bus, true));
    program.WatchNetwork(bus.Connect(QStringLiteral("program")));
    connectOnce();
    services.SetNetworkUp(false);
    EXPECT_FALSE(router.acceptPeer(300));
    services.SetNetworkUp(true);
    ASSERT_TRUE(router.acceptPeer());
    expectHandlesALine("444");
}

TEST_F(SystemEvents, WithoutTheServicesNothingDropsAWorkingConnection) {
    program.WatchNetwork(bus.Connect(QStringLiteral("program"))); // nobody owns the names
    connectOnce();
    EXPECT_FALSE(router.acceptPeer(300));
    expectHandlesALine("555");
}

// ---- start-up before the network ----

// The router's web side on port 80 of a loopback address of its own, and its call monitor there.
class StartUpBeforeTheNetwork : public ::testing::Test {
protected:
    TempExeDir dir;
    RecordingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();
    QString host = FreshLoopbackAddress();
    MiniHttpServer web;
    QTcpServer monitor;
    quint16 monitorPort = 0;

    void SetUp() override {
        if (!web.Listen(host, 80))
            GTEST_SKIP() << "cannot listen on " << host.toStdString()
                         << ":80 (run as root or in a private network namespace)";
        web.Close(); // the router is not there yet
        ASSERT_TRUE(monitor.listen(QHostAddress(host)));
        monitorPort = monitor.serverPort();
        monitor.close();
        dir.write("fritz_config.cfg",
                  "[MAIN]\r\nIP=" + host.toUtf8() + "\r\nport=" + QByteArray::number(monitorPort) +
                      "\r\nipinfo_host=127.0.0.1:9\r\ntellows_host=127.0.0.1:9\r\n");
        dir.write("Verdanic.exe", "#!/bin/sh\n");
        dir.write("fritz_test.txt", "<r><NewTotalBytesSent>1</NewTotalBytesSent></r>");
        form.limits.reconnectFirstMs = 100;
        form.limits.reconnectMaxMs = 200;
        form.limits.callMonitorConnectMs = 2000;
    }
    void routerComesUp(bool withWebSide) {
        if (withWebSide) {
            ASSERT_TRUE(web.Listen(host, 80));
            web.RouteText("/cgi-bin/system_status", "FRITZ!Box-x-040302-010012-y", "text/plain");
            web.RouteText("/jason_boxinfo.xml",
                          "<j:BoxInfo xmlns:j=\"http://jason.avm.de/updatecheck/\"><j:Name>M"
                          "</j:Name><j:Serial>S</j:Serial><j:Version>F</j:Version></j:BoxInfo>",
                          "text/xml");
        }
        ASSERT_TRUE(monitor.listen(QHostAddress(host), monitorPort));
    }
};

TEST_F(StartUpBeforeTheNetwork, FailedStepsShowNoBoxAndRunAgainOnTheFirstConnection) {
    form.FormCreate();
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('|').toStdString();
    EXPECT_EQ(form.modellnumber->text(), "modellnumber");

    routerComesUp(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.model->text() != "Modell:"; }, 5000));
    EXPECT_TRUE(form.modellnumber->text().contains("F")) << form.modellnumber->text().toStdString();
    QTest::qWait(100);
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('|').toStdString();
    // Once: a later reconnection runs nothing again.
    const int requests = web.RequestCount();
    monitor.nextPendingConnection()->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.hasPendingConnections(); }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(web.RequestCount(), requests);
}

TEST_F(StartUpBeforeTheNetwork, ASecondFailureShowsItsBoxAfterTheSteps) {
    form.FormCreate();
    EXPECT_TRUE(desktop.errors.isEmpty());
    routerComesUp(false); // the call monitor answers, the web side still does not
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.errors.size() == 1; }, 5000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return desktop.errors.size() > 1; }, 300));
}

TEST_F(StartUpBeforeTheNetwork, WithTheCallMonitorUpAFailedStepShowsItsBoxAsAlways) {
    ASSERT_TRUE(monitor.listen(QHostAddress(host), monitorPort));
    form.FormCreate();
    EXPECT_EQ(desktop.errors.size(), 1) << desktop.errors.join('|').toStdString();
}

// ---- faults that need a network of their own (tests/netns/run.sh) ----

namespace {

// Runs a command of the private network namespace (ip, nft); true when it succeeded.
bool RunCommand(const QString &program, const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class PrivateNetwork : public CallMonitorOutage {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("LUMORA_PRIVATE_NETWORK") != QLatin1String("1"))
            GTEST_SKIP() << "runs in a private network namespace: tests/netns/run.sh";
        CallMonitorOutage::SetUp();
    }
    void TearDown() override {
        if (qEnvironmentVariable("LUMORA_PRIVATE_NETWORK") != QLatin1String("1"))
            return;
        RunCommand(QStringLiteral("ip"), {"link", "set", "lo", "up"});
        RunCommand(QStringLiteral("nft"), {"flush", "ruleset"});
    }
    void expectOutageThenBack(const std::function<void()> &heal) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return outageBalloons() == 1; }, 10000));
        EXPECT_EQ(desktop.quitRequests, 0);
        heal();
        ASSERT_TRUE(router.acceptPeer(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return desktop.balloons.last().text.startsWith("Anrufmonitor wieder"); }, 5000));
        expectHandlesALine("777");
        EXPECT_EQ(outageBalloons(), 1);
    }
};

TEST_F(PrivateNetwork, ANameThatResolvesOnlyLater) {
    // Autostart at login: the router's name does not resolve until the network is up.
    ASSERT_TRUE(routerUp());
    form.config.ip = QStringLiteral("lumora-router.test");
    form.OpenCallMonitor();
    expectOutageThenBack([] {
        QFile hosts(QStringLiteral("/etc/hosts"));
        ASSERT_TRUE(hosts.open(QIODevice::Append));
        hosts.write("127.0.0.1 lumora-router.test\n");
    });
}

TEST_F(PrivateNetwork, AnUnreachableNetwork) {
    ASSERT_TRUE(routerUp());
    ASSERT_TRUE(RunCommand(QStringLiteral("ip"), {"link", "set", "lo", "down"}));
    form.OpenCallMonitor();
    expectOutageThenBack([] {
        ASSERT_TRUE(RunCommand(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
    });
}

TEST_F(PrivateNetwork, ARouterThatVanishesSilentlyIsNoticedByTheKeepAlive) {
    // Packets dropped, no FIN and no RST: only the keep-alive can tell, and the attempts that
    // follow get no answer at all until their own limit.
    form.limits.keepAliveIdleS = 1;
    form.limits.keepAliveIntervalS = 1;
    form.limits.keepAliveProbes = 2;
    form.limits.callMonitorConnectMs = 500;
    ASSERT_TRUE(routerUp());
    form.OpenCallMonitor();
    ASSERT_TRUE(router.acceptPeer());
    expectHandlesALine("666");
    const QByteArray drop = "table inet vanish {\n"
                            "  chain input { type filter hook input priority 0;\n"
                            "    tcp dport " +
                            QByteArray::number(port) +
                            " drop\n"
                            "    tcp sport " +
                            QByteArray::number(port) + " drop\n  }\n}\n";
    ASSERT_TRUE(RunCommand(QStringLiteral("nft"), {"-f", "-"}, drop));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outageBalloons() == 1; }, 15000));
    EXPECT_LT(clock.elapsed(), 8000);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.CallMonitor().ReconnectDelayMs() == 200; }, 5000));
    expectOutageThenBack([] {
        ASSERT_TRUE(RunCommand(QStringLiteral("nft"), {"flush", "ruleset"}));
    });
}
