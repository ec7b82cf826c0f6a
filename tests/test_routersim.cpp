// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The router simulator, run as the real program over real sockets: the demo, hand tests and
// scripted runs rely on its call monitor sending exactly what its call script and its control
// channel say, in the writes they say, on its restarts refusing and accepting as a router does,
// and on its TR-064 side answering as a router does.
#include "callmonitor/MissedCalls.h"
#include "fakes/Loopback.h"
#include "fakes/RouterSimProcess.h"
#include "fakes/TempDir.h"
#include "support/Tr64Client.h"

#include "helpers/CaseName.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;
using namespace support;
using namespace callmonitor;

namespace {

// The port numbers are fixed, so two simulators can run side by side only on different addresses.
// The RouterSim fixture takes its address from FreshLoopbackAddress() and pairs it with these
// ports.
constexpr quint16 CallMonitorPort = 41012;
constexpr quint16 Tr64Port = 49000;
const QString Tr64User = QStringLiteral("admin");
const QString Tr64Password = QStringLiteral("Pw-41c8e2");

// A client on a plain socket, so the kernel's own answers show unfiltered: a refused connect,
// the end of a stream by FIN or by RST.
class TRawClient {
public:
    // Fin is an orderly end, where recv() returns 0. Reset is ECONNRESET. Open means that neither
    // was seen by the deadline, which is also the answer for a client that has no socket.
    enum class TEnd { Open, Fin, Reset };

    TRawClient() = default;
    TRawClient(const TRawClient &) = delete;
    TRawClient &operator=(const TRawClient &) = delete;
    ~TRawClient() { Close(); }

    // 0 when connected, else the errno of connect().
    int Connect(const QString &address, quint16 port) {
        // Connecting again drops the previous connection first, so the tests can call this in a
        // polling loop on one object. Bytes already in `received` stay there across connections.
        Close();
        // SOCK_CLOEXEC keeps the descriptor out of child processes. A simulator started while this
        // client exists would otherwise inherit a copy and hold the connection open after Close().
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr);
        if (::connect(FFd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
            return 0;
        // Saved before Close(), because ::close() may overwrite errno and the tests compare this
        // value with ECONNREFUSED.
        const int error = errno;
        Close();
        return error;
    }

    // Reads until the peer ends the stream or the deadline passes.
    TEnd ReadToEnd(int deadlineMs) {
        // The deadline covers the whole call, not each wait: every round polls only for what is
        // left of it. With 5000 ms allowed and 1200 ms gone, the next poll() waits at most 3800
        // ms.
        QElapsedTimer clock;
        clock.start();
        while (FFd >= 0 && clock.elapsed() < deadlineMs) {
            pollfd p{FFd, POLLIN, 0};
            // Zero is a timeout and a negative value an error such as an interrupting signal. Both
            // go back to the loop condition, which decides by the clock. An ended connection also
            // wakes poll(), although only POLLIN is asked for, so recv() then gets to report how
            // it ended.
            if (::poll(&p, 1, int(deadlineMs - clock.elapsed())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
            if (n > 0)
                received.append(buffer, n);
            else if (n == 0)
                return TEnd::Fin;
            else if (errno == ECONNRESET)
                return TEnd::Reset;
        }
        // Reached by the deadline or at once when there is no socket, so a caller that takes Open
        // as "still connected" must have checked Connect() first.
        return TEnd::Open;
    }

    // Reads until `bytes` is among what came, or the deadline passes.
    bool ReadUntil(const QByteArray &bytes, int deadlineMs) {
        QElapsedTimer clock;
        clock.start();
        // Looks at the bytes from earlier calls before it waits, and consumes nothing. A text that
        // has already come therefore gives true without touching the socket, and asking for the
        // same text twice succeeds twice.
        while (!received.contains(bytes) && FFd >= 0 && clock.elapsed() < deadlineMs) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, int(deadlineMs - clock.elapsed())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
            // The end of the stream and an error both stop the wait here and are not told apart. A
            // test that cares how the connection ended uses ReadToEnd().
            if (n <= 0)
                break;
            received.append(buffer, n);
        }
        return received.contains(bytes);
    }

    // May be called repeatedly. FFd is -1 whenever there is no socket, and both read loops and the
    // destructor rely on that.
    void Close() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

    // Everything received over the life of this object, in order. ReadToEnd() and ReadUntil() both
    // append to it, and nothing here clears it.
    QByteArray received;

private:
    int FFd = -1;
};

// One readAll() of a socket, with the milliseconds since Receive() began. Keeping the reads apart
// is what lets a test see where the simulator's writes ended, which the joined bytes no longer
// show.
struct TRead {
    qint64 at_ms;
    QByteArray bytes;
};

// Runs the simulator as a child process. Its standard output first says "ready" and then carries
// the answers to the commands written to its standard input, so Start() must come before Command()
// and everything built on it: AwaitClients() and Stat().
class RouterSim : public ::testing::Test {
protected:
    TTempExeDir FDir{false};
    QString FAddress = FreshLoopbackAddress();
    QProcess FSim;

    // Runs after a failed assertion too, so a simulator still playing its script does not outlive
    // its test. The wait lets the process be gone before the QProcess and the directory holding
    // its script are destroyed.
    void TearDown() override {
        if (FSim.state() != QProcess::NotRunning) {
            FSim.kill();
            FSim.waitForFinished(5000);
        }
    }

    // Also writes the script to calls.txt, so the file exists before the process is started with
    // these arguments. The error messages checked in the bad script tests begin with that file
    // name.
    QStringList Args(const QString &script) {
        FDir.Write(QStringLiteral("calls.txt"), script.toUtf8());
        return {QStringLiteral("--address"),          FAddress,
                QStringLiteral("--script"),           FDir.File(QStringLiteral("calls.txt")),
                QStringLiteral("--callmonitor-port"), QString::number(CallMonitorPort),
                QStringLiteral("--upnp-port"),        QStringLiteral("0"),
                QStringLiteral("--web-port"),         QStringLiteral("0"),
                QStringLiteral("--https-port"),       QStringLiteral("0"),
                QStringLiteral("--tr64-port"),        QString::number(Tr64Port),
                QStringLiteral("--tr64-user"),        Tr64User,
                QStringLiteral("--tr64-password"),    Tr64Password};
    }

    void Start(const QString &script, const QStringList &more = {}) {
        FSim.start(QStringLiteral(LUMORA_BINARY_DIR "/lumora-routersim"), Args(script) + more);
        ASSERT_TRUE(FSim.waitForStarted(5000)) << FSim.errorString().toStdString();
        // Output is collected over several reads because "ready\n" may arrive in pieces. The wait
        // also ends when the process exits, so a simulator that refuses to start fails the check
        // below at once, with its error output, and not after ten seconds.
        QByteArray out;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                out += FSim.readAllStandardOutput();
                return out.contains("ready\n") || FSim.state() == QProcess::NotRunning;
            },
            10000));
        ASSERT_TRUE(out.contains("ready\n")) << FSim.readAllStandardError().toStdString();
    }

