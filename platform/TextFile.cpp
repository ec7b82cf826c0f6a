#include "platform/TextFile.h"

#include "platform/Errors.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>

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

QString LogField(const QString &text) {
    QString field = text;
    for (QChar &c : field)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    return field;
}

QString PlainLine(const QString &text) {
    return LogField(text).trimmed();
}

QString PlainLine(const char *utf8) {
    return PlainLine(QString::fromUtf8(utf8));
}

namespace {

[[noreturn]] void raise(const QString &path, int err) {
    throw EInOutError(QStringLiteral("E/A-Fehler bei %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(err))));
}

void writeAll(int fd, const QByteArray &data, const QString &path) {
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
                st.st_size == end)
                (void)::ftruncate(fd, start);
            ::close(fd);
            raise(path, err);
        }
        done += n;
        end = ::lseek(fd, 0, SEEK_CUR);
        if (start < 0)
            start = end - n;
    }
}

} // namespace

// Opens, writes data in one go and closes; any failure is the file error.
static void writeFile(const QString &path, const QByteArray &data, int flags) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        raise(path, errno);
    writeAll(fd, data, path);
    if (::close(fd) != 0)
        raise(path, errno);
}

void AppendLine(const QString &path, const QString &line) {
    // O_APPEND writes of one buffer land whole and in one piece for regular files, so two
    // programs appending at once never mix parts of their lines.
    writeFile(path, ToSystemEncoding(LogField(line)) + "\r\n", O_APPEND);
}

void WriteTextFile(const QString &path, const QString &text) {
    writeFile(path, ToSystemEncoding(text), O_TRUNC);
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
