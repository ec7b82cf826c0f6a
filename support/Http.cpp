#include "support/Http.h"

#include "platform/Errors.h"
#include "platform/TempFolder.h"
#include "platform/TextFile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

// The TLS settings that every connection of a TuHTTP client goes through.
struct TuHTTP::IOHandler {
    long ReadTimeout = 0;    // ms without data before a read fails
    long ConnectTimeout = 0; // ms for TCP connect and TLS handshake
    long SSLVersionMin = CURL_SSLVERSION_TLSv1_2;
    bool VerifyPeer = true;
    bool VerifyHost = true;
};

namespace {

const char *const UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
const char *const AcceptHeader =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

struct Settings {
    bool basicAuthentication = false;
    bool handleRedirects = false;
    long redirectMaximum = 0;
    long connectTimeoutMs = HttpTimeouts().connectMs;
    long readTimeoutMs = HttpTimeouts().readMs;
    long totalTimeoutMs = HttpTimeouts().totalMs;
    long sslVersionMin = CURL_SSLVERSION_DEFAULT;
    bool verifyPeer = true;
    bool verifyHost = true;
    qint64 maxBodyBytes = HttpLimits().maxBodyBytes;
};

// A reply body as it arrives, in pieces of at most 64 KiB. Decoding releases each piece once it
// is done, so a reply never sits in memory in full both as bytes and as text.
class Body {
public:
    void append(const char *data, qsizetype n) {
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
    qint64 size() const { return FSize; }
    std::vector<QByteArray> &pieces() { return FPieces; }

    // All bytes in one array; the pieces are released as they are copied.
    QByteArray takeBytes() {
        QByteArray all;
        all.reserve(qsizetype(FSize));
        for (QByteArray &piece : FPieces) {
            all.append(piece);
            piece = QByteArray();
        }
        FPieces.clear();
        FSize = 0;
        return all;
    }

private:
    static constexpr qsizetype PieceBytes = 64 * 1024;
    std::vector<QByteArray> FPieces;
    qint64 FSize = 0;
};

struct Reply {
    Body body;
    QByteArray contentType;
};

void ensureCurl() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
        throw EHttpError(QStringLiteral("HTTP-Bibliothek nicht verfügbar: %1")
                             .arg(QString::fromUtf8(curl_easy_strerror(init))));
}

// The address as it may appear in a message: no query, no user information, no fragment (the
// query carries API keys and tokens).
QString safeAddress(const QString &url) {
    const QUrl u(url);
    if (!u.isValid() || u.scheme().isEmpty())
        return QStringLiteral("(ungültige Adresse)");
    return u.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

// Takes anything of the query or user information out of a library message.
QString scrub(QString text, const QString &url) {
    const QUrl u(url);
    const qsizetype q = url.indexOf(u'?');
    if (q >= 0 && q + 1 < url.size())
        text.replace(url.mid(q + 1), QStringLiteral("…"));
    if (!u.userInfo().isEmpty())
        text.replace(u.userInfo(), QStringLiteral("…"));
    if (!u.password().isEmpty())
        text.replace(u.password(), QStringLiteral("…"));
    return text;
}

[[noreturn]] void fail(const QString &url, const QString &reason) {
    throw EHttpError(QStringLiteral("HTTP-Abruf von %1 fehlgeschlagen: %2")
                         .arg(safeAddress(url), scrub(reason, url)));
}

struct Transfer {
    CURL *curl = nullptr;
    Body body;
    qint64 maxBodyBytes = 0;
    bool tooLarge = false; // the body passed maxBodyBytes
    QByteArray statusLine; // of the last reply (redirects replace it)
    long readTimeoutMs = 0;
    // The read limit counts from the moment the request goes out (the connect limit covers the
    // time before) and starts again with every piece of data that arrives.
    QElapsedTimer sinceData;
    curl_off_t pretransferUs = 0;
    bool readTimedOut = false;
};

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    // A reply over its limit ends the transfer here: the rest is never read.
    if (t->body.size() + qint64(size * count) > t->maxBodyBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->body.append(data, qsizetype(size * count));
    t->sinceData.start();
    return size * count;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/"))
        t->statusLine = line;
    t->sinceData.start();
    return size * count;
}

// libcurl calls this often while data flows and about once a second while it waits.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(user);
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

Reply fetch(const QString &url, const Settings &s) {
    ensureCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        fail(url, QStringLiteral("HTTP-Bibliothek nicht verfügbar"));
    CURL *c = curl.get();
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, AcceptHeader));
    Transfer transfer;
    transfer.curl = c;
    transfer.readTimeoutMs = s.readTimeoutMs;
    transfer.maxBodyBytes = s.maxBodyBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    const QByteArray caDir = qgetenv("SSL_CERT_DIR");

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that starts secure stays secure: no redirect leads it to plain http.
    const bool secure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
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
    if (s.basicAuthentication)
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, s.handleRedirects ? 1L : 0L);
    if (s.handleRedirects)
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, s.redirectMaximum);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, s.totalTimeoutMs);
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
    // A length announced over the limit fails before the body; the write callback catches the
    // replies that announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(s.maxBodyBytes));

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (transfer.readTimedOut)
            fail(url, QStringLiteral("Zeitüberschreitung: %1 ms ohne Daten").arg(s.readTimeoutMs));
        curl_off_t connectedUs = 0;
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &connectedUs);
        if (rc == CURLE_OPERATION_TIMEDOUT && connectedUs > 0)
            fail(url, QStringLiteral("Zeitüberschreitung: Abruf dauerte länger als %1 ms")
                          .arg(s.totalTimeoutMs));
        if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            fail(url, QStringLiteral("Antwort größer als %1 Bytes").arg(s.maxBodyBytes));
        if (secure && rc == CURLE_UNSUPPORTED_PROTOCOL)
            fail(url, QStringLiteral("Umleitung von https auf eine unverschlüsselte Adresse "
                                     "abgelehnt"));
        QString reason = QString::fromUtf8(errorBuffer).trimmed();
        if (reason.isEmpty())
            reason = QString::fromUtf8(curl_easy_strerror(rc));
        fail(url, reason);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        QString line = QString::fromLatin1(transfer.statusLine);
        if (line.isEmpty())
            line = QStringLiteral("Status %1").arg(status);
        fail(url, line);
    }
    Reply reply;
    reply.body = std::move(transfer.body);
    const char *type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        reply.contentType = type;
    return reply;
}

