// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP layer against real local servers: headers, charsets, errors, TuHTTP's redirect,
// time and TLS settings, the reply file in the temporary folder, library loading.
#include "fakes/Loopback.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/ScopedEnv.h"
#include "fakes/SystemLibrary.h"
#include "fakes/TempDir.h"
#include "fakes/TestCa.h"
#include "platform/Errors.h"
#include "platform/Libraries.h"
#include "platform/Memory.h"
#include "platform/TempFolder.h"
#include "support/Configuration.h"
#include "support/CurlRequest.h"
#include "support/Http.h"
#include "tools/common/MiniHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace platform;
using namespace support;

namespace {

using Response = TMiniHttpServer::TResponse;

// The message of the EHttpError that fn throws; fails the test when it throws none.
QString HttpError(const std::function<void()> &fn) {
    // An exception of another type is not caught here and passes on to the test framework.
    // ADD_FAILURE does not stop the test: the caller goes on with an empty string, on which a
    // check such as EXPECT_FALSE(message.contains(...)) holds, so the failure recorded here is
    // what reports the absent error.
    try {
        fn();
    } catch (const EHttpError &e) {
        return e.Message();
    }
    ADD_FAILURE() << "no EHttpError";
    return {};
}

// Both values are compared byte for byte with what every client sent, so a change of either header
// in the HTTP layer has to be made here too.
const QByteArray Accept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const QByteArray Agent = "Mozilla/3.0 (compatible; Indy Library)";

// Two certificate authorities are shared by the whole suite, and each test trusts the first one
// for its own duration. A server started with files of the second one therefore stands for a
// certificate that nobody vouches for.
class HttpLayer : public ::testing::Test {
protected:
    // TempReplyFile inherits this function, so it runs again for that suite. The static pointers
    // were emptied by TearDownTestSuite when the suite before ended, and are filled anew here.
    static void SetUpTestSuite() {
        ca = std::make_unique<TTestCa>();
        otherCa = std::make_unique<TTestCa>();
    }
    static void TearDownTestSuite() {
        ca.reset();
        otherCa.reset();
    }
    // A fatal assertion here keeps the test body from running, so no test has to check the
    // authorities itself. The trust is set last because it needs a working authority, and it ends
    // with the fixture object after each test.
    void SetUp() override {
        ASSERT_TRUE(ca->Ok()) << ca->Error().toStdString();
        ASSERT_TRUE(otherCa->Ok()) << otherCa->Error().toStdString();
        FTrust = std::make_unique<TScopedCaTrust>(*ca);
    }
    // An empty path falls back to the server certificate or key of the trusted authority, each on
    // its own, so a caller passes both or neither: a certificate with the key of another does not
    // fit. The TLS files are set before Listen. A failed assertion leaves just this helper, and
    // the calling test goes on.
    void StartTls(TMiniHttpServer &server, const QString &cert = {}, const QString &key = {}) {
        server.SetTls(cert.isEmpty() ? ca->ServerCertPath() : cert,
                      key.isEmpty() ? ca->ServerKeyPath() : key);
        ASSERT_TRUE(server.Listen()) << server.ErrorString().toStdString();
    }

    static std::unique_ptr<TTestCa> ca, otherCa;
    std::unique_ptr<TScopedCaTrust> FTrust;
};
std::unique_ptr<TTestCa> HttpLayer::ca;
std::unique_ptr<TTestCa> HttpLayer::otherCa;

} // namespace

TEST_F(HttpLayer, EveryClientSendsExactlyTheTwoHeaders) {
    TMiniHttpServer plain, tls;
    plain.RouteText("/h", "ok");
    tls.RouteText("/h", "ok");
    ASSERT_TRUE(plain.Listen());
    StartTls(tls);

    HttpGetPlainText(plain.BaseUrl() + "/h");
    HttpGetPlainBytes(tls.BaseUrl() + "/h");
    TuHTTP().Get(plain.BaseUrl() + "/h");
    TuHTTP().Get(tls.BaseUrl() + "/h");

    // Two requests went to each server, 2 + 2 = 4. The size is asserted before the loop because an
    // empty list would let every check inside it pass unseen.
    auto requests = plain.Requests() + tls.Requests();
    ASSERT_EQ(requests.size(), 4);
    for (const auto &r : requests) {
        EXPECT_EQ(r.method, QByteArray("GET"));
        // Names are lowered because header names ignore case, and sorted because their order does
        // not matter. Comparing the whole list, not a set, also catches an additional header or
        // one sent twice; Host is there because HTTP/1.1 demands it.
        QList<QByteArray> names;
        for (const auto &h : r.headers)
            names << h.first.toLower();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (QList<QByteArray>{"accept", "host", "user-agent"}));
        EXPECT_EQ(r.Header("User-Agent"), Agent);
        EXPECT_EQ(r.Header("Accept"), Accept);
    }
}

