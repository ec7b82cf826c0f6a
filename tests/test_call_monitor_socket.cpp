// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Program.h"
#include "app/TForm1.h"
#include "callmonitor/CallMonitorConnection.h"
#include "fakes/ProgramWithCallMonitor.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace app;

// The router's call monitor played by a local server: the program reads real socket traffic.
class CallMonitorSocket : public ::testing::Test, public TProgramWithCallMonitor {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // listening monitor. Each body then lets the program connect, either with ConnectProgram or
    // with OpenCallMonitor.
    void SetUp() override { ASSERT_TRUE(StartMonitor()); }
};

// Three lines go out in one Send and must give three balloons in the order they were sent. For
// CONNECT the balloon shows the fifth field; for DISCONNECT it shows the fourth as a duration in
// seconds.
TEST_F(CallMonitorSocket, SeveralLinesInOneReadAreAllHandled) {
    ASSERT_TRUE(ConnectProgram());
    Send("t1;CONNECT;0;0;111;\r\nt2;CONNECT;0;0;222;\r\nt3;DISCONNECT;0;5;\r\n");
    // Asserted, not expected: the lines below index into balloons and must not run when fewer than
    // three have arrived.
    ASSERT_TRUE(WaitForBalloons(3));
    EXPECT_EQ(FDesktop.balloons[0].text, "Rufnummeraufbau: 111");
    EXPECT_EQ(FDesktop.balloons[1].text, "Rufnummeraufbau: 222");
    EXPECT_EQ(FDesktop.balloons[2].text, "Getrennt Dauer: 5 Sekunde(n)");
    EXPECT_TRUE(FDesktop.errors.isEmpty());
}

TEST_F(CallMonitorSocket, ALineSplitOverReadsWaitsForItsRest) {
    ASSERT_TRUE(ConnectProgram());
    // Waiting for the exact buffer size proves that the program has read the partial data. Without
    // it, the empty balloon list checked afterwards could just mean that nothing has arrived yet.
    auto buffered = [&](int bytes) {
        return QTest::qWaitFor([&] { return FForm.CallMonitor().BufferedBytes() == bytes; }, 5000);
    };
    Send("t1;CONN");
    ASSERT_TRUE(buffered(7));
    EXPECT_TRUE(FDesktop.balloons.isEmpty());
    Send("ECT;0;0;111;\r");
    // 7 bytes from the first piece and 13 from the second make 20. The CR is counted but doesn't
    // end the line; only the LF in the third piece releases it.
    ASSERT_TRUE(buffered(20));
    EXPECT_TRUE(FDesktop.balloons.isEmpty());
    Send("\nt2;DISCONNECT;0;61;\r\n");
    ASSERT_TRUE(WaitForBalloons(2));
    EXPECT_EQ(FDesktop.balloons[0].text, "Rufnummeraufbau: 111");
    // 61 seconds are split into 1 minute and 1 second. This line came in the same Send as the LF
    // that completed t1, so what follows a completed line is handled as well.
    EXPECT_EQ(FDesktop.balloons[1].text, "Getrennt Dauer: 1 Minute(n), 1 Sekunde(n)");
    EXPECT_TRUE(FDesktop.errors.isEmpty());
}

TEST_F(CallMonitorSocket, ABurstOfHundredsOfLinesLosesNone) {
    ASSERT_TRUE(ConnectProgram());
    QByteArray burst;
    // The lines are 18 to 20 bytes long, 9890 in all, so the loop below sends ten pieces. The
    // second piece, for example, ends after byte 1994, four bytes into the line for 105.
    for (int i = 0; i < 500; ++i)
        burst += "t;CONNECT;0;0;" + QByteArray::number(i) + ";\r\n";
    // Cut the burst at odd places so lines straddle reads.
    for (int at = 0; at < burst.size(); at += 997)
        Send(burst.mid(at, 997));
    ASSERT_TRUE(WaitForBalloons(500));
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(FDesktop.balloons[i].text, "Rufnummeraufbau: " + QString::number(i));
    // The loop has checked the first 500 in order; the exact size also rules out a line that was
    // handled twice.
    EXPECT_EQ(FDesktop.balloons.size(), 500);
}