QByteArray charsetOf(const QByteArray &contentType) {
    for (const QByteArray &param : contentType.split(';')) {
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

// windows-1252 is ISO-8859-1 with printable characters in 0x80..0x9F; servers often declare
// one and mean the other.
QString fromWindows1252(const QByteArray &bytes) {
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        text += (b >= 0x80 && b < 0xA0) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return text;
}

// Whether all pieces together are UTF-8; a sequence may run across two pieces.
bool isValidUtf8(std::vector<QByteArray> &pieces) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works when its result becomes a text; the text itself is not needed.
    for (const QByteArray &piece : pieces) {
        const QString part = decoder.decode(piece);
        if (decoder.hasError())
            return false;
    }
    // A plain character after the end: a sequence left open there is an error now.
    const QString end = decoder.decode(QByteArrayView("x", 1));
    return !decoder.hasError();
}

// The text of the pieces, each one released once decoded; the text grows by exactly what each
// piece gives.
template <typename Decode> QString decodePieces(std::vector<QByteArray> &pieces, Decode decode) {
    QString text;
    for (QByteArray &piece : pieces) {
        const QString part = decode(piece);
        piece = QByteArray();
        text.reserve(text.size() + part.size());
        text += part;
    }
    pieces.clear();
    return text;
}

QString decodeBody(Body &body, const QByteArray &contentType) {
    std::vector<QByteArray> &pieces = body.pieces();
    const QByteArray charset = charsetOf(contentType);
    if (charset == "windows-1252" || charset == "cp1252" || charset == "x-cp1252")
        return decodePieces(pieces, fromWindows1252);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decodePieces(pieces,
                                [&](const QByteArray &piece) -> QString { return decoder(piece); });
    }
    // No charset, or one we do not know: UTF-8 when the bytes are UTF-8, else the Western
    // 8-bit code page.
    if (isValidUtf8(pieces)) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        return decodePieces(pieces,
                            [&](const QByteArray &piece) -> QString { return utf8(piece); });
    }
    return decodePieces(pieces, fromWindows1252);
}

