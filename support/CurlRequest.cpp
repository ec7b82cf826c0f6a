#include "support/CurlRequest.h"

#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace support {

namespace {

const char *const UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
const char *const AcceptHeader =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// Takes anything of the query, the user information or the password out of a library message.
QString scrub(QString text, const QString &url, const QString &password) {
    const QUrl u(url);
    const qsizetype q = url.indexOf(u'?');
    if (q >= 0 && q + 1 < url.size())
        text.replace(url.mid(q + 1), QStringLiteral("…"));
    if (!u.userInfo().isEmpty())
        text.replace(u.userInfo(), QStringLiteral("…"));
    if (!u.password().isEmpty())
        text.replace(u.password(), QStringLiteral("…"));
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("…"));
    return text;
}

[[noreturn]] void fail(const QString &url, const CurlSettings &s, const QString &reason,
                       CurlFailure failure, long status = 0) {
    throw ECurlError(QStringLiteral("HTTP-Abruf von %1 fehlgeschlagen: %2")
                         .arg(SafeAddress(url), scrub(reason, url, s.password)),
                     failure, status);
}

struct Transfer {
    CURL *curl = nullptr;
    CurlBody body;
    QByteArray statusLine; // of the last reply (redirects and challenges replace it)
    long readTimeoutMs = 0;
    qint64 maxBytes = 0;
    const std::atomic<bool> *cancel = nullptr;
    // The read limit counts from the moment the request goes out (the connect limit covers the
    // time before) and starts again with every piece of data that arrives.
    QElapsedTimer sinceData;
    curl_off_t pretransferUs = 0;
    bool readTimedOut = false;
    bool tooLarge = false;
    bool cancelled = false;
};

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const qsizetype n = qsizetype(size * count);
    if (t->body.size() + n > t->maxBytes) {
        t->tooLarge = true;
        return 0; // ends the transfer: the rest is never read
    }
    t->body.append(data, n);
    t->sinceData.start();
    return size * count;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->statusLine = line;
        t->body.clear(); // the body of a challenge or a redirect is not the reply's
    }
    t->sinceData.start();
    return size * count;
}

// libcurl calls this often while data flows and about once a second while it waits.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(user);
    if (t->cancel && t->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer != t->pretransferUs) { // a connection (a first one or a redirect's) is ready
        t->pretransferUs = pretransfer;
        t->sinceData.start();
    }
    if (t->sinceData.isValid() && t->sinceData.elapsed() > t->readTimeoutMs) {
        t->readTimedOut = true;
        return 1;
    }
    return 0;
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

void CurlBody::append(const char *data, qsizetype n) {
    FSize += n;
    while (n > 0) {
        if (FPieces.empty() || FPieces.back().size() == PieceBytes) {
            FPieces.emplace_back();
            FPieces.back().reserve(PieceBytes); // exactly: no growth beyond a piece
        }
        QByteArray &last = FPieces.back();
        const qsizetype take = std::min(n, PieceBytes - last.size());
        last.append(data, take);
        data += take;
        n -= take;
    }
}

void CurlBody::clear() {
    FPieces.clear();
    FSize = 0;
}

QByteArray CurlBody::takeBytes() {
    QByteArray all;
    all.reserve(qsizetype(FSize));
    for (QByteArray &piece : FPieces) {
        all.append(piece);
        piece = QByteArray();
    }
    clear();
    return all;
}

void EnsureCurl() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
        throw EHttpError(QStringLiteral("HTTP-Bibliothek nicht verfügbar: %1")
                             .arg(QString::fromUtf8(curl_easy_strerror(init))));
}

