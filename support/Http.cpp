#include "support/Http.h"

#include "app/TForm1.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "support/CurlRequest.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

// The TLS settings that every connection of a TuHTTP client goes through.
struct TuHTTP::IOHandler {
    long ReadTimeout = 0;    // ms without data before a read fails
    long ConnectTimeout = 0; // ms for TCP connect and TLS handshake
    long SSLVersionMin = CURL_SSLVERSION_TLSv1_2;
    bool VerifyPeer = true;
    bool VerifyHost = true;
};

namespace {

struct Reply {
    QByteArray body;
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

bool isValidUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString decodeBody(const QByteArray &body, const QByteArray &contentType) {
    const QByteArray charset = charsetOf(contentType);
    if (charset == "windows-1252" || charset == "cp1252" || charset == "x-cp1252")
        return fromWindows1252(body);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // No charset, or one we do not know: UTF-8 when the bytes are UTF-8, else the Western
    // 8-bit code page.
    if (isValidUtf8(body))
        return QString::fromUtf8(body);
    return fromWindows1252(body);
}

// Time limits of the plain clients: long enough for a slow service, short enough that a dead
// server cannot hang the program for good.
support::CurlSettings plainSettings() {
    support::CurlSettings s;
    s.connectTimeoutMs = 10000;
    s.readTimeoutMs = 30000;
    return s;
}

} // namespace

QString HttpGetPlainText(const QString &url) {
    const Reply reply = fetch(url, plainSettings());
    return decodeBody(reply.body, reply.contentType);
}

QByteArray HttpGetPlainBytes(const QString &url) {
    return fetch(url, plainSettings()).body;
}

namespace {

// A folder of our own inside a shared one such as /tmp, which nobody else can have put there
// for us.
QString privateFolderIn(const QByteArray &shared) {
    const uid_t uid = ::getuid();
    const QByteArray dir = shared + "/lumora-" + QByteArray::number(uid);
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        throw EInOutError(
            QStringLiteral("Temporärer Ordner %1 kann nicht angelegt werden: %2")
                .arg(QString::fromLocal8Bit(dir), QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st = {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        throw EInOutError(QStringLiteral("Temporärer Ordner %1 gehört nicht diesem Benutzer")
                              .arg(QString::fromLocal8Bit(dir)));
    if ((st.st_mode & 077) != 0 && ::chmod(dir.constData(), 0700) != 0)
        throw EInOutError(QStringLiteral("Temporärer Ordner %1 ist nicht privat")
                              .arg(QString::fromLocal8Bit(dir)));
    return QString::fromLocal8Bit(dir) + u'/';
}

} // namespace

QString GetTempDirectory() {
    for (const char *name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        QByteArray dir = qgetenv(name);
        while (dir.size() > 1 && dir.endsWith('/'))
            dir.chop(1);
        struct stat st = {};
        if (dir.isEmpty() || ::stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // Only this user can write there: the reply files cannot be planted or swapped.
        if (st.st_uid == ::getuid() && (st.st_mode & 022) == 0)
            return QString::fromLocal8Bit(dir == "/" ? dir : dir + '/');
        return privateFolderIn(dir); // TMPDIR=/tmp is common
    }
    return privateFolderIn("/tmp");
}

bool CanLoadLibrary(const QString &name) {
    try {
        const QByteArray path = QFile::encodeName(platform::ExeDir() + name);
        // Never unloaded: a later load by the bare name finds this copy.
        return ::dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
    } catch (...) {
        return false;
    }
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

QString TuHTTP::Get(const QString &url) {
    support::CurlSettings s;
    s.basicAuthentication = FBasicAuthentication;
    s.handleRedirects = FHandleRedirects;
    s.redirectMaximum = FRedirectMaximum;
    // Every connection goes through the handler: the stricter of the two limits applies.
    s.connectTimeoutMs = std::min(FConnectTimeout, FIOHndl->ConnectTimeout);
    s.readTimeoutMs = std::min(FReadTimeout, FIOHndl->ReadTimeout);
    s.sslVersionMin = FIOHndl->SSLVersionMin;
    s.verifyPeer = FIOHndl->VerifyPeer;
    s.verifyHost = FIOHndl->VerifyHost;
    const Reply reply = fetch(url, s);
    return decodeBody(reply.body, reply.contentType);
}

QString TForm1::HttpGetText(const QString &url) {
    return HttpGetPlainText(url);
}

void TForm1::DownloadToTempFile(const QString &url) {
    const QString target = GetTempDirectory() + QStringLiteral("tempo.xml");
    // Fetch first: a failed request leaves an existing reply file alone.
    const QByteArray bytes = HttpGetPlainBytes(url);
    platform::ReplaceFile(target, bytes);
}
