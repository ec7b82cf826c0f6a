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

namespace {

const QString kToken = QStringLiteral("0123456789abcd");
const QString kApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// The service answers HTTP and HTTPS on one host: a connection that opens with a TLS handshake
// record is passed to the TLS server, any other to the plain one. Listens on 127.0.0.1 only.
class DualProtocolPort {
public:
    DualProtocolPort(quint16 plainPort, quint16 tlsPort) : FPlain(plainPort), FTls(tlsPort) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(FListen, 16) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
        FAcceptor = std::thread([this] { acceptLoop(); });
    }
    ~DualProtocolPort() {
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
    void acceptLoop() {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::lock_guard lock(FMutex);
            FPumps.emplace_back([this, client] { serve(client); });
        }
    }

    static int connectTo(quint16 port) {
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

    void serve(int client) {
        unsigned char first = 0;
        pollfd p{client, POLLIN, 0};
        int backend = -1;
        if (::poll(&p, 1, 5000) > 0 && ::recv(client, &first, 1, MSG_PEEK) == 1)
            backend = connectTo(first == 0x16 ? FTls : FPlain);
        if (backend >= 0)
            pump(client, backend);
        if (backend >= 0)
            ::close(backend);
        ::close(client);
    }

    void pump(int a, int b) {
        char buf[16384];
        while (!FStop) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            for (int k = 0; k < 2; ++k) {
                if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(p[k].fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                if (::send(p[1 - k].fd, buf, size_t(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    quint16 FPlain, FTls;
    int FListen = -1;
    quint16 FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FAcceptor;
    std::mutex FMutex;
    std::vector<std::thread> FPumps;
};

QString errorMessage(const std::function<void()> &f) {
    try {
        f();
    } catch (const std::exception &e) {
        return ExceptionText(e);
    }
    return QStringLiteral("<no error>");
}

class PublicAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ca.Ok()) << ca.Error().toStdString();
        plainServer.Route("/json", [this](const MiniHttpServer::Request &) {
            std::lock_guard lock(replyMutex);
            return plainReply;
        });
        tlsServer.SetTls(ca.ServerCertPath(), ca.ServerKeyPath());
        tlsServer.Route("/json", [this](const MiniHttpServer::Request &) {
            std::lock_guard lock(replyMutex);
            return secureReply;
        });
        ASSERT_TRUE(plainServer.Listen());
        ASSERT_TRUE(tlsServer.Listen());
        config.ipinfo_token = kToken;
        config.ipinfo_apikey = kApiKey;
    }

    // Both protocols on one port, as the real host has them.
    void serveBoth() {
        both = std::make_unique<DualProtocolPort>(plainServer.Port(), tlsServer.Port());
        ASSERT_NE(both->Port(), 0);
        config.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(both->Port());
    }
    // Only the TLS server: the plain request reaches it and fails.
    void serveSecureOnly() {
        config.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(tlsServer.Port());
    }
    void servePlainOnly() {
        config.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(plainServer.Port());
    }
    void withTlsLibraries() {
        for (const char *name : {"libcrypto.so.3", "libssl.so.3"})
            ASSERT_TRUE(QFile::link(SystemLibraryPath(name), dir.file(QLatin1StringView(name))));
    }
    void setReplies(const QByteArray &plain, const QByteArray &secure) {
        std::lock_guard lock(replyMutex);
        plainReply = MiniHttpServer::Response::Text(plain, "application/json; charset=utf-8");
        secureReply = MiniHttpServer::Response::Text(secure, "application/json; charset=utf-8");
    }
    QStringList ipsLines() const {
        QStringList lines = QString::fromUtf8(dir.read("ips.txt")).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    TestCa ca;
    std::unique_ptr<ScopedCaTrust> trust = std::make_unique<ScopedCaTrust>(ca);
    TempExeDir dir;
    RecordingHub hub;
    Configuration config;
    TimeLimits limits;
    platform::TFolders folders = dir.folders();
    PublicAddress address{config, limits, folders, hub};
    MiniHttpServer plainServer, tlsServer;
    std::unique_ptr<DualProtocolPort> both;
    std::mutex replyMutex;
    MiniHttpServer::Response plainReply = MiniHttpServer::Response::Status(404);
    MiniHttpServer::Response secureReply = MiniHttpServer::Response::Status(404);
};

struct AddressCase {
    const char *name;
    bool tls; // libraries beside the executable
    enum { Both, PlainOnly, SecureOnly, Nothing } serve;
    const char *plain; // reply bodies
    const char *secure;
    const char *address;
};

const AddressCase kAddressCases[] = {
    {"NoTlsPlainWithHostName", false, AddressCase::Both,
     R"({"ip":"203.0.113.7","hostname":"host.example.net","city":"Berlin"})", R"({"ip":"x"})",
     "203.0.113.7 host.example.net "},
    {"NoHostName", false, AddressCase::Both, R"({"ip":"203.0.113.7"})", "", "203.0.113.7  "},
    {"EqualAddresses", true, AddressCase::Both, R"({"ip":"203.0.113.7","hostname":"h"})",
     R"({"ip":"203.0.113.7","country_name":"Germany"})", "203.0.113.7 h "},
    {"DifferentAddresses", true, AddressCase::Both, R"({"ip":"203.0.113.7","hostname":"h"})",
     R"({"ip":"2001:db8::1"})", "203.0.113.7 h 2001:db8::1"},
    {"PlainFailsSecureSucceeds", true, AddressCase::SecureOnly, "", R"({"ip":"198.51.100.2"})",
     "  198.51.100.2"},
    {"NothingListeningNoTls", false, AddressCase::Nothing, "", "", "  "},
    {"PlainReplyNotJson", false, AddressCase::PlainOnly, "<html>203.0.113.7</html>", "", "  "},
    {"PlainReplyNotAnObject", false, AddressCase::PlainOnly, R"(["203.0.113.7"])", "", "  "},
    {"PlainReplyTwoValues", false, AddressCase::PlainOnly, R"({"ip":"1.2.3.4"} {})", "", "  "},
    {"PlainReplyWithoutIp", false, AddressCase::PlainOnly, R"({"hostname":"h"})", "", "  "},
    {"HostNameOutsideAscii", false, AddressCase::PlainOnly,
     "{\"ip\":\"203.0.113.7\",\"hostname\":\"m\xc3\xbcller.example\"}", "",
     "203.0.113.7 m?ller.example "},
    {"SecureEmptyAddressEqualsFailedPlain", true, AddressCase::SecureOnly, "", R"({"ip":""})",
     "  "},
};

class PublicAddressText : public PublicAddressTest,
                          public ::testing::WithParamInterface<AddressCase> {};

TEST_P(PublicAddressText, JoinsThreeParts) {
    const AddressCase &c = GetParam();
    setReplies(c.plain, c.secure);
    if (c.tls)
        withTlsLibraries();
    switch (c.serve) {
    case AddressCase::Both:
        serveBoth();
        break;
    case AddressCase::PlainOnly:
        servePlainOnly();
        break;
    case AddressCase::SecureOnly:
        serveSecureOnly();
        break;
    case AddressCase::Nothing:
        config.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort());
        break;
    }
    EXPECT_EQ(address.QueryPublicAddress().toStdString(), std::string(c.address));
    if (!c.tls) {
        EXPECT_EQ(tlsServer.RequestCount(), 0); // no HTTPS request without the libraries
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PublicAddressText, ::testing::ValuesIn(kAddressCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PublicAddressTest, RequestsCarryTheCredentialsExactly) {
    setReplies(R"({"ip":"203.0.113.7"})", R"({"ip":"203.0.113.8"})");
    withTlsLibraries();
    serveBoth();
    address.QueryPublicAddress();
    ASSERT_EQ(plainServer.RequestCount(), 1);
    ASSERT_EQ(tlsServer.RequestCount(), 1);
    EXPECT_EQ(plainServer.Requests().first().method, "GET");
    EXPECT_EQ(plainServer.Requests().first().target, "/json?token=" + kToken.toLatin1());
    EXPECT_EQ(tlsServer.Requests().first().method, "GET");
    EXPECT_EQ(tlsServer.Requests().first().target, "/json?ipgeo?apiKey=" + kApiKey.toLatin1());
}

TEST_F(PublicAddressTest, OddCredentialsCannotChangeTheRequest) {
    setReplies(R"({"ip":"203.0.113.7"})", R"({"ip":"203.0.113.8"})");
    withTlsLibraries();
    serveBoth();
    config.ipinfo_token = QStringLiteral("ab&x=1#frag");
    config.ipinfo_apikey = QStringLiteral("k y");
    address.QueryPublicAddress();
    ASSERT_EQ(plainServer.RequestCount(), 1);
    EXPECT_EQ(plainServer.Requests().first().target, "/json?token=ab%26x%3D1%23frag");
    EXPECT_EQ(tlsServer.Requests().first().target, "/json?ipgeo?apiKey=k%20y");
}

TEST_F(PublicAddressTest, ShowsAndLogs) {
    setReplies(R"({"ip":"203.0.113.7","hostname":"h.example"})", "");
    serveBoth();
    address.Show();
    const QString caption = QStringLiteral("Externe IP: 203.0.113.7 h.example ");
    EXPECT_EQ(hub.caption(platform::Label::ExterneIP), caption);
    EXPECT_EQ(hub.statusText, caption);
    const QStringList lines = ipsLines();
    ASSERT_EQ(lines.size(), 1);
    static const QRegularExpression line(
        QStringLiteral(R"(^\d\d\.\d\d\.\d{4}, \d\d.\d\d.\d\d IP: 203\.0\.113\.7 h\.example $)"));
    EXPECT_TRUE(line.match(lines.first()).hasMatch()) << lines.first().toStdString();

    address.Show(); // a second start appends
    const QStringList again = ipsLines();
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again.first(), lines.first());
    EXPECT_TRUE(line.match(again.last()).hasMatch());
}

TEST_F(PublicAddressTest, HostNameCannotAddALineToTheLog) {
    // Escaped line ends and a bell in the host name: one line, the controls as blanks.
    setReplies(
        R"({"ip":"203.0.113.7","hostname":"h.example\r\n01.01.2000, 00:00:00 IP: 6.6.6.6\u0007"})",
        "");
    servePlainOnly();
    address.Show();
    const QStringList lines = ipsLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(
        QStringLiteral(" IP: 203.0.113.7 h.example  01.01.2000, 00:00:00 IP: 6.6.6.6  ")))
        << lines.first().toStdString();
    EXPECT_EQ(dir.read("ips.txt").count('\n'), 1);
    EXPECT_EQ(dir.read("ips.txt").count('\r'), 1);
}

TEST_F(PublicAddressTest, NoNetworkNoTlsLogsTwoBlanks) {
    config.ipinfo_host = QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort());
    address.Show();
    EXPECT_EQ(hub.caption(platform::Label::ExterneIP), "Externe IP:   ");
    const QStringList lines = ipsLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" IP:   "))) << lines.first().toStdString();
}

