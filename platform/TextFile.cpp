// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/TextFile.h"

#include "platform/Errors.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QByteArray ToSystemEncoding(const QString &text) {
    QStringEncoder encode(QStringConverter::System);
    return encode(text);
}

QString FromSystemEncoding(const QByteArray &bytes) {
    QStringDecoder decode(QStringConverter::System);
    return decode(bytes);
}

namespace {

// Control characters, and the characters that end a line or turn the writing direction in a
// viewer, a notification or a terminal that shows the text.
bool BreaksLine(char16_t c) {
    return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString LogField(const QString &text) {
    QString field = text;
    for (QChar &c : field)
        if (BreaksLine(c.unicode()))
            c = u' ';
    return field;
}

QString PlainLine(const QString &text) {
    return LogField(text).trimmed();
}

QString ShortLine(const QString &text, qsizetype maxChars) {
    const QString line = PlainLine(text);
    if (line.size() <= maxChars || maxChars < 1)
        return line.left(maxChars);
    qsizetype keep = maxChars - 1;
    if (keep > 0 && line.at(keep - 1).isHighSurrogate())
        --keep; // never half a character
    return line.left(keep) + u'…';
}

QString PlainLine(const char *utf8) {
    return PlainLine(QString::fromUtf8(utf8));
}

EDataFileError::EDataFileError(TKind kind, const QString &path, const QString &reason)
    : EInOutError(QStringLiteral("E/A-Fehler bei %1: %2").arg(path, reason)), FKind(kind),
      FReason(reason) {}

std::optional<QByteArray> ReadRegularFile(const QString &path, qint64 maxBytes, TLinks links,
                                          bool *cut) {
    using Kind = EDataFileError::TKind;
    const auto failed = [&path](int err) {
        return EDataFileError(Kind::Failed, path, QString::fromLocal8Bit(std::strerror(err)));
    };
    const auto notRegular = [&path] {
        return EDataFileError(Kind::NotRegular, path, QStringLiteral("keine gewöhnliche Datei"));
    };
    const auto tooLarge = [&path, maxBytes] {
        return EDataFileError(Kind::TooLarge, path,
                              QStringLiteral("größer als %1 Bytes").arg(maxBytes));
    };
    const bool follow = links == TLinks::Follow;
    if (cut)
        *cut = false;
    const QByteArray native = QFile::encodeName(path);
    // Looked at before it is opened: opening a device may do something by itself.
    struct stat st = {};
    if ((follow ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw failed(errno);
    }
    if (S_ISLNK(st.st_mode))
        throw failed(ELOOP);
    if (!S_ISREG(st.st_mode))
        throw notRegular();
    if (st.st_size > maxBytes && !cut)
        throw tooLarge();
    // Without waiting, in case a pipe (or a link) took the file's place in between; then checked
    // again.
    const int fd = ::open(native.constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw failed(errno);
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &st) != 0)
        throw failed(errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular();
    // One byte more than allowed tells a file that grew over the limit.
    QByteArray bytes(qsizetype(std::min<qint64>(st.st_size, maxBytes) + 1), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > maxBytes)
                break;
            bytes.resize(qsizetype(std::min<qint64>(done * 2, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failed(errno);
        if (n == 0)
            break;
        done += n;
    }
    if (done > maxBytes) {
        if (!cut)
            throw tooLarge();
        *cut = true;
        done = maxBytes;
    }
    bytes.truncate(qsizetype(done));
    return bytes;
}

namespace {

[[noreturn]] void Raise(const QString &path, int err) {
    throw EInOutError(QStringLiteral("E/A-Fehler bei %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(err))));
}

void WriteAll(int fd, const QByteArray &data, const QString &path) {
    qsizetype done = 0;
    off_t start = -1, end = -1; // where our bytes lie in the file, once some were written
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            // A full disk takes part of a write: cut the file back to where our bytes began,
            // so it never ends in half a line. Only when our bytes are the file's last ones and
            // nobody else's lie between them.
            struct stat st = {};
            if (end >= 0 && end - start == off_t(done) && ::fstat(fd, &st) == 0 &&
                st.st_size == end) {
                // Should the cut fail too, the write's own error is still the one to report.
                [[maybe_unused]] const int cut = ::ftruncate(fd, start);
            }
            ::close(fd);
            Raise(path, err);
        }
        done += n;
        end = ::lseek(fd, 0, SEEK_CUR);
        if (start < 0)
            start = end - n;
    }
}

} // namespace

// Opens, writes data in one go and closes; any failure is the file error.
static void WriteFile(const QString &path, const QByteArray &data, int flags) {
    // Only into a regular file, and without waiting: a named pipe in a log's place would hold
    // the program up until someone reads it.
    const auto notRegular = [&path] {
        throw EDataFileError(EDataFileError::TKind::NotRegular, path,
                             QStringLiteral("keine gewöhnliche Datei"));
    };
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0644);
    if (fd < 0 && errno == ENXIO) // a named pipe nobody reads
        notRegular();
    if (fd < 0)
        Raise(path, errno);
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        const bool examined = st.st_mode != 0;
        ::close(fd);
        if (examined)
            notRegular();
        Raise(path, err);
    }
    WriteAll(fd, data, path);
    if (::close(fd) != 0)
        Raise(path, errno);
}

void AppendLine(const QString &path, const QString &line) {
    // O_APPEND writes of one buffer land whole and in one piece for regular files, so two
    // programs appending at once never mix parts of their lines.
    WriteFile(path, ToSystemEncoding(LogField(line)) + "\r\n", O_APPEND);
}

void WriteTextFile(const QString &path, const QString &text) {
    WriteFile(path, ToSystemEncoding(text), O_TRUNC);
}

// Writes bytes as path, replacing an existing file in one step: a failure leaves the old file
// as it was, and no link at or beside path is followed.
void ReplaceFile(const QString &path, const QByteArray &bytes) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw EInOutError(QStringLiteral("Datei %1 kann nicht erstellt werden: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size() || !closed || ::rename(temp.constData(), target.constData()) != 0) {
        const int err = written != bytes.size() ? writeErrno : errno;
        ::unlink(temp.constData());
        throw EInOutError(QStringLiteral("Datei %1 kann nicht geschrieben werden: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
}

} // namespace platform
