#include "support/Http.h"

#include "platform/TempFolder.h"
#include "platform/TextFile.h"
#include "support/CurlRequest.h"

#include <QByteArray>
#include <QStringDecoder>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

// The TLS settings that every connection of a TuHTTP client goes through.
struct TuHTTP::IOHandler {
    long ReadTimeout = TimeLimits{}.tlsReadMs;       // ms without data before a read fails
    long ConnectTimeout = TimeLimits{}.tlsConnectMs; // ms for TCP connect and TLS handshake
    long SSLVersionMin = CURL_SSLVERSION_TLSv1_2;
    bool VerifyPeer = true;
    bool VerifyHost = true;
};

namespace {

using Body = support::CurlBody;

struct Reply {
    Body body;
    QByteArray contentType;
};

Reply fetch(const QString &url, const support::CurlSettings &s) {
    support::CurlReply reply = support::CurlFetch(url, s);
    return Reply{std::move(reply.body), std::move(reply.contentType)};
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

support::CurlSettings plainSettings(const HttpTimeouts &timeouts, const HttpLimits &limits) {
    support::CurlSettings s;
    s.connectTimeoutMs = timeouts.connectMs;
    s.readTimeoutMs = timeouts.readMs;
    s.totalTimeoutMs = timeouts.totalMs;
    s.maxBytes = limits.maxBodyBytes;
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

const QString TempReplyName = QStringLiteral("tempo.xml");

void DownloadToFile(const QString &url, const QString &path, const HttpTimeouts &timeouts,
                    const HttpLimits &limits) {
    // Fetch first: a failed request leaves an existing reply file alone.
    const QByteArray bytes = HttpGetPlainBytes(url, timeouts, limits);
    platform::ReplaceFile(path, bytes);
}

void DownloadToTempFile(const QString &url, const HttpTimeouts &timeouts,
                        const HttpLimits &limits) {
    DownloadToFile(url, GetTempDirectory() + TempReplyName, timeouts, limits);
}

TuHTTP::TuHTTP() {
    FIOHndl = std::make_unique<IOHandler>();
    FBasicAuthentication = true; // no user name or password is ever set
    FHandleRedirects = true;
    FRedirectMaximum = 15;
    FIOHndl->SSLVersionMin = CURL_SSLVERSION_TLSv1_2; // newest both sides know, at least 1.2
    FIOHndl->VerifyPeer = true;
    FIOHndl->VerifyHost = true;
}

TuHTTP::~TuHTTP() {
    FIOHndl.reset();
}

void TuHTTP::SetTimeouts(long connectMs, long readMs, long totalMs) {
    FIOHndl->ConnectTimeout = connectMs;
    FIOHndl->ReadTimeout = readMs;
    FTotalTimeout = totalMs;
}

QString TuHTTP::Get(const QString &url) {
    support::CurlSettings s;
    s.basicAuthentication = FBasicAuthentication;
    s.handleRedirects = FHandleRedirects;
    s.redirectMaximum = FRedirectMaximum;
    // Every connection goes through the handler, which keeps the client's limits.
    s.connectTimeoutMs = FIOHndl->ConnectTimeout;
    s.readTimeoutMs = FIOHndl->ReadTimeout;
    s.totalTimeoutMs = FTotalTimeout;
    s.sslVersionMin = FIOHndl->SSLVersionMin;
    s.verifyPeer = FIOHndl->VerifyPeer;
    s.verifyHost = FIOHndl->VerifyHost;
    s.maxBytes = FLimits.maxBodyBytes;
    Reply reply = fetch(url, s);
    return decodeBody(reply.body, reply.contentType);
}
