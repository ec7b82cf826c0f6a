#pragma once

#include "support/CurlRequest.h"

#include <QByteArray>
#include <QString>

#include <memory>

// HTTP GET helpers on libcurl. Every request sends exactly these two headers:
//   User-Agent: Mozilla/3.0 (compatible; Indy Library)
//   Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8
// Every failure (no connection, time-out, TLS failure, error status) throws EHttpError with a
// clear message that never holds the query string (it may carry an API key or token).

// Time limits of one request, in milliseconds. The defaults are the plain clients' own: long
// enough for a slow service, short enough that a dead server cannot hang the program for good.
struct HttpTimeouts {
    long connectMs = 10000; // TCP connect, TLS handshake included
    long readMs = 30000;    // the longest wait for data
    long totalMs = 30000;   // the whole transfer: a server that drips data is not waited for
};

// The largest reply body a kind of request accepts. A longer reply fails with an EHttpError
// naming the limit as soon as it passes it (or at once, when its length is announced); the
// rest is never read.
struct HttpLimits {
    qint64 maxBodyBytes = support::DefaultMaxReplyBytes;
};

// Plain GET: no redirects (a 3xx reply is an error), no authentication. The body is decoded
// with the charset the reply declares.
QString HttpGetPlainText(const QString &url, const HttpTimeouts &timeouts = {},
                         const HttpLimits &limits = {});
// Plain GET returning the body's bytes undecoded.
QByteArray HttpGetPlainBytes(const QString &url, const HttpTimeouts &timeouts = {},
                             const HttpLimits &limits = {});

// Fetches url with a plain GET and stores the body as tempo.xml in the user's private temporary
// folder. A failed request leaves an existing file alone.
void DownloadToTempFile(const QString &url, const HttpTimeouts &timeouts = {},
                        const HttpLimits &limits = {});

// The HTTPS client: basic authentication flag without credentials, redirects followed up to 15
// (never from https to plain http), connect and read limits of 3000 ms, TLS 1.2 or newer, peer
// chain and host name verified, replies up to HttpLimits' default.
class TuHTTP {
public:
    TuHTTP();
    ~TuHTTP();
    TuHTTP(const TuHTTP &) = delete;
    TuHTTP &operator=(const TuHTTP &) = delete;

    // GET returning the body decoded as text.
    QString Get(const QString &url);

    // The limits of the client and of its handler (tests shorten them); the whole transfer
    // takes at most totalMs.
    void SetTimeouts(long connectMs, long readMs, long totalMs = HttpTimeouts().totalMs);
    void SetLimits(const HttpLimits &limits) { FLimits = limits; }

    struct IOHandler; // the TLS settings every connection of this client goes through
    const IOHandler &FIOHndlRef() const { return *FIOHndl; }

private:
    std::unique_ptr<IOHandler> FIOHndl;
    bool FBasicAuthentication = false;
    bool FHandleRedirects = false;
    long FRedirectMaximum = 0;
    long FReadTimeout = 0;                       // ms
    long FConnectTimeout = 0;                    // ms
    long FTotalTimeout = HttpTimeouts().totalMs; // ms
    HttpLimits FLimits;
};
