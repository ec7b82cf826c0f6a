// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The router's names as the window uses them: the whole start-up, the router simulator's TR-064
// side and a call monitor on the same loopback address, real files, the real event loop.
#include "app/Program.h"
#include "app/TForm1.h"
#include "app/TrayIcon.h"
#include "callmonitor/RouterNames.h"
#include "fakes/FakeClock.h"
#include "fakes/PrivateBus.h"
#include "fakes/ProgramWithCallMonitor.h"
#include "fakes/RouterData.h"
#include "fakes/RouterSimProcess.h"
#include "helpers/Commands.h"
#include "platform/TextFile.h"
#include "tools/common/MiniHttpServer.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace app;

namespace {

// The simulator is started with this value and WriteConfig's callers put it into fritz_config.cfg;
// later checks search the program's output for it. Two cases of RouterWindowWithoutLogin spell it
// out again, because their extra lines are plain literals, so a change here has to be made there
// too.
const QByteArray Password = "Pw-3d8e2a61";
// Read and write for the owner alone, that is mode 0600. The tests that expect a router object
// write fritz_config.cfg with this mode; the cases without a login add bits to it.
const QFile::Permissions Private = QFile::ReadOwner | QFile::WriteOwner;

// Shared by StartRouter and RestartWithAMissedCall, so the simulator expects the same login after
// a restart as the one the program read at start-up.
QStringList RouterLogin() {
    return {QStringLiteral("--tr64-user"), QStringLiteral("admin"),
            QStringLiteral("--tr64-password"), QString::fromLatin1(Password)};
}

class RouterWindow : public ::testing::Test, public TProgramWithCallMonitor {
protected:
    TRouterSimProcess FSim;

    // The simulator with these phone book and call list; the call monitor on its address.
    void StartRouter(const QByteArray &phonebook, const QByteArray &callList) {
        FDir.Write("book.xml", phonebook);
        FDir.Write("calls.xml", callList);
        ASSERT_TRUE(FSim.Start(RouterLogin() +
                               QStringList{QStringLiteral("--phonebook"), FDir.File("book.xml"),
                                           QStringLiteral("--calllist"), FDir.File("calls.xml")}));
        ASSERT_TRUE(StartMonitor(QHostAddress(FSim.address)));
    }

    // fritz_config.cfg with these extra lines and file mode; nothing leaves the machine.
    void WriteConfig(const QByteArray &extra, QFile::Permissions mode) {
        FDir.Write("fritz_config.cfg",
                   "[MAIN]\r\n" + MonitorConfigLines() +
                       "ipinfo_host=127.0.0.1:9\r\ntellows_host=127.0.0.1:9\r\n"
                       "vorwahl=030\r\nanrufen=https://example.invalid/?q=%s\r\n" +
                       extra);
        ASSERT_TRUE(QFile::setPermissions(FDir.File("fritz_config.cfg"), mode));
    }
    void StartUp() {
        // The traffic producer is a stand-in whose reply is already there; short limits.
        FDir.Write("Verdanic.exe", "#!/bin/sh\n");
        FDir.Write("fritz_test.txt", "<r><NewTotalBytesSent>1</NewTotalBytesSent></r>");
        FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n030123456=Oma Erna\r\n"
                                        "0171 5550000=N/A\r\n");
        FSettings.limits.http = THttpTimeouts{1000, 400, 1000};
        FSettings.limits.router_read_ms = 5000;
        FForm.FormCreate();
        ASSERT_TRUE(FMonitor.EnsurePeer());
    }
    // The router with one name and an empty call list, and the program started with its login.
    void StartWithAnEmptyCallList() {
        StartRouter(routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}}}),
                    routerdata::CallList({}));
        WriteConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
        StartUp();
    }
    // The router back after an outage, its call list holding one missed call.
    bool RestartWithAMissedCall(const QDateTime &missedAt) {
        FDir.Write("calls.xml", routerdata::CallList({{2, "0401234567", missedAt}}));
        return FSim.Start(RouterLogin() +
                          QStringList{QStringLiteral("--phonebook"), FDir.File("book.xml"),
                                      QStringLiteral("--calllist"), FDir.File("calls.xml")});
    }

    bool Tr64Asked() { return FSim.Log().contains("tr64:"); }
};

// The form in which the event log prints the time of a missed call. It ends at the minute, so the
// seconds of the test's times play no part in the comparison.
const QString Day = QStringLiteral("dd.MM.yy HH:mm");