// The name becomes the last part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct TCharsetCase {
    const char *name;
    QByteArray content_type;
    QByteArray body;
    QString expected;
};

class HttpCharset : public ::testing::TestWithParam<TCharsetCase> {};

// The same reply goes through all three ways of fetching: the two that return text must agree on
// the decoding, while the one that returns bytes must ignore the declared charset.
TEST_P(HttpCharset, BodyDecodedByTheDeclaredCharset) {
    const TCharsetCase &c = GetParam();
    TMiniHttpServer server;
    server.RouteText("/t", c.body, c.content_type);
    ASSERT_TRUE(server.Listen());
    EXPECT_EQ(HttpGetPlainText(server.BaseUrl() + "/t"), c.expected);
    EXPECT_EQ(TuHTTP().Get(server.BaseUrl() + "/t"), c.expected);
    EXPECT_EQ(HttpGetPlainBytes(server.BaseUrl() + "/t"), c.body); // bytes untouched
}

// Byte 0x80 tells the two one-byte charsets apart: it is the euro sign in Windows-1252 and a
// control character in ISO-8859-1. Without a declared charset, valid UTF-8 is read as such, and
// the lone 0xE4, which is not valid UTF-8, as Latin-1. The e after \x9f is written as \x65 because
// a plain e would be taken as one more hex digit of the escape before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpCharset,
    ::testing::Values(TCharsetCase{"Utf8", "text/plain; charset=utf-8",
                                   "Gr\xc3\xbc\xc3\x9f\x65 \xc3\x84rger",
                                   QStringLiteral("Grüße Ärger")},
                      TCharsetCase{"Latin1", "text/html; charset=ISO-8859-1",
                                   "M\xfcller \xd6l \xdf", QStringLiteral("Müller Öl ß")},
                      TCharsetCase{"Latin1Quoted", "text/xml; charset=\"iso-8859-1\"",
                                   "\xe4\xf6\xfc", QStringLiteral("äöü")},
                      TCharsetCase{"Windows1252", "text/plain; charset=windows-1252",
                                   "\x80 5 \xfc \x84x\x93", QStringLiteral("€ 5 ü „x“")},
                      TCharsetCase{"NoCharsetUtf8", "application/xml", "<a>\xc3\xa4</a>",
                                   QStringLiteral("<a>ä</a>")},
                      TCharsetCase{"NoCharsetLatin1", "text/plain", "\xe4", QStringLiteral("ä")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HttpLayer, ErrorStatusIsAnErrorWithoutTheQuery) {
    TMiniHttpServer server;
    ASSERT_TRUE(server.Listen());
    const QString url = server.BaseUrl() + "/missing?xml=1&partner=abcde&apikey=secret1234";
    // The list is built before the loop starts, so all three requests are made first and the body
    // then looks at their messages. No route is set on this server, hence the 404. The path must
    // stay in the message to make it useful, while the values of the query must not appear.
    for (const QString &message :
         {HttpError([&] { HttpGetPlainText(url); }), HttpError([&] { HttpGetPlainBytes(url); }),
          HttpError([&] { TuHTTP().Get(url); })}) {
        EXPECT_TRUE(message.contains("404")) << message.toStdString();
        EXPECT_TRUE(message.contains("/missing")) << message.toStdString();
        EXPECT_FALSE(message.contains("secret1234")) << message.toStdString();
        EXPECT_FALSE(message.contains("abcde")) << message.toStdString();
    }
}

TEST_F(HttpLayer, NoConnectionIsAnError) {
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/x?token=secret1234").arg(ClosedLoopbackPort());
    const QString message = HttpError([&] { HttpGetPlainText(url); });
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains("secret1234"));
    EXPECT_FALSE(HttpError([&] { TuHTTP().Get(url); }).contains("secret1234"));
}

// A chain of length 1 sends /r/0 straight to /final. The count of one request shows that the
// client stopped at the 302 and did not fetch the target before it reported the error.
TEST_F(HttpLayer, PlainClientDoesNotFollowRedirects) {
    TMiniHttpServer server;
    server.RouteRedirectChain("/r", 1, "/final");
    server.RouteText("/final", "end");
    ASSERT_TRUE(server.Listen());
    EXPECT_TRUE(HttpError([&] { HttpGetPlainText(server.BaseUrl() + "/r/0"); }).contains("302"));
    EXPECT_EQ(server.RequestCount(), 1);
}

