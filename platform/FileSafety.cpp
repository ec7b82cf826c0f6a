#include "platform/FileSafety.h"

#include "platform/Paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// What the program starts or loads from its own folder.
const char *const kProgramFiles[] = {"fritz_traffic.cmd", "Verdanic.exe",   "Fritzbox.ps1",
                                     "Tamsilo.exe",       "libcrypto.so.3", "libssl.so.3"};

struct Verdict {
    bool examined = false;
    bool foreignOwner = false; // neither the user nor root
    bool othersWrite = false;  // someone besides the user may write it
    bool safe() const { return examined && !foreignOwner && !othersWrite; }
};

// The user's login name; empty when the user database has no entry.
QByteArray userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found ? QByteArray(found->pw_name) : QByteArray();
}

// A group's entry from the group database; null when it has none.
const group *groupEntry(gid_t gid, group &entry, std::vector<char> &buffer) {
    buffer.resize(16384);
    group *found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found;
}

// The user's own private group: named like the user, nobody else listed in it.
bool isPrivateGroup(gid_t gid, const QByteArray &user) {
    if (user.isEmpty())
        return false;
    group entry{};
    std::vector<char> buffer;
    const group *found = groupEntry(gid, entry, buffer);
    if (!found || user != found->gr_name)
        return false;
    for (char **member = found->gr_mem; member && *member; ++member)
        if (user != *member)
            return false;
    return true;
}

// A user or group as a person reads it: the name, or the number without an entry.
QString userText(uid_t uid) {
    const QByteArray name = userName(uid);
    return name.isEmpty() ? QString::number(uid) : QString::fromLocal8Bit(name);
}

QString groupText(gid_t gid) {
    group entry{};
    std::vector<char> buffer;
    const group *found = groupEntry(gid, entry, buffer);
    return found ? QString::fromLocal8Bit(found->gr_name) : QString::number(gid);
}

Verdict examine(const QString &path) {
    Verdict v;
    struct stat st {};
    // stat, not lstat: a link counts as the file it points to.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return v;
    v.examined = true;
    const uid_t me = ::geteuid();
    v.foreignOwner = st.st_uid != me && st.st_uid != 0;
    v.othersWrite = (st.st_mode & S_IWOTH) != 0 ||
                    ((st.st_mode & S_IWGRP) != 0 && !isPrivateGroup(st.st_gid, userName(me)));
    return v;
}

QString reasonOf(const Verdict &v) {
    if (!v.examined)
        return QStringLiteral("kann nicht geprüft werden");
    if (v.foreignOwner && v.othersWrite)
        return QStringLiteral("gehört einem anderen Benutzer und kann auch von anderen Benutzern "
                              "geändert werden");
    if (v.foreignOwner)
        return QStringLiteral("gehört einem anderen Benutzer");
    return QStringLiteral("kann auch von anderen Benutzern geändert werden");
}

// A path as one word for the shell.
QString shellWord(const QString &path) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%,=-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QStringList fixesOf(const Verdict &v, const QString &path) {
    QStringList fixes;
    if (v.foreignOwner)
        fixes << QStringLiteral("sudo chown %1 %2")
                     .arg(QString::fromLocal8Bit(userName(::geteuid())), shellWord(path));
    if (v.othersWrite || !v.examined)
        fixes << QStringLiteral("chmod go-w %1").arg(shellWord(path));
    return fixes;
}

QString folderOf(const QString &exeDir) {
    return exeDir.size() > 1 && exeDir.endsWith(u'/') ? exeDir.chopped(1) : exeDir;
}

} // namespace

bool IsSafeFile(const QString &path) {
    return examine(path).safe();
}

bool IsSafeProgramFile(const QString &name) {
    const QString dir = ExeDir();
    return FileExists(dir + name) && IsSafeFile(dir) && IsSafeFile(dir + name);
}

QString ProgramFolderWarning() {
    const QString folder = folderOf(ExeDir());
    QStringList lines;
    QStringList fixes;
    const Verdict own = examine(folder);
    if (!own.safe()) {
        QStringList names;
        for (const char *name : kProgramFiles)
            names << QString::fromLatin1(name);
        lines << QStringLiteral("Der Programmordner %1 %2. Lumora startet und lädt deshalb "
                                "nichts daraus (%3).")
                     .arg(folder, reasonOf(own), names.join(QStringLiteral(", ")));
        fixes << fixesOf(own, folder);
    } else {
        for (const char *name : kProgramFiles) {
            const QString path = folder + u'/' + QString::fromLatin1(name);
            if (!FileExists(path))
                continue;
            const Verdict v = examine(path);
            if (v.safe())
                continue;
            lines
                << QStringLiteral("%1 %2 und wird deshalb nicht verwendet.").arg(path, reasonOf(v));
            fixes << fixesOf(v, path);
        }
    }
    if (lines.isEmpty())
        return {};
    return lines.join(u'\n') + QStringLiteral("\n\nAbhilfe:\n") + fixes.join(u'\n');
}

QString WhoElseCanRead(const QString &path) {
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("Rechte nicht prüfbar (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const uid_t me = ::geteuid();
    if (st.st_uid != me && st.st_uid != 0)
        return QStringLiteral("gehört dem Benutzer %1").arg(userText(st.st_uid));
    if (st.st_mode & S_IROTH)
        return QStringLiteral("für alle lesbar");
    if ((st.st_mode & S_IRGRP) && !isPrivateGroup(st.st_gid, userName(me)))
        return QStringLiteral("für die Gruppe %1 lesbar").arg(groupText(st.st_gid));
    return {};
}

} // namespace platform
