// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Faults from outside, each against real local servers, sockets and files, each through the
// program's own handlers. What must hold in every row: the program keeps running (or ends as
// its error handling says), a clear message is shown, and nothing already written is lost.
//
// | fault                                         | path through the program           | what must
// hold                                          |
// |-----------------------------------------------|------------------------------------|---------------------------------------------------------|
// | router web server refuses                     | ShowBoxInfo (plain HTTP)           | one error
// box "HTTP-Abruf ... fehlgeschlagen", quick    | | router web server stalls after the request    |
// ShowBoxInfo                        | error box after the 30 s silence limit, not before/never |
// | server drips its reply one byte a second      | ShowBoxInfo                        | no
// time-out, the whole reply arrives and is shown       | | reply stops after its first 500 bytes |
// TuHTTP (3000 ms read limit)        | fails about 3 s after the last byte, not later          | |
// reply comes a byte every 2 s                  | TuHTTP                             | no time-out:
// no single wait reaches 3 s                 | | redirect loop                                 |
// ShowBoxInfo; TuHTTP                | plain: error naming 302; TuHTTP: gives up after 15      | |
// 500 reply                                     | ShowBoxInfo                        | error box
// naming 500                                    | | garbage instead of HTTP                       |
// ShowBoxInfo                        | error box, no crash                                     | |
// 100 MB body                                   | ShowBoxInfo                        | error box
// naming the 1 MiB limit, at once               | | expired certificate                           |
// RING with caller rating (HTTPS)    | error box, no tempo.xml, no secret in the message       | |
// certificate of a foreign CA                   | RING with caller rating (HTTPS)    | error box,
// no tempo.xml, no secret in the message       | | call monitor resets mid-line                  |
// socket read                        | earlier lines handled, the half line never, reconnects  | |
// call monitor closes mid-line                  | socket read                        | the half
// line dropped, reconnects, next line handled    | | a megabyte without a line feed | socket read
// | one error box for that line, the next line handled      | | executable's folder read-only |
// RING (call log append)             | error box naming fritzcalls.txt, next calls still shown | |
// disk full while the call log is appended      | RING (call log append, tmpfs)      | error box;
// the log holds only whole lines               | | two running copies append 1,000 lines each    |
// LogCall in two processes           | 2,000 whole lines, none interleaved, each copy in order |
//
// After every server fault the same window handles a good reply normally. Mounting the small
// file systems needs root (CAP_SYS_ADMIN); without it those rows are skipped with the reason.
#include "app/Program.h"
#include "app/TForm1.h"
#include "fakes/Loopback.h"
#include "fakes/ProgramWithCallMonitor.h"
#include "fakes/RawServer.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/ScopedEnv.h"
#include "fakes/TempDir.h"
#include "fakes/TestCa.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "support/Http.h"
#include "tools/common/MiniHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace support;
using namespace app;