    // Every read as it arrived, until the simulator closes or `untilBytes` have come.
    std::vector<TRead> Receive(QTcpSocket &socket, qsizetype untilBytes, bool *closed = nullptr) {
        // Waits inside the event loop, since QTcpSocket only takes in data and notices a close
        // while events are processed. After ten seconds it returns what has come, so callers check
        // the contents and not just that it returned.
        std::vector<TRead> reads;
        QElapsedTimer clock;
        clock.start();
        qsizetype total = 0;
        (void)QTest::qWaitFor(
            [&] {
                // Read before the state is looked at: the last bytes and the close can be noticed
                // in the same round, and checking the state first would end the wait with those
                // bytes still in the socket.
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

    static QByteArray Joined(const std::vector<TRead> &reads) {
        QByteArray all;
        for (const TRead &r : reads)
            all += r.bytes;
        return all;
    }

    bool Connect(QTcpSocket &socket) {
        socket.connectToHost(FAddress, CallMonitorPort);
        return socket.waitForConnected(5000);
    }

    // One line to the control channel and its one-line answer (empty when none came).
    QByteArray Command(const QByteArray &line) {
        // Each call takes exactly one line from the output, so answers stay matched to commands
        // only while every command sent this way is answered with one line. A line that gets no
        // answer has to be written to FSim directly, or this would wait out its ten seconds.
        FSim.write(line + '\n');
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                // Without a complete line the wait goes on while the process lives. If it has
                // exited, no answer can come any more and the empty one is returned.
                if (!FSim.canReadLine())
                    return FSim.state() == QProcess::NotRunning;
                answer = FSim.readLine().chopped(1);
                return true;
            },
            10000);
        return answer;
    }

    // Until the simulator counts `n` connected call monitor clients.
    bool AwaitClients(int n) {
        // A successful connect() only shows that the kernel completed the handshake. The simulator
        // may not have accepted the connection yet, so tests wait here before they expect a line
        // to reach a client or a count such as "dropped=2".
        const QByteArray wanted = "ok clients=" + QByteArray::number(n);
        return QTest::qWaitFor([&] { return Command("clients") == wanted; }, 10000);
    }

    // A stats value by name (the first of a list), -1 when the answer has no number for it.
    qint64 Stat(const QByteArray &name) {
        // The answer is words of the form name=value separated by spaces. Matching the name
        // together with its '=' rules out a longer name with the same beginning. Of
        // "reconnect_ms=12,30" this gives 12, and an empty value fails to convert and gives -1.
        for (const QByteArray &pair : Command("stats").split(' '))
            if (pair.startsWith(name + '=')) {
                bool ok = false;
                const qint64 value = pair.mid(name.size() + 1).split(',').first().toLongLong(&ok);
                return ok ? value : -1;
            }
        return -1;
    }

    // Each call builds a new client from its own settings, aimed at the same address as the call
    // monitor but at the TR-064 port. Other credentials can be passed in place of the configured
    // ones.
    TTr64Client Router(const QString &user = Tr64User, const QString &password = Tr64Password) {
        TTr64Settings settings;
        settings.host = FAddress;
        settings.port = Tr64Port;
        settings.user = user;
        settings.password = password;
        settings.read_timeout_ms = 5000;
        return TTr64Client(settings);
    }
};

// The waits in the script keep neighbouring writes apart in time, so that each one can be seen as
// a read of its own. The script mixes \n and \r\n line ends, while the simulator is expected to
// send \r\n for every line.
TEST_F(RouterSim, PlaysBatchSplitAndCloseAsWritten) {
    Start(QStringLiteral("# a comment, then a blank line\n"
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
    ASSERT_TRUE(Connect(socket));
    bool closed = false;
    // The limit of 1048576 bytes is far above what the script sends, so only the close can end
    // this wait early, and `closed` then tells whether it came.
    const auto reads = Receive(socket, 1 << 20, &closed);

    // The lengths are 36 bytes for the ring, 51 for the batch (29 + 22) and 36 for the call. The
    // reads should therefore end at 36, at 87, at 94 after the first seven bytes "t3;CALL", and at
    // 123.
    const QByteArray ring = "t0;RING;0;01711234567;888888;SIP0;\r\n";
    const QByteArray batch = "t1;CONNECT;0;0;01711234567;\r\nt2;DISCONNECT;0;125;\r\n";
    const QByteArray call = "t3;CALL;1;0;888888;030123456;SIP0;\r\n";
    EXPECT_EQ(Joined(reads), ring + batch + call);
    EXPECT_TRUE(closed) << "@close ends the connection from the simulator's side";

    // Where each write ended, in bytes received so far: a write that arrived alone ends a read.
    std::vector<qsizetype> readEnds;
    qsizetype total = 0;
    // A running total: reads of 36, 51, 7 and 29 bytes give 36, 87, 94 and 123.
    for (const TRead &r : reads)
        readEnds.push_back(total += r.bytes.size());
    const auto endsARead = [&](qsizetype at) {
        return std::find(readEnds.begin(), readEnds.end(), at) != readEnds.end();
    };
    EXPECT_TRUE(endsARead(ring.size())) << "the wait separates the first line from the batch";
    EXPECT_TRUE(endsARead(ring.size() + batch.size())) << "the batch is one write";
    EXPECT_TRUE(endsARead(ring.size() + batch.size() + 7)) << "the split line's first 7 bytes";
    // Neither the batch nor the split's first half is cut short.
    EXPECT_FALSE(endsARead(ring.size() + batch.indexOf('\n') + 1));
    // Offsets 88 to 93 lie inside the split line's first part. A read ending at one of them would
    // mean that those seven bytes did not arrive together.
    for (qsizetype i = 1; i < 7; ++i)
        EXPECT_FALSE(endsARead(ring.size() + batch.size() + i));
}

TEST_F(RouterSim, EachClientGetsTheScriptFromTheTopWithTheTimeFilledIn) {
    Start(QStringLiteral("{now};RING;0;030123456;888888;SIP0;\n"
                         "@wait 50\n"
                         "@repeat\n"));
    // The length of one line on the wire, 49 bytes. The literal stands in for it because "{now}"
    // grows from 5 characters to the 17 of a date and time; the 1 taken off is the terminating
    // zero that sizeof counts.
    const qsizetype n = qsizetype(sizeof "dd.MM.yy hh:mm:ss;RING;0;030123456;888888;SIP0;\r\n") - 1;
    QTcpSocket first, second;
    ASSERT_TRUE(Connect(first));
    const auto firstReads = Receive(first, 2 * n);
    // Connected only after the first client has received two rounds. A complete line at the very
    // start of its bytes shows that it did not join the first client's playback halfway.
    ASSERT_TRUE(Connect(second));
    const auto secondReads = Receive(second, n);

    // Anchored at the start only, and matched against slices of exactly n bytes. The repeating
    // script may already have sent more than was asked for.
    const QRegularExpression line(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d;RING;0;030123456;888888;"
                       "SIP0;\r\n"));
    const QByteArray fromFirst = Joined(firstReads);
    ASSERT_GE(fromFirst.size(), 2 * n) << "@repeat plays the script again";
    EXPECT_TRUE(line.match(QString::fromUtf8(fromFirst.left(n))).hasMatch()) << fromFirst.data();
    EXPECT_TRUE(line.match(QString::fromUtf8(fromFirst.mid(n, n))).hasMatch());
    const QByteArray fromSecond = Joined(secondReads);
    ASSERT_GE(fromSecond.size(), n);
    EXPECT_TRUE(line.match(QString::fromUtf8(fromSecond.left(n))).hasMatch());
}

// `message` is searched for anywhere in the error output, so it may be a fragment. It also
// supplies the test's name through CaseName(), so each case needs a message that gives a different
// name.
struct TBadScript {
    const char *script;
    const char *message; // part of the error, with the line it names
};

class RouterSimBadScript : public RouterSim, public ::testing::WithParamInterface<TBadScript> {};

// Starts the process directly and not through Start(), which would demand the "ready" line that
// must not appear here. A bad script has to end the program by itself, with exit code 2.
TEST_P(RouterSimBadScript, IsRefusedBeforeListening) {
    FSim.start(QStringLiteral(LUMORA_BINARY_DIR "/lumora-routersim"),
               Args(QString::fromUtf8(GetParam().script)));
    ASSERT_TRUE(FSim.waitForFinished(10000));
    EXPECT_EQ(FSim.exitCode(), 2);
    EXPECT_FALSE(FSim.readAllStandardOutput().contains("ready"));
    EXPECT_TRUE(FSim.readAllStandardError().contains(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RouterSimBadScript,
    ::testing::Values(TBadScript{"a;RING;\n@wait soon\n", "calls.txt:2: @wait must be a number"},
                      TBadScript{"@pause 10\n", "calls.txt:1: unknown directive @pause"},
                      TBadScript{"@batch\na;RING;\n", "@batch from line 1 has no @end"},
                      TBadScript{"@split 6\na;B;\n", "calls.txt:2: @split 6 leaves nothing"},
                      TBadScript{"a;RING;\n@close\nb;RING;\n", "calls.txt:3: nothing may follow"},
                      TBadScript{"a;RING;\n@repeat\n", "@repeat needs a @wait"},
                      TBadScript{"@restart 500 hard\n", "calls.txt:1: @restart takes \"reset\""},
                      TBadScript{"@restart\n", "calls.txt:1: wrong number of arguments"}),
    [](const auto &info) { return CaseName(info.param.message); });

struct TRestartCase {
    const char *name;
    const char *command;
    TRawClient::TEnd end; // how the dropped clients see their connection end
};

class RouterSimRestart : public RouterSim, public ::testing::WithParamInterface<TRestartCase> {};

// Both kinds of restart go through the same steps and differ only in how the dropped clients see
// the end: FIN for the plain command, RST with "reset".
TEST_P(RouterSimRestart, DropsEveryClientThenRefusesForItsTimeThenAccepts) {
    Start(QStringLiteral("t;RING;0;01711234567;888888;SIP0;\n"));
    TRawClient first, second;
    ASSERT_EQ(first.Connect(FAddress, CallMonitorPort), 0);
    ASSERT_EQ(second.Connect(FAddress, CallMonitorPort), 0);
    ASSERT_TRUE(AwaitClients(2));

    // Started before the command is sent, so it can only measure more than the simulator's own
    // 1500 ms, and the lower bound checked further down cannot fail through a late start.
    QElapsedTimer sinceCommand;
    sinceCommand.start();
    EXPECT_EQ(Command(GetParam().command), "ok restart dropped=2 refuse_ms=1500");
    EXPECT_EQ(first.ReadToEnd(5000), GetParam().end);
    EXPECT_EQ(second.ReadToEnd(5000), GetParam().end);
    EXPECT_TRUE(first.received.contains("RING")) << "what was sent before is not lost";

    // The listening socket is closed: the kernel refuses, until the time is over.
    TRawClient later;
    EXPECT_EQ(later.Connect(FAddress, CallMonitorPort), ECONNREFUSED);
    // Counts from the refusal just checked. Needing more than one in the end shows that the port
    // also refused during the polling and did not open again straight after the first attempt.
    int refusals = 1;
    int otherErrors = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A failed attempt closes its socket, and the successful one leaves `later` connected.
            // That makes it the single client counted below and the one that gets the script
            // again.
            const int error = later.Connect(FAddress, CallMonitorPort);
            refusals += error == ECONNREFUSED;
            otherErrors += error != 0 && error != ECONNREFUSED;
            return error == 0;
        },
        10000));
    EXPECT_GE(sinceCommand.elapsed(), 1500);
    EXPECT_GT(refusals, 1);
    EXPECT_EQ(otherErrors, 0);
    ASSERT_TRUE(AwaitClients(1));
    EXPECT_TRUE(later.ReadUntil("RING", 5000)) << "a new connection gets the script again";
    EXPECT_EQ(Stat("restarts"), 1);
    EXPECT_GE(Stat("reconnect_ms"), 0) << "the time from accepting again to the first client";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RouterSimRestart,
    ::testing::Values(TRestartCase{"Orderly", "restart 1500", TRawClient::TEnd::Fin},
                      TRestartCase{"Reset", "restart 1500 reset", TRawClient::TEnd::Reset}),
    [](const auto &info) { return std::string(info.param.name); });

// Uses --broadcast and a script without lines, so that the lines sent by command are the only ones
// a client can receive.
TEST_F(RouterSim, AFlappingRouterTakesEveryConnectionAndResetsItAtOnce) {
    Start(QStringLiteral("# nothing of its own\n"), {QStringLiteral("--broadcast")});
    TRawClient before;
    ASSERT_EQ(before.Connect(FAddress, CallMonitorPort), 0);
    ASSERT_TRUE(AwaitClients(1));

    QElapsedTimer sinceCommand;
    sinceCommand.start();
    EXPECT_EQ(Command("flap 1500"), "ok flap dropped=1 ms=1500");
    EXPECT_EQ(before.ReadToEnd(5000), TRawClient::TEnd::Reset) << "the client connected then";
    // Taken, unlike during a restart, and reset at once: never a client a line goes to.
    TRawClient during;
    ASSERT_EQ(during.Connect(FAddress, CallMonitorPort), 0);
    EXPECT_EQ(during.ReadToEnd(5000), TRawClient::TEnd::Reset);
    EXPECT_EQ(Command("clients"), "ok clients=0");
    EXPECT_EQ(Command("send {now};RING;4;01761234567;888888;SIP0;"), "ok send clients=0 calllist=1")
        << "a RING while flapping goes into the call list";
    EXPECT_GE(Stat("flapped"), 1);

    // Once the time is over a connection stays.
    TRawClient after;
    // A successful connect proves nothing here, as it also works during the flap. The connection
    // must stay open for 200 ms to count. The failed connect is sorted out first because
    // ReadToEnd() answers Open for a client without a socket too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (after.Connect(FAddress, CallMonitorPort) != 0)
                return false;
            return after.ReadToEnd(200) == TRawClient::TEnd::Open;
        },
        10000));
    EXPECT_GE(sinceCommand.elapsed(), 1500);
    ASSERT_TRUE(AwaitClients(1));
    // Unlike the RING sent during the flap, this line has a client to go to and is not a RING, so
    // it reaches one client and adds nothing to the call list.
    EXPECT_EQ(Command("send {now};CALL;5;0;888888;030123456;SIP0;"),
              "ok send clients=1 calllist=0");
    EXPECT_TRUE(after.ReadUntil(";CALL;5;0;888888;030123456;SIP0;\r\n", 5000));
    EXPECT_EQ(Stat("restarts"), 0) << "a flap is no restart";

    // flap 0 ends a flap at once.
    EXPECT_EQ(Command("flap 60000"), "ok flap dropped=1 ms=60000");
    EXPECT_EQ(after.ReadToEnd(5000), TRawClient::TEnd::Reset);
    // Nothing is dropped this time, since the flap before has already reset the only client.
    // Without this command the port would go on resetting connections for a minute and the next
    // client could not stay.
    EXPECT_EQ(Command("flap 0"), "ok flap dropped=0 ms=0");
    TRawClient stays;
    ASSERT_EQ(stays.Connect(FAddress, CallMonitorPort), 0);
    ASSERT_TRUE(AwaitClients(1));
    EXPECT_EQ(stays.ReadToEnd(200), TRawClient::TEnd::Open);
}