// Each redirect costs one request, so the chain of fifteen takes sixteen requests with the final
// page. Both chains end at the same page: it must be fetched once, by the shorter chain, which
// shows that the longer one was broken off before its target and did not just fail afterwards.
TEST_F(HttpLayer, TuHttpFollowsFifteenRedirectsButNotSixteen) {
    TMiniHttpServer server;
    server.RouteRedirectChain("/fifteen", 15, "/final");
    server.RouteRedirectChain("/sixteen", 16, "/final");
    server.RouteText("/final", "angekommen");
    StartTls(server);
    EXPECT_EQ(TuHTTP().Get(server.BaseUrl() + "/fifteen/0"), QStringLiteral("angekommen"));
    EXPECT_FALSE(HttpError([&] { TuHTTP().Get(server.BaseUrl() + "/sixteen/0"); }).isEmpty());
    int finals = 0;
    for (const auto &r : server.Requests())
        finals += r.path == "/final";
    EXPECT_EQ(finals, 1);
}

TEST_F(HttpLayer, SecureRequestNeverFollowsARedirectToPlainHttp) {
    TMiniHttpServer plain, secure, secure2;
    plain.RouteText("/x", "unsicher");
    ASSERT_TRUE(plain.Listen());
    secure2.RouteText("/x", "sicher");
    StartTls(secure2);
    // The handler builds its target when the request comes in, from a server captured by
    // reference. That server must be listening and alive by then, as its URL carries the port it
    // got.
    secure.Route("/down", [&](const auto &) {
        return Response::Redirect((plain.BaseUrl() + "/x").toUtf8());
    });
    secure.Route("/up", [&](const auto &) {
        return Response::Redirect((secure2.LocalhostUrl() + "/x").toUtf8());
    });
    StartTls(secure);

    const QString message =
        HttpError([&] { TuHTTP().Get(secure.BaseUrl() + "/down?apikey=secret1234"); });
    EXPECT_TRUE(message.contains("Umleitung von https auf eine unverschlüsselte Adresse abgelehnt"))
        << message.toStdString();
    EXPECT_FALSE(message.contains("secret1234"));
    // Zero requests is the point of this test: the redirect is refused before anything goes out
    // unencrypted, not after the plain server has answered.
    EXPECT_EQ(plain.RequestCount(), 0);

    // Redirects that stay secure, or that start plain, are followed as before.
    EXPECT_EQ(TuHTTP().Get(secure.BaseUrl() + "/up"), QStringLiteral("sicher"));
    TMiniHttpServer plainFirst;
    plainFirst.Route("/x", [&](const auto &) {
        return Response::Redirect((secure2.LocalhostUrl() + "/x").toUtf8());
    });
    ASSERT_TRUE(plainFirst.Listen());
    EXPECT_EQ(TuHTTP().Get(plainFirst.BaseUrl() + "/x"), QStringLiteral("sicher"));
}

// Each kind of request with a limit of its own: a reply up to it arrives whole, one byte more
// is an error that names the limit.
TEST_F(HttpLayer, ReplyUpToItsLimitArrivesOneByteMoreIsAnError) {
    TMiniHttpServer plain, tls;
    for (TMiniHttpServer *server : {&plain, &tls}) {
        server->RouteText("/at", QByteArray(1000, 'a'));
        server->RouteText("/over", QByteArray(1001, 'a'));
    }
    ASSERT_TRUE(plain.Listen());
    StartTls(tls);
    const THttpLimits limits{1000};
    const QString tooLarge = QStringLiteral("größer als 1000 Bytes");
    // This one client is used for every round with both servers, so the test also shows that a
    // limit set once holds for all later requests, including those that follow a refused reply.
    TuHTTP secure;
    secure.SetLimits(limits);
    // Each kind is brought to the same form, a URL in and bytes out, so that one loop serves all.
    // Turning text back into UTF-8 changes nothing here because the bodies are plain ASCII. The
    // functions hold references to limits and secure, which must outlive them.
    struct TKind {
        const char *name;
        std::function<QByteArray(const QString &)> get;
    };
    const TKind kinds[] = {
        {"text", [&](const QString &url) { return HttpGetPlainText(url, {}, limits).toUtf8(); }},
        {"bytes", [&](const QString &url) { return HttpGetPlainBytes(url, {}, limits); }},
        {"TuHTTP", [&](const QString &url) { return secure.Get(url).toUtf8(); }},
    };
    for (const TKind &kind : kinds) {
        for (const TMiniHttpServer *server : {&plain, &tls}) {
            SCOPED_TRACE(std::string(kind.name) + " " + server->BaseUrl().toStdString());
            EXPECT_EQ(kind.get(server->BaseUrl() + "/at"), QByteArray(1000, 'a'));
            const QString message = HttpError([&] { kind.get(server->BaseUrl() + "/over"); });
            EXPECT_TRUE(message.contains(tooLarge)) << message.toStdString();
        }
    }
}