Settings plainSettings(const HttpTimeouts &timeouts, const HttpLimits &limits) {
    Settings s;
    s.connectTimeoutMs = timeouts.connectMs;
    s.readTimeoutMs = timeouts.readMs;
    s.totalTimeoutMs = timeouts.totalMs;
    s.maxBodyBytes = limits.maxBodyBytes;
    return s;
}

} // namespace

QString HttpGetPlainText(const QString &url, const HttpTimeouts &timeouts,
                         const HttpLimits &limits) {
    Reply reply = fetch(url, plainSettings(timeouts, limits));
    return decodeBody(reply.body, reply.contentType);
}

QByteArray HttpGetPlainBytes(const QString &url, const HttpTimeouts &timeouts,
                             const HttpLimits &limits) {
    return fetch(url, plainSettings(timeouts, limits)).body.takeBytes();
}

void DownloadToTempFile(const QString &url, const HttpTimeouts &timeouts,
                        const HttpLimits &limits) {
    const QString target = GetTempDirectory() + QStringLiteral("tempo.xml");
    // Fetch first: a failed request leaves an existing reply file alone.
    const QByteArray bytes = HttpGetPlainBytes(url, timeouts, limits);
    platform::ReplaceFile(target, bytes);
}

TuHTTP::TuHTTP() {
    FIOHndl = std::make_unique<IOHandler>();
    FBasicAuthentication = true; // no user name or password is ever set
    FHandleRedirects = true;
    FRedirectMaximum = 15;
    FReadTimeout = 3000;
    FConnectTimeout = 3000;
    FIOHndl->ReadTimeout = 3000;
    FIOHndl->ConnectTimeout = 3000;
    FIOHndl->SSLVersionMin = CURL_SSLVERSION_TLSv1_2; // newest both sides know, at least 1.2
    FIOHndl->VerifyPeer = true;
    FIOHndl->VerifyHost = true;
}

TuHTTP::~TuHTTP() {
    FIOHndl.reset();
}

void TuHTTP::SetTimeouts(long connectMs, long readMs, long totalMs) {
    FConnectTimeout = FIOHndl->ConnectTimeout = connectMs;
    FReadTimeout = FIOHndl->ReadTimeout = readMs;
    FTotalTimeout = totalMs;
}

QString TuHTTP::Get(const QString &url) {
    Settings s;
    s.basicAuthentication = FBasicAuthentication;
    s.handleRedirects = FHandleRedirects;
    s.redirectMaximum = FRedirectMaximum;
    // Every connection goes through the handler: the stricter of the two limits applies.
    s.connectTimeoutMs = std::min(FConnectTimeout, FIOHndl->ConnectTimeout);
    s.readTimeoutMs = std::min(FReadTimeout, FIOHndl->ReadTimeout);
    s.totalTimeoutMs = FTotalTimeout;
    s.sslVersionMin = FIOHndl->SSLVersionMin;
    s.verifyPeer = FIOHndl->VerifyPeer;
    s.verifyHost = FIOHndl->VerifyHost;
    s.maxBodyBytes = FLimits.maxBodyBytes;
    Reply reply = fetch(url, s);
    return decodeBody(reply.body, reply.contentType);
}
