// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/CurlRequest.h"
#include "support/TimeLimits.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

namespace support {

// HTTP GET helpers on libcurl. Every request sends exactly these two headers:
//   User-Agent: Mozilla/3.0 (compatible; Indy Library)
//   Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8
// Every failure (no connection, time-out, TLS failure, error status) throws EHttpError with a
// clear message that never holds the query string (it may carry an API key or token).

// The largest reply body a kind of request accepts. A longer reply fails with an EHttpError
// naming the limit as soon as it passes it (or at once, when its length is announced); the
// rest is never read.
struct THttpLimits {
    qint64 max_body_bytes = support::DefaultMaxReplyBytes;
};

// Plain GET: no redirects (a 3xx reply is an error), no authentication. The body is decoded
// with the charset the reply declares.
QString HttpGetPlainText(const QString &url, const THttpTimeouts &timeouts = {},
                         const THttpLimits &limits = {});
// Plain GET returning the body's bytes undecoded.
QByteArray HttpGetPlainBytes(const QString &url, const THttpTimeouts &timeouts = {},
                             const THttpLimits &limits = {});

// The name of the reply file in the user's private temporary folder.
extern const QString TempReplyName;

// Fetches url with a plain GET and stores the body as the file at path. A failed request leaves
// an existing file alone.
void DownloadToFile(const QString &url, const QString &path, const THttpTimeouts &timeouts = {},
                    const THttpLimits &limits = {});
// The same into TempReplyName in the user's private temporary folder.
void DownloadToTempFile(const QString &url, const THttpTimeouts &timeouts = {},
                        const THttpLimits &limits = {});

// The HTTPS client: basic authentication flag without credentials, redirects followed up to 15
// (never from https to plain http), connect and read limits of TTimeLimits' tls_connect_ms and
// tls_read_ms (3000 ms), TLS 1.2 or newer, peer
// chain and host name verified, replies up to THttpLimits' default.
class TuHTTP {
public:
    TuHTTP();
    ~TuHTTP();
    TuHTTP(const TuHTTP &) = delete;
    TuHTTP &operator=(const TuHTTP &) = delete;

    // GET returning the body decoded as text.
    QString Get(const QString &url);

    // The limits of the client and of its handler (tests shorten them); the whole transfer
    // takes at most total_ms.
    void SetTimeouts(long connectMs, long readMs, long totalMs = THttpTimeouts().total_ms);
    void SetLimits(const THttpLimits &limits) { FLimits = limits; }
    // Set from another thread: a request under way ends soon.
    void SetCancel(const std::atomic<bool> *cancel) { FCancel = cancel; }

    struct IOHandler; // the TLS settings every connection of this client goes through
    const IOHandler &FIOHndlRef() const { return *FIOHndl; }

private:
    std::unique_ptr<IOHandler> FIOHndl;
    bool FBasicAuthentication = false;
    bool FHandleRedirects = false;
    long FRedirectMaximum = 0;
    long FTotalTimeout = THttpTimeouts().total_ms; // ms; connect and read limits: FIOHndl
    THttpLimits FLimits;
    const std::atomic<bool> *FCancel = nullptr;
};

} // namespace support
