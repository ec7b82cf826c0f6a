// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/CurlRequest.h"

#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <memory>

using namespace platform;

namespace support {

namespace {

const char *const UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
const char *const AcceptHeader =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// Takes anything of the query, the user information or the password out of a library message.
QString Scrub(QString text, const QString &url, const QString &password) {
    const QUrl u(url);
    const qsizetype q = url.indexOf(u'?');
    // Replacing an empty text would insert the mark between all characters, so each part is
    // checked for being non-empty first. The cut starts after the first "?" and runs to the end of
    // the address, a fragment included.
    if (q >= 0 && q + 1 < url.size())
        text.replace(url.mid(q + 1), QStringLiteral("…"));
    // The user information goes as a whole first, then the password alone, since a message may
    // quote it without the user name.
    if (!u.userInfo().isEmpty())
        text.replace(u.userInfo(), QStringLiteral("…"));
    if (!u.password().isEmpty())
        text.replace(u.password(), QStringLiteral("…"));
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("…"));
    return text;
}

[[noreturn]] void Fail(const QString &url, const TCurlSettings &s, const QString &reason,
                       TCurlFailure failure, long status = 0) {
    // Both texts go in with one arg() call: with two calls in a row, a percent escape such as %20
    // in the address could be taken for a place marker by the second.
    throw ECurlError(QStringLiteral("HTTP-Abruf von %1 fehlgeschlagen: %2")
                         .arg(SafeAddress(url), Scrub(reason, url, s.password)),
                     failure, status);
}

// The state of one request, reached by the callbacks through their user pointer. It lives on
// CurlFetch's stack, so it must not be used once that call has returned.
struct Transfer {
    CURL *curl = nullptr;
    TCurlBody body;
    QByteArray status_line; // of the last reply (redirects and challenges replace it)
    long read_timeout_ms = 0;
    qint64 max_bytes = 0;
    const std::atomic<bool> *cancel = nullptr;
    // The read limit counts from the moment the request goes out (the connect limit covers the
    // time before) and starts again with every piece of data that arrives.
    QElapsedTimer since_data;
    // The last connection-ready time seen, in microseconds from the start; 0 until the first
    // connection is ready.
    curl_off_t pretransfer_us = 0;
    // A callback can only tell libcurl to stop, not why; these flags keep the reason for
    // CurlFetch.
    bool read_timed_out = false;
    bool too_large = false;
    bool cancelled = false;
};

// Returning any count other than the one received makes libcurl abort. A body of exactly max_bytes
// is still accepted: with a limit of 100 and 90 bytes held, 10 more are stored, while a piece of
// 11 is refused whole.
size_t OnBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const qsizetype n = qsizetype(size * count);
    if (t->body.size() + n > t->max_bytes) {
        t->too_large = true;
        return 0; // ends the transfer: the rest is never read
    }
    t->body.Append(data, n);
    t->since_data.start();
    return size * count;
}

size_t OnHeader(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // libcurl passes one header line per call, and a line like this opens each new reply. Clearing
    // the body also sets its size back to 0, so the byte limit counts only the reply in progress.
    if (line.startsWith("HTTP/")) {
        t->status_line = line;
        t->body.Clear(); // the body of a challenge or a redirect is not the reply's
    }
    t->since_data.start();
    return size * count;
}

// libcurl calls this often while data flows and about once a second while it waits.
int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(user);
    // A non-zero return ends the transfer, so a cancel request takes effect at the next call,
    // about a second later at worst while waiting.
    if (t->cancel && t->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer != t->pretransfer_us) { // a connection (a first one or a redirect's) is ready
        t->pretransfer_us = pretransfer;
        t->since_data.start();
    }
    // The timer is invalid until a connection is ready, which leaves the connecting phase to the
    // connect limit. With a read limit of 5000 ms and data last seen at 2 s, the first call after
    // 7 s gives up.
    if (t->since_data.isValid() && t->since_data.elapsed() > t->read_timeout_ms) {
        t->read_timed_out = true;
        return 1;
    }
    return 0;
}

struct TCurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct TSlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

// Fills the last piece before opening another, so all pieces but the last are full. With room for
// 10 bytes left and 25 arriving, the first round stores 10 and the next puts 15 into a new piece,
// given that a piece holds that many.
void TCurlBody::Append(const char *data, qsizetype n) {
    FSize += n;
    while (n > 0) {
        if (FPieces.empty() || FPieces.back().size() == PieceBytes) {
            FPieces.emplace_back();
            FPieces.back().reserve(PieceBytes); // exactly: no growth beyond a piece
        }
        QByteArray &last = FPieces.back();
        // At least 1 here, because a full last piece has just been followed by an empty one; so
        // the loop ends.
        const qsizetype take = std::min(n, PieceBytes - last.size());
        last.append(data, take);
        data += take;
        n -= take;
    }
}

void TCurlBody::Clear() {
    FPieces.clear();
    FSize = 0;
}

// Joins the pieces into one array and leaves the body empty. The full size is reserved up front so
// that the array never regrows, and each piece is released once it has been copied.
QByteArray TCurlBody::TakeBytes() {
    QByteArray all;
    all.reserve(qsizetype(FSize));
    for (QByteArray &piece : FPieces) {
        all.append(piece);
        piece = QByteArray();
    }
    Clear();
    return all;
}

void EnsureCurl() {
    // A function-local static is initialized once, even when several threads arrive together. The
    // result is kept, so after a failed start every later call throws too.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
        throw EHttpError(QStringLiteral("HTTP-Bibliothek nicht verfügbar: %1")
                             .arg(QString::fromUtf8(curl_easy_strerror(init))));
}