// Without --broadcast each client would get the script from its top. Here the early client must be
// connected within the first second and the late one within the 1500 ms between the two lines.
TEST_F(RouterSim, BroadcastPlaysOneTimelineToWhoeverIsConnectedThen) {
    Start(QStringLiteral("@wait 1000\n"
                         "a;RING;0;01711234567;888888;SIP0;\n"
                         "@wait 1500\n"
                         "@split 5 200\n"
                         "b;RING;1;030123456;888888;SIP0;\n"),
          {QStringLiteral("--broadcast")});
    TRawClient early;
    ASSERT_EQ(early.Connect(FAddress, CallMonitorPort), 0);
    ASSERT_TRUE(early.ReadUntil("a;RING", 5000));
    // Joins after the first line: it gets the rest of the timeline, not its start.
    TRawClient late;
    ASSERT_EQ(late.Connect(FAddress, CallMonitorPort), 0);
    ASSERT_TRUE(early.ReadUntil("b;RING;1;030123456;888888;SIP0;\r\n", 5000));
    ASSERT_TRUE(late.ReadUntil("b;RING;1;030123456;888888;SIP0;\r\n", 5000));
    EXPECT_EQ(early.received,
              "a;RING;0;01711234567;888888;SIP0;\r\nb;RING;1;030123456;888888;SIP0;\r\n");
    EXPECT_EQ(late.received, "b;RING;1;030123456;888888;SIP0;\r\n");
    // Two lines were played, the split one counting once. The first went to one client and the
    // second to two, which makes 1 + 2 = 3 deliveries.
    EXPECT_EQ(Stat("lines"), 2);
    EXPECT_EQ(Stat("deliveries"), 3);
}