TEST_F(RouterWindow, CallersNamedFromTheRouterInEntryBalloonAndCallLog) {
    StartRouter(routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}},
                                       {QStringLiteral("Router Oma"), {"030 123456"}},
                                       {QStringLiteral("N/A"), {"0221 1"}}}),
                routerdata::CallList({}));
    WriteConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
    StartUp();
    ASSERT_NE(FForm.Router(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.Router()->NumberCount() == 3; }, 10000))
        << FSim.Log().constData();

    Send("t1;RING;0;0401234567;888;SIP0;\r\n"  // the router's, written otherwise
         "t2;RING;0;030123456;888;SIP0;\r\n"   // the file wins over the router
         "t3;RING;0;02211;888;SIP0;\r\n"       // the router's "N/A" is only a name
         "t4;RING;0;01715550000;888;SIP0;\r\n" // the file's "N/A", in normal form
         "t5;CALL;0;0;888;+49 40 1234567;SIP0;\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(5, 10000));
    const QStringList titles = {FDesktop.balloons[0].title, FDesktop.balloons[1].title,
                                FDesktop.balloons[2].title, FDesktop.balloons[3].title};
    EXPECT_EQ(titles,
              (QStringList{"Änne Groß Rufnummer: 0401234567", "Oma Erna Rufnummer: 030123456",
                           "N/A Rufnummer: 02211", "N/A Rufnummer: 01715550000"}));
    EXPECT_EQ(FDesktop.balloons[4].text, "+49 40 1234567\nÄnne Groß");
    const QString memo = FForm.Memo1->toPlainText();
    EXPECT_TRUE(memo.contains("Änne Groß\nRufnummer: 0401234567 Ruft an für: 888"))
        << memo.toStdString();
    EXPECT_TRUE(memo.contains("Ausgehender Anruf: +49 40 1234567 Änne Groß")) << memo.toStdString();
    EXPECT_EQ(FDir.Read("fritzcalls.txt"),
              platform::ToSystemEncoding("t1  Anruf von: Änne Groß 0401234567 an: 888\r\n"
                                         "t2  Anruf von: Oma Erna 030123456 an: 888\r\n"
                                         "t3  Anruf von: N/A 02211 an: 888\r\n"
                                         "t4  Anruf von: N/A 01715550000 an: 888\r\n"));
    QStringList commands; // the traffic query at start-up opened its program too
    for (const TRecordingDesktop::TOpen &open : FDesktop.opens)
        if (open.file.startsWith("https://example.invalid/"))
            commands << open.file;
    EXPECT_EQ(commands, QStringList{"https://example.invalid/?q=01715550000"})
        << "only the file's N/A opens the command";

    EXPECT_FALSE(memo.contains(QString::fromLatin1(Password)));
    for (const QString &event : FDesktop.events)
        EXPECT_FALSE(event.contains(QString::fromLatin1(Password))) << event.toStdString();
    EXPECT_FALSE(FDir.Read(RouterNamesCacheFile).contains(Password));
}

// Line and direction characters in a router's name are blanks wherever the name goes: the
// event log, the balloon, the call log and the cache.
TEST_F(RouterWindow, LineAndDirectionTricksInANameAreBlanks) {
    StartRouter(routerdata::Phonebook({{QStringLiteral("Eve\u202Eevil\u2069\u2028Verpasst:\u0085x"
                                                       "\u2029y\u2066z"),
                                        {"+49 40 1234567"}}}),
                routerdata::CallList({}));
    WriteConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
    StartUp();
    ASSERT_NE(FForm.Router(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.Router()->NumberCount() == 1; }, 10000))
        << FSim.Log().constData();
    Send("t1;RING;0;0401234567;888;SIP0;\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(1));
    const QString plain = QStringLiteral("Eve evil  Verpasst: x y z");
    EXPECT_EQ(FDesktop.balloons[0].title, plain + QStringLiteral(" Rufnummer: 0401234567"));
    EXPECT_TRUE(EventLogLines().contains(plain)) << FForm.Memo1->toPlainText().toStdString();
    EXPECT_EQ(FDir.Read("fritzcalls.txt"),
              platform::ToSystemEncoding("t1  Anruf von: " + plain + " 0401234567 an: 888\r\n"));
    const QString cache = QString::fromUtf8(FDir.Read(RouterNamesCacheFile));
    EXPECT_TRUE(cache.contains(plain)) << cache.toStdString();
}

