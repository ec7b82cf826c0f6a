#include "app/Program.h"
#include "app/TForm1.h"
#include "callmonitor/CallMonitorConnection.h"
#include "fakes/LocalCallMonitor.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/socket.h>

// The router's call monitor played by a local server: the program reads real socket traffic.
class CallMonitorSocket : public ::testing::Test {
protected:
    TempExeDir dir;
    RecordingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();
    LocalCallMonitor router;
    QTcpServer &server = router.server;
    QTcpSocket *&peer = router.peer;

    void SetUp() override {
        ASSERT_TRUE(router.listen());
        form.config.ip = QStringLiteral("127.0.0.1");
        form.config.port = router.port();
    }

    void connectForm() {
        form.OpenCallMonitor();
        ASSERT_TRUE(router.acceptPeer());
    }

    void send(const QByteArray &bytes) { router.send(bytes); }
    bool waitForBalloons(int count, int ms = 5000) { return desktop.waitForBalloons(count, ms); }
};

TEST_F(CallMonitorSocket, SeveralLinesInOneReadAreAllHandled) {
    connectForm();
    send("t1;CONNECT;0;0;111;\r\nt2;CONNECT;0;0;222;\r\nt3;DISCONNECT;0;5;\r\n");
    ASSERT_TRUE(waitForBalloons(3));
    EXPECT_EQ(desktop.balloons[0].text, "Rufnummeraufbau: 111");
    EXPECT_EQ(desktop.balloons[1].text, "Rufnummeraufbau: 222");
    EXPECT_EQ(desktop.balloons[2].text, "Getrennt Dauer: 5 Sekunde(n)");
    EXPECT_TRUE(desktop.errors.isEmpty());
}

TEST_F(CallMonitorSocket, ALineSplitOverReadsWaitsForItsRest) {
    connectForm();
    auto buffered = [&](int bytes) {
        return QTest::qWaitFor([&] { return form.CallMonitor().BufferedBytes() == bytes; }, 5000);
    };
    send("t1;CONN");
    ASSERT_TRUE(buffered(7));
    EXPECT_TRUE(desktop.balloons.isEmpty());
    send("ECT;0;0;111;\r");
    ASSERT_TRUE(buffered(20));
    EXPECT_TRUE(desktop.balloons.isEmpty());
    send("\nt2;DISCONNECT;0;61;\r\n");
    ASSERT_TRUE(waitForBalloons(2));
    EXPECT_EQ(desktop.balloons[0].text, "Rufnummeraufbau: 111");
    EXPECT_EQ(desktop.balloons[1].text, "Getrennt Dauer: 1 Minute(n), 1 Sekunde(n)");
    EXPECT_TRUE(desktop.errors.isEmpty());
}

TEST_F(CallMonitorSocket, ABurstOfHundredsOfLinesLosesNone) {
    connectForm();
    QByteArray burst;
    for (int i = 0; i < 500; ++i)
        burst += "t;CONNECT;0;0;" + QByteArray::number(i) + ";\r\n";
    // Cut the burst at odd places so lines straddle reads.
    for (int at = 0; at < burst.size(); at += 997)
        send(burst.mid(at, 997));
    ASSERT_TRUE(waitForBalloons(500));
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(desktop.balloons[i].text, "Rufnummeraufbau: " + QString::number(i));
    EXPECT_EQ(desktop.balloons.size(), 500);
}

TEST_F(CallMonitorSocket, ALineArrivingDuringAModalBoxIsHandledAtOnce) {
    // The per-call command fails: its message box comes after the call's balloon, and while it
    // is open (nobody confirms it) the next call arrives and is handled to its end.
    dir.write("fritz_config.cfg", "[MAIN]\r\nanrufen=/nowhere/%s\r\n");
    dir.write("fritz_telefon.cfg", "[NUMMNERN]\r\n0301=N/A\r\n");
    desktop.shellOpenResult = 2;
    bool handledDuringBox = false;
    desktop.onModal = [&] {
        if (desktop.balloons.size() != 1)
            return;
        send("t2;RING;0;0402;999;\r\n");
        handledDuringBox = waitForBalloons(2);
    };
    connectForm();
    send("t1;RING;0;0301;888;\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.messages.isEmpty(); }, 5000));
    EXPECT_TRUE(handledDuringBox);
    const QStringList shown = desktop.events.filter(QRegularExpression("^(balloon|message):"));
    EXPECT_EQ(shown.mid(0, 2), (QStringList{"balloon:N/A Rufnummer: 0301",
                                            "message:Es ist ein Fehler aufgetreten."}));
    ASSERT_EQ(desktop.balloons.size(), 2);
    EXPECT_EQ(desktop.balloons[0].text, " Ruft an für: 888\n\n");
    EXPECT_EQ(desktop.balloons[1].title, " Rufnummer: 0402");
    EXPECT_EQ(dir.read("fritzcalls.txt"),
              "t1  Anruf von: N/A 0301 an: 888\r\nt2  Anruf von:  0402 an: 999\r\n");
}

TEST_F(CallMonitorSocket, ControlCharactersFromTheRouterCannotForgeACallLogLine) {
    // A lone CR (and other controls) inside the fields: one line each in fritzcalls.txt, the
    // controls as blanks; an ordinary line right after it stays as it always was.
    dir.write("fritz_telefon.cfg", "[NUMMNERN]\r\n0301=Oma\tErna\r\n");
    connectForm();
    send("14.12.26\r14.12.26 18:00:00  Anruf von: X 1 an: 2;RING;0;0301;888\x7f" +
         QByteArray(1, '\0') + "\x1b;\r\nt2;RING;0;0402;999;\r\n");
    ASSERT_TRUE(waitForBalloons(2));
    EXPECT_EQ(
        dir.read("fritzcalls.txt"),
        "14.12.26 14.12.26 18:00:00  Anruf von: X 1 an: 2  Anruf von: Oma Erna 0301 an: 888   \r\n"
        "t2  Anruf von:  0402 an: 999\r\n");
}

TEST_F(CallMonitorSocket, AFailingLineShowsItsErrorAndTheNextOneIsHandled) {
    connectForm();
    send("t1;DISCONNECT;0;abc;\r\nt2;CONNECT;0;0;111;\r\n");
    ASSERT_TRUE(waitForBalloons(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.errors.isEmpty(); }, 5000));
    EXPECT_EQ(desktop.errors, QStringList{"'abc' ist kein gültiger Integerwert"});
    EXPECT_EQ(desktop.balloons[0].text, "Rufnummeraufbau: 111");
    EXPECT_EQ(desktop.quitRequests, 0);
}

