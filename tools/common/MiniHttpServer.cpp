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

QByteArray reasonPhrase(int status) {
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

bool sameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray MiniHttpServer::Request::Header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (sameName(h.first, name))
            return h.second;
    return {};
}

bool MiniHttpServer::Request::HasHeader(const QByteArray &name) const {
    for (const auto &h : headers)
        if (sameName(h.first, name))
            return true;
    return false;
}

MiniHttpServer::Response MiniHttpServer::Response::Text(const QByteArray &body,
                                                        const QByteArray &contentType, int status) {
    Response r;
    r.status = status;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    return r;
}

MiniHttpServer::Response MiniHttpServer::Response::Redirect(const QByteArray &location,
                                                            int status) {
    Response r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

MiniHttpServer::Response MiniHttpServer::Response::Status(int status, const QByteArray &body) {
    return Text(body, "text/plain; charset=utf-8", status);
}

MiniHttpServer::Response MiniHttpServer::Response::Stall() {
    Response r;
    r.stall = true;
    return r;
}

struct MiniHttpServer::Impl {
    // Settings and routes: written by the owner, read on the server thread.
    mutable QMutex mutex;
    QString certPath, keyPath;
    bool tls = false;
    bool stallOnAccept = false;
    QMap<QByteArray, Handler> exact;
    QList<QPair<QByteArray, Handler>> prefixes;
    Handler fallback;
    QList<Request> requests;
    int connections = 0;
    QString error;
    QString address;
    quint16 port = 0;

    // Lives on the server thread.
    std::unique_ptr<QThread> thread;
    std::unique_ptr<QObject> context;
    std::unique_ptr<QTcpServer> server; // created and destroyed on the server thread

    Handler handlerFor(const QByteArray &path) const {
        QMutexLocker lock(&mutex);
        if (auto it = exact.constFind(path); it != exact.constEnd())
            return it.value();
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

    void onConnection(QTcpSocket *socket);
    void onData(QTcpSocket *socket, const std::shared_ptr<QByteArray> &buffer,
                const std::shared_ptr<bool> &done);
    void reply(QTcpSocket *socket, const Request &request);
};

void MiniHttpServer::Impl::onConnection(QTcpSocket *socket) {
    {
        QMutexLocker lock(&mutex);
        ++connections;
        if (stallOnAccept)
            return; // the socket stays open, unread, until the server closes
    }
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                     [this, socket, buffer, done] { onData(socket, buffer, done); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0)
        onData(socket, buffer, done);
}

void MiniHttpServer::Impl::onData(QTcpSocket *socket, const std::shared_ptr<QByteArray> &buffer,
                                  const std::shared_ptr<bool> &done) {
    if (*done) {
        socket->readAll();
        return;
    }
    buffer->append(socket->readAll());
    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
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
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (sameName(name, "Content-Length"))
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer->size() - bodyStart < contentLength)
        return; // wait for the rest of the body
    request.body = buffer->mid(bodyStart, contentLength);
    *done = true;
    buffer->clear();
    reply(socket, request);
}

void MiniHttpServer::Impl::reply(QTcpSocket *socket, const Request &request) {
    {
        QMutexLocker lock(&mutex);
        requests.append(request);
    }
    Response response;
    if (Handler handler = handlerFor(request.path)) {
        try {
            response = handler(request);
        } catch (const std::exception &e) {
            response = Response::Status(500, QByteArray("handler failed: ") + e.what());
        }
    } else {
        response = Response::Status(404, "Not Found");
    }
    if (response.stall)
        return;
    if (response.closeNoReply) {
        socket->abort();
        socket->deleteLater();
        return;
    }

    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) +
                     "\r\n";
    bool hasLength = false;
    for (const auto &h : response.headers) {
        out += h.first + ": " + h.second + "\r\n";
        hasLength = hasLength || sameName(h.first, "Content-Length");
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (request.method != "HEAD")
        out += response.body;
    socket->write(out);
    socket->disconnectFromHost(); // after the written bytes have gone out
}

MiniHttpServer::MiniHttpServer() : d(std::make_unique<Impl>()) {
    d->fallback = [](const Request &) { return Response::Status(404, "Not Found"); };
}

MiniHttpServer::~MiniHttpServer() {
    Close();
}

void MiniHttpServer::SetTls(const QString &certPemPath, const QString &keyPemPath) {
    QMutexLocker lock(&d->mutex);
    d->tls = true;
    d->certPath = certPemPath;
    d->keyPath = keyPemPath;
}

void MiniHttpServer::SetStallOnAccept(bool stall) {
    QMutexLocker lock(&d->mutex);
    d->stallOnAccept = stall;
}

bool MiniHttpServer::Listen(const QString &address, quint16 port) {
    Close();
    QSslConfiguration config;
    bool tls, stall;
    {
        QMutexLocker lock(&d->mutex);
        tls = d->tls;
        stall = d->stallOnAccept;
        d->error.clear();
    }
    if (tls) {
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(d->certPath);
        QFile keyFile(d->keyPath);
        QByteArray keyPem;
        if (keyFile.open(QIODevice::ReadOnly))
            keyPem = keyFile.readAll();
        QSslKey key(keyPem, QSsl::Ec);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Rsa);
        if (chain.isEmpty() || key.isNull()) {
            d->error = QStringLiteral("cannot read TLS certificate or key");
            return false;
        }
        config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(chain.first());
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    d->thread = std::make_unique<QThread>();
    d->thread->setObjectName(QStringLiteral("MiniHttpServer"));
    d->context = std::make_unique<QObject>();
    d->context->moveToThread(d->thread.get());
    d->thread->start();

    bool ok = false;
    QMetaObject::invokeMethod(
        d->context.get(),
        [&] {
            if (tls && !stall) {
                auto ssl = std::make_unique<QSslServer>();
                ssl->setSslConfiguration(config);
                d->server = std::move(ssl);
            } else {
                // A stalling server never starts the handshake either.
                d->server = std::make_unique<QTcpServer>();
            }
            QTcpServer *srv = d->server.get();
            QObject::connect(srv, &QTcpServer::pendingConnectionAvailable, srv, [this, srv] {
                while (QTcpSocket *s = srv->nextPendingConnection())
                    d->onConnection(s);
            });
            ok = srv->listen(QHostAddress(address), port);
            QMutexLocker lock(&d->mutex);
            if (ok) {
                d->address = srv->serverAddress().toString();
                d->port = srv->serverPort();
            } else {
                d->error = srv->errorString();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!ok)
        Close();
    return ok;
}

void MiniHttpServer::Close() {
    if (!d->thread)
        return;
    // The server and its sockets belong to the server thread: end them there.
    QMetaObject::invokeMethod(
        d->context.get(), [this] { d->server.reset(); }, Qt::BlockingQueuedConnection);
    d->thread->quit();
    d->thread->wait();
    d->context.reset();
    d->thread.reset();
}

bool MiniHttpServer::IsListening() const {
    return d->thread != nullptr;
}

QString MiniHttpServer::ErrorString() const {
    QMutexLocker lock(&d->mutex);
    return d->error;
}

QString MiniHttpServer::Address() const {
    QMutexLocker lock(&d->mutex);
    return d->address;
}

quint16 MiniHttpServer::Port() const {
    QMutexLocker lock(&d->mutex);
    return d->port;
}

QString MiniHttpServer::BaseUrl() const {
    QMutexLocker lock(&d->mutex);
    return QStringLiteral("%1://%2:%3")
        .arg(d->tls ? QStringLiteral("https") : QStringLiteral("http"), d->address)
        .arg(d->port);
}

QString MiniHttpServer::LocalhostUrl() const {
    QMutexLocker lock(&d->mutex);
    return QStringLiteral("%1://localhost:%2")
        .arg(d->tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(d->port);
}

void MiniHttpServer::Route(const QByteArray &path, Handler handler) {
    QMutexLocker lock(&d->mutex);
    d->exact.insert(path, std::move(handler));
}

void MiniHttpServer::RoutePrefix(const QByteArray &prefix, Handler handler) {
    QMutexLocker lock(&d->mutex);
    d->prefixes.append({prefix, std::move(handler)});
}

void MiniHttpServer::SetDefault(Handler handler) {
    QMutexLocker lock(&d->mutex);
    d->fallback = std::move(handler);
}

void MiniHttpServer::RouteText(const QByteArray &path, const QByteArray &body,
                               const QByteArray &contentType, int status) {
    Route(path, [=](const Request &) { return Response::Text(body, contentType, status); });
}

void MiniHttpServer::RouteRedirectChain(const QByteArray &prefix, int hops,
                                        const QByteArray &finalLocation, int status) {
    for (int i = 0; i < hops; ++i) {
        const QByteArray next =
            i + 1 < hops ? prefix + '/' + QByteArray::number(i + 1) : finalLocation;
        Route(prefix + '/' + QByteArray::number(i),
              [=](const Request &) { return Response::Redirect(next, status); });
    }
}

QList<MiniHttpServer::Request> MiniHttpServer::Requests() const {
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

int MiniHttpServer::RequestCount() const {
    QMutexLocker lock(&d->mutex);
    return int(d->requests.size());
}

int MiniHttpServer::ConnectionCount() const {
    QMutexLocker lock(&d->mutex);
    return d->connections;
}

void MiniHttpServer::ClearRequests() {
    QMutexLocker lock(&d->mutex);
    d->requests.clear();
    d->connections = 0;
}