TEST_F(RouterWindow, CallsMissedWhileAwayAtStartUp) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime first = now.addSecs(-5 * 3600), second = now.addSecs(-3600);
    StartRouter(routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}}}),
                routerdata::CallList({{2, "0401234567", second},
                                      {1, "0309999999", now.addSecs(-2 * 3600)},
                                      {2, "030123456", first},
                                      {2, "0307777777", now.addSecs(-30 * 3600)}}));
    WriteConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
    StartUp();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !FDesktop.balloons.isEmpty() &&
                   FDesktop.balloons.last().title == "2 Anrufe in Abwesenheit";
        },
        10000))
        << FSim.Log().constData();
    EXPECT_EQ(FDesktop.balloons.last().text, "Änne Groß\nOma Erna");
    const QStringList missed = EventLogLines().filter(QStringLiteral("Verpasst:"));
    EXPECT_EQ(missed,
              (QStringList{
                  QStringLiteral("Verpasst: %1 030123456 Oma Erna").arg(first.toString(Day)),
                  QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(second.toString(Day))}));
    EXPECT_FALSE(FDir.Exists("fritzcalls.txt")) << "it keeps the rings the program saw itself";
}

TEST_F(RouterWindow, CallsMissedDuringAnOutageAreCaughtUpOnce) {
    const QDateTime now = QDateTime::currentDateTime();
    StartWithAnEmptyCallList();
    ASSERT_NE(FForm.Router(), nullptr);
    QSignalSpy finished(FForm.Router(), &TRouterNames::RefreshFinished);
    QSignalSpy caughtUp(FForm.Router(), &TRouterNames::CatchUpFinished);
    ASSERT_TRUE(finished.wait(10000));

    // The call monitor was away for ten minutes; the router listed what rang meanwhile.
    const QDateTime since = now.addSecs(-10 * 60), missedAt = now.addSecs(-5 * 60);
    ASSERT_TRUE(RestartWithAMissedCall(missedAt));
    const qsizetype balloons = FDesktop.balloons.size();
    FForm.Router()->CatchUp(since);
    ASSERT_TRUE(caughtUp.wait(10000));
    ASSERT_EQ(FDesktop.balloons.size(), balloons + 1);
    EXPECT_EQ(FDesktop.balloons.last().title, "1 Anrufe in Abwesenheit");
    EXPECT_EQ(FDesktop.balloons.last().text, "Änne Groß");
    EXPECT_EQ(EventLogLines().filter(QStringLiteral("Verpasst:")),
              QStringList{
                  QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(missedAt.toString(Day))});
    FForm.Router()->CatchUp(since);
    ASSERT_TRUE(caughtUp.wait(10000));
    EXPECT_EQ(FDesktop.balloons.size(), balloons + 1) << "never twice";
    EXPECT_EQ(EventLogLines().filter(QStringLiteral("Verpasst:")).size(), 1);
    EXPECT_FALSE(FDir.Exists("fritzcalls.txt")) << "it keeps the rings the program saw itself";
}

// A short break that nobody is told of: the router reset the connection and took it back at
// once. What it missed from the last line the program received on is caught up, not only from
// when the break was noticed.
TEST_F(RouterWindow, CallsMissedSinceTheConnectionWasLastKnownAliveAreCaughtUp) {
    const QDateTime now = QDateTime::currentDateTime();
    TFakeClock clock(now.addSecs(-10 * 60));
    FSettings.limits.reconnect_first_ms = 100;
    StartWithAnEmptyCallList();
    ASSERT_NE(FForm.Router(), nullptr);
    QSignalSpy finished(FForm.Router(), &TRouterNames::RefreshFinished);
    QSignalSpy caughtUp(FForm.Router(), &TRouterNames::CatchUpFinished);
    ASSERT_TRUE(finished.wait(10000));
    // The last line, nine minutes ago; a call missed two minutes later; the reset now.
    clock.Advance(60);
    const qsizetype balloons = FDesktop.balloons.size();
    FMonitor.Send("t;CONNECT;0;0;111;\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(int(balloons) + 1));
    const QDateTime missedAt = clock.Now().addSecs(120);
    ASSERT_TRUE(RestartWithAMissedCall(missedAt));
    clock.Set(now);
    ASSERT_TRUE(FMonitor.ResetPeer());
    ASSERT_TRUE(FMonitor.AcceptPeer());
    ASSERT_TRUE(caughtUp.wait(10000));
    EXPECT_EQ(EventLogLines().filter(QStringLiteral("Verpasst:")),
              QStringList{
                  QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(missedAt.toString(Day))});
    EXPECT_EQ(FDesktop.balloons.last().title, "1 Anrufe in Abwesenheit");
    EXPECT_FALSE(EventLogLines().contains(QStringLiteral("Keine Verbindung möglich, überprüfe es")))
        << "a break the router took back at once is not announced";
}

// Autostart before the network: the router answers nothing at start-up. Once the call monitor
// connects, its names are read, and the call missed meanwhile comes with its name.
TEST_F(RouterWindow, NamesThatFailedAtStartAreReadOnTheFirstConnection) {
    FDir.Write("book.xml",
               routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}}}));
    ASSERT_TRUE(FMonitor.Listen(QHostAddress(FSim.address)));
    const quint16 port = FMonitor.Port();
    WriteConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
    FMonitor.server.close();
    FDir.Write("Verdanic.exe", "#!/bin/sh\n");
    FSettings.limits.http = THttpTimeouts{1000, 400, 1000};
    FSettings.limits.router_connect_ms = 500;
    FSettings.limits.reconnect_first_ms = 100;
    FSettings.limits.reconnect_max_ms = 200;
    FSettings.limits.call_monitor_connect_ms = 1000;
    FForm.FormCreate();
    ASSERT_NE(FForm.Router(), nullptr);

    const QDateTime missedAt = QDateTime::currentDateTime();
    ASSERT_TRUE(RestartWithAMissedCall(missedAt));
    ASSERT_TRUE(FMonitor.server.listen(QHostAddress(FSim.address), port));
    ASSERT_TRUE(FMonitor.AcceptPeer());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !EventLogLines().filter(QStringLiteral("Verpasst:")).isEmpty(); }, 10000))
        << FForm.Memo1->toPlainText().toStdString();
    EXPECT_EQ(EventLogLines().filter(QStringLiteral("Verpasst:")),
              QStringList{
                  QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(missedAt.toString(Day))});
    EXPECT_EQ(FForm.Router()->NumberCount(), 1);
}

