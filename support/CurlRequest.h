// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// One HTTP request on libcurl's easy interface, synchronous, on the calling thread with a handle
// of its own. The GET helpers of Http.h and the TR-064 client are built on it.
//
// Every request sends the User-Agent and Accept headers of Http.h. A request that starts on
// https never follows a redirect to plain http. Every failure throws ECurlError (an EHttpError)
// whose message names the address without query, user information or fragment, and never holds
// the password of the request.

#include "platform/Errors.h"
#include "support/TimeLimits.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

namespace support {

// Why a request failed, for callers that tell failures apart (the message says the rest).
enum class TCurlFailure {
    Transfer,  // no connection, TLS failure, broken transfer
    Timeout,   // connect, read or whole-transfer limit
    Status,    // a reply with an error status
    TooLarge,  // a reply over its size limit
    Cancelled, // the caller's cancel flag was set
};

class ECurlError : public platform::EHttpError {
public:
    ECurlError(const QString &message, TCurlFailure failure, long status = 0)
        : platform::EHttpError(message), FFailure(failure), FStatus(status) {}
    TCurlFailure Failure() const { return FFailure; }
    long Status() const { return FStatus; } // the reply's status, 0 without one

private:
    TCurlFailure FFailure;
    long FStatus;
};

// The size limit of a reply unless its kind sets another: many times the router's status pages
// and the rating and address replies.
constexpr qint64 DefaultMaxReplyBytes = 1024 * 1024;

struct TCurlSettings {
    // Time limits: connect (TLS handshake included), the longest wait for data, and the whole
    // transfer (0: none).
    long connect_timeout_ms = THttpTimeouts{}.connect_ms;
    long read_timeout_ms = THttpTimeouts{}.read_ms;
    long total_timeout_ms = 0;
    bool basic_authentication = false; // the flag only: no credentials are set with it
    bool handle_redirects = false;
    long redirect_maximum = 0;
    long ssl_version_min = 0; // CURL_SSLVERSION_DEFAULT
    bool verify_peer = true;
    bool verify_host = true;
    const char *protocols = "http,https";

    // POST of this body with these extra header lines ("Name: value") instead of GET.
    bool post = false;
    QByteArray post_body;
    QList<QByteArray> extra_headers;

    // HTTP digest authentication (MD5 and its relatives as libcurl negotiates them), sent only
    // in answer to a server's challenge; never basic.
    bool digest = false;
    QString user;
    QString password;

    // The largest body this kind of request accepts: a longer reply fails, naming the limit, as
    // soon as it passes it (at once when its length is announced); the rest is never read.
    qint64 max_bytes = DefaultMaxReplyBytes;
    bool error_status_is_reply = false;        // a 4xx/5xx reply is returned instead of thrown
    const std::atomic<bool> *cancel = nullptr; // set from another thread: the request ends soon
};

// A reply body as it arrives, in pieces of at most 64 KiB. A reader that decodes it releases
// each piece once done, so a reply never sits in memory in full both as bytes and as text.
class TCurlBody {
public:
    void Append(const char *data, qsizetype n);
    void Clear();
    qint64 size() const { return FSize; }
    std::vector<QByteArray> &Pieces() { return FPieces; }
    // All bytes in one array; the pieces are released as they are copied.
    QByteArray TakeBytes();

private:
    static constexpr qsizetype PieceBytes = 64 * 1024;
    std::vector<QByteArray> FPieces;
    qint64 FSize = 0;
};

struct TCurlReply {
    long status = 0;
    QByteArray status_line;
    QByteArray content_type;
    TCurlBody body;
};

TCurlReply CurlFetch(const QString &url, const TCurlSettings &settings);

// The address as it may appear in a message: no query, user information or fragment (the query
// carries API keys, tokens and session ids).
QString SafeAddress(const QString &url);

// libcurl set up once per process; throws EHttpError when it cannot be.
void EnsureCurl();

// The file name stems of libcurl and the libraries it brings along (TLS, and protocols this
// program never speaks), for platform::ReleaseLibraryCode: between transfers none of their code
// runs.
QStringList CurlLibraryStems();

} // namespace support