struct SecureFailure {
    const char *name;
    int status;
    const char *body;
    const char *message; // nullptr: any
};

const SecureFailure kSecureFailures[] = {
    {"NoIpMember", 200, R"({"country":"DE"})", "Unknown field: ip"},
    {"NoObjectAtAll", 200, "203.0.113.7", "Unknown field: ip"},
    {"ArrayReply", 200, R"(["203.0.113.7"])", "Unknown field: ip"},
    {"ReaderError", 200, R"({"ip":"\u12"})", "Invalid unicode \\u12\""},
    {"ErrorStatus", 403, R"({"ip":"203.0.113.7"})", nullptr},
};

class PublicAddressSecureFailure : public PublicAddressTest,
                                   public ::testing::WithParamInterface<SecureFailure> {};

TEST_P(PublicAddressSecureFailure, StopsBeforeAnythingIsShown) {
    const SecureFailure &c = GetParam();
    {
        std::lock_guard lock(replyMutex);
        plainReply = MiniHttpServer::Response::Text(R"({"ip":"203.0.113.7"})");
        secureReply = MiniHttpServer::Response::Text(c.body, "application/json", c.status);
    }
    withTlsLibraries();
    serveBoth();
    const QString message = errorMessage([&] { address.Show(); });
    EXPECT_NE(message, "<no error>");
    if (c.message) {
        EXPECT_EQ(message.toStdString(), std::string(c.message));
    }
    EXPECT_FALSE(message.contains(kApiKey));
    EXPECT_TRUE(hub.captions.isEmpty());
    EXPECT_EQ(hub.statusText, "");
    EXPECT_FALSE(dir.exists("ips.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PublicAddressSecureFailure, ::testing::ValuesIn(kSecureFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PublicAddressTest, EchoedCredentialsNeverReachTheScreen) {
    // A reply that repeats the key where the reader cannot make sense of it.
    setReplies("{\"ip\":\"" + kToken.toLatin1() + "\",\"hostname\":\"" + kApiKey.toLatin1() + "\"}",
               "{\"ip\": invalid key " + kApiKey.toLatin1() + "}");
    withTlsLibraries();
    serveBoth();
    const QString message = errorMessage([&] { address.Show(); });
    EXPECT_NE(message, "<no error>");
    EXPECT_FALSE(message.contains(kApiKey)) << message.toStdString();

    setReplies("{\"ip\":\"" + kToken.toLatin1() + "\",\"hostname\":\"" + kApiKey.toLatin1() + "\"}",
               "{\"ip\":\"" + kApiKey.toLatin1() + "\"}");
    address.Show();
    const QString shown =
        hub.caption(platform::Label::ExterneIP) + QString::fromUtf8(dir.read("ips.txt"));
    EXPECT_FALSE(shown.contains(kApiKey)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(kToken)) << shown.toStdString();
}

TEST_F(PublicAddressTest, SecureFailureStillOpensTheCallMonitor) {
    QTcpServer router;
    ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
    withTlsLibraries();
    dir.write("fritz_config.cfg",
              "[MAIN]\r\nIP=127.0.0.1\r\nport=" + QByteArray::number(router.serverPort()) +
                  "\r\nipinfo_host=127.0.0.1:" + QByteArray::number(ClosedLoopbackPort()) +
                  "\r\nipinfo_token=" + kToken.toLatin1() +
                  "\r\nipinfo_apikey=" + kApiKey.toLatin1() + "\r\ntellows_host=127.0.0.1:9\r\n");
    dir.write("Verdanic.exe", "#!/bin/sh\n"); // the traffic query only records a start
    RecordingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();
    form.FormCreate();
    EXPECT_TRUE(form.config.ssl_dll);
    // The address step fails on its own (the traffic reply and the router's pages are missing
    // here too: their boxes follow); start-up still reaches the call monitor.
    ASSERT_GE(desktop.errors.size(), 1);
    EXPECT_TRUE(desktop.errors.first().contains("fehlgeschlagen"))
        << desktop.errors.first().toStdString();
    for (const QString &e : desktop.errors)
        EXPECT_FALSE(e.contains(kApiKey));
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.hasPendingConnections(); }, 5000));
    EXPECT_EQ(form.ExterneIP->text(), "ExterneIP");
    EXPECT_FALSE(dir.exists("ips.txt"));
}

} // namespace