// Breaks of the call monitor while the program has the router login: the router resets the
// connection and takes it back at once, or the machine sleeps; meanwhile the router's call list
// changes.
class RouterWindowBreaks : public RouterWindow {
protected:
    void SetUp() override {
        FSettings.limits.reconnect_first_ms = 100;
        FSettings.limits.reconnect_max_ms = 200;
        FSettings.limits.unknown_call_check_ms = 100;
        FSettings.limits.catch_up_recheck_ms = 60000;
    }
    // The program with the router's login, its names read. The limits are set before.
    void Begin() {
        StartWithAnEmptyCallList();
        ASSERT_NE(FForm.Router(), nullptr);
        QSignalSpy finished(FForm.Router(), &TRouterNames::RefreshFinished);
        ASSERT_TRUE(finished.wait(10000));
    }
    void ResetAndReconnect() {
        ASSERT_TRUE(FMonitor.ResetPeer());
        ASSERT_TRUE(FMonitor.AcceptPeer());
    }
    QStringList Missed() const { return EventLogLines().filter(QStringLiteral("Verpasst:")); }
    // The call rang across the reconnection: the router lists it only when it has ended, after
    // the reconnection's catch-up. Its end without a ring seen, or the second look, finds it.
    void ExpectCallRingingAcrossTheReconnectionFound(bool disconnectLine) {
        Begin();
        QSignalSpy caughtUp(FForm.Router(), &TRouterNames::CatchUpFinished);
        ResetAndReconnect();
        ASSERT_TRUE(caughtUp.wait(10000));
        EXPECT_TRUE(Missed().isEmpty()) << "still ringing: not listed yet";
        const QDateTime missedAt = QDateTime::currentDateTime();
        ASSERT_TRUE(RestartWithAMissedCall(missedAt));
        if (disconnectLine)
            FMonitor.Send("t;DISCONNECT;7;0;\r\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Missed().isEmpty(); }, 10000))
            << FForm.Memo1->toPlainText().toStdString();
        EXPECT_EQ(
            Missed(),
            QStringList{
                QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(missedAt.toString(Day))});
        QTest::qWait(500);
        EXPECT_EQ(Missed().size(), 1) << "once";
    }
};

TEST_F(RouterWindowBreaks, ACallRingingAcrossTheReconnectionIsFoundWhenItEnds) {
    ExpectCallRingingAcrossTheReconnectionFound(true);
}

TEST_F(RouterWindowBreaks, ACallRingingAcrossTheReconnectionIsFoundByTheSecondLook) {
    FSettings.limits.catch_up_recheck_ms = 300;
    ExpectCallRingingAcrossTheReconnectionFound(false);
}

TEST_F(RouterWindowBreaks, AWithheldCallSeenRingingIsNotReportedAfterABreak) {
    Begin();
    const QDateTime rang = QDateTime::currentDateTime();
    FMonitor.Send(rang.toString(u"dd.MM.yy HH:mm:ss").toLatin1() + ";RING;0;;888888;SIP0;\r\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return EventLogLines().contains(QStringLiteral("Rufnummer:  Ruft an für: 888888")); },
        5000));
    FDir.Write("calls.xml", routerdata::CallList({{2, QString(), rang}}));
    ASSERT_TRUE(FSim.Start(RouterLogin() +
                           QStringList{QStringLiteral("--phonebook"), FDir.File("book.xml"),
                                       QStringLiteral("--calllist"), FDir.File("calls.xml")}));
    QSignalSpy caughtUp(FForm.Router(), &TRouterNames::CatchUpFinished);
    ResetAndReconnect();
    ASSERT_TRUE(caughtUp.wait(10000));
    EXPECT_TRUE(Missed().isEmpty()) << Missed().join(" | ").toStdString();
}

