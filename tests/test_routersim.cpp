// The router simulator's call monitor, run as the real program over a real socket: the demo and
// hand tests rely on it sending exactly what its call script says, in the writes it says.
#include "fakes/Loopback.h"
#include "fakes/TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include "helpers/CaseName.h"

#include <gtest/gtest.h>

namespace {

constexpr quint16 CallMonitorPort = 41012;

struct Read {
    qint64 atMs;
    QByteArray bytes;
};

class RouterSim : public ::testing::Test {
protected:
    TempExeDir dir{false};
    QString address = FreshLoopbackAddress();
    QProcess sim;

    void TearDown() override {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
    }

    QStringList args(const QString &script) {
        dir.write(QStringLiteral("calls.txt"), script.toUtf8());
        return {QStringLiteral("--address"),          address,
                QStringLiteral("--script"),           dir.file(QStringLiteral("calls.txt")),
                QStringLiteral("--callmonitor-port"), QString::number(CallMonitorPort),
                QStringLiteral("--upnp-port"),        QStringLiteral("0"),
                QStringLiteral("--web-port"),         QStringLiteral("0"),
                QStringLiteral("--https-port"),       QStringLiteral("0")};
    }

    void start(const QString &script) {
        sim.start(QStringLiteral(LUMORA_BINARY_DIR "/lumora-routersim"), args(script));
        ASSERT_TRUE(sim.waitForStarted(5000)) << sim.errorString().toStdString();
        QByteArray out;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                out += sim.readAllStandardOutput();
                return out.contains("ready\n") || sim.state() == QProcess::NotRunning;
            },
            10000));
        ASSERT_TRUE(out.contains("ready\n")) << sim.readAllStandardError().toStdString();
    }

    // Every read as it arrived, until the simulator closes or `untilBytes` have come.
    std::vector<Read> receive(QTcpSocket &socket, qsizetype untilBytes, bool *closed = nullptr) {
        std::vector<Read> reads;
        QElapsedTimer clock;
        clock.start();
        qsizetype total = 0;
        (void)QTest::qWaitFor(
            [&] {
                if (socket.bytesAvailable() > 0) {
                    reads.push_back({clock.elapsed(), socket.readAll()});
                    total += reads.back().bytes.size();
                }
                return total >= untilBytes || socket.state() == QAbstractSocket::UnconnectedState;
            },
            10000);
        if (closed)
            *closed = socket.state() == QAbstractSocket::UnconnectedState;
        return reads;
    }

    static QByteArray joined(const std::vector<Read> &reads) {
        QByteArray all;
        for (const Read &r : reads)
            all += r.bytes;
        return all;
    }

    bool connect(QTcpSocket &socket) {
        socket.connectToHost(address, CallMonitorPort);
        return socket.waitForConnected(5000);
    }
};

TEST_F(RouterSim, PlaysBatchSplitAndCloseAsWritten) {
    start(QStringLiteral("# a comment, then a blank line\n"
                         "\n"
                         "t0;RING;0;01711234567;888888;SIP0;\r\n"
                         "@wait 200\n"
                         "@batch\n"
                         "t1;CONNECT;0;0;01711234567;\n"
                         "t2;DISCONNECT;0;125;\n"
                         "@end\n"
                         "@wait 200\n"
                         "@split 7 400\n"
                         "t3;CALL;1;0;888888;030123456;SIP0;\n"
                         "@close\n"));
    QTcpSocket socket;
    ASSERT_TRUE(connect(socket));
    bool closed = false;
    const auto reads = receive(socket, 1 << 20, &closed);

    const QByteArray ring = "t0;RING;0;01711234567;888888;SIP0;\r\n";
    const QByteArray batch = "t1;CONNECT;0;0;01711234567;\r\nt2;DISCONNECT;0;125;\r\n";
    const QByteArray call = "t3;CALL;1;0;888888;030123456;SIP0;\r\n";
    EXPECT_EQ(joined(reads), ring + batch + call);
    EXPECT_TRUE(closed) << "@close ends the connection from the simulator's side";

    // Where each write ended, in bytes received so far: a write that arrived alone ends a read.
    std::vector<qsizetype> readEnds;
    qsizetype total = 0;
    for (const Read &r : reads)
        readEnds.push_back(total += r.bytes.size());
    const auto endsARead = [&](qsizetype at) {
        return std::find(readEnds.begin(), readEnds.end(), at) != readEnds.end();
    };
    EXPECT_TRUE(endsARead(ring.size())) << "the wait separates the first line from the batch";
    EXPECT_TRUE(endsARead(ring.size() + batch.size())) << "the batch is one write";
    EXPECT_TRUE(endsARead(ring.size() + batch.size() + 7)) << "the split line's first 7 bytes";
    // Neither the batch nor the split's first half is cut short.
    EXPECT_FALSE(endsARead(ring.size() + batch.indexOf('\n') + 1));
    for (qsizetype i = 1; i < 7; ++i)
        EXPECT_FALSE(endsARead(ring.size() + batch.size() + i));
}

TEST_F(RouterSim, EachClientGetsTheScriptFromTheTopWithTheTimeFilledIn) {
    start(QStringLiteral("{now};RING;0;030123456;888888;SIP0;\n"
                         "@wait 50\n"
                         "@repeat\n"));
    const qsizetype n = qsizetype(sizeof "dd.MM.yy hh:mm:ss;RING;0;030123456;888888;SIP0;\r\n") - 1;
    QTcpSocket first, second;
    ASSERT_TRUE(connect(first));
    const auto firstReads = receive(first, 2 * n);
    ASSERT_TRUE(connect(second));
    const auto secondReads = receive(second, n);

    const QRegularExpression line(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d;RING;0;030123456;888888;"
                       "SIP0;\r\n"));
    const QByteArray fromFirst = joined(firstReads);
    ASSERT_GE(fromFirst.size(), 2 * n) << "@repeat plays the script again";
    EXPECT_TRUE(line.match(QString::fromUtf8(fromFirst.left(n))).hasMatch()) << fromFirst.data();
    EXPECT_TRUE(line.match(QString::fromUtf8(fromFirst.mid(n, n))).hasMatch());
    const QByteArray fromSecond = joined(secondReads);
    ASSERT_GE(fromSecond.size(), n);
    EXPECT_TRUE(line.match(QString::fromUtf8(fromSecond.left(n))).hasMatch());
}

struct BadScript {
    const char *script;
    const char *message; // part of the error, with the line it names
};

class RouterSimBadScript : public RouterSim, public ::testing::WithParamInterface<BadScript> {};

TEST_P(RouterSimBadScript, IsRefusedBeforeListening) {
    sim.start(QStringLiteral(LUMORA_BINARY_DIR "/lumora-routersim"),
              args(QString::fromUtf8(GetParam().script)));
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_FALSE(sim.readAllStandardOutput().contains("ready"));
    EXPECT_TRUE(sim.readAllStandardError().contains(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RouterSimBadScript,
    ::testing::Values(BadScript{"a;RING;\n@wait soon\n", "calls.txt:2: @wait must be a number"},
                      BadScript{"@pause 10\n", "calls.txt:1: unknown directive @pause"},
                      BadScript{"@batch\na;RING;\n", "@batch from line 1 has no @end"},
                      BadScript{"@split 6\na;B;\n", "calls.txt:2: @split 6 leaves nothing"},
                      BadScript{"a;RING;\n@close\nb;RING;\n", "calls.txt:3: nothing may follow"},
                      BadScript{"a;RING;\n@repeat\n", "@repeat needs a @wait"}),
    [](const auto &info) { return CaseName(info.param.message); });

} // namespace
