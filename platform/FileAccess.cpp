/*
 * Decides from owner and mode bits whether a file is readable beyond the current user, and words
 * the first reason found in German. The checks run from owner to world to group, and an empty
 * result means none applied.
 */
#include "platform/FileAccess.h"

#include "platform/FileSafety.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Names from the user and group databases; empty when an id has no entry.
QString userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    // A missing entry returns 0 with found left null, so both tests are needed.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

QString groupName(gid_t gid) {
    std::vector<char> buffer(65536);
    group entry = {};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->gr_name);
}

} // namespace

QString WhoElseCanRead(const QString &path) {
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("Rechte nicht prüfbar (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const uid_t me = ::geteuid();
    // Root's files go on to the mode bits; any other foreign owner ends the check here, whatever
    // the mode.
    if (st.st_uid != me && st.st_uid != 0) {
        const QString owner = userName(st.st_uid);
        return QStringLiteral("gehört dem Benutzer %1")
            .arg(owner.isEmpty() ? QString::number(st.st_uid) : owner);
    }
    if (st.st_mode & S_IROTH)
        return QStringLiteral("für alle lesbar");
    // With mode 0640 and a shared group staff, this names staff.
    if ((st.st_mode & S_IRGRP) && !IsOwnPrivateGroup(st.st_gid)) {
        const QString group = groupName(st.st_gid);
        return QStringLiteral("für die Gruppe %1 lesbar")
            .arg(group.isEmpty() ? QString::number(st.st_gid) : group);
    }
    return {};
}

} // namespace platform