TEST_F(CallMonitorSocket, ALineArrivingDuringAModalBoxIsHandledAtOnce) {
    // The per-call command fails: its message box comes after the call's balloon, and while it
    // is open (nobody confirms it) the next call arrives and is handled to its end.
    FDir.Write("fritz_config.cfg", "[MAIN]\r\nanrufen=/nowhere/%s\r\n");
    // Only 0301 gets a name, so the two calls can be told apart: the first shows N/A, the second
    // an empty name before its number.
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n0301=N/A\r\n");
    FDesktop.shell_open_result = 2;
    bool handledDuringBox = false;
    FDesktop.on_modal = [&] {
        // Only the first call's box sends the next call. Should the second call open a box too,
        // this handler finds two balloons and returns instead of sending again.
        if (FDesktop.balloons.size() != 1)
            return;
        Send("t2;RING;0;0402;999;\r\n");
        handledDuringBox = WaitForBalloons(2);
    };
    ASSERT_TRUE(ConnectProgram());
    Send("t1;RING;0;0301;888;\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FDesktop.messages.isEmpty(); }, 5000));
    EXPECT_TRUE(handledDuringBox);
    // Other recorded events are filtered out, and only the first two of the rest are compared: the
    // first call's balloon must come before its box.
    const QStringList shown = FDesktop.events.filter(QRegularExpression("^(balloon|message):"));
    EXPECT_EQ(shown.mid(0, 2), (QStringList{"balloon:N/A Rufnummer: 0301",
                                            "message:Es ist ein Fehler aufgetreten."}));
    ASSERT_EQ(FDesktop.balloons.size(), 2);
    EXPECT_EQ(FDesktop.balloons[0].text, " Ruft an für: 888\n\n");
    EXPECT_EQ(FDesktop.balloons[1].title, " Rufnummer: 0402");
    // Both calls are logged in the order they arrived, although the second came in while the first
    // was still held up by its box.
    EXPECT_EQ(FDir.Read("fritzcalls.txt"),
              "t1  Anruf von: N/A 0301 an: 888\r\nt2  Anruf von:  0402 an: 999\r\n");
}

TEST_F(CallMonitorSocket, ControlCharactersFromTheRouterCannotForgeACallLogLine) {
    // A lone CR (and other controls) inside the fields: one line each in fritzcalls.txt, the
    // controls as blanks; an ordinary line right after it stays as it always was.
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n0301=Oma\tErna\r\n");
    ASSERT_TRUE(ConnectProgram());
    // The NUL is added as a one-byte QByteArray because a string literal converted to QByteArray
    // would end at it. DEL, NUL and ESC after 888 turn into the three blanks expected before the
    // line end, the CR in the first field into one, and the tab in the name into another.
    Send("14.12.26\r14.12.26 18:00:00  Anruf von: X 1 an: 2;RING;0;0301;888\x7f" +
         QByteArray(1, '\0') + "\x1b;\r\nt2;RING;0;0402;999;\r\n");
    ASSERT_TRUE(WaitForBalloons(2));
    EXPECT_EQ(
        FDir.Read("fritzcalls.txt"),
        "14.12.26 14.12.26 18:00:00  Anruf von: X 1 an: 2  Anruf von: Oma Erna 0301 an: 888   \r\n"
        "t2  Anruf von:  0402 an: 999\r\n");
}

TEST_F(CallMonitorSocket, AFailingLineShowsItsErrorAndTheNextOneIsHandled) {
    ASSERT_TRUE(ConnectProgram());
    Send("t1;DISCONNECT;0;abc;\r\nt2;CONNECT;0;0;111;\r\n");
    // The balloon belongs to t2, since t1 fails on its duration. Balloon and error are awaited
    // separately, so the test sets no order between them.
    ASSERT_TRUE(WaitForBalloons(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FDesktop.errors.isEmpty(); }, 5000));
    EXPECT_EQ(FDesktop.errors, QStringList{"'abc' ist kein gültiger Integerwert"});
    EXPECT_EQ(FDesktop.balloons[0].text, "Rufnummeraufbau: 111");
    EXPECT_EQ(FDesktop.quit_requests, 0);
}

TEST_F(CallMonitorSocket, RefusedConnectionShowsBalloonAndEntryAndKeepsTrying) {
    StopMonitor(); // nothing listens on the port any more
    QSignalSpy attempts(FForm.ClientSocket1, &QTcpSocket::errorOccurred);
    FSettings.limits.reconnect_first_ms = 50;
    FForm.OpenCallMonitor();
    // A second error proves that the program has tried again by itself. The event list must still
    // hold a single balloon, so a repeated failure is not announced again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts.count() >= 2; }, 5000));
    // No box and no end: ". Programm wird beendet" would no longer be true.
    EXPECT_EQ(FDesktop.events, QStringList{"balloon:Fritzbox Infos"});
    EXPECT_EQ(FDesktop.balloons[0].text, "Keine Verbindung möglich, überprüfe es.");
    EXPECT_TRUE(FForm.Memo1->toPlainText().startsWith("Keine Verbindung möglich, überprüfe es\n"));
    EXPECT_EQ(FDesktop.quit_requests, 0);
}

TEST_F(CallMonitorSocket, EmptyHostIsAConnectionError) {
    // With no host there is nothing to connect to, yet the outcome must be that of a refused
    // connection: a balloon with the same title, no box and no request to quit.
    FSettings.config.ip.clear();
    FForm.OpenCallMonitor();
    ASSERT_TRUE(WaitForBalloons(1));
    EXPECT_EQ(FDesktop.balloons[0].title, "Fritzbox Infos");
    EXPECT_TRUE(FDesktop.messages.isEmpty());
    EXPECT_EQ(FDesktop.quit_requests, 0);
}