// The client hears the first RING, then a restart of 60 seconds leaves the port closed for the
// rest of the script. The two later RINGs and their DISCONNECTs thus have nobody to go to.
TEST_F(RouterSim, RingsOfAnOutageGoIntoTheCallListAsMissedNewestFirst) {
    Start(QStringLiteral("@wait 1000\n"
                         "{now};RING;0;030111222;888888;SIP0;\n"
                         "@wait 300\n"
                         "@restart 60000\n"
                         "@wait 200\n"
                         "{now};RING;1;01761234567;888888;SIP0;\n"
                         "@wait 100\n"
                         "{now};DISCONNECT;1;0;\n"
                         "@wait 100\n"
                         "{now};RING;2;08912345678;999999;SIP1;\n"
                         "@wait 100\n"
                         "{now};DISCONNECT;2;0;\n"),
          {QStringLiteral("--broadcast")});
    TRawClient client;
    ASSERT_EQ(client.Connect(FAddress, CallMonitorPort), 0);
    TTr64Client tr64 = Router();
    // The list as it was before the outage, kept for comparison. The checks below expect the two
    // missed calls in front of these entries and the entries themselves unchanged in number and
    // order.
    const QList<TRouterCall> before = ReadRouterCallList(tr64.FetchList(tr64.CallListUrl()));
    EXPECT_EQ(client.ReadToEnd(10000), TRawClient::TEnd::Fin) << "the restart drops the client";
    EXPECT_TRUE(client.received.contains(";RING;0;030111222;888888;SIP0;\r\n"));
    // The last line of the script is the fourth nobody hears: two RINGs and two DISCONNECTs.
    // Waiting for that count makes sure that the script has played to its end before the list is
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Stat("unheard") == 4; }, 10000));
    EXPECT_EQ(Stat("missed"), 2) << "the RINGs, not the DISCONNECTs";
    EXPECT_EQ(Stat("lines"), 1);

    // Read while the port still refuses: the call list does not depend on the call monitor.
    const QDateTime now = QDateTime::currentDateTime();
    const QList<TRouterCall> calls = ReadRouterCallList(tr64.FetchList(tr64.CallListUrl()));
    ASSERT_EQ(calls.size(), before.size() + 2);
    // The reverse of the script's order: the call from 08912345678 rang last and so has to come
    // first.
    const struct {
        const char *caller;
        const char *called;
    } expected[] = {{"08912345678", "999999"}, {"01761234567", "888888"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].type, TRouterCall::Missed);
        EXPECT_EQ(calls[i].caller, QLatin1String(expected[i].caller));
        EXPECT_EQ(calls[i].called, QLatin1String(expected[i].called));
        ASSERT_TRUE(calls[i].when.isValid()) << calls[i].date.toStdString();
        EXPECT_LE(std::abs(calls[i].when.secsTo(now)), 120);
    }
    for (const TRouterCall &call : calls)
        EXPECT_NE(call.caller, QStringLiteral("030111222")) << "a call seen ringing is not missed";
    EXPECT_EQ(calls.mid(2).size(), before.size());
    // The two new entries push the old ones back by two, so the old entry 0 is now at index 2.
    for (qsizetype i = 0; i < before.size(); ++i)
        EXPECT_EQ(calls[i + 2].caller, before[i].caller) << "the router's own calls follow";
}

