// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/TempFolder.h"

#include "platform/Errors.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// A folder of our own inside a shared one such as /tmp, which nobody else can have put there
// for us.
QString PrivateFolderIn(const QByteArray &shared) {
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
        return PrivateFolderIn(dir); // TMPDIR=/tmp is common
    }
    return PrivateFolderIn("/tmp");
}

} // namespace platform
