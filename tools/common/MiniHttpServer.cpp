// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/common/MiniHttpServer.h"

#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <exception>

namespace {

// Used by Reply only when the response brings no reason of its own. A code without a case here
// still gets a word, so the status line always has its third part.
QByteArray ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// HTTP header names are compared without regard to case, so "content-length" and "Content-Length"
// are the same name.
bool SameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// An absent header and one with an empty value both return empty; HasHeader tells them apart.
QByteArray TMiniHttpServer::TRequest::Header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (SameName(h.first, name))
            return h.second;
    return {};
}

bool TMiniHttpServer::TRequest::HasHeader(const QByteArray &name) const {
    for (const auto &h : headers)
        if (SameName(h.first, name))
            return true;
    return false;
}

// An empty contentType leaves the Content-Type header out altogether, for replies that must not
// name a type.
TMiniHttpServer::TResponse TMiniHttpServer::TResponse::Text(const QByteArray &body,
                                                            const QByteArray &contentType,
                                                            int status) {
    TResponse r;
    r.status = status;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    return r;
}

// The location goes out exactly as given, a path or a whole URL. The body stays empty, so Reply
// adds a Content-Length of 0.
TMiniHttpServer::TResponse TMiniHttpServer::TResponse::Redirect(const QByteArray &location,
                                                                int status) {
    TResponse r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

TMiniHttpServer::TResponse TMiniHttpServer::TResponse::Status(int status, const QByteArray &body) {
    return Text(body, "text/plain; charset=utf-8", status);
}

// The other fields keep their defaults and are not sent, because Reply returns on this flag before
// it writes.
TMiniHttpServer::TResponse TMiniHttpServer::TResponse::Stall() {
    TResponse r;
    r.stall = true;
    return r;
}

// State shared by two threads. The owner's calls and the server thread both reach the settings,
// routes, log and address, so these are used under the mutex. The thread, context and server
// pointers are not guarded by it: they change only in Listen and Close, which wait for the server
// thread while it works on them.
struct TMiniHttpServer::Impl {
    // Settings and routes: written by the owner, read on the server thread.
    mutable QMutex mutex;
    QString cert_path, key_path;
    bool tls = false;
    bool stall_on_accept = false;
    QMap<QByteArray, Handler> exact;
    QList<QPair<QByteArray, Handler>> prefixes;
    // Set to a 404 handler by the constructor, so it is empty only if SetDefault is given an empty
    // handler.
    Handler fallback;
    // Grows until ClearRequests; neither Listen nor Close empties it.
    QList<TRequest> requests;
    int connections = 0;
    QString error;
    // Address and port are written after a successful bind and keep their values after Close.
    QString address;
    quint16 port = 0;

    // Lives on the server thread.
    std::unique_ptr<QThread> thread;
    // Has no work of its own: its thread affinity is what makes the calls queued by Listen and
    // Close run on the server thread.
    std::unique_ptr<QObject> context;
    std::unique_ptr<QTcpServer> server; // created and destroyed on the server thread

    // Returns a copy, so the lock is released before the handler runs. The mutex is not recursive;
    // a handler called under it would deadlock as soon as it used Requests or Route.
    Handler HandlerFor(const QByteArray &path) const {
        QMutexLocker lock(&mutex);
        if (auto it = exact.constFind(path); it != exact.constEnd())
            return it.value();
        // Starts below zero so that an empty prefix, of length 0, can match too. For "/a/b/c" with
        // the prefixes "/a" and "/a/b", best goes from 2 to 4. Of two equal prefixes the one added
        // first stays, since the comparison is strict.
        qsizetype best = -1;
        Handler found;
        for (const auto &p : prefixes)
            if (path.startsWith(p.first) && p.first.size() > best) {
                best = p.first.size();
                found = p.second;
            }
        if (found)
            return found;
        return fallback;
    }

    void OnConnection(QTcpSocket *socket);
    void OnData(QTcpSocket *socket, const std::shared_ptr<QByteArray> &buffer,
                const std::shared_ptr<bool> &done);
    void Reply(QTcpSocket *socket, const TRequest &request);
};

// Runs on the server thread for each accepted socket and prepares it for a single request.
void TMiniHttpServer::Impl::OnConnection(QTcpSocket *socket) {
    {
        QMutexLocker lock(&mutex);
        // Counted before the stall check, so stalled connections show up in ConnectionCount
        // although they never add a request.
        ++connections;
        if (stall_on_accept)
            return; // the socket stays open, unread, until the server closes
    }
    // Both belong to this one connection. The lambda below shares their ownership, so they last as
    // long as the socket's signal connection does.
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                     [this, socket, buffer, done] { OnData(socket, buffer, done); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes that came in before readyRead was connected raise no new signal for themselves.
    // Without this call a request that had already arrived in full would wait forever.
    if (socket->bytesAvailable() > 0)
        OnData(socket, buffer, done);
}

// Collects the pieces in which a request arrives. Until header and body are complete, each call
// parses the buffer again from its start and returns without keeping anything but the bytes.
void TMiniHttpServer::Impl::OnData(QTcpSocket *socket, const std::shared_ptr<QByteArray> &buffer,
                                   const std::shared_ptr<bool> &done) {
    // One request per connection: whatever follows the answered one is read and dropped.
    if (*done) {
        socket->readAll();
        return;
    }
    buffer->append(socket->readAll());
    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    TRequest request;
    // The split leaves a "\r" at the end of the lines, which is removed as each is read.
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
    // "GET /a?x=1 HTTP/1.1" gives the method "GET", the target "/a?x=1", the path "/a" and the
    // query "x=1". value() yields an empty array for a missing part, so a short request line does
    // not read out of range.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    const qsizetype q = request.target.indexOf('?');
    request.path = q < 0 ? request.target : request.target.left(q);
    request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon and those with nothing before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        // Text that is not a number converts to 0, which means no body is awaited.
        if (SameName(name, "Content-Length"))
            contentLength = value.toLongLong();
    }
    // The 4 is the length of the blank-line marker. With headerEnd at 60 and a Content-Length of
    // 5, the request is complete once 69 bytes are there.
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer->size() - bodyStart < contentLength)
        return; // wait for the rest of the body
    request.body = buffer->mid(bodyStart, contentLength);
    *done = true;
    buffer->clear();
    Reply(socket, request);
}

