#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// HTTP GET helpers on libcurl. Every request sends exactly these two headers:
//   User-Agent: Mozilla/3.0 (compatible; Indy Library)
//   Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8
// Every failure (no connection, time-out, TLS failure, error status) throws EHttpError with a
// clear message that never holds the query string (it may carry an API key or token).

// Plain GET: no redirects (a 3xx reply is an error), no authentication, the layer's default
// time limits: 10 s to connect (TLS handshake included), 30 s without a byte of data. The body
// is decoded with the charset the reply declares.
QString HttpGetPlainText(const QString &url);
// Plain GET returning the body's bytes undecoded.
QByteArray HttpGetPlainBytes(const QString &url);

// The user's private temporary folder, ending with "/".
QString GetTempDirectory();

// True when the library of that name loads from the executable's folder (exactly that path).
bool CanLoadLibrary(const QString &name);

// The HTTPS client: basic authentication flag without credentials, redirects followed up to 15,
// connect and read limits of 3000 ms, TLS 1.2 or newer, peer chain and host name verified.
class TuHTTP {
public:
    TuHTTP();
    ~TuHTTP();
    TuHTTP(const TuHTTP &) = delete;
    TuHTTP &operator=(const TuHTTP &) = delete;

    // GET returning the body decoded as text.
    QString Get(const QString &url);

    struct IOHandler; // the TLS settings every connection of this client goes through
    const IOHandler &FIOHndlRef() const { return *FIOHndl; }

private:
    std::unique_ptr<IOHandler> FIOHndl;
    bool FBasicAuthentication = false;
    bool FHandleRedirects = false;
    long FRedirectMaximum = 0;
    long FReadTimeout = 0;    // ms
    long FConnectTimeout = 0; // ms
};