QString SafeAddress(const QString &url) {
    const QUrl u(url);
    if (!u.isValid() || u.scheme().isEmpty())
        return QStringLiteral("(ungültige Adresse)");
    return u.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

CurlReply CurlFetch(const QString &url, const CurlSettings &s) {
    EnsureCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        fail(url, s, QStringLiteral("HTTP-Bibliothek nicht verfügbar"), CurlFailure::Transfer);
    CURL *c = curl.get();
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, AcceptHeader));
    if (s.post) {
        for (const QByteArray &h : s.extraHeaders)
            headers.reset(curl_slist_append(headers.release(), h.constData()));
        // The whole body goes with the request: no 100-continue round trip.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
    }
    Transfer transfer;
    transfer.curl = c;
    transfer.readTimeoutMs = s.readTimeoutMs;
    transfer.maxBytes = s.maxBytes;
    transfer.cancel = s.cancel;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    const QByteArray caDir = qgetenv("SSL_CERT_DIR");
    const QByteArray user = s.user.toUtf8();
    const QByteArray password = s.password.toUtf8();

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, s.protocols);
    // A request that starts secure stays secure: no redirect leads it to plain http.
    const bool secure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : s.protocols);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // the client talks to the server directly
    curl_easy_setopt(c, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    if (s.digest) {
        // Digest only: libcurl answers a digest challenge and never falls back to basic.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    } else if (s.basicAuthentication) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    }
    if (s.post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, s.postBody.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(s.postBody.size()));
    }
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, s.handleRedirects ? 1L : 0L);
    if (s.handleRedirects)
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, s.redirectMaximum);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
    if (s.totalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, s.totalTimeoutMs);
    // A length announced over the limit fails before the body; the write callback catches the
    // replies that announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(s.maxBytes));
    // A read that waits longer than the read limit for data fails.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, s.sslVersionMin);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, s.verifyPeer ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, s.verifyHost ? 2L : 0L);
    // OpenSSL's own environment overrides of the trusted roots; libcurl does not read them.
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    if (!caDir.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAPATH, caDir.constData());

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (transfer.cancelled)
            fail(url, s, QStringLiteral("abgebrochen"), CurlFailure::Cancelled);
        if (transfer.readTimedOut)
            fail(url, s,
                 QStringLiteral("Zeitüberschreitung: %1 ms ohne Daten").arg(s.readTimeoutMs),
                 CurlFailure::Timeout);
        curl_off_t connectedUs = 0;
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &connectedUs);
        if (rc == CURLE_OPERATION_TIMEDOUT && connectedUs > 0)
            fail(url, s,
                 QStringLiteral("Zeitüberschreitung: Abruf dauerte länger als %1 ms")
                     .arg(s.totalTimeoutMs),
                 CurlFailure::Timeout);
        if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            fail(url, s, QStringLiteral("Antwort größer als %1 Bytes").arg(s.maxBytes),
                 CurlFailure::TooLarge);
        if (secure && rc == CURLE_UNSUPPORTED_PROTOCOL)
            fail(url, s,
                 QStringLiteral("Umleitung von https auf eine unverschlüsselte Adresse abgelehnt"),
                 CurlFailure::Transfer);
        QString reason = QString::fromUtf8(errorBuffer).trimmed();
        if (reason.isEmpty())
            reason = QString::fromUtf8(curl_easy_strerror(rc));
        fail(url, s, reason,
             rc == CURLE_OPERATION_TIMEDOUT ? CurlFailure::Timeout : CurlFailure::Transfer);
    }
    CurlReply reply;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.statusLine = transfer.statusLine;
    if (reply.status < 200 || reply.status > 299) {
        if (!(s.errorStatusIsReply && reply.status >= 400)) {
            QString line = QString::fromLatin1(transfer.statusLine);
            if (line.isEmpty())
                line = QStringLiteral("Status %1").arg(reply.status);
            fail(url, s, line, CurlFailure::Status, reply.status);
        }
    }
    reply.body = std::move(transfer.body);
    const char *type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        reply.contentType = type;
    return reply;
}

QStringList CurlLibraryStems() {
    return {QStringLiteral("libcurl"),      QStringLiteral("libssl"),
            QStringLiteral("libcrypto"),    QStringLiteral("libgnutls"),
            QStringLiteral("libp11-kit"),   QStringLiteral("libnettle"),
            QStringLiteral("libhogweed"),   QStringLiteral("libgmp"),
            QStringLiteral("libtasn1"),     QStringLiteral("libidn2"),
            QStringLiteral("libunistring"), QStringLiteral("libpsl"),
            QStringLiteral("libnghttp2"),   QStringLiteral("libssh2"),
            QStringLiteral("librtmp"),      QStringLiteral("libldap"),
            QStringLiteral("liblber"),      QStringLiteral("libsasl2"),
            QStringLiteral("libbrotlidec"), QStringLiteral("libbrotlicommon")};
}

} // namespace support
