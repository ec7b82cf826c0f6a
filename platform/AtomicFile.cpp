/*
 * Writes the bytes to a randomly named temporary file beside the target and renames it over the
 * target only after each byte is written and the close has succeeded.
 */
#include "platform/AtomicFile.h"

#include "platform/Errors.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

void ReplaceFile(const QString &path, const QByteArray &bytes) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    int fd = -1;
    // Only a name already taken is worth another try; any other error ends the loop with errno
    // still set for the message.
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
        // An interrupted write is repeated, and a short write continues from the new offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // Saved before close, which may overwrite errno.
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size() || !closed || ::rename(temp.constData(), target.constData()) != 0) {
        // Picked before unlink, which can change errno as well.
        const int err = written != bytes.size() ? writeErrno : errno;
        ::unlink(temp.constData());
        throw EInOutError(QStringLiteral("Datei %1 kann nicht geschrieben werden: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
}

} // namespace platform
