// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A small HTTP/HTTPS server for tests and the router simulator (Qt Network only).
//
//   TMiniHttpServer server;
//   server.SetTls(ca.ServerCertPath(), ca.ServerKeyPath());   // optional: HTTPS
//   server.RouteText("/page", "Grüße", "text/plain; charset=utf-8");
//   server.Route("/api", [](const TMiniHttpServer::Request &r) {
//       return TMiniHttpServer::Response::Text(r.query, "text/plain");
//   });
//   server.RouteRedirectChain("/hop", 15, "/page");  // /hop/0 -> ... -> /hop/14 -> /page
//   server.Route("/slow", [](auto &) { return TMiniHttpServer::Response::Stall(); });
//   ASSERT_TRUE(server.Listen("127.0.0.1", 0));        // 0 = any free port
//   fetch(server.BaseUrl() + "/page");                 // "https://127.0.0.1:41234/page"
//   server.Requests().last().Header("User-Agent");
//
// The server runs on a thread of its own, so a client that blocks the calling thread (libcurl's
// synchronous GET) still gets its answer. Handlers run on that thread: guard shared state.
// Each reply closes its connection. An unrouted path answers 404.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TMiniHttpServer {
public:
    struct TRequest {
        QByteArray method;
        QByteArray target; // path with query, as sent: "/basic/num/123?xml=1"
        QByteArray path;   // without the query
        QByteArray query;  // after "?", empty without one
        QList<QPair<QByteArray, QByteArray>> headers; // in the order and spelling received
        QByteArray body;
        // First header of that name (case-insensitive); empty when absent.
        QByteArray Header(const QByteArray &name) const;
        bool HasHeader(const QByteArray &name) const;
    };

    struct TResponse {
        int status = 200;
        QByteArray reason;                            // empty: the usual phrase for the status
        QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added when missing
        QByteArray body;
        bool stall = false;          // read the request, then send nothing and keep the line open
        bool close_no_reply = false; // read the request, then close without a byte

        static TResponse Text(const QByteArray &body,
                              const QByteArray &contentType = "text/plain; charset=utf-8",
                              int status = 200);
        static TResponse Redirect(const QByteArray &location, int status = 302);
        static TResponse Status(int status, const QByteArray &body = QByteArray());
        static TResponse Stall();
    };

    using Handler = std::function<TResponse(const TRequest &)>;

    TMiniHttpServer();
    ~TMiniHttpServer();
    TMiniHttpServer(const TMiniHttpServer &) = delete;
    TMiniHttpServer &operator=(const TMiniHttpServer &) = delete;

    // HTTPS: PEM certificate file (leaf first, chain after it) and PEM key. Call before Listen.
    void SetTls(const QString &certPemPath, const QString &keyPemPath);
    // Accept connections and never read or write (not even a TLS handshake). Before Listen.
    void SetStallOnAccept(bool stall);

    // Binds to a 127.0.0.x address; port 0 picks a free one. False (see ErrorString) on failure.
    bool Listen(const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0);
    void Close();
    bool IsListening() const;
    QString ErrorString() const;

    QString Address() const;
    quint16 Port() const;
    // "http://127.0.0.1:port" or "https://...".
    QString BaseUrl() const;
    // BaseUrl with "localhost" in place of the address (for certificate host-name checks).
    QString LocalhostUrl() const;

    // Exact path (without the query).
    void Route(const QByteArray &path, Handler handler);
    // Every path that begins with prefix; exact routes win, then the longest prefix.
    void RoutePrefix(const QByteArray &prefix, Handler handler);
    // Everything else (404 by default).
    void SetDefault(Handler handler);
    void RouteText(const QByteArray &path, const QByteArray &body,
                   const QByteArray &contentType = "text/plain; charset=utf-8", int status = 200);
    // prefix/0 redirects to prefix/1 and so on; prefix/(hops-1) redirects to finalLocation
    // (a path or a whole URL). A client that starts at prefix/0 sees exactly `hops` redirects.
    void RouteRedirectChain(const QByteArray &prefix, int hops, const QByteArray &finalLocation,
                            int status = 302);

    QList<TRequest> Requests() const;
    int RequestCount() const;
    int ConnectionCount() const; // accepted connections, including stalled ones
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