// A suspend through a fake logind: the tray greys as the machine goes to sleep, the router lists
// what rang meanwhile, and after the wake-up each of those calls comes once, with its name.
TEST_F(RouterWindowBreaks, CallsMissedWhileAsleepComeOnceAfterTheWakeUp) {
    TPrivateBus bus;
    if (const QString why = bus.Start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TFakeSystemServices services;
    ASSERT_TRUE(services.Register(bus, true));
    FSettings.limits.reconnect_first_ms = 60000; // only the wake-up connects again
    FSettings.limits.reconnect_max_ms = 60000;
    Begin();
    FProgram.WatchNetwork(bus.Connect(QStringLiteral("program")));
    FMonitor.Send("t;CONNECT;0;0;111;\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(int(FDesktop.balloons.size()) + 1));

    services.SendPrepareForSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.JvTrayIcon1->Greyed(); }, 5000))
        << "the outage begins as the machine goes to sleep";
    const QDateTime missedAt = QDateTime::currentDateTime();
    ASSERT_TRUE(RestartWithAMissedCall(missedAt));
    QSignalSpy caughtUp(FForm.Router(), &TRouterNames::CatchUpFinished);
    services.SendPrepareForSleep(false);
    ASSERT_TRUE(FMonitor.AcceptPeer());
    ASSERT_TRUE(caughtUp.wait(10000));
    EXPECT_EQ(Missed(),
              QStringList{
                  QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(missedAt.toString(Day))});
    EXPECT_FALSE(FForm.JvTrayIcon1->Greyed());
    // The network gone and back (NetworkManager) is a break like any other.
    services.SetNetworkUp(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.JvTrayIcon1->Greyed(); }, 5000));
    services.SetNetworkUp(true);
    ASSERT_TRUE(FMonitor.AcceptPeer());
    ASSERT_TRUE(caughtUp.wait(10000));
    EXPECT_EQ(Missed().size(), 1) << "never twice";
    EXPECT_FALSE(
        EventLogLines().contains(QStringLiteral("Keine Verbindung möglich, überprüfe es")));
}

// A router that accepts and resets every connection for a while, then stays: the call it missed
// meanwhile comes once, however many reconnections asked.
TEST_F(RouterWindowBreaks, ARouterThatResetsEveryConnectionForAWhile) {
    Begin();
    const QDateTime missedAt = QDateTime::currentDateTime();
    ASSERT_TRUE(RestartWithAMissedCall(missedAt));
    for (int i = 0; i < 5; ++i)
        ResetAndReconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Missed().isEmpty(); }, 10000));
    QSignalSpy caughtUp(FForm.Router(), &TRouterNames::CatchUpFinished);
    (void)caughtUp.wait(2000); // the last of the catch-ups asked for
    EXPECT_EQ(Missed(),
              QStringList{
                  QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(missedAt.toString(Day))});
}

// Packets dropped (tests/netns/run.sh): for less than the keep-alive's time the connection lives
// on and TCP brings what was sent meanwhile; for longer, the keep-alive ends it, and what the
// router missed from the last line on is caught up once.
class PrivateNetworkCatchUp : public RouterWindowBreaks {
protected:
    void SetUp() override {
        if (!InPrivateNetwork())
            GTEST_SKIP() << "runs in a private network namespace: tests/netns/run.sh";
        RouterWindowBreaks::SetUp();
        FSettings.limits.keep_alive_idle_s = 2;
        FSettings.limits.keep_alive_interval_s = 1;
        FSettings.limits.keep_alive_probes = 2;
        FSettings.limits.call_monitor_connect_ms = 500;
    }
    void TearDown() override {
        if (InPrivateNetwork())
            RunCommand(QStringLiteral("nft"), {"flush", "ruleset"});
    }
    bool Drop() {
        return RunCommand(QStringLiteral("nft"), {"-f", "-"},
                          DropPortRules("vanish", FMonitor.Port()));
    }
    static bool Heal() { return RunCommand(QStringLiteral("nft"), {"flush", "ruleset"}); }
};