// Logs the request, asks its handler for a response and writes that out, on the server thread
// throughout. A slow handler therefore holds up the other connections as well.
void TMiniHttpServer::Impl::Reply(QTcpSocket *socket, const TRequest &request) {
    {
        // Logged before the handler runs, so a client that has its answer will find the request in
        // Requests, and a stalled request is listed too. The lock ends with this block because
        // HandlerFor takes the same mutex.
        QMutexLocker lock(&mutex);
        requests.append(request);
    }
    TResponse response;
    if (Handler handler = HandlerFor(request.path)) {
        try {
            // A standard exception becomes a 500 with its message as the body, so it reaches the
            // client and does not unwind into the event loop.
            response = handler(request);
        } catch (const std::exception &e) {
            response = TResponse::Status(500, QByteArray("handler failed: ") + e.what());
        }
    } else {
        response = TResponse::Status(404, "Not Found");
    }
    // Nothing is written and the socket stays open until the client leaves or the server closes.
    if (response.stall)
        return;
    if (response.close_no_reply) {
        // abort drops the connection at once. The deletion is deferred because this code may be
        // running inside one of the socket's own signals.
        socket->abort();
        socket->deleteLater();
        return;
    }

    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     (response.reason.isEmpty() ? ReasonPhrase(response.status) : response.reason) +
                     "\r\n";
    bool hasLength = false;
    for (const auto &h : response.headers) {
        out += h.first + ": " + h.second + "\r\n";
        // A length set by the handler is kept as it is, whatever the size of the body.
        hasLength = hasLength || SameName(h.first, "Content-Length");
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // A HEAD reply carries the same headers, including the length of the body it leaves out.
    if (request.method != "HEAD")
        out += response.body;
    socket->write(out);
    socket->disconnectFromHost(); // after the written bytes have gone out
}

TMiniHttpServer::TMiniHttpServer() : FImpl(std::make_unique<Impl>()) {
    FImpl->fallback = [](const TRequest &) { return TResponse::Status(404, "Not Found"); };
}

// The thread must have ended before Impl goes: its lambdas use Impl, and destroying a running
// QThread aborts the program.
TMiniHttpServer::~TMiniHttpServer() {
    Close();
}

// Stores the paths only; the files are read by Listen, which is also where an unreadable one is
// reported.
void TMiniHttpServer::SetTls(const QString &certPemPath, const QString &keyPemPath) {
    QMutexLocker lock(&FImpl->mutex);
    FImpl->tls = true;
    FImpl->cert_path = certPemPath;
    FImpl->key_path = keyPemPath;
}

void TMiniHttpServer::SetStallOnAccept(bool stall) {
    QMutexLocker lock(&FImpl->mutex);
    FImpl->stall_on_accept = stall;
}

// Prepares TLS on the calling thread, starts the server thread and has it create and bind the
// server, waiting for the result. It must not be called from a handler: a blocking queued call
// from the server thread to itself would deadlock.
bool TMiniHttpServer::Listen(const QString &address, quint16 port) {
    // Listening again replaces the old server and thread; routes and logged requests stay.
    Close();
    QSslConfiguration config;
    bool tls, stall;
    {
        // Copies the flags under the lock so that the lambda below can use them without it.
        QMutexLocker lock(&FImpl->mutex);
        tls = FImpl->tls;
        stall = FImpl->stall_on_accept;
        FImpl->error.clear();
    }
    if (tls) {
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(FImpl->cert_path);
        QFile keyFile(FImpl->key_path);
        QByteArray keyPem;
        if (keyFile.open(QIODevice::ReadOnly))
            keyPem = keyFile.readAll();
        // The key type is not known beforehand: the PEM text is tried as an EC key, then as RSA.
        // An unreadable file leaves it empty, so both give a null key and Listen fails below.
        QSslKey key(keyPem, QSsl::Ec);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Rsa);
        if (chain.isEmpty() || key.isNull()) {
            FImpl->error = QStringLiteral("cannot read TLS certificate or key");
            return false;
        }
        config = QSslConfiguration::defaultConfiguration();
        // The first certificate in the file identifies the server, hence the leaf-first order.
        config.setLocalCertificate(chain.first());
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    FImpl->thread = std::make_unique<QThread>();
    FImpl->thread->setObjectName(QStringLiteral("MiniHttpServer"));
    FImpl->context = std::make_unique<QObject>();
    // Moved while the calling thread still owns it, as only an object's current thread may hand it
    // over.
    FImpl->context->moveToThread(FImpl->thread.get());
    FImpl->thread->start();

    bool ok = false;
    // The lambda captures locals by reference. That holds because the blocking connection keeps
    // this frame alive until the lambda has finished.
    QMetaObject::invokeMethod(
        FImpl->context.get(),
        [&] {
            if (tls && !stall) {
                auto ssl = std::make_unique<QSslServer>();
                ssl->setSslConfiguration(config);
                FImpl->server = std::move(ssl);
            } else {
                // A stalling server never starts the handshake either.
                FImpl->server = std::make_unique<QTcpServer>();
            }
            QTcpServer *srv = FImpl->server.get();
            // Connected before listen, so no early connection goes unnoticed. The loop empties the
            // queue, since more than one socket may be waiting.
            QObject::connect(srv, &QTcpServer::pendingConnectionAvailable, srv, [this, srv] {
                while (QTcpSocket *s = srv->nextPendingConnection())
                    FImpl->OnConnection(s);
            });
            ok = srv->listen(QHostAddress(address), port);
            QMutexLocker lock(&FImpl->mutex);
            if (ok) {
                // Read back from the server because with port 0 the system picks the number.
                FImpl->address = srv->serverAddress().toString();
                FImpl->port = srv->serverPort();
            } else {
                FImpl->error = srv->errorString();
            }
        },
        Qt::BlockingQueuedConnection);
    // Ends the thread started above. Close leaves the error text alone, so ErrorString still has
    // the reason.
    if (!ok)
        Close();
    return ok;
}

// Does nothing when not listening, so repeated calls are fine. Like Listen, it must not be called
// from a handler.
void TMiniHttpServer::Close() {
    if (!FImpl->thread)
        return;
    // The server and its sockets belong to the server thread: end them there.
    QMetaObject::invokeMethod(
        FImpl->context.get(), [this] { FImpl->server.reset(); }, Qt::BlockingQueuedConnection);
    // quit and wait come before the resets: the context may be deleted from here only once its
    // thread has finished, and the QThread object last.
    FImpl->thread->quit();
    FImpl->thread->wait();
    FImpl->context.reset();
    FImpl->thread.reset();
}

// The thread exists only from a successful Listen until Close, because a failed Listen removes it
// again.
bool TMiniHttpServer::IsListening() const {
    return FImpl->thread != nullptr;
}

QString TMiniHttpServer::ErrorString() const {
    QMutexLocker lock(&FImpl->mutex);
    return FImpl->error;
}

QString TMiniHttpServer::Address() const {
    QMutexLocker lock(&FImpl->mutex);
    return FImpl->address;
}

quint16 TMiniHttpServer::Port() const {
    QMutexLocker lock(&FImpl->mutex);
    return FImpl->port;
}

QString TMiniHttpServer::BaseUrl() const {
    QMutexLocker lock(&FImpl->mutex);
    return QStringLiteral("%1://%2:%3")
        .arg(FImpl->tls ? QStringLiteral("https") : QStringLiteral("http"), FImpl->address)
        .arg(FImpl->port);
}

QString TMiniHttpServer::LocalhostUrl() const {
    QMutexLocker lock(&FImpl->mutex);
    return QStringLiteral("%1://localhost:%2")
        .arg(FImpl->tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(FImpl->port);
}

// A second handler for the same path replaces the first. Routes may change while the server runs
// and apply from the next lookup.
void TMiniHttpServer::Route(const QByteArray &path, Handler handler) {
    QMutexLocker lock(&FImpl->mutex);
    FImpl->exact.insert(path, std::move(handler));
}

// A plain comparison of bytes: "/api" also covers "/apix", not only "/api/x".
void TMiniHttpServer::RoutePrefix(const QByteArray &prefix, Handler handler) {
    QMutexLocker lock(&FImpl->mutex);
    FImpl->prefixes.append({prefix, std::move(handler)});
}

void TMiniHttpServer::SetDefault(Handler handler) {
    QMutexLocker lock(&FImpl->mutex);
    FImpl->fallback = std::move(handler);
}

void TMiniHttpServer::RouteText(const QByteArray &path, const QByteArray &body,
                                const QByteArray &contentType, int status) {
    // Captures copies, because the handler runs long after the arguments are gone.
    Route(path, [=](const TRequest &) { return TResponse::Text(body, contentType, status); });
}

void TMiniHttpServer::RouteRedirectChain(const QByteArray &prefix, int hops,
                                         const QByteArray &finalLocation, int status) {
    for (int i = 0; i < hops; ++i) {
        // With the prefix "/hop", 3 hops and "/page", /hop/0 leads to /hop/1, /hop/1 to /hop/2 and
        // /hop/2 to /page. With 0 hops no route is added.
        const QByteArray next =
            i + 1 < hops ? prefix + '/' + QByteArray::number(i + 1) : finalLocation;
        Route(prefix + '/' + QByteArray::number(i),
              [=](const TRequest &) { return TResponse::Redirect(next, status); });
    }
}

// Returns a snapshot, so the caller can go through it while the server thread logs more.
QList<TMiniHttpServer::TRequest> TMiniHttpServer::Requests() const {
    QMutexLocker lock(&FImpl->mutex);
    return FImpl->requests;
}

int TMiniHttpServer::RequestCount() const {
    QMutexLocker lock(&FImpl->mutex);
    return int(FImpl->requests.size());
}

int TMiniHttpServer::ConnectionCount() const {
    QMutexLocker lock(&FImpl->mutex);
    return FImpl->connections;
}

// Resets both counts under one lock and leaves the routes in place.
void TMiniHttpServer::ClearRequests() {
    QMutexLocker lock(&FImpl->mutex);
    FImpl->requests.clear();
    FImpl->connections = 0;
}