TEST_F(HttpLayer, DefaultLimitIsOneMebibyte) {
    TMiniHttpServer server;
    // 1024 * 1024 is the 1048576 that the message names. The message must end with the limit, so
    // nothing, such as a query, may be appended after it.
    server.RouteText("/at", QByteArray(1024 * 1024, 'a'));
    server.RouteText("/over", QByteArray(1024 * 1024 + 1, 'a'));
    ASSERT_TRUE(server.Listen());
    EXPECT_EQ(HttpGetPlainBytes(server.BaseUrl() + "/at").size(), 1024 * 1024);
    EXPECT_EQ(TuHTTP().Get(server.BaseUrl() + "/at").size(), 1024 * 1024);
    for (const QString &message : {HttpError([&] { HttpGetPlainText(server.BaseUrl() + "/over"); }),
                                   HttpError([&] { TuHTTP().Get(server.BaseUrl() + "/over"); })})
        EXPECT_TRUE(message.endsWith(QStringLiteral("größer als 1048576 Bytes")))
            << message.toStdString();
}

// Bodies come in pieces; a character split between two of them is still one character.
TEST_F(HttpLayer, LongTextReplyDecodesAcrossItsPieces) {
    // The repeated text is 21 bytes long in UTF-8, so the loop stops at 14629 copies or 307209
    // bytes, well below the default limit. As 21 is odd, boundaries between pieces whose size is a
    // power of two shift through the text: 16384 leaves a remainder of 4, 32768 one of 8, and so
    // on, and some fall inside a character.
    QByteArray utf8;
    while (utf8.size() < 300 * 1024)
        utf8 += "Grüße, Ärger 😀 ";
    // The first 204800 bytes are valid as UTF-8 and as Latin-1 alike, and only the 0xFC after them
    // decides. A decoder that settles on UTF-8 from the first pieces would get the end wrong.
    QByteArray latin1 = QByteArray(200 * 1024, 'x') + "M\xfcller";
    TMiniHttpServer server;
    server.RouteText("/utf8", utf8, "text/plain");
    server.RouteText("/latin1", latin1, "text/plain");
    server.RouteText("/declared", utf8, "text/plain; charset=utf-8");
    ASSERT_TRUE(server.Listen());
    EXPECT_EQ(HttpGetPlainText(server.BaseUrl() + "/utf8"), QString::fromUtf8(utf8));
    EXPECT_EQ(HttpGetPlainText(server.BaseUrl() + "/declared"), QString::fromUtf8(utf8));
    EXPECT_EQ(HttpGetPlainText(server.BaseUrl() + "/latin1"), QString::fromLatin1(latin1));
    EXPECT_EQ(HttpGetPlainBytes(server.BaseUrl() + "/utf8"), utf8);
}

TEST(TimeLimitsDefaults, AreTheProductionValues) {
    // Nothing is set on this object, so the checks see the defaults of the type itself. Other
    // tests pass shorter times to a client of their own and leave these untouched.
    const TTimeLimits limits;
    EXPECT_EQ(limits.http.connect_ms, 10000);
    EXPECT_EQ(limits.http.read_ms, 30000);
    EXPECT_EQ(limits.tls_connect_ms, 3000);
    EXPECT_EQ(limits.tls_read_ms, 3000);
    EXPECT_EQ(limits.reconnect_first_ms, 5000);
    EXPECT_EQ(limits.reconnect_max_ms, 60000);
    EXPECT_EQ(limits.call_monitor_connect_ms, 15000);
    EXPECT_EQ(limits.keep_alive_idle_s, 60);
    EXPECT_EQ(limits.keep_alive_interval_s, 10);
    EXPECT_EQ(limits.keep_alive_probes, 6);
    EXPECT_EQ(limits.sibling_reply_wait_ms, 3000);
}