// The address as it may appear in messages: scheme, host, port and path stay. Text that does not
// parse or has no scheme is replaced whole, since its secret parts could not be told apart.
QString SafeAddress(const QString &url) {
    const QUrl u(url);
    if (!u.isValid() || u.scheme().isEmpty())
        return QStringLiteral("(ungültige Adresse)");
    return u.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

// Blocks until the reply is complete or a limit, a cancel or an error ends it. A status from 200
// to 299 returns normally; others throw, except that 400 and above are returned when
// error_status_is_reply is set.
TCurlReply CurlFetch(const QString &url, const TCurlSettings &s) {
    EnsureCurl();
    // The handle and the header list have owners because Fail leaves by exception from many places
    // below.
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl)
        Fail(url, s, QStringLiteral("HTTP-Bibliothek nicht verfügbar"), TCurlFailure::Transfer);
    CURL *c = curl.get();
    std::unique_ptr<curl_slist, TSlistDeleter> headers(curl_slist_append(nullptr, AcceptHeader));
    if (s.post) {
        // Extra headers go out with a POST only. Appending takes the head of the list and returns
        // it, so ownership is given up for the call and taken back with the result.
        for (const QByteArray &h : s.extra_headers)
            headers.reset(curl_slist_append(headers.release(), h.constData()));
        // The whole body goes with the request: no 100-continue round trip.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
    }
    Transfer transfer;
    transfer.curl = c;
    transfer.read_timeout_ms = s.read_timeout_ms;
    transfer.max_bytes = s.max_bytes;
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
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Leaving the option unset would not do: libcurl would then follow the proxy variables of the
    // environment.
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // the client talks to the server directly
    curl_easy_setopt(c, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    if (s.digest) {
        // Digest only: libcurl answers a digest challenge and never falls back to basic.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    } else if (s.basic_authentication) {
        // The user and password settings are not passed on here; basic authentication uses the
        // user information in the address.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    }
    if (s.post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps only the pointer, so the body must stay unchanged until the transfer ends.
        // The explicit size on the next line lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, s.post_body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(s.post_body.size()));
    }
    // When redirects are off, a 3xx reply comes back as it is and fails at the status check below.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, s.handle_redirects ? 1L : 0L);
    if (s.handle_redirects)
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, s.redirect_maximum);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, s.connect_timeout_ms);
    // Without a positive value no overall limit is set; the connect and read limits still hold.
    if (s.total_timeout_ms > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, s.total_timeout_ms);
    // A length announced over the limit fails before the body; the write callback catches the
    // replies that announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(s.max_bytes));
    // A read that waits longer than the read limit for data fails.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, s.ssl_version_min);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, s.verify_peer ? 1L : 0L);
    // 2 makes libcurl compare the certificate's name with the host; this is separate from checking
    // the certificate's chain of trust above.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, s.verify_host ? 2L : 0L);
    // OpenSSL's own environment overrides of the trusted roots; libcurl does not read them.
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    if (!caDir.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAPATH, caDir.constData());

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // The flags are asked before the result code, because a stop by a callback shows there
        // only as a general abort or write error.
        if (transfer.cancelled)
            Fail(url, s, QStringLiteral("abgebrochen"), TCurlFailure::Cancelled);
        if (transfer.read_timed_out)
            Fail(url, s,
                 QStringLiteral("Zeitüberschreitung: %1 ms ohne Daten").arg(s.read_timeout_ms),
                 TCurlFailure::Timeout);
        curl_off_t connectedUs = 0;
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &connectedUs);
        // A time above 0 means that a connection was ready, so it was the total limit that ran
        // out. A timeout while still connecting goes on to the library's own message below, but is
        // reported as Timeout as well.
        if (rc == CURLE_OPERATION_TIMEDOUT && connectedUs > 0)
            Fail(url, s,
                 QStringLiteral("Zeitüberschreitung: Abruf dauerte länger als %1 ms")
                     .arg(s.total_timeout_ms),
                 TCurlFailure::Timeout);
        // Either the write callback met the limit or libcurl refused the announced length.
        if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
            Fail(url, s, QStringLiteral("Antwort größer als %1 Bytes").arg(s.max_bytes),
                 TCurlFailure::TooLarge);
        if (secure && rc == CURLE_UNSUPPORTED_PROTOCOL)
            Fail(url, s,
                 QStringLiteral("Umleitung von https auf eine unverschlüsselte Adresse abgelehnt"),
                 TCurlFailure::Transfer);
        QString reason = QString::fromUtf8(errorBuffer).trimmed();
        // libcurl does not fill the buffer for every error; the general text for the code then
        // stands in.
        if (reason.isEmpty())
            reason = QString::fromUtf8(curl_easy_strerror(rc));
        Fail(url, s, reason,
             rc == CURLE_OPERATION_TIMEDOUT ? TCurlFailure::Timeout : TCurlFailure::Transfer);
    }
    TCurlReply reply;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.status_line = transfer.status_line;
    if (reply.status < 200 || reply.status > 299) {
        // With error_status_is_reply a 404 is handed back with its body, while a 302 that was not
        // followed still throws.
        if (!(s.error_status_is_reply && reply.status >= 400)) {
            QString line = QString::fromLatin1(transfer.status_line);
            if (line.isEmpty())
                line = QStringLiteral("Status %1").arg(reply.status);
            Fail(url, s, line, TCurlFailure::Status, reply.status);
        }
    }
    reply.body = std::move(transfer.body);
    // The text belongs to the handle, which is freed on return, and stays null when the reply
    // names no content type.
    const char *type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        reply.content_type = type;
    return reply;
}

// Name stems, without version or file ending, of libcurl and of libraries that builds of it
// commonly load for TLS, host names, compression and further protocols. The list is fixed and not
// derived from the libcurl in use, so one built with other libraries needs its names added here.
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
