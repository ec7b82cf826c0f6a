// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "status/PublicAddress.h"

#include "app/Program.h"
#include "app/TForm1.h"
#include "fakes/Loopback.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingHub.h"
#include "fakes/SystemLibrary.h"
#include "fakes/TempDir.h"
#include "fakes/TestCa.h"
#include "platform/Errors.h"
#include "support/TdJSON.h"
#include "tools/common/MiniHttpServer.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;
using namespace support;
using namespace status;
using namespace app;

namespace {

const QString TestToken = QStringLiteral("0123456789abcd");
const QString TestApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// The service answers HTTP and HTTPS on one host: a connection that opens with a TLS handshake
// record is passed to the TLS server, any other to the plain one. Listens on 127.0.0.1 only.
class TDualProtocolPort {
public:
    // A failed socket call returns early with FPort still 0 and no thread started; ServeBoth
    // checks for that 0.
    TDualProtocolPort(quint16 plainPort, quint16 tlsPort) : FPlain(plainPort), FTls(tlsPort) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // sin_port is 0 here, so bind takes a free port and getsockname writes the chosen one back
        // into a.
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(FListen, 16) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
        // Started last, once the socket listens and the port is known; the members the loop uses
        // are initialised before this body runs.
        FAcceptor = std::thread([this] { AcceptLoop(); });
    }
    // The order matters: after the acceptor is joined nothing can add to FPumps, so the vector can
    // be walked, and the listening socket is closed only when no thread polls it. A running pump
    // sees FStop within about 50 ms, but a client that has sent nothing can hold its join for up
    // to the 5 seconds that Serve waits.
    ~TDualProtocolPort() {
        FStop = true;
        if (FAcceptor.joinable())
            FAcceptor.join();
        std::lock_guard lock(FMutex);
        for (std::thread &t : FPumps)
            t.join();
        if (FListen >= 0)
            ::close(FListen);
    }
    quint16 Port() const { return FPort; }

private:
    void AcceptLoop() {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            // The 50 ms limit lets the loop look at FStop again when nobody connects; a poll
            // without end would hang the destructor.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::lock_guard lock(FMutex);
            // One thread for each connection, so two requests can be open at once. It is kept
            // rather than detached because the destructor must join it before the members go.
            FPumps.emplace_back([this, client] { Serve(client); });
        }
    }

    // Returns a connected socket that the caller must close, or -1; a socket that could not
    // connect is closed here.
    static int ConnectTo(quint16 port) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return s;
        if (s >= 0)
            ::close(s);
        return -1;
    }

    // Owns client and closes it at the end. A client that sends nothing for 5 seconds, or hangs up
    // first, leaves backend at -1 and is just closed.
    void Serve(int client) {
        unsigned char first = 0;
        pollfd p{client, POLLIN, 0};
        int backend = -1;
        // MSG_PEEK leaves the byte in the queue, so the chosen server still receives the stream
        // from its start. "GET" begins with 0x47 and goes to the plain server; a TLS client's
        // first record begins with 0x16.
        if (::poll(&p, 1, 5000) > 0 && ::recv(client, &first, 1, MSG_PEEK) == 1)
            backend = ConnectTo(first == 0x16 ? FTls : FPlain);
        if (backend >= 0)
            Pump(client, backend);
        if (backend >= 0)
            ::close(backend);
        ::close(client);
    }

    // Copies bytes both ways until either side closes or fails, or FStop is set. An end in one
    // direction ends both; the descriptors stay open for Serve to close.
    void Pump(int a, int b) {
        char buf[16384];
        while (!FStop) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            for (int k = 0; k < 2; ++k) {
                // A hang-up or an error must reach recv too: it then returns 0 or less and ends
                // the pump, where skipping it would make poll return at once again and again.
                if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(p[k].fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                // The other end is p[1 - k]: what came from a goes to b and the reverse.
                // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
                // SIGPIPE that would end the test process.
                if (::send(p[1 - k].fd, buf, size_t(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    quint16 FPlain, FTls;
    int FListen = -1;
    quint16 FPort = 0;
    // Set by the destructor's thread and read by the acceptor and the pumps without FMutex, hence
    // atomic.
    std::atomic<bool> FStop{false};
    std::thread FAcceptor;
    std::mutex FMutex;
    std::vector<std::thread> FPumps;
};

// Runs f and returns the text of the std::exception it threw. The marker for no exception differs
// from an empty text, so a test can tell a silent success from an error without words.
QString ErrorMessage(const std::function<void()> &f) {
    try {
        f();
    } catch (const std::exception &e) {
        return ExceptionText(e);
    }
    return QStringLiteral("<no error>");
}

class PublicAddressTest : public ::testing::Test {
protected:
    // Routes and certificate are in place before Listen. A failed ASSERT here makes the test
    // framework skip the test body.
    void SetUp() override {
        ASSERT_TRUE(FCa.Ok()) << FCa.Error().toStdString();
        FPlainServer.Route("/json", [this](const TMiniHttpServer::TRequest &) {
            // The reply is copied under the lock, so a test can exchange it between two queries.
            std::lock_guard lock(FReplyMutex);
            return FPlainReply;
        });
        FTlsServer.SetTls(FCa.ServerCertPath(), FCa.ServerKeyPath());
        FTlsServer.Route("/json", [this](const TMiniHttpServer::TRequest &) {
            std::lock_guard lock(FReplyMutex);
            return FSecureReply;
        });
        ASSERT_TRUE(FPlainServer.Listen());
        ASSERT_TRUE(FTlsServer.Listen());
        // FAddress was built before these values are set, and tests change FConfig later still;
        // they rely on the configuration being read at query time.
        FConfig.ipinfo_token = TestToken;
        FConfig.ipinfo_apikey = TestApiKey;
    }

    // Both protocols on one port, as the real host has them.
    void ServeBoth() {
        FBoth = std::make_unique<TDualProtocolPort>(FPlainServer.Port(), FTlsServer.Port());
        ASSERT_NE(FBoth->Port(), 0);
        FConfig.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(FBoth->Port());
    }
    // Only the TLS server: the plain request reaches it and fails.
    void ServeSecureOnly() {
        FConfig.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(FTlsServer.Port());
    }
    // The TLS server still runs, but on a port the configuration does not name, so it gets no
    // request.
    void ServePlainOnly() {
        FConfig.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(FPlainServer.Port());
    }
    // Links the system's libraries into the program folder. Their presence there decides whether
    // the HTTPS request is made at all, so this must come before the query.
    void WithTlsLibraries() {
        for (const char *name : {"libcrypto.so.3", "libssl.so.3"})
            ASSERT_TRUE(QFile::link(SystemLibraryPath(name), FDir.File(QLatin1StringView(name))));
    }
    // Until this is called both servers answer 404. Both replies change under one lock.
    void SetReplies(const QByteArray &plain, const QByteArray &secure) {
        std::lock_guard lock(FReplyMutex);
        FPlainReply = TMiniHttpServer::TResponse::Text(plain, "application/json; charset=utf-8");
        FSecureReply = TMiniHttpServer::TResponse::Text(secure, "application/json; charset=utf-8");
    }
    // Each log line ends in CR LF, so the split leaves an empty last piece: "a\r\n" gives "a" and
    // "", and the "" is dropped.
    QStringList IpsLines() const {
        QStringList lines = QString::fromUtf8(FDir.Read("ips.txt")).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    TTestCa FCa;
    std::unique_ptr<TScopedCaTrust> FTrust = std::make_unique<TScopedCaTrust>(FCa);
    TTempExeDir FDir;
    TRecordingHub FHub;
    TConfiguration FConfig;
    TTimeLimits FLimits;
    platform::TFolders FFolders = FDir.Folders();
    // Takes the four members above it, which therefore have to be declared first.
    TPublicAddress FAddress{FConfig, FLimits, FFolders, FHub};
    TMiniHttpServer FPlainServer, FTlsServer;
    // Declared after the servers, so it is destroyed before them and its pumps end while their
    // backends still exist.
    std::unique_ptr<TDualProtocolPort> FBoth;
    std::mutex FReplyMutex;
    TMiniHttpServer::TResponse FPlainReply = TMiniHttpServer::TResponse::Status(404);
    TMiniHttpServer::TResponse FSecureReply = TMiniHttpServer::TResponse::Status(404);
};

// One lookup: what is installed, who answers with what, and the exact text expected.
struct TAddressCase {
    const char *name;
    bool tls; // libraries beside the executable
    enum { Both, PlainOnly, SecureOnly, Nothing } serve;
    const char *plain; // reply bodies
    const char *secure;
    const char *address;
};

// The text is address, blank, host name, blank, and the HTTPS address if it differs from the
// first. Equal addresses therefore end in a blank, and with nothing known two blanks remain. A
// plain reply that is not a single JSON object with an ip counts as no reply at all, even if it
// has a host name. The two UTF-8 bytes of the umlaut are one character and become one question
// mark.
const TAddressCase AddressCases[] = {
    {"NoTlsPlainWithHostName", false, TAddressCase::Both,
     R"({"ip":"203.0.113.7","hostname":"host.example.net","city":"Berlin"})", R"({"ip":"x"})",
     "203.0.113.7 host.example.net "},
    {"NoHostName", false, TAddressCase::Both, R"({"ip":"203.0.113.7"})", "", "203.0.113.7  "},
    {"EqualAddresses", true, TAddressCase::Both, R"({"ip":"203.0.113.7","hostname":"h"})",
     R"({"ip":"203.0.113.7","country_name":"Germany"})", "203.0.113.7 h "},
    {"DifferentAddresses", true, TAddressCase::Both, R"({"ip":"203.0.113.7","hostname":"h"})",
     R"({"ip":"2001:db8::1"})", "203.0.113.7 h 2001:db8::1"},
    {"PlainFailsSecureSucceeds", true, TAddressCase::SecureOnly, "", R"({"ip":"198.51.100.2"})",
     "  198.51.100.2"},
    {"NothingListeningNoTls", false, TAddressCase::Nothing, "", "", "  "},
    {"PlainReplyNotJson", false, TAddressCase::PlainOnly, "<html>203.0.113.7</html>", "", "  "},
    {"PlainReplyNotAnObject", false, TAddressCase::PlainOnly, R"(["203.0.113.7"])", "", "  "},
    {"PlainReplyTwoValues", false, TAddressCase::PlainOnly, R"({"ip":"1.2.3.4"} {})", "", "  "},
    {"PlainReplyWithoutIp", false, TAddressCase::PlainOnly, R"({"hostname":"h"})", "", "  "},
    {"HostNameOutsideAscii", false, TAddressCase::PlainOnly,
     "{\"ip\":\"203.0.113.7\",\"hostname\":\"m\xc3\xbcller.example\"}", "",
     "203.0.113.7 m?ller.example "},
    {"SecureEmptyAddressEqualsFailedPlain", true, TAddressCase::SecureOnly, "", R"({"ip":""})",
     "  "},
};

class PublicAddressText : public PublicAddressTest,
                          public ::testing::WithParamInterface<TAddressCase> {};

// The configuration is set before the query, and the result is compared blank for blank, since the
// blanks show which parts are empty.
TEST_P(PublicAddressText, JoinsThreeParts) {
    const TAddressCase &c = GetParam();
    SetReplies(c.plain, c.secure);
    if (c.tls)
        WithTlsLibraries();
    switch (c.serve) {
    case TAddressCase::Both:
        ServeBoth();
        break;
    case TAddressCase::PlainOnly:
        ServePlainOnly();
        break;
    case TAddressCase::SecureOnly:
        ServeSecureOnly();
        break;
    case TAddressCase::Nothing:
        FConfig.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort());
        break;
    }
    EXPECT_EQ(FAddress.QueryPublicAddress().toStdString(), std::string(c.address));
    if (!c.tls) {
        EXPECT_EQ(FTlsServer.RequestCount(), 0); // no HTTPS request without the libraries
    }
}

// The case names become part of the test names, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PublicAddressText, ::testing::ValuesIn(AddressCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PublicAddressTest, RequestsCarryTheCredentialsExactly) {
    SetReplies(R"({"ip":"203.0.113.7"})", R"({"ip":"203.0.113.8"})");
    WithTlsLibraries();
    ServeBoth();
    FAddress.QueryPublicAddress();
    // The counts are asserted first because first() needs a list that is not empty.
    ASSERT_EQ(FPlainServer.RequestCount(), 1);
    ASSERT_EQ(FTlsServer.RequestCount(), 1);
    EXPECT_EQ(FPlainServer.Requests().first().method, "GET");
    EXPECT_EQ(FPlainServer.Requests().first().target, "/json?token=" + TestToken.toLatin1());
    EXPECT_EQ(FTlsServer.Requests().first().method, "GET");
    // The fixed text before the key has two question marks; the target is compared byte for byte.
    EXPECT_EQ(FTlsServer.Requests().first().target, "/json?ipgeo?apiKey=" + TestApiKey.toLatin1());
}

// Unescaped, the ampersand would start another parameter and the hash sign would cut off the rest
// as a fragment. The blank in the key must become %20, as a raw one would end the target in the
// request line.
TEST_F(PublicAddressTest, OddCredentialsCannotChangeTheRequest) {
    SetReplies(R"({"ip":"203.0.113.7"})", R"({"ip":"203.0.113.8"})");
    WithTlsLibraries();
    ServeBoth();
    FConfig.ipinfo_token = QStringLiteral("ab&x=1#frag");
    FConfig.ipinfo_apikey = QStringLiteral("k y");
    FAddress.QueryPublicAddress();
    ASSERT_EQ(FPlainServer.RequestCount(), 1);
    EXPECT_EQ(FPlainServer.Requests().first().target, "/json?token=ab%26x%3D1%23frag");
    EXPECT_EQ(FTlsServer.Requests().first().target, "/json?ipgeo?apiKey=k%20y");
}

TEST_F(PublicAddressTest, ShowsAndLogs) {
    SetReplies(R"({"ip":"203.0.113.7","hostname":"h.example"})", "");
    ServeBoth();
    FAddress.Show();
    // No libraries are linked here, so the third part is empty and the caption ends in the blank
    // before it.
    const QString caption = QStringLiteral("Externe IP: 203.0.113.7 h.example ");
    EXPECT_EQ(FHub.Caption(platform::TLabel::ExterneIP), caption);
    EXPECT_EQ(FHub.status_text, caption);
    const QStringList lines = IpsLines();
    ASSERT_EQ(lines.size(), 1);
    // Date and time vary, so a pattern checks their shape; the anchors make sure that nothing else
    // is on the line.
    static const QRegularExpression line(
        QStringLiteral(R"(^\d\d\.\d\d\.\d{4}, \d\d.\d\d.\d\d IP: 203\.0\.113\.7 h\.example $)"));
    EXPECT_TRUE(line.match(lines.first()).hasMatch()) << lines.first().toStdString();

    FAddress.Show(); // a second start appends
    const QStringList again = IpsLines();
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again.first(), lines.first());
    EXPECT_TRUE(line.match(again.last()).hasMatch());
}

TEST_F(PublicAddressTest, HostNameCannotAddALineToTheLog) {
    // Escaped line ends and a bell in the host name: one line, the controls as blanks.
    SetReplies(
        R"({"ip":"203.0.113.7","hostname":"h.example\r\n01.01.2000, 00:00:00 IP: 6.6.6.6\u0007"})",
        "");
    ServePlainOnly();
    FAddress.Show();
    const QStringList lines = IpsLines();
    ASSERT_EQ(lines.size(), 1);
    // CR and LF become one blank each, hence two before the date. At the end stand the blank for
    // the bell and the one before the empty third part.
    EXPECT_TRUE(lines.first().endsWith(
        QStringLiteral(" IP: 203.0.113.7 h.example  01.01.2000, 00:00:00 IP: 6.6.6.6  ")))
        << lines.first().toStdString();
    // Counted in the raw bytes: the one CR and the one LF are the line's own ending.
    EXPECT_EQ(FDir.Read("ips.txt").count('\n'), 1);
    EXPECT_EQ(FDir.Read("ips.txt").count('\r'), 1);
}

TEST_F(PublicAddressTest, NoNetworkNoTlsLogsTwoBlanks) {
    FConfig.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort());
    FAddress.Show();
    // Three blanks: one belongs to the prefix, two are the text of an empty result.
    EXPECT_EQ(FHub.Caption(platform::TLabel::ExterneIP), "Externe IP:   ");
    const QStringList lines = IpsLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" IP:   "))) << lines.first().toStdString();
}