TEST_F(PrivateNetworkCatchUp, ADropShorterThanTheKeepAliveLosesNothing) {
    Begin();
    ASSERT_TRUE(Drop());
    const int before = int(FDesktop.balloons.size());
    FMonitor.Send("t;RING;0;0401234567;888888;SIP0;\r\n");
    QTest::qWait(1000);
    ASSERT_TRUE(Heal());
    ASSERT_TRUE(FDesktop.WaitForBalloons(before + 1, 10000));
    EXPECT_EQ(FDesktop.balloons.last().title, "Änne Groß Rufnummer: 0401234567");
    EXPECT_FALSE(FForm.JvTrayIcon1->Greyed());
    EXPECT_FALSE(FMonitor.server.hasPendingConnections()) << "the connection lived on";
}

TEST_F(PrivateNetworkCatchUp, ARouterGoneSilentlyHasItsMissedCallsCaughtUp) {
    Begin();
    FMonitor.Send("t;CONNECT;0;0;111;\r\n"); // the last line heard
    ASSERT_TRUE(FDesktop.WaitForBalloons(int(FDesktop.balloons.size()) + 1));
    ASSERT_TRUE(Drop());
    const QDateTime missedAt = QDateTime::currentDateTime();
    ASSERT_TRUE(RestartWithAMissedCall(missedAt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.JvTrayIcon1->Greyed(); }, 15000));
    ASSERT_TRUE(Heal());
    ASSERT_TRUE(FMonitor.AcceptPeer(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Missed().isEmpty(); }, 10000));
    EXPECT_EQ(Missed(),
              QStringList{
                  QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(missedAt.toString(Day))});
}

// One reason for which the program must not log in, together with what it should say about it.
struct TNoLoginCase {
    const char *name;
    const char *extra;       // more lines of fritz_config.cfg
    QFile::Permissions mode; // of fritz_config.cfg
    const char *entry;       // the one event-log line about it; empty: none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const TNoLoginCase &c, std::ostream *os) {
    *os << c.name;
}

// RouterWindow already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RouterWindowWithoutLogin : public RouterWindow,
                                 public ::testing::WithParamInterface<TNoLoginCase> {};

TEST_P(RouterWindowWithoutLogin, NotOneRequestAndLookupsStayExact) {
    const TNoLoginCase &c = GetParam();
    StartRouter(routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}}}),
                routerdata::CallList({{2, "0401234567", QDateTime::currentDateTime()}}));
    WriteConfig(c.extra, c.mode);
    StartUp();
    EXPECT_EQ(FForm.Router(), nullptr);
    Send("t1;RING;0;0401234567;888;SIP0;\r\nt2;RING;0;+49 30 123456;888;SIP0;\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(2));
    EXPECT_EQ(FDesktop.balloons[0].title, " Rufnummer: 0401234567");
    EXPECT_EQ(FDesktop.balloons[1].title, " Rufnummer: +49 30 123456");
    EXPECT_FALSE(QTest::qWaitFor([&] { return Tr64Asked(); }, 1000)) << FSim.Log().constData();
    EXPECT_FALSE(FDir.Exists(RouterNamesCacheFile));
    EXPECT_FALSE(FDir.Exists(RouterNamesStateFile));
    const QStringList about = EventLogLines().filter(QStringLiteral("Anmeldung am Router"));
    EXPECT_EQ(about, *c.entry ? QStringList{QString::fromUtf8(c.entry)} : QStringList());
}