TEST_F(CallMonitorSocket, OrderlyCloseReconnectsAndKeepsReceiving) {
    FSettings.limits.reconnect_first_ms = 100;
    ASSERT_TRUE(ConnectProgram());
    Send("t1;CONNECT;0;0;111;\r\n");
    ASSERT_TRUE(WaitForBalloons(1));
    ClosePeer();
    // The program comes back by itself and later calls are not lost.
    ASSERT_TRUE(AcceptPeer());
    Send("t2;CONNECT;0;0;222;\r\n");
    ASSERT_TRUE(WaitForBalloons(2));
    EXPECT_EQ(FDesktop.balloons[1].text, "Rufnummeraufbau: 222");
    EXPECT_TRUE(FDesktop.messages.isEmpty());
    EXPECT_EQ(FDesktop.quit_requests, 0);
    // Read after the reconnect, so it shows that the option is on for the second connection, not
    // just the first.
    EXPECT_TRUE(FForm.ClientSocket1->socketOption(QAbstractSocket::KeepAliveOption).toInt() != 0);
}

TEST_F(CallMonitorSocket, AReconnectDuringAModalBoxDropsOnlyTheUnfinishedLine) {
    // The router closes while an error box is open: its unfinished line is dropped, and the new
    // connection's lines are handled at once, the box still open.
    FSettings.limits.reconnect_first_ms = 50;
    bool handledDuringBox = false;
    FDesktop.on_modal = [&] {
        ClosePeer();
        // A fatal assertion in here leaves only the lambda. handledDuringBox then stays false, and
        // the check after the wait reports it.
        ASSERT_TRUE(AcceptPeer());
        Send("t4;CONNECT;0;0;222;\r\n");
        handledDuringBox = WaitForBalloons(2);
    };
    ASSERT_TRUE(ConnectProgram());
    // The first line opens the box, the second is complete, and the third stops after 7 bytes. If
    // those bytes outlived the connection, they would be glued to the front of the t4 line.
    Send("t1;DISCONNECT;0;abc;\r\nt2;CONNECT;0;0;111;\r\nt3;CONN");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FDesktop.errors.isEmpty(); }, 5000));
    EXPECT_TRUE(handledDuringBox);
    // A short wait is enough to give a wrong third balloon the chance to appear; the two expected
    // ones are already there.
    EXPECT_FALSE(WaitForBalloons(3, 100)) << "the unfinished line must not be handled";
    EXPECT_EQ(FDesktop.balloons[0].text, "Rufnummeraufbau: 111");
    EXPECT_EQ(FDesktop.balloons[1].text, "Rufnummeraufbau: 222");
    EXPECT_EQ(FDesktop.errors.size(), 1);
}

TEST_F(CallMonitorSocket, KeepAliveIsOnForARouterGivenByName) {
    FSettings.config.ip = QStringLiteral("localhost");
    ASSERT_TRUE(ConnectProgram());
    // The server can accept before the client socket reports its connection, and the descriptor is
    // valid only once the socket is open. The option is then read from the system itself, not from
    // Qt.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return FForm.ClientSocket1->state() == QAbstractSocket::ConnectedState; }, 5000));
    int on = 0;
    socklen_t size = sizeof on;
    ASSERT_EQ(getsockopt(int(FForm.ClientSocket1->socketDescriptor()), SOL_SOCKET, SO_KEEPALIVE,
                         &on, &size),
              0);
    EXPECT_NE(on, 0);
}

TEST_F(CallMonitorSocket, ReconnectAttemptsThatFailOnlyScheduleTheNextOne) {
    FSettings.limits.reconnect_first_ms = 50;
    FSettings.limits.reconnect_max_ms = 200;
    ASSERT_TRUE(ConnectProgram());
    ClosePeer();
    StopMonitor(); // the router is gone for a while: refused attempts
    QSignalSpy failures(FForm.ClientSocket1, &QTcpSocket::errorOccurred);
    // Qt also reports a close by the peer through errorOccurred, so one of the four may be the
    // close itself. That still leaves at least three refused attempts, all without a box or a
    // request to quit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.count() >= 4; }, 5000));
    EXPECT_TRUE(FDesktop.messages.isEmpty());
    EXPECT_EQ(FDesktop.quit_requests, 0);
    ASSERT_TRUE(RestartMonitor());
    // Nothing in the test reopens the connection: the peer appears only if the program was still
    // trying after all the failures.
    ASSERT_TRUE(AcceptPeer());
    Send("t;CONNECT;0;0;333;\r\n");
    ASSERT_TRUE(WaitForBalloons(1));
    EXPECT_TRUE(FDesktop.messages.isEmpty());
}