namespace {

using Response = TMiniHttpServer::TResponse;

const QByteArray GoodStatus = "FRITZ!Box 7590-123456789012-140302-010012-330110-787902-154107";
const QByteArray GoodBoxInfo = "<?xml version=\"1.0\"?>\n<j:BoxInfo xmlns:j=\"urn:x\">"
                               "<j:Name>FRITZ!Box 7590</j:Name><j:Serial>1234</j:Serial>"
                               "</j:BoxInfo>\n";

QByteArray HttpReply(const QByteArray &body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The router's web side answering as it should.
void AnswerWell(int fd, const QByteArray &path) {
    TRawServer::Send(
        fd, HttpReply(path.startsWith("/cgi-bin/system_status") ? GoodStatus : GoodBoxInfo));
}

class Faults : public ::testing::Test {
protected:
    TTempExeDir FDir;
    TRecordingDesktop FDesktop;
    TProgram FProgram{FDesktop};
    TForm1 &FForm = FProgram.Form();
    TProgramSettings &FSettings = FProgram.Settings();

    // Short limits, so a stalled server costs the test a fraction of a second.
    void SetUp() override { FSettings.limits.http = THttpTimeouts{1000, 300}; }

    // Runs the box information step against host; returns the time it took.
    qint64 BoxInfoFrom(const QString &host) {
        FSettings.config.ip = host;
        QElapsedTimer timer;
        timer.start();
        FForm.Guard([&] { FForm.ShowBoxInfo(); });
        return timer.elapsed();
    }

    // The window still does its work: a good router fills the caption.
    void ExpectStillWorking() {
        TRawServer good(AnswerWell);
        const int errorsBefore = int(FDesktop.errors.size());
        BoxInfoFrom(good.Host());
        EXPECT_EQ(FDesktop.errors.size(), errorsBefore);
        EXPECT_TRUE(FForm.boxstarts->text().startsWith(QLatin1String("Boxneustarts: 12 ")))
            << FForm.boxstarts->text().toStdString();
    }
};

struct TServerFault {
    const char *name;
    TRawServer::Handler handler;
    const char *message_part; // in the error box
    int min_ms, max_ms;       // how long the program may be held up
};

void PrintTo(const TServerFault &f, std::ostream *os) {
    *os << f.name;
}

void Stall(int fd, const QByteArray &) {
    // Read the request, then say nothing until the client gives up.
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
}

class ServerFaults : public Faults, public ::testing::WithParamInterface<TServerFault> {};

TEST_P(ServerFaults, ErrorBoxThenTheWindowCarriesOn) {
    const TServerFault &f = GetParam();
    TRawServer server(f.handler);
    ASSERT_NE(server.Port(), 0);
    const qint64 ms = BoxInfoFrom(server.Host());
    ASSERT_EQ(FDesktop.errors.size(), 1) << "no error box";
    const QString message = FDesktop.errors.first();
    EXPECT_TRUE(message.contains(QString::fromUtf8(f.message_part))) << message.toStdString();
    EXPECT_LT(message.size(), 500) << "the box must stay readable";
    EXPECT_GE(ms, f.min_ms);
    EXPECT_LE(ms, f.max_ms);
    EXPECT_EQ(FDesktop.quit_requests, 0);
    ExpectStillWorking();
}

INSTANTIATE_TEST_SUITE_P(
    Http, ServerFaults,
    ::testing::Values(
        TServerFault{"Answer500",
                     [](int fd, const QByteArray &) {
                         TRawServer::Send(fd,
                                          "HTTP/1.1 500 Internal Server Error\r\n"
                                          "Content-Length: 5\r\nConnection: close\r\n\r\nkaputt");
                     },
                     "500", 0, 5000},
        TServerFault{"RedirectLoop",
                     [](int fd, const QByteArray &path) {
                         TRawServer::Send(fd,
                                          "HTTP/1.1 302 Found\r\nLocation: " + path +
                                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                     },
                     "302", 0, 5000},
        TServerFault{"Garbage",
                     [](int fd, const QByteArray &) {
                         TRawServer::Send(fd,
                                          QByteArray("\x00\x01\xff kein HTTP \x7f\r\n\r\n", 19) +
                                              QByteArray(2000, '\xfe'));
                     },
                     "fehlgeschlagen", 0, 5000},
        TServerFault{"CloseWithoutReply", [](int, const QByteArray &) {}, "fehlgeschlagen", 0,
                     5000},
        // A status page far over the 1 MiB limit: refused on its announced length, before a
        // byte of the body is read.
        TServerFault{"HundredMegabyteBody",
                     [](int fd, const QByteArray &) {
                         const qsizetype size = 100 * 1024 * 1024;
                         TRawServer::Send(
                             fd, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) +
                                     "\r\nConnection: close\r\n\r\n");
                         const QByteArray chunk(1 << 20, 'x');
                         for (qsizetype sent = 0; sent < size; sent += chunk.size())
                             TRawServer::Send(fd, chunk);
                     },
                     "größer als 1048576 Bytes", 0, 2000},
        // No length announced: the transfer ends as soon as the limit is passed. Waiting for
        // the rest would end in the read limit's message instead.
        TServerFault{"OverTheLimitWithoutLength",
                     [](int fd, const QByteArray &) {
                         TRawServer::Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                         TRawServer::Send(fd, QByteArray(2 * 1024 * 1024, 'x'));
                         Stall(fd, {});
                     },
                     "größer als 1048576 Bytes", 0, 2000},
        // The read limit: here 300 ms without a byte.
        TServerFault{"StallAfterRequest", Stall, "fehlgeschlagen", 250, 3000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Faults, RefusedConnectionIsAQuickErrorBox) {
    const qint64 ms = BoxInfoFrom(QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort()));
    ASSERT_EQ(FDesktop.errors.size(), 1);
    EXPECT_TRUE(FDesktop.errors.first().contains(QLatin1String("fehlgeschlagen")));
    EXPECT_LT(ms, 3000);
    ExpectStillWorking();
}

TEST_F(Faults, DrippingServerIsWaitedForAndReadWhole) {
    // Headers at once, then the status text one byte every 200 ms for its first bytes, under a
    // read limit of 300 ms: a slow router is no failure, and nothing of its reply is lost.
    TRawServer server([](int fd, const QByteArray &path) {
        const QByteArray body =
            path.startsWith("/cgi-bin/system_status") ? GoodStatus : GoodBoxInfo;
        const QByteArray reply = HttpReply(body);
        const qsizetype bodyAt = reply.size() - body.size();
        TRawServer::Send(fd, reply.left(bodyAt));
        if (path.startsWith("/cgi-bin/system_status")) {
            for (int i = 0; i < 3; ++i) {
                TRawServer::Send(fd, reply.mid(bodyAt + i, 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            TRawServer::Send(fd, reply.mid(bodyAt + 3));
        } else {
            TRawServer::Send(fd, body);
        }
    });
    const qint64 ms = BoxInfoFrom(server.Host());
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join('\n').toStdString();
    EXPECT_GE(ms, 500);
    EXPECT_EQ(FForm.boxstarts->text(),
              QStringLiteral("Boxneustarts: 12 Laufzeit der Box 01 J. 02 Mon. 03 Tage 14 Std "));
    EXPECT_TRUE(FForm.model->text().contains(QLatin1String("FRITZ!Box 7590")));
}

// The secure client's read limit is the longest wait for data, counted from the last byte that
// came, not an average speed.
TEST_F(Faults, TuHttpReadLimitCountsFromTheLastByte) {
    TRawServer stopsEarly([](int fd, const QByteArray &) {
        TRawServer::Send(fd,
                         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(500, 'x'));
        Stall(fd, {});
    });
    TuHTTP http;
    http.SetTimeouts(1000, 400);
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(http.Get("http://" + stopsEarly.Host() + "/x"), EHttpError);
    EXPECT_GE(timer.elapsed(), 390);
    EXPECT_LT(timer.elapsed(), 2500);

    TRawServer slow([](int fd, const QByteArray &) {
        TRawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n");
        for (const char c : {'a', 'b', 'c'}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            TRawServer::Send(fd, QByteArray(1, c));
        }
    });
    EXPECT_EQ(http.Get("http://" + slow.Host() + "/x"), QStringLiteral("abc"));
}

TEST_F(Faults, SecureClientGivesUpOnARedirectLoop) {
    TTestCa ca;
    ASSERT_TRUE(ca.Ok()) << ca.Error().toStdString();
    TScopedCaTrust trust(ca);
    TMiniHttpServer server;
    server.Route("/loop", [](const auto &) { return Response::Redirect("/loop"); });
    server.SetTls(ca.ServerCertPath(), ca.ServerKeyPath());
    ASSERT_TRUE(server.Listen());
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(TuHTTP().Get(server.BaseUrl() + "/loop"), EHttpError);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(server.RequestCount(), 16); // the first request and 15 redirects followed
}

// ---- caller rating over HTTPS with a certificate that must be refused ----

class RatingTls : public Faults {
protected:
    static void SetUpTestSuite() {
        ca = std::make_unique<TTestCa>();
        foreign = std::make_unique<TTestCa>();
    }
    static void TearDownTestSuite() {
        ca.reset();
        foreign.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(ca->Ok()) << ca->Error().toStdString();
        ASSERT_TRUE(foreign->Ok()) << foreign->Error().toStdString();
        FTrust = std::make_unique<TScopedCaTrust>(*ca);
        FTmpEnv = std::make_unique<TScopedEnv>("TMPDIR", QFile::encodeName(FTmp.path()));
        FDir.Write("fritz_config.cfg", "[MAIN]\r\n");
        FSettings.config.ssl_dll = true;
        FSettings.config.tellows_partner = QStringLiteral("partner77");
        FSettings.config.tellows_apikey = QStringLiteral("geheim-schluessel-123");
    }

    // A leaf for 127.0.0.1 signed by the trusted CA whose validity ended yesterday.
    bool MakeExpired(QString &cert, QString &key) {
        const QString d = ca->Folder();
        cert = d + "/expired.pem";
        key = d + "/expired.key";
        QFile ext(d + "/expired.ext");
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        ext.close();
        auto run = [](const QStringList &args) {
            QProcess p;
            p.start("openssl", args);
            return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit &&
                   p.exitCode() == 0;
        };
        return run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", d + "/expired.csr"}) &&
               run({"x509", "-req", "-in", d + "/expired.csr", "-CA", ca->CaCertPath(), "-CAkey",
                    d + "/ca.key", "-CAcreateserial", "-days", "-1", "-extfile", d + "/expired.ext",
                    "-out", cert});
    }

    void RingWithRatingFrom(TMiniHttpServer &server) {
        server.RoutePrefix("/basic/num/", [](const auto &) {
            return Response::Text("<tellows><score>8</score></tellows>", "text/xml");
        });
        ASSERT_TRUE(server.Listen()) << server.ErrorString().toStdString();
        FSettings.config.tellows_host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
        FForm.Guard([&] {
            FForm.HandleCallEvent({"14.12.26 10:00:00", "RING", "0", "01761234567", "888888", ""});
        });
    }

    void ExpectRefused(TMiniHttpServer &server) {
        ASSERT_EQ(FDesktop.errors.size(), 1);
        const QString message = FDesktop.errors.first();
        EXPECT_TRUE(message.contains(QLatin1String("fehlgeschlagen"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String("geheim-schluessel-123")));
        EXPECT_FALSE(message.contains(QLatin1String("partner77")));
        EXPECT_EQ(server.RequestCount(), 0); // nothing was sent to that server
        EXPECT_TRUE(
            QDir(FTmp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << "a reply file or a part of one was left";
        // The call itself is not lost, only its rating.
        ASSERT_EQ(FDesktop.balloons.size(), 1);
        EXPECT_FALSE(FDesktop.balloons.first().text.contains(QLatin1String("SCORE")));
        EXPECT_TRUE(FDir.Exists("fritzcalls.txt"));

        // The next call against the real service is handled in full.
        TMiniHttpServer good;
        good.SetTls(ca->ServerCertPath(), ca->ServerKeyPath());
        RingWithRatingFrom(good);
        ASSERT_EQ(FDesktop.balloons.size(), 2);
        EXPECT_TRUE(FDesktop.balloons.last().text.contains(QLatin1String("SCORE: 8")));
    }

    static std::unique_ptr<TTestCa> ca, foreign;
    std::unique_ptr<TScopedCaTrust> FTrust;
    QTemporaryDir FTmp;
    std::unique_ptr<TScopedEnv> FTmpEnv;
};
std::unique_ptr<TTestCa> RatingTls::ca;
std::unique_ptr<TTestCa> RatingTls::foreign;

TEST_F(RatingTls, ExpiredCertificateIsRefused) {
    QString cert, key;
    ASSERT_TRUE(MakeExpired(cert, key));
    TMiniHttpServer server;
    server.SetTls(cert, key);
    RingWithRatingFrom(server);
    ExpectRefused(server);
}

TEST_F(RatingTls, CertificateOfAForeignCaIsRefused) {
    TMiniHttpServer server;
    server.SetTls(foreign->ServerCertPath(), foreign->ServerKeyPath());
    RingWithRatingFrom(server);
    ExpectRefused(server);
}

// ---- the call monitor connection ----

class MonitorFaults : public ::testing::Test, public TProgramWithCallMonitor {
protected:
    void SetUp() override {
        FDir.Write("fritz_config.cfg", "[MAIN]\r\n");
        ASSERT_TRUE(StartMonitor());
        ASSERT_TRUE(ConnectProgram());
    }
};

TEST_F(MonitorFaults, ResetMidLineDropsTheHalfLineAndReconnects) {
    Send("t1;CONNECT;0;0;111;\r\nt2;CONNECT;0;0;22");
    ASSERT_TRUE(WaitForBalloons(1));
    // Reset, not close.
    ASSERT_TRUE(ResetPeer());
    ASSERT_TRUE(AcceptPeer());
    Send("2;\r\nt3;CONNECT;0;0;333;\r\n");
    ASSERT_TRUE(WaitForBalloons(2));
    // "2;" on the new connection is a line of its own (no event), never the end of the half
    // line from before the reset, which would have shown "Rufnummeraufbau: 222".
    ASSERT_GE(FDesktop.balloons.size(), 2);
    EXPECT_EQ(FDesktop.balloons[0].text, "Rufnummeraufbau: 111");
    EXPECT_EQ(FDesktop.balloons[1].text, "Rufnummeraufbau: 333");
    EXPECT_TRUE(FDesktop.errors.isEmpty());
    EXPECT_TRUE(FDesktop.messages.isEmpty());
    EXPECT_EQ(FDesktop.quit_requests, 0);
}

TEST_F(MonitorFaults, CloseMidLineDropsTheHalfLineAndReconnects) {
    Send("t1;CONNECT;0;0;111;\r\nt2;DISCONN");
    ASSERT_TRUE(WaitForBalloons(1));
    ClosePeer();
    ASSERT_TRUE(AcceptPeer());
    Send("t3;DISCONNECT;0;61;\r\n");
    ASSERT_TRUE(WaitForBalloons(2));
    EXPECT_EQ(FDesktop.balloons[1].text, "Getrennt Dauer: 1 Minute(n), 1 Sekunde(n)");
    EXPECT_TRUE(FDesktop.errors.isEmpty());
    EXPECT_EQ(FDesktop.quit_requests, 0);
}

TEST_F(MonitorFaults, AMegabyteWithoutLineFeedCostsOneLineOnly) {
    const QByteArray junk(1024 * 1024, 'A');
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < junk.size(); at += 64 * 1024)
        Send(junk.mid(at, 64 * 1024));
    Send("\r\nt2;CONNECT;0;0;222;\r\n");
    ASSERT_TRUE(WaitForBalloons(1, 10000));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(FDesktop.balloons[0].text, "Rufnummeraufbau: 222");
    // The megabyte was one line: one error box after the lines, short enough to read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FDesktop.errors.isEmpty(); }, 5000));
    ASSERT_EQ(FDesktop.errors.size(), 1);
    EXPECT_LT(FDesktop.errors.first().size(), 500);
    EXPECT_EQ(FDesktop.quit_requests, 0);
    EXPECT_EQ(FForm.ClientSocket1->state(), QAbstractSocket::ConnectedState);
}

// ---- files ----

// A small tmpfs at path for the life of the object; Ok() false (with the reason) when this
// process may not mount.
class TSmallFileSystem {
public:
    TSmallFileSystem(const QString &path, const char *options) : FPath(QFile::encodeName(path)) {
        if (::mount("tmpfs", FPath.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
            FError = QString::fromLocal8Bit(strerror(errno));
        else
            FMounted = true;
    }
    ~TSmallFileSystem() {
        if (FMounted)
            ::umount2(FPath.constData(), MNT_DETACH);
    }
    bool Ok() const { return FMounted; }
    QString Error() const { return FError; }
    bool RemountReadOnly() {
        return ::mount("tmpfs", FPath.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray FPath;
    bool FMounted = false;
    QString FError;
};

class FileFaults : public Faults {
protected:
    void Ring(int i) {
        FForm.Guard([&] {
            FForm.HandleCallEvent(
                {QStringLiteral("14.12.26 10:00:%1").arg(i % 60, 2, 10, QChar('0')), "RING", "0",
                 QStringLiteral("0301%1").arg(100000 + i), "888888", ""});
        });
    }
};

TEST_F(FileFaults, ReadOnlyExecutableFolder) {
    QTemporaryDir exe;
    TSmallFileSystem fs(exe.path(), "size=256k");
    if (!fs.Ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << fs.Error().toStdString();
    QFile cfg(exe.filePath("fritz_config.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[MAIN]\r\nvorwahl=030\r\n");
    cfg.close();
    ASSERT_TRUE(fs.RemountReadOnly());
    platform::SetExeDirForTesting(exe.path());
    FSettings.folders.program = exe.path() + u'/';

    for (int i = 0; i < 3; ++i)
        Ring(i);
    platform::SetExeDirForTesting(FDir.Path());
    FSettings.folders.program = FDir.Path() + u'/';

    // Every call shows why it could not be logged; the window goes on.
    ASSERT_EQ(FDesktop.errors.size(), 3);
    for (const QString &e : FDesktop.errors) {
        EXPECT_TRUE(e.contains(QLatin1String("fritzcalls.txt"))) << e.toStdString();
        EXPECT_TRUE(e.contains(QLatin1String("E/A-Fehler"))) << e.toStdString();
    }
    EXPECT_EQ(FDesktop.quit_requests, 0);
    EXPECT_FALSE(QFile::exists(exe.filePath("fritzcalls.txt")));
}

TEST_F(FileFaults, DiskFullWhileTheCallLogIsAppended) {
    QTemporaryDir exe;
    TSmallFileSystem fs(exe.path(), "size=16k");
    if (!fs.Ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << fs.Error().toStdString();
    platform::SetExeDirForTesting(exe.path());
    FSettings.folders.program = exe.path() + u'/';
    QFile cfg(exe.filePath("fritz_config.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[MAIN]\r\nvorwahl=030\r\n");
    cfg.close();

    // 16 KB hold about 200 call lines: append until the disk is full, then a few more.
    int i = 0;
    while (FDesktop.errors.isEmpty() && i < 2000)
        Ring(i++);
    for (int more = 0; more < 5; ++more)
        Ring(i++);
    QFile log(exe.filePath("fritzcalls.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    platform::SetExeDirForTesting(FDir.Path());
    FSettings.folders.program = FDir.Path() + u'/';

    ASSERT_FALSE(FDesktop.errors.isEmpty()) << "the disk never filled";
    EXPECT_TRUE(FDesktop.errors.first().contains(QLatin1String("fritzcalls.txt")));
    EXPECT_TRUE(FDesktop.errors.first().contains(QString::fromLocal8Bit(strerror(ENOSPC))))
        << FDesktop.errors.first().toStdString();
    // Only whole lines, in order, and every call whose balloon was shown is in the log.
    static const QRegularExpression line(
        QStringLiteral("^14\\.12\\.26 10:00:\\d\\d  Anruf von:  0301(\\d{6}) an: 888888$"));
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_TRUE(text.endsWith("\r\n")) << "the log ends in a cut line";
    int expected = 100000;
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        const QByteArray &l = lines.at(n);
        ASSERT_TRUE(l.endsWith('\r')) << n;
        const auto m = line.match(QString::fromLatin1(l.chopped(1)));
        ASSERT_TRUE(m.hasMatch()) << "line " << n << ": " << l.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), expected++);
    }
    // A call whose line could not be written still got its balloon, and a box said why.
    EXPECT_EQ(FDesktop.balloons.size(), expected - 100000 + FDesktop.errors.size());
    EXPECT_EQ(FDesktop.quit_requests, 0);
}

// Two copies of the program append to one call log at the same time. Each copy is this test
// program again, running the worker below.
TEST(FaultsTwoCopies, EachAppendsAThousandWholeLines) {
    QTemporaryDir shared;
    std::vector<std::unique_ptr<QProcess>> owned;
    for (const char *id : {"A", "B"}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMORA_FAULT_WORKER_DIR", shared.path());
        env.insert("LUMORA_FAULT_WORKER_ID", QString::fromLatin1(id));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(
            QCoreApplication::applicationFilePath(),
            {"--gtest_filter=FaultsTwoCopies.DISABLED_Worker", "--gtest_also_run_disabled_tests"});
        owned.push_back(std::move(p));
    }
    for (auto &p : owned) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    QFile log(shared.filePath("fritzcalls.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    ASSERT_TRUE(text.endsWith("\r\n"));
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    ASSERT_EQ(lines.size(), 2000);
    static const QRegularExpression pattern(
        QStringLiteral("^d  Anruf von: Kopie ([AB]) 0301(\\d{6}) an: 888888\r$"));
    int next[2] = {100000, 100000};
    for (const QByteArray &l : lines) {
        const auto m = pattern.match(QString::fromLatin1(l));
        ASSERT_TRUE(m.hasMatch()) << "mixed or cut line: " << l.toStdString();
        int &expected = next[m.captured(1) == QLatin1String("B")];
        EXPECT_EQ(m.captured(2).toInt(), expected++); // each copy's lines in its own order
    }
    EXPECT_EQ(next[0], 101000);
    EXPECT_EQ(next[1], 101000);
}

TEST(FaultsTwoCopies, DISABLED_Worker) {
    const QString shared = qEnvironmentVariable("LUMORA_FAULT_WORKER_DIR");
    const QString id = qEnvironmentVariable("LUMORA_FAULT_WORKER_ID");
    if (shared.isEmpty())
        GTEST_SKIP() << "started by FaultsTwoCopies.EachAppendsAThousandWholeLines";
    platform::SetExeDirForTesting(shared);
    TRecordingDesktop desktop;
    TProgram program(desktop);
    TForm1 &form = program.Form();
    for (int i = 0; i < 1000; ++i)
        form.LogCall("d", QStringLiteral("0301%1").arg(100000 + i), "888888",
                     QStringLiteral("Kopie ") + id);
    platform::SetExeDirForTesting(QString());
    EXPECT_TRUE(desktop.errors.isEmpty());
}

} // namespace