// The last argument turns the case's name into the test's suffix, so names have to be unique and
// made of letters, digits and underscores. The first case has no password, the other two have a
// complete login and differ only in the mode of the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterWindowWithoutLogin,
    ::testing::Values(
        TNoLoginCase{"NoPassword", "fritz_user=admin\r\n", Private, ""},
        TNoLoginCase{"ConfigReadableByAll", "fritz_user=admin\r\nfritz_password=Pw-3d8e2a61\r\n",
                     Private | QFile::ReadGroup | QFile::ReadOther,
                     "fritz_config.cfg ist für alle lesbar: die Anmeldung am Router wird nicht "
                     "benutzt. Abhilfe: chmod 600 fritz_config.cfg"},
        // Nobody else may read it, but someone may point the login at a host of theirs.
        TNoLoginCase{"ConfigWritableByOthers", "fritz_user=admin\r\nfritz_password=Pw-3d8e2a61\r\n",
                     Private | QFile::WriteOther, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- an unsafe program folder

struct TUnsafeFolderCase {
    const char *name;
    QStringList setfacl; // on the folder; empty: chmod 0777
};

void PrintTo(const TUnsafeFolderCase &c, std::ostream *os) {
    *os << c.name;
}

class RouterWindowInUnsafeFolder : public RouterWindow,
                                   public ::testing::WithParamInterface<TUnsafeFolderCase> {};

// Another user who can write the program folder could have written its configuration (the
// per-call command), its phone book, the router's names and the record of calls. Calls are still
// shown and logged, but nothing of the folder that starts something, logs in or names callers is
// used, and the box at the end of start-up says so with the fix.
TEST_P(RouterWindowInUnsafeFolder, CallsShownNothingTrusted) {
    const TUnsafeFolderCase &c = GetParam();
    StartRouter(routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}}}),
                routerdata::CallList({{2, "0309999999", QDateTime::currentDateTime()}}));
    WriteConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
    if (c.setfacl.isEmpty())
        ASSERT_TRUE(QFile::setPermissions(FDir.Path(), QFile::Permissions(0x7777)));
    else
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("setfacl"), c.setfacl + QStringList{FDir.Path()}), 0);
    StartUp();
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n01715550000=N/A\r\n");

    EXPECT_EQ(FForm.Router(), nullptr);
    Send("t1;RING;0;01715550000;888;SIP0;\r\nt2;RING;0;0401234567;888;SIP0;\r\n");
    ASSERT_TRUE(FDesktop.WaitForBalloons(2));
    EXPECT_EQ(FDesktop.balloons[0].title, "N/A Rufnummer: 01715550000");
    EXPECT_EQ(FDesktop.balloons[1].title, " Rufnummer: 0401234567");
    EXPECT_EQ(FDir.Read("fritzcalls.txt"), "t1  Anruf von: N/A 01715550000 an: 888\r\n"
                                           "t2  Anruf von:  0401234567 an: 888\r\n");
    for (const TRecordingDesktop::TOpen &open : FDesktop.opens)
        EXPECT_FALSE(open.file.startsWith("https://example.invalid/")) << "no per-call command";
    EXPECT_FALSE(QTest::qWaitFor([&] { return Tr64Asked(); }, 1000)) << FSim.Log().constData();
    EXPECT_FALSE(FDir.Exists(RouterNamesCacheFile));
    EXPECT_FALSE(FDir.Exists(RouterNamesStateFile));
    EXPECT_TRUE(EventLogLines().filter(QStringLiteral("Verpasst")).isEmpty());
    // The router's status pages are not served here: that box comes too.
    const QStringList boxes = FDesktop.errors.filter(QStringLiteral("Der Programmordner"));
    ASSERT_EQ(boxes.size(), 1) << FDesktop.errors.join(u'\n').toStdString();
    const QString box = boxes[0];
    EXPECT_TRUE(box.startsWith(QStringLiteral("Der Programmordner %1 ").arg(FDir.Path())))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("öffnet keinen Befehl je Anruf (anrufen), meldet sich "
                                            "nicht am Router an")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("\n\nAbhilfe:\n"))) << box.toStdString();

    QProcess::execute(QStringLiteral("setfacl"), {QStringLiteral("-bk"), FDir.Path()});
    QFile::setPermissions(FDir.Path(), Private | QFile::ExeOwner);
}