TEST_F(CallMonitorSocket, RefusedConnectionShowsBalloonAndEntryAndKeepsTrying) {
    server.close(); // nothing listens on the port any more
    QSignalSpy attempts(form.ClientSocket1, &QTcpSocket::errorOccurred);
    form.limits.reconnectFirstMs = 50;
    form.OpenCallMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts.count() >= 2; }, 5000));
    // No box and no end: ". Programm wird beendet" would no longer be true.
    EXPECT_EQ(desktop.events, QStringList{"balloon:Fritzbox Infos"});
    EXPECT_EQ(desktop.balloons[0].text, "Keine Verbindung möglich, überprüfe es.");
    EXPECT_TRUE(form.Memo1->toPlainText().startsWith("Keine Verbindung möglich, überprüfe es\n"));
    EXPECT_EQ(desktop.quitRequests, 0);
}

TEST_F(CallMonitorSocket, EmptyHostIsAConnectionError) {
    form.config.ip.clear();
    form.OpenCallMonitor();
    ASSERT_TRUE(waitForBalloons(1));
    EXPECT_EQ(desktop.balloons[0].title, "Fritzbox Infos");
    EXPECT_TRUE(desktop.messages.isEmpty());
    EXPECT_EQ(desktop.quitRequests, 0);
}

TEST_F(CallMonitorSocket, OrderlyCloseReconnectsAndKeepsReceiving) {
    form.limits.reconnectFirstMs = 100;
    connectForm();
    send("t1;CONNECT;0;0;111;\r\n");
    ASSERT_TRUE(waitForBalloons(1));
    peer->disconnectFromHost();
    // The program comes back by itself and later calls are not lost.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
    peer = server.nextPendingConnection();
    send("t2;CONNECT;0;0;222;\r\n");
    ASSERT_TRUE(waitForBalloons(2));
    EXPECT_EQ(desktop.balloons[1].text, "Rufnummeraufbau: 222");
    EXPECT_TRUE(desktop.messages.isEmpty());
    EXPECT_EQ(desktop.quitRequests, 0);
    EXPECT_TRUE(form.ClientSocket1->socketOption(QAbstractSocket::KeepAliveOption).toInt() != 0);
}

TEST_F(CallMonitorSocket, AReconnectDuringAModalBoxDropsOnlyTheUnfinishedLine) {
    // The router closes while an error box is open: its unfinished line is dropped, and the new
    // connection's lines are handled at once, the box still open.
    form.limits.reconnectFirstMs = 50;
    bool handledDuringBox = false;
    desktop.onModal = [&] {
        peer->disconnectFromHost();
        ASSERT_TRUE(router.acceptPeer());
        send("t4;CONNECT;0;0;222;\r\n");
        handledDuringBox = waitForBalloons(2);
    };
    connectForm();
    send("t1;DISCONNECT;0;abc;\r\nt2;CONNECT;0;0;111;\r\nt3;CONN");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.errors.isEmpty(); }, 5000));
    EXPECT_TRUE(handledDuringBox);
    EXPECT_FALSE(waitForBalloons(3, 100)) << "the unfinished line must not be handled";
    EXPECT_EQ(desktop.balloons[0].text, "Rufnummeraufbau: 111");
    EXPECT_EQ(desktop.balloons[1].text, "Rufnummeraufbau: 222");
    EXPECT_EQ(desktop.errors.size(), 1);
}

TEST_F(CallMonitorSocket, KeepAliveIsOnForARouterGivenByName) {
    form.config.ip = QStringLiteral("localhost");
    connectForm();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.ClientSocket1->state() == QAbstractSocket::ConnectedState; }, 5000));
    int on = 0;
    socklen_t size = sizeof on;
    ASSERT_EQ(getsockopt(int(form.ClientSocket1->socketDescriptor()), SOL_SOCKET, SO_KEEPALIVE, &on,
                         &size),
              0);
    EXPECT_NE(on, 0);
}

TEST_F(CallMonitorSocket, ReconnectAttemptsThatFailOnlyScheduleTheNextOne) {
    form.limits.reconnectFirstMs = 50;
    form.limits.reconnectMaxMs = 200;
    connectForm();
    const quint16 port = server.serverPort();
    peer->disconnectFromHost();
    server.close(); // the router is gone for a while: refused attempts
    QSignalSpy failures(form.ClientSocket1, &QTcpSocket::errorOccurred);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.count() >= 4; }, 5000));
    EXPECT_TRUE(desktop.messages.isEmpty());
    EXPECT_EQ(desktop.quitRequests, 0);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
    peer = server.nextPendingConnection();
    send("t;CONNECT;0;0;333;\r\n");
    ASSERT_TRUE(waitForBalloons(1));
    EXPECT_TRUE(desktop.messages.isEmpty());
}