TEST_F(HttpLayer, TuHttpGivesUpOnASilentServerAtItsLimit) {
    // The two cases hang at different stages. In the first the connection stands and the request
    // is sent, but no reply comes; in the second the server accepts the connection and stays
    // silent, so the TLS handshake cannot finish.
    struct TCase {
        const char *what;
        bool tls, stall_on_accept;
    };
    for (const TCase c :
         {TCase{"reply never comes", false, false}, TCase{"handshake never comes", true, true}}) {
        SCOPED_TRACE(c.what);
        TMiniHttpServer server;
        server.Route("/slow", [](const auto &) { return Response::Stall(); });
        server.SetStallOnAccept(c.stall_on_accept);
        if (c.tls)
            StartTls(server);
        else
            ASSERT_TRUE(server.Listen());
        QElapsedTimer timer;
        timer.start();
        TuHTTP http;
        http.SetTimeouts(400, 400);
        EXPECT_FALSE(HttpError([&] { http.Get(server.BaseUrl() + "/slow"); }).isEmpty());
        // The limit is 400 ms for both stages. The lower bound leaves 50 ms for coarse timers and
        // still shows that the client really waited; the upper one leaves room for a busy machine.
        // A single connection shows that the client did not try again.
        EXPECT_GE(timer.elapsed(), 350);
        EXPECT_LT(timer.elapsed(), 3000);
        EXPECT_EQ(server.ConnectionCount(), 1);
    }
}

TEST_F(HttpLayer, TlsVerifiesChainAndHostName) {
    TMiniHttpServer good, wrongHost, otherCaServer;
    good.RouteText("/x", "sicher");
    wrongHost.RouteText("/x", "sicher");
    otherCaServer.RouteText("/x", "sicher");
    StartTls(good);
    // This certificate comes from the trusted authority, so only its host name can be the reason
    // for a refusal. The next server is the reverse: its files come from the authority that is not
    // trusted.
    StartTls(wrongHost, ca->WrongHostCertPath(), ca->WrongHostKeyPath());
    StartTls(otherCaServer, otherCa->ServerCertPath(), otherCa->ServerKeyPath());

    EXPECT_EQ(TuHTTP().Get(good.BaseUrl() + "/x"), QStringLiteral("sicher"));
    EXPECT_EQ(TuHTTP().Get(good.LocalhostUrl() + "/x"), QStringLiteral("sicher"));
    EXPECT_EQ(HttpGetPlainText(good.BaseUrl() + "/x"), QStringLiteral("sicher"));

    for (const QString &url : {wrongHost.BaseUrl() + "/x?apikey=secret1234",
                               otherCaServer.BaseUrl() + "/x?apikey=secret1234"}) {
        SCOPED_TRACE(url.toStdString());
        const QString message = HttpError([&] { TuHTTP().Get(url); });
        EXPECT_FALSE(message.contains("secret1234"));
        // The returned message is not needed: HttpError itself fails the test when the request
        // goes through.
        HttpError([&] { HttpGetPlainText(url); });
    }
    // The certificate is checked during the handshake, before the request is sent, so the query
    // with its key must not have reached either server.
    EXPECT_EQ(wrongHost.RequestCount() + otherCaServer.RequestCount(), 0);
}

TEST_F(HttpLayer, TrustFollowsSslCertFileAndDir) {
    TMiniHttpServer server;
    server.RouteText("/x", "ok");
    StartTls(server);
    {
        // The inner scope ends this trust again before the second half of the test. The result of
        // HttpError is dropped because an error is all that is expected.
        TScopedCaTrust other(*otherCa); // only the other CA is trusted now
        HttpError([&] { TuHTTP().Get(server.BaseUrl() + "/x"); });
    }
    // A hashed certificate folder, as c_rehash makes it.
    QTemporaryDir dir;
    QProcess hash;
    // OpenSSL finds an authority in a certificate folder by file name: the hash of the subject
    // name, then a dot and a number that starts at 0 and tells equal hashes apart. A copy under
    // another name would not be found.
    hash.start("openssl", {"x509", "-hash", "-noout", "-in", ca->CaCertPath()});
    ASSERT_TRUE(hash.waitForFinished());
    const QString name = QString::fromLatin1(hash.readAll().trimmed()) + ".0";
    ASSERT_TRUE(QFile::copy(ca->CaCertPath(), dir.filePath(name)));
    // With the variable unset, the test's authority can be found just through the folder named
    // next. Both variables get their former values back at the end of the test, before the fixture
    // ends its own trust.
    TScopedEnv file("SSL_CERT_FILE", std::nullopt); // the system's bundle plus the folder
    TScopedEnv folder("SSL_CERT_DIR", QFile::encodeName(dir.path()));
    EXPECT_EQ(TuHTTP().Get(server.BaseUrl() + "/x"), QStringLiteral("ok"));
}