// A reply of the HTTPS server that has to end the lookup with an error, while the plain server
// answers well.
struct TSecureFailure {
    const char *name;
    int status;
    const char *body;
    const char *message; // nullptr: any
};

// Unlike a bad plain reply, which leaves its parts empty, these raise an error. The 403 case has a
// usable body, so the status alone must cause the failure.
const TSecureFailure SecureFailures[] = {
    {"NoIpMember", 200, R"({"country":"DE"})", "Unknown field: ip"},
    {"NoObjectAtAll", 200, "203.0.113.7", "Unknown field: ip"},
    {"ArrayReply", 200, R"(["203.0.113.7"])", "Unknown field: ip"},
    {"ReaderError", 200, R"({"ip":"\u12"})", "Invalid unicode \\u12\""},
    {"ErrorStatus", 403, R"({"ip":"203.0.113.7"})", nullptr},
};

class PublicAddressSecureFailure : public PublicAddressTest,
                                   public ::testing::WithParamInterface<TSecureFailure> {};

TEST_P(PublicAddressSecureFailure, StopsBeforeAnythingIsShown) {
    const TSecureFailure &c = GetParam();
    {
        // Set by hand because SetReplies has no parameter for the status.
        std::lock_guard lock(FReplyMutex);
        FPlainReply = TMiniHttpServer::TResponse::Text(R"({"ip":"203.0.113.7"})");
        FSecureReply = TMiniHttpServer::TResponse::Text(c.body, "application/json", c.status);
    }
    WithTlsLibraries();
    ServeBoth();
    const QString message = ErrorMessage([&] { FAddress.Show(); });
    EXPECT_NE(message, "<no error>");
    if (c.message) {
        EXPECT_EQ(message.toStdString(), std::string(c.message));
    }
    EXPECT_FALSE(message.contains(TestApiKey));
    // The plain address was available by then, yet neither label, status text nor log may show
    // half a result.
    EXPECT_TRUE(FHub.captions.isEmpty());
    EXPECT_EQ(FHub.status_text, "");
    EXPECT_FALSE(FDir.Exists("ips.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PublicAddressSecureFailure, ::testing::ValuesIn(SecureFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// Two ways for credentials to come back: first through the error text of a reply that cannot be
// parsed, then as well-formed values that would be displayed and logged.
TEST_F(PublicAddressTest, EchoedCredentialsNeverReachTheScreen) {
    // A reply that repeats the key where the reader cannot make sense of it.
    SetReplies("{\"ip\":\"" + TestToken.toLatin1() + "\",\"hostname\":\"" + TestApiKey.toLatin1() +
                   "\"}",
               "{\"ip\": invalid key " + TestApiKey.toLatin1() + "}");
    WithTlsLibraries();
    ServeBoth();
    const QString message = ErrorMessage([&] { FAddress.Show(); });
    EXPECT_NE(message, "<no error>");
    EXPECT_FALSE(message.contains(TestApiKey)) << message.toStdString();

    SetReplies("{\"ip\":\"" + TestToken.toLatin1() + "\",\"hostname\":\"" + TestApiKey.toLatin1() +
                   "\"}",
               "{\"ip\":\"" + TestApiKey.toLatin1() + "\"}");
    FAddress.Show();
    // Label and log are joined so that one search covers both.
    const QString shown =
        FHub.Caption(platform::TLabel::ExterneIP) + QString::fromUtf8(FDir.Read("ips.txt"));
    EXPECT_FALSE(shown.contains(TestApiKey)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(TestToken)) << shown.toStdString();
}

TEST_F(PublicAddressTest, SecureFailureStillOpensTheCallMonitor) {
    QTcpServer router;
    ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
    WithTlsLibraries();
    FDir.Write("fritz_config.cfg",
               "[MAIN]\r\nIP=127.0.0.1\r\nport=" + QByteArray::number(router.serverPort()) +
                   "\r\nipinfo_host=127.0.0.1:" + QByteArray::number(ClosedLoopbackPort()) +
                   "\r\nipinfo_token=" + TestToken.toLatin1() + "\r\nipinfo_apikey=" +
                   TestApiKey.toLatin1() + "\r\ntellows_host=127.0.0.1:9\r\n");
    FDir.Write("Verdanic.exe", "#!/bin/sh\n"); // the traffic query only records a start
    TRecordingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();
    form.FormCreate();
    EXPECT_TRUE(program.Settings().config.ssl_dll);
    // The address step fails on its own (the traffic reply and the router's pages are missing
    // here too: their boxes follow); start-up still reaches the call monitor.
    ASSERT_GE(desktop.errors.size(), 1);
    EXPECT_TRUE(desktop.errors.first().contains("fehlgeschlagen"))
        << desktop.errors.first().toStdString();
    for (const QString &e : desktop.errors)
        EXPECT_FALSE(e.contains(TestApiKey));
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.hasPendingConnections(); }, 5000));
    EXPECT_EQ(form.ExterneIP->text(), ""); // no address shown
    EXPECT_FALSE(FDir.Exists("ips.txt"));
}

} // namespace
