// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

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

using namespace platform;

namespace support {

// The TLS settings that every connection of a TuHTTP client goes through.
struct TuHTTP::IOHandler {
    long read_timeout = TTimeLimits{}.tls_read_ms;       // ms without data before a read fails
    long connect_timeout = TTimeLimits{}.tls_connect_ms; // ms for TCP connect and TLS handshake
    long ssl_version_min = CURL_SSLVERSION_TLSv1_2;
    bool verify_peer = true;
    bool verify_host = true;
};

namespace {

using Body = support::TCurlBody;

struct TReply {
    Body body;
    QByteArray content_type;
};

TReply Fetch(const QString &url, const support::TCurlSettings &s) {
    support::TCurlReply reply = support::CurlFetch(url, s);
    return TReply{std::move(reply.body), std::move(reply.content_type)};
}

QByteArray CharsetOf(const QByteArray &contentType) {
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
QString FromWindows1252(const QByteArray &bytes) {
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
bool IsValidUtf8(std::vector<QByteArray> &pieces) {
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
template <typename Decode> QString DecodePieces(std::vector<QByteArray> &pieces, Decode decode) {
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

QString DecodeBody(Body &body, const QByteArray &contentType) {
    std::vector<QByteArray> &pieces = body.Pieces();
    const QByteArray charset = CharsetOf(contentType);
    if (charset == "windows-1252" || charset == "cp1252" || charset == "x-cp1252")
        return DecodePieces(pieces, FromWindows1252);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return DecodePieces(pieces,
                                [&](const QByteArray &piece) -> QString { return decoder(piece); });
    }
    // No charset, or one we do not know: UTF-8 when the bytes are UTF-8, else the Western
    // 8-bit code page.
    if (IsValidUtf8(pieces)) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        return DecodePieces(pieces,
                            [&](const QByteArray &piece) -> QString { return utf8(piece); });
    }
    return DecodePieces(pieces, FromWindows1252);
}

support::TCurlSettings PlainSettings(const THttpTimeouts &timeouts, const THttpLimits &limits) {
    support::TCurlSettings s;
    s.connect_timeout_ms = timeouts.connect_ms;
    s.read_timeout_ms = timeouts.read_ms;
    s.total_timeout_ms = timeouts.total_ms;
    s.max_bytes = limits.max_body_bytes;
    return s;
}

} // namespace

QString HttpGetPlainText(const QString &url, const THttpTimeouts &timeouts,
                         const THttpLimits &limits) {
    TReply reply = Fetch(url, PlainSettings(timeouts, limits));
    return DecodeBody(reply.body, reply.content_type);
}

QByteArray HttpGetPlainBytes(const QString &url, const THttpTimeouts &timeouts,
                             const THttpLimits &limits) {
    return Fetch(url, PlainSettings(timeouts, limits)).body.TakeBytes();
}

const QString TempReplyName = QStringLiteral("tempo.xml");

void DownloadToFile(const QString &url, const QString &path, const THttpTimeouts &timeouts,
                    const THttpLimits &limits) {
    // Fetch first: a failed request leaves an existing reply file alone.
    const QByteArray bytes = HttpGetPlainBytes(url, timeouts, limits);
    platform::ReplaceFile(path, bytes);
}

void DownloadToTempFile(const QString &url, const THttpTimeouts &timeouts,
                        const THttpLimits &limits) {
    DownloadToFile(url, GetTempDirectory() + TempReplyName, timeouts, limits);
}

TuHTTP::TuHTTP() {
    FIOHndl = std::make_unique<IOHandler>();
    FBasicAuthentication = true; // no user name or password is ever set
    FHandleRedirects = true;
    FRedirectMaximum = 15;
    FIOHndl->ssl_version_min = CURL_SSLVERSION_TLSv1_2; // newest both sides know, at least 1.2
    FIOHndl->verify_peer = true;
    FIOHndl->verify_host = true;
}

TuHTTP::~TuHTTP() {
    FIOHndl.reset();
}

void TuHTTP::SetTimeouts(long connectMs, long readMs, long totalMs) {
    FIOHndl->connect_timeout = connectMs;
    FIOHndl->read_timeout = readMs;
    FTotalTimeout = totalMs;
}

QString TuHTTP::Get(const QString &url) {
    support::TCurlSettings s;
    s.basic_authentication = FBasicAuthentication;
    s.handle_redirects = FHandleRedirects;
    s.redirect_maximum = FRedirectMaximum;
    // Every connection goes through the handler, which keeps the client's limits.
    s.connect_timeout_ms = FIOHndl->connect_timeout;
    s.read_timeout_ms = FIOHndl->read_timeout;
    s.total_timeout_ms = FTotalTimeout;
    s.ssl_version_min = FIOHndl->ssl_version_min;
    s.verify_peer = FIOHndl->verify_peer;
    s.verify_host = FIOHndl->verify_host;
    s.max_bytes = FLimits.max_body_bytes;
    s.cancel = FCancel;
    TReply reply = Fetch(url, s);
    return DecodeBody(reply.body, reply.content_type);
}

} // namespace support