// The temporary folder serves as TMPDIR. It belongs to the user alone, so replies land directly in
// it and not in a subfolder. Members are destroyed in reverse order: the server goes first, then
// the variable is restored, and the folder is deleted last, when nothing points to it any more.
class TempReplyFile : public HttpLayer {
protected:
    void SetUp() override {
        HttpLayer::SetUp();
        FEnv = std::make_unique<TScopedEnv>("TMPDIR", QFile::encodeName(FTmp.path()));
        FServer.RouteText("/reply", "<r>kurz</r>", "application/xml");
        ASSERT_TRUE(FServer.Listen());
    }
    QString Target() const { return FTmp.filePath("tempo.xml"); }
    // The marker for a file that cannot be opened keeps it apart from an empty file, for which
    // readAll gives an empty array.
    QByteArray Read(const QString &path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void Write(const QString &path, const QByteArray &bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // QDir::System adds entries that are neither files nor folders, among them links whose target
    // is gone, so such a leftover would show up too.
    QStringList Entries() const {
        return QDir(FTmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    }

    QTemporaryDir FTmp;
    std::unique_ptr<TScopedEnv> FEnv;
    TMiniHttpServer FServer;
};

TEST_F(TempReplyFile, SuccessReplacesTheWholeFile) {
    // The old content is much longer than the new reply of 11 bytes. Writing over it in place
    // without cutting it off would leave 4989 old bytes at the end.
    Write(Target(), QByteArray(5000, 'x'));
    DownloadToTempFile(FServer.BaseUrl() + "/reply");
    EXPECT_EQ(Read(Target()), QByteArray("<r>kurz</r>"));
    EXPECT_EQ(Entries(), QStringList{"tempo.xml"}); // no temporary file left beside it
}

TEST_F(TempReplyFile, FailureKeepsTheOldFile) {
    Write(Target(), "<alt/>");
    // The first attempt gets a reply with an error status, the second gets no connection at all.
    // Both must leave the old content, and neither may leave a partial file beside it.
    HttpError([&] { DownloadToTempFile(FServer.BaseUrl() + "/nothing"); });
    EXPECT_EQ(Read(Target()), QByteArray("<alt/>"));
    HttpError([&] {
        DownloadToTempFile(QStringLiteral("http://127.0.0.1:%1/").arg(ClosedLoopbackPort()));
    });
    EXPECT_EQ(Read(Target()), QByteArray("<alt/>"));
    EXPECT_EQ(Entries(), QStringList{"tempo.xml"});
}

TEST_F(TempReplyFile, ReplyOverItsLimitKeepsTheOldFile) {
    Write(Target(), "<alt/>");
    // At 2000 bytes the body is one over the first limit and exactly at the second, so the pair of
    // downloads tests both sides of the boundary. The old file must survive the first although the
    // transfer had already begun.
    FServer.RouteText("/big", QByteArray(2000, 'x'), "application/xml");
    const QString message =
        HttpError([&] { DownloadToTempFile(FServer.BaseUrl() + "/big", {}, THttpLimits{1999}); });
    EXPECT_TRUE(message.contains(QStringLiteral("größer als 1999 Bytes"))) << message.toStdString();
    EXPECT_EQ(Read(Target()), QByteArray("<alt/>"));
    DownloadToTempFile(FServer.BaseUrl() + "/big", {}, THttpLimits{2000});
    EXPECT_EQ(Read(Target()), QByteArray(2000, 'x'));
}

TEST_F(TempReplyFile, ALinkInPlaceOfTheFileIsReplacedNotFollowed) {
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim.txt");
    Write(victim, "unberuehrt");
    // Opening the target for writing would follow this link and overwrite the file behind it. The
    // checks below want a regular file in its place and the linked file unchanged.
    ASSERT_TRUE(QFile::link(victim, Target()));
    DownloadToTempFile(FServer.BaseUrl() + "/reply");
    EXPECT_FALSE(QFileInfo(Target()).isSymLink());
    EXPECT_EQ(Read(Target()), QByteArray("<r>kurz</r>"));
    EXPECT_EQ(Read(victim), QByteArray("unberuehrt"));
}

TEST(TempDirectory, APrivateFolderFromTmpdirRuntimeDirOrTmp) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray own = QFile::encodeName(base.path()) + "/own";
    const QByteArray shared = QFile::encodeName(base.path()) + "/shared";
    const QByteArray uid = QByteArray::number(::getuid());
    ASSERT_EQ(::mkdir(own.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(shared.constData(), 0700), 0);
    // The mode needs a chmod of its own because the umask takes bits away from the one given to
    // mkdir: with a umask of 022, 0777 would become 0755 and the folder would no longer count as
    // shared.
    ASSERT_EQ(::chmod(shared.constData(), 01777), 0);

    struct TCase {
        const char *what;
        std::optional<QByteArray> tmpdir, runtime_dir;
        QByteArray expected; // empty: the folder under /tmp
    };
    // The second row also has a usable runtime folder and still expects a subfolder of the shared
    // one, so TMPDIR comes first as long as it exists. The third shows that a missing one is
    // passed over. The result ends in exactly one slash, whether the variable had one or not.
    const TCase cases[] = {
        {"own TMPDIR", own + "/", std::nullopt, own + "/"},
        {"shared TMPDIR, like /tmp", shared, own, shared + "/lumora-" + uid + "/"},
        {"missing TMPDIR", QByteArray("/no/such/folder"), own, own + "/"},
        {"runtime folder", std::nullopt, own, own + "/"},
        {"neither", std::nullopt, std::nullopt, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TScopedEnv tmp("TMPDIR", c.tmpdir);
        TScopedEnv run("XDG_RUNTIME_DIR", c.runtime_dir);
        const QString dir = GetTempDirectory();
        if (!c.expected.isEmpty())
            EXPECT_EQ(dir, QFile::decodeName(c.expected));
        else
            EXPECT_EQ(dir, QStringLiteral("/tmp/lumora-%1/").arg(::getuid()));
        struct stat st = {};
        ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        // 022 are the write bits of the group and of others. The call after it finds the folder
        // already made and must return the same path, not refuse it or make a second one.
        EXPECT_EQ(st.st_mode & 022, 0u) << "writable by others";
        EXPECT_EQ(GetTempDirectory(), dir);
    }
}

TEST(LoadLibrary, OnlyFromTheExecutableFolder) {
    const QString system = SystemLibraryPath("libcrypto.so.3");
    ASSERT_FALSE(system.isEmpty());
    TTempExeDir exe(false);
    EXPECT_FALSE(CanLoadLibrary("libcrypto.so.3")); // lies elsewhere only
    // Linked, as a user places it; a copy would load a second OpenSSL into the test process.
    ASSERT_TRUE(QFile::link(system, exe.File("libcrypto.so.3")));
    // The second call must give the same answer when the library has been loaded before.
    EXPECT_TRUE(CanLoadLibrary("libcrypto.so.3"));
    EXPECT_TRUE(CanLoadLibrary("libcrypto.so.3"));
    // This file is in the right folder but has no ELF content, so being found is not enough: the
    // loader itself must accept it.
    exe.Write("libssl.so.3", "not a library");
    EXPECT_FALSE(CanLoadLibrary("libssl.so.3"));
    EXPECT_FALSE(CanLoadLibrary("missing.so"));
}

// After start-up the program drops its copies of the HTTP and TLS code; the next transfer must
// read them back from the files, and nothing a library wrote may be lost with them.
TEST_F(HttpLayer, TransfersWorkAfterTheirLibraryCodeIsReleased) {
    TMiniHttpServer tls;
    tls.RouteText("/h", "ok");
    StartTls(tls);
    // This first transfer loads the library and brings its code into memory; without it there
    // might be nothing to release, and the counts below could be zero.
    ASSERT_EQ(HttpGetPlainText(tls.BaseUrl() + "/h"), QStringLiteral("ok"));

    EXPECT_EQ(platform::ReleaseLibraryCode({QStringLiteral("libnosuchlibrary")}), 0u);
    EXPECT_EQ(platform::ReleaseLibraryCode({QStringLiteral("libcur")}), 0u); // a whole stem only
    EXPECT_GT(platform::ReleaseLibraryCode({QStringLiteral("libcurl")}), 0u);
    EXPECT_GT(platform::ReleaseLibraryCode(support::CurlLibraryStems()), 0u);

    // Each round starts with the code just given back, the first by the calls above and the later
    // ones by the release at the end of the round before.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(HttpGetPlainText(tls.BaseUrl() + "/h"), QStringLiteral("ok"));
        EXPECT_EQ(TuHTTP().Get(tls.BaseUrl() + "/h"), QStringLiteral("ok"));
        platform::ReleaseLibraryCode(support::CurlLibraryStems());
    }
}

// Resident KiB of a file's mappings with those permissions (and that file offset, unless -1),
// from the process's own map.
static qint64 ResidentKiB(const QString &file, const QByteArray &perms, qint64 offset = -1) {
    // The kernel lists a mapping under the real path of its file, so links such as libcurl.so.4
    // are resolved first. A result of -1 means that the file or the map could not be read, which
    // is different from 0, where nothing is resident.
    const QByteArray path = QFileInfo(file).canonicalFilePath().toUtf8();
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (path.isEmpty() || !maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    qint64 kib = 0;
    bool counted = false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // A mapping starts with a line of address range, permissions, hexadecimal offset, device,
        // inode and path, followed by detail lines such as "Rss: 12 kB". Only the first kind has a
        // dash in its first field, and each one decides anew whether the Rss line after it counts.
        // Anonymous memory has no path and thus five fields, which turns counting off.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !line.endsWith(':'))
            counted = fields.size() == 6 && fields[1] == perms && fields[5] == path &&
                      (offset < 0 || fields[2].toLongLong(nullptr, 16) == offset);
        else if (counted && line.startsWith("Rss:"))
            kib += fields.value(1).toLongLong();
    }
    return kib;
}

static QString LoadedFile(const char *stem) {
    std::pair<const char *, QString> found{stem, QString()};
    // The callback is a plain C function pointer, so the lambda may not capture anything and gets
    // the stem and the result through the data pointer. The dot after the stem makes libcurl match
    // libcurl.so.4 but not libcurl-gnutls.so.4. Returning 0 continues the walk; with no match the
    // path stays empty.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *wanted = static_cast<std::pair<const char *, QString> *>(data);
            const QString name = QFileInfo(QString::fromLocal8Bit(info->dlpi_name)).fileName();
            if (name.startsWith(QLatin1String(wanted->first) + QLatin1Char('.')))
                wanted->second = QString::fromLocal8Bit(info->dlpi_name);
            return 0;
        },
        &found);
    return found.second;
}

// A library's headers are read by every walk over the loaded objects: they stay, or the fault
// that read them would bring back the pages around them too.
TEST_F(HttpLayer, ALibrarysHeadersStayWhenItsCodeIsGivenBack) {
    TMiniHttpServer tls;
    tls.RouteText("/h", "ok");
    StartTls(tls);
    ASSERT_EQ(HttpGetPlainText(tls.BaseUrl() + "/h"), QStringLiteral("ok"));
    const QString curl = LoadedFile("libcurl");
    ASSERT_FALSE(curl.isEmpty());
    // The read-only mapping at offset 0 is the one that begins with the ELF headers. It must be
    // resident beforehand, or the small size measured later would prove nothing.
    ASSERT_GT(ResidentKiB(curl, "r--p", 0), 0);

    ASSERT_GT(platform::ReleaseLibraryCode(support::CurlLibraryStems()), 0u);
    int headers = 0;
    // This walk reads the program headers of each loaded object, as an unwinder does. Had the
    // release dropped their page, the read would fault it in again together with its neighbours,
    // and the measurement below would exceed its bound. Adding up a bit of each type gives the
    // reads a use; PT_LOAD is 1, so the sum is above zero.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            for (int i = 0; i < info->dlpi_phnum; ++i)
                *static_cast<int *>(data) += int(info->dlpi_phdr[i].p_type & 1);
            return 0;
        },
        &headers);
    EXPECT_GT(headers, 0);
    // The headers' page and the segment's last page, which it shares with the next.
    EXPECT_LE(ResidentKiB(curl, "r--p", 0), 2 * sysconf(_SC_PAGESIZE) / 1024);
    EXPECT_EQ(HttpGetPlainText(tls.BaseUrl() + "/h"), QStringLiteral("ok"));
}

// The tray gives back the program's own code too; what runs next maps it again.
TEST_F(HttpLayer, TheProgramRunsOnAfterItsOwnCodeIsReleased) {
    TMiniHttpServer tls;
    tls.RouteText("/h", "ok");
    StartTls(tls);
    ASSERT_EQ(HttpGetPlainText(tls.BaseUrl() + "/h"), QStringLiteral("ok"));
    const QString exe = QStringLiteral("/proc/self/exe");
    const qint64 before = ResidentKiB(exe, "r-xp");
    ASSERT_GT(before, 0);

    EXPECT_GT(platform::ReleaseProgramCode(), 0u);
    // Less than before is all that can be asked, not zero: the code that returns from the release
    // and takes this measurement belongs to the program too and is mapped again as it runs.
    EXPECT_LT(ResidentKiB(exe, "r-xp"), before);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(HttpGetPlainText(tls.BaseUrl() + "/h"), QStringLiteral("ok"));
        platform::ReleaseProgramCode();
    }
}