// The steps run in order against one simulator and build on each other: the two lines sent near
// the beginning are what the stats at the end report.
TEST_F(RouterSim, ControlChannelAnswersEachCommandWithOneLine) {
    Start(QStringLiteral("# nothing of its own\n"));
    // In the stats, unheard=2 counts the RING and the DISCONNECT sent with no client connected,
    // and missed=1 only the RING. The value of reconnect_ms is left open by comparing only the
    // start. A null answer marks a line that must stay unanswered.
    const struct {
        const char *command;
        const char *answer; // the whole answer, or its start when it ends in "..."
    } dialogue[] = {
        {"clients", "ok clients=0"},
        {"send {now};RING;7;0301234567;888888;SIP0;", "ok send clients=0 calllist=1"},
        {"send {now};DISCONNECT;7;0;", "ok send clients=0 calllist=0"},
        {"", nullptr},
        {"dance", "error unknown command: dance"},
        {"restart soon", "error usage: restart <ms> [reset]..."},
        {"restart 100 gently", "error usage: restart <ms> [reset]..."},
        {"send", "error send needs a call monitor line"},
        {"flap", "error usage: flap <ms>..."},
        {"flap 100 reset", "error usage: flap <ms>..."},
        {"stats", "ok lines=0 deliveries=0 unheard=2 missed=1 clients=0 restarts=0 flapped=0 "
                  "reconnect_ms="},
    };
    for (const auto &step : dialogue) {
        SCOPED_TRACE(step.command);
        if (!step.answer) {
            FSim.write(QByteArray(step.command) + '\n'); // no answer: the next one must fit
            continue;
        }
        const QByteArray answer = Command(step.command);
        QByteArray wanted = step.answer;
        if (wanted.endsWith("..."))
            EXPECT_TRUE(answer.startsWith(wanted.chopped(3))) << answer.toStdString();
        else
            EXPECT_EQ(answer, wanted);
    }

    // send reaches every connected client at once, with the time filled in.
    QTcpSocket one, two;
    ASSERT_TRUE(Connect(one));
    ASSERT_TRUE(Connect(two));
    // Both connections have to be accepted before the command goes out, or its answer could name
    // fewer than two clients.
    ASSERT_TRUE(AwaitClients(2));
    EXPECT_EQ(Command("send {now};CALL;3;0;888888;030123456;SIP0;"),
              "ok send clients=2 calllist=0");
    const QRegularExpression line(QStringLiteral(
        "^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d;CALL;3;0;888888;030123456;SIP0;\r\n$"));
    for (QTcpSocket *socket : {&one, &two}) {
        // The line is 51 bytes long, 17 of them the time, so a limit of 50 is reached when it
        // arrives. The expression is anchored at both ends, so a second line would fail the match.
        const QByteArray got = Joined(Receive(*socket, 50));
        EXPECT_TRUE(line.match(QString::fromUtf8(got)).hasMatch()) << got.toStdString();
    }
    EXPECT_EQ(Stat("deliveries"), 2);
    EXPECT_EQ(Command("quit"), "ok quit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return FSim.state() == QProcess::NotRunning; }, 10000));
    // Checked along with the exit code, which has a meaning only when the process ended by itself
    // and did not crash.
    EXPECT_EQ(FSim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FSim.exitCode(), 0);
}

// ---- the TR-064 side as an independent client library meets it ----

const QString OnTel = QStringLiteral("urn:dslforum-org:service:X_AVM-DE_OnTel:1");
const QString LanSecurity = QStringLiteral("urn:dslforum-org:service:LANConfigSecurity:1");

// One plain HTTP GET on a socket of its own: the status line, headers and body as they came.
QByteArray RawGet(const QString &address, quint16 port, const QByteArray &path) {
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: " + address.toLatin1() + ':' +
                 QByteArray::number(port) + "\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    (void)QTest::qWaitFor(
        [&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return reply + socket.readAll();
}

struct TNotFoundCase {
    const char *name;
    bool shared_with_upnp; // on the router, TR-064 and UPnP share port 49000
};

class RouterSimNotFound : public ::testing::TestWithParam<TNotFoundCase> {};

// With --upnp-port set to the TR-064 port, one port serves both. The unknown path must get the
// same 404 page then as when TR-064 has the port to itself.
TEST_P(RouterSimNotFound, UnknownDescriptionPathIsAnHtml404) {
    TRouterSimProcess sim;
    QStringList options{QStringLiteral("--tr64-password"), Tr64Password};
    if (GetParam().shared_with_upnp)
        options += {QStringLiteral("--upnp-port"), QString::number(sim.port)};
    ASSERT_TRUE(sim.Start(options)) << sim.Log().toStdString();
    const QByteArray reply = RawGet(sim.address, sim.port, "/igddesc.xml");
    const qsizetype headerEnd = reply.indexOf("\r\n\r\n");
    // Also catches an empty reply or one cut off within its headers, where indexOf() gives -1 and
    // the slices below would be meaningless.
    ASSERT_GT(headerEnd, 0) << reply.toStdString();
    // Header names may come in either case, so the head is compared in lower case throughout,
    // which is why the status line is written "http/1.1" here. The body starts after the four
    // bytes of the blank line.
    const QByteArray head = reply.left(headerEnd).toLower();
    const QByteArray body = reply.mid(headerEnd + 4);
    EXPECT_TRUE(head.startsWith("http/1.1 404")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\ncontent-type: text/html")) << head.toStdString();
    EXPECT_TRUE(body.contains("<html") && body.contains("404")) << body.toStdString();
    // The description itself is still there.
    EXPECT_TRUE(RawGet(sim.address, sim.port, "/tr64desc.xml").startsWith("HTTP/1.1 200"));
}

INSTANTIATE_TEST_SUITE_P(Servers, RouterSimNotFound,
                         ::testing::Values(TNotFoundCase{"OwnPort", false},
                                           TNotFoundCase{"SharedWithUpnp", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// For tests that need only the TR-064 side: the process helper supplies the address and port, and
// no call script is passed.
class RouterSimTr64 : public ::testing::Test {
protected:
    TRouterSimProcess FSim;

    void SetUp() override {
        ASSERT_TRUE(FSim.Start({QStringLiteral("--tr64-user"), Tr64User,
                                QStringLiteral("--tr64-password"), Tr64Password}))
            << FSim.Log().toStdString();
    }

    TTr64Client Router(const QString &user, const QString &password) const {
        TTr64Settings settings;
        settings.host = FSim.address;
        settings.port = FSim.port;
        settings.user = user;
        settings.password = password;
        settings.read_timeout_ms = 5000;
        return TTr64Client(settings);
    }
};

// Asks for phonebook 0 under three spellings and looks for "pbid=0" in the returned URL, which
// shows that the value was taken over and not just that the call went through.
TEST_F(RouterSimTr64, SoapArgumentNamesMatchWhateverTheirCase) {
    TTr64Client client = Router(Tr64User, Tr64Password);
    for (const char *name : {"NewPhonebookID", "NewPhonebookId", "newphonebookid"}) {
        SCOPED_TRACE(name);
        const QMap<QString, QString> out =
            client.Call(OnTel, QStringLiteral("GetPhonebook"),
                        {{QString::fromLatin1(name), QStringLiteral("0")}});
        EXPECT_TRUE(out.value(QStringLiteral("NewPhonebookURL")).contains(u"pbid=0"))
            << out.value(QStringLiteral("NewPhonebookURL")).toStdString();
    }
    // A name that is not the argument at all is still refused.
    try {
        // Has to end in an exception. Only the kind Fault is accepted, so a refusal by the service
        // is not confused with some other failure of the call.
        client.Call(OnTel, QStringLiteral("GetPhonebook"),
                    {{QStringLiteral("NewPhonebook"), QStringLiteral("0")}});
        ADD_FAILURE() << "no fault";
    } catch (const ETr64Error &e) {
        EXPECT_EQ(e.GetKind(), ETr64Error::TKind::Fault) << e.Message().toStdString();
    }
}

TEST_F(RouterSimTr64, AClientWithoutUserNameFindsTheLastUserAndLogsIn) {
    // Described like every other service, its action in its own service description.
    const QByteArray scpd = RawGet(FSim.address, FSim.port, "/lanconfigsecuritySCPD.xml");
    EXPECT_TRUE(scpd.contains("<name>X_AVM-DE_GetUserList</name>")) << scpd.toStdString();
    EXPECT_TRUE(scpd.contains("<name>NewX_AVM-DE_UserList</name>"));

    // Asked before any login, with no user name and no password.
    TTr64Client anonymous = Router(QString(), QString());
    const QString list = anonymous.Call(LanSecurity, QStringLiteral("X_AVM-DE_GetUserList"))
                             .value(QStringLiteral("NewX_AVM-DE_UserList"));
    // The user list arrives as an XML document inside a string argument, so it is parsed a second
    // time here, apart from the SOAP answer that carried it.
    QXmlStreamReader xml(list);
    QStringList users;
    QString lastUser;
    bool inList = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"List")
            inList = true;
        if (xml.name() != u"Username")
            continue;
        // Read before readElementText(), which moves the reader on to the end tag, where the
        // attributes are no longer available.
        const bool last = xml.attributes().value(QStringLiteral("last_user")) == u"1";
        users.append(xml.readElementText());
        if (last)
            lastUser = users.last();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << list.toStdString();
    EXPECT_TRUE(inList) << list.toStdString();
    ASSERT_GE(users.size(), 2) << list.toStdString();
    EXPECT_EQ(users.last(), Tr64User);
    EXPECT_EQ(lastUser, Tr64User) << "only the configured user is marked as the last";

    // With the name found there and the password, the login works.
    EXPECT_FALSE(Router(lastUser, Tr64Password).PhonebookIds().isEmpty());
}

} // namespace
