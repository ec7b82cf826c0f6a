// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The shared test server itself: plain and TLS replies, recorded requests, redirect chains,
// stalls. A client on the test's own thread waits in a local event loop.
#include "fakes/TestCa.h"
#include "tools/common/MiniHttpServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each test gives a TMiniHttpServer its routes, and TLS files where needed, before calling Listen,
// and only afterwards asks for the address, since it holds the port. Fetch sends one GET there and
// boils the outcome down to a TGot. After a timeout only timed_out is set: status 0 and NoError
// are then mere defaults and say nothing about the reply.
struct TGot {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool timed_out = false;
};

TGot Fetch(const QString &url, const QString &caFile = {}, int timeoutMs = 10000) {
    // A new manager for each call means no connection is reused, so the fetch without the test CA
    // has to do its own handshake.
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    // With a policy that follows redirects, the caller would never see the 302 itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("X-Probe", "42");
    if (!caFile.isEmpty()) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // This replaces the default CA list, so for this request only the certificates in caFile
        // count.
        config.setCaCertificates(QSslCertificate::fromPath(caFile));
        request.setSslConfiguration(config);
    }
    // Declared after the manager, the reply is destroyed before it; the manager, as its parent,
    // would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    loop.exec();
    TGot got;
    got.timed_out = timedOut;
    if (!timedOut) {
        got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        got.body = reply->readAll();
        got.error = reply->error();
    } else {
        reply->abort();
    }
    return got;
}

} // namespace

TEST(TMiniHttpServer, ServesRoutesAndRecordsRequests) {
    TMiniHttpServer server;
    server.RouteText("/hello", "Grüße", "text/plain; charset=utf-8");
    server.RoutePrefix("/echo/", [](const TMiniHttpServer::TRequest &r) {
        return TMiniHttpServer::TResponse::Text(r.target);
    });
    ASSERT_TRUE(server.Listen()) << server.ErrorString().toStdString();
    EXPECT_TRUE(server.BaseUrl().startsWith("http://127.0.0.1:"));

    TGot got = Fetch(server.BaseUrl() + "/hello");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, QByteArray("Grüße"));
    got = Fetch(server.BaseUrl() + "/echo/a%20b?x=1&y=2");
    EXPECT_EQ(got.body, QByteArray("/echo/a%20b?x=1&y=2"));
    got = Fetch(server.BaseUrl() + "/nothing");
    EXPECT_EQ(got.status, 404);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3);
    // The target is split at the question mark, and the path keeps its %20 undecoded.
    EXPECT_EQ(requests[1].path, QByteArray("/echo/a%20b"));
    EXPECT_EQ(requests[1].query, QByteArray("x=1&y=2"));
    EXPECT_EQ(requests[0].Header("x-probe"), QByteArray("42"));
}

TEST(TMiniHttpServer, RedirectChainAndStall) {
    TMiniHttpServer server;
    server.RouteRedirectChain("/hop", 3, "/end");
    server.Route("/slow", [](auto &) { return TMiniHttpServer::TResponse::Stall(); });
    ASSERT_TRUE(server.Listen());
    TGot got = Fetch(server.BaseUrl() + "/hop/2");
    EXPECT_EQ(got.status, 302);
    // Nothing answers here, so the wait is cut to 300 ms instead of the default 10 s.
    got = Fetch(server.BaseUrl() + "/slow", {}, 300);
    EXPECT_TRUE(got.timed_out);
}

TEST(TMiniHttpServer, ServesTlsWithTestCa) {
    TTestCa ca;
    ASSERT_TRUE(ca.Ok()) << ca.Error().toStdString();
    TMiniHttpServer server;
    server.SetTls(ca.ServerCertPath(), ca.ServerKeyPath());
    server.RouteText("/x", "secure");
    ASSERT_TRUE(server.Listen("127.0.0.1", 0)) << server.ErrorString().toStdString();
    EXPECT_TRUE(server.BaseUrl().startsWith("https://"));
    TGot got = Fetch(server.BaseUrl() + "/x", ca.CaCertPath());
    EXPECT_EQ(got.body, QByteArray("secure"));
    // The same server under its other address: Qt checks the host against the certificate, which
    // must therefore cover both.
    got = Fetch(server.LocalhostUrl() + "/x", ca.CaCertPath());
    EXPECT_EQ(got.body, QByteArray("secure"));
    got = Fetch(server.BaseUrl() + "/x"); // CA not trusted
    EXPECT_NE(got.error, QNetworkReply::NoError);
}