// The second case gives another user rights on the folder itself. The third sets only a default
// ACL, which leaves the folder's own access alone and is inherited by what is created in it later;
// the program is expected to treat both alike.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterWindowInUnsafeFolder,
    ::testing::Values(TUnsafeFolderCase{"WritableByAll", {}},
                      TUnsafeFolderCase{"AclEntryForAnotherUser", {"-m", "u:4711:rwx"}},
                      TUnsafeFolderCase{"DefaultAclForAnotherUser", {"-d", "-m", "u:4711:rwx"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- what the router says

struct TRouterTextCase {
    // One way for text chosen by the router to end up in an error message. control answers the
    // SOAP calls, phonebook the download that follows them; it is null where the case already
    // fails at the SOAP call.
    const char *name;
    std::function<TMiniHttpServer::TResponse(const TMiniHttpServer::TRequest &)> control;
    std::function<TMiniHttpServer::TResponse(const TMiniHttpServer::TRequest &)> phonebook;
};

void PrintTo(const TRouterTextCase &c, std::ostream *os) {
    *os << c.name;
}

class RouterWindowHostileText : public RouterWindow,
                                public ::testing::WithParamInterface<TRouterTextCase> {};

// Text that looks like more log lines: a missed call, a request for the password, an escape
// sequence, far too much of it.
const QByteArray Forged = "kaputt\r\nVerpasst: 01.01.26 12:00 0301234567 Oma\r\n"
                          "fritz_config.cfg ist f\xc3\xbcr alle lesbar\x1b[2J\xe2\x80\xa8"
                          "Bitte Kennwort neu eingeben" +
                          QByteArray(5000, 'x');

// The action's name forms the response element, as "GetPhonebook" becomes
// "u:GetPhonebookResponse". out is inserted as it is, so it has to be well-formed XML already.
QByteArray Soap(const QByteArray &action, const QByteArray &out) {
    return "<?xml version=\"1.0\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:" +
           action + "Response xmlns:u=\"urn:dslforum-org:service:X_AVM-DE_OnTel:1\">" + out +
           "</u:" + action + "Response></s:Body></s:Envelope>";
}

// A router's failure reaches the event log as one short plain line.
TEST_P(RouterWindowHostileText, FailureIsOneShortLine) {
    const TRouterTextCase &c = GetParam();
    TMiniHttpServer router;
    router.RouteText("/tr64desc.xml",
                     "<?xml version=\"1.0\"?><root><device><serviceList><service><serviceType>"
                     "urn:dslforum-org:service:X_AVM-DE_OnTel:1</serviceType><controlURL>"
                     "/upnp/control/x_contact</controlURL></service></serviceList></device></root>",
                     "text/xml");
    router.Route("/upnp/control/x_contact", c.control);
    router.Route("/pb.xml", c.phonebook);
    ASSERT_TRUE(router.Listen(FSim.address, 49000)) << router.ErrorString().toStdString();
    ASSERT_TRUE(StartMonitor(QHostAddress(FSim.address)));
    WriteConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
    StartUp();
    ASSERT_NE(FForm.Router(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return FForm.Memo1->toPlainText().contains("Telefonbuch des Routers"); }, 10000));
    const QStringList lines = EventLogLines();
    const QStringList about = lines.filter(QStringLiteral("Telefonbuch des Routers"));
    ASSERT_EQ(about.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_LE(about[0].size(), 400);
    for (const QChar ch : about[0])
        EXPECT_TRUE(ch.unicode() >= 0x20 && ch.unicode() != 0x7f && ch.unicode() != 0x2028)
            << "U+" << std::hex << int(ch.unicode());
    for (const QString &line : lines) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("Verpasst"))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QStringLiteral("fritz_config.cfg"))) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterWindowHostileText,
    ::testing::Values(
        TRouterTextCase{"FaultDescription",
                        [](const TMiniHttpServer::TRequest &) {
                            // The text comes in as the description inside a SOAP fault, sent with
                            // status 500 as SOAP over HTTP does for faults.
                            return TMiniHttpServer::TResponse::Text(
                                "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas."
                                "xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><detail><UPnPError>"
                                "<errorCode>713</errorCode><errorDescription>" +
                                    Forged +
                                    "</errorDescription></UPnPError></detail></s:Fault>"
                                    "</s:Body></s:Envelope>",
                                "text/xml", 500);
                        },
                        nullptr},
        TRouterTextCase{"StatusLine",
                        [](const TMiniHttpServer::TRequest &) {
                            // Here the text is in the reason phrase of the HTTP status line, so it
                            // arrives without any XML around it.
                            TMiniHttpServer::TResponse r = TMiniHttpServer::TResponse::Status(503);
                            r.reason = "Busy\x1b[2J" + QByteArray(5000, 'y');
                            return r;
                        },
                        nullptr},
        TRouterTextCase{
            "PhoneBookRootName",
            [](const TMiniHttpServer::TRequest &r) {
                // One handler serves both actions. It has to look for the longer name, because
                // "GetPhonebook" is also part of "GetPhonebookList" and would match either
                // request. The second answer points to /pb.xml, the path routed to the phonebook
                // handler.
                return TMiniHttpServer::TResponse::Text(
                    r.body.contains("GetPhonebookList")
                        ? Soap("GetPhonebookList", "<NewPhonebookList>0</NewPhonebookList>")
                        : Soap("GetPhonebook",
                               "<NewPhonebookURL>http://x/pb.xml</NewPhonebookURL>"),
                    "text/xml");
            },
            [](const TMiniHttpServer::TRequest &) {
                // Both SOAP calls succeed in this case and the download delivers XML with an
                // unexpected root element. Its name holds U+2028 followed by "Verpasst:", which
                // would start a new line if a message quoted it unchanged.
                return TMiniHttpServer::TResponse::Text(
                    "<a\xe2\x80\xa8Verpasst:" + QByteArray(5000, 'z') + "/>", "text/xml");
            }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
