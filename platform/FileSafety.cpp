// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/FileSafety.h"

#include "platform/Libraries.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// What the program starts or loads from its own folder.
QStringList ProgramFiles() {
    return QStringList{QStringLiteral("fritz_traffic.cmd"), QStringLiteral("Verdanic.exe"),
                       QStringLiteral("Fritzbox.ps1"), QStringLiteral("Tamsilo.exe")} +
           TlsLibraries;
}

// Someone besides the owner whom the permissions let in.
struct TGrant {
    enum TWho { User, Group, Others } who;
    unsigned id; // the uid or gid; nothing for Others
    bool read;
    bool write;
};

struct TGrants {
    bool examined = false;
    int error = 0; // errno when not examined
    std::vector<TGrant> list;
};

struct TAclDeleter {
    void operator()(void *p) const { ::acl_free(p); }
};

// The entries of a file's ACL of the given type as grants, each limited by the mask as the
// kernel limits it; the owning group's entry counts for ownerGroup. Nothing examined when the
// file system keeps no ACLs (the caller then reads the mode bits).
TGrants AclGrants(const QByteArray &path, acl_type_t type, gid_t ownerGroup) {
    TGrants g;
    const std::unique_ptr<std::remove_pointer_t<acl_t>, TAclDeleter> acl(
        ::acl_get_file(path.constData(), type));
    if (!acl) {
        g.error = errno;
        return g;
    }
    struct TEntry {
        acl_tag_t tag;
        unsigned id;
        bool read, write;
    };
    std::vector<TEntry> entries;
    bool maskRead = true, maskWrite = true;
    acl_entry_t entry = nullptr;
    for (int more = ::acl_get_entry(acl.get(), ACL_FIRST_ENTRY, &entry); more == 1;
         more = ::acl_get_entry(acl.get(), ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t perms = nullptr;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &perms) != 0) {
            g.error = errno;
            return g;
        }
        const bool read = ::acl_get_perm(perms, ACL_READ) == 1;
        const bool write = ::acl_get_perm(perms, ACL_WRITE) == 1;
        unsigned id = 0;
        if (tag == ACL_USER || tag == ACL_GROUP) {
            void *qualifier = ::acl_get_qualifier(entry);
            if (!qualifier) {
                g.error = errno;
                return g;
            }
            id = tag == ACL_USER ? *static_cast<uid_t *>(qualifier)
                                 : *static_cast<gid_t *>(qualifier);
            ::acl_free(qualifier);
        } else if (tag == ACL_GROUP_OBJ) {
            id = ownerGroup;
        } else if (tag == ACL_MASK) {
            maskRead = read;
            maskWrite = write;
            continue;
        }
        entries.push_back({tag, id, read, write});
    }
    g.examined = true;
    for (const TEntry &e : entries) {
        switch (e.tag) {
        case ACL_USER:
            g.list.push_back({TGrant::User, e.id, e.read && maskRead, e.write && maskWrite});
            break;
        case ACL_GROUP_OBJ:
        case ACL_GROUP:
            g.list.push_back({TGrant::Group, e.id, e.read && maskRead, e.write && maskWrite});
            break;
        case ACL_OTHER: // the mask never limits others
            g.list.push_back({TGrant::Others, 0, e.read, e.write});
            break;
        default: // the owner
            break;
        }
    }
    return g;
}

bool NoAclSupport(int error) {
    return error == ENOTSUP || error == ENOSYS;
}

// Who besides the owner may read or write the file: its access ACL, or its mode bits where the
// file system keeps no ACLs.
TGrants AccessGrants(const QByteArray &path, const struct stat &st) {
    TGrants g = AclGrants(path, ACL_TYPE_ACCESS, st.st_gid);
    if (g.examined || !NoAclSupport(g.error))
        return g;
    g.examined = true;
    g.list = {{TGrant::Group, st.st_gid, (st.st_mode & S_IRGRP) != 0, (st.st_mode & S_IWGRP) != 0},
              {TGrant::Others, 0, (st.st_mode & S_IROTH) != 0, (st.st_mode & S_IWOTH) != 0}};
    return g;
}

// What a folder's default ACL gives the files made in it. Their group is the folder's when it
// hands its group down (set-group-ID), else the maker's.
TGrants DefaultGrants(const QByteArray &path, const struct stat &st) {
    if (!S_ISDIR(st.st_mode))
        return {true, 0, {}};
    const gid_t newGroup = (st.st_mode & S_ISGID) ? st.st_gid : ::getegid();
    TGrants g = AclGrants(path, ACL_TYPE_DEFAULT, newGroup);
    if (!g.examined && NoAclSupport(g.error))
        return {true, 0, {}};
    return g;
}

// The user's login name; empty when the user database has no entry.
QByteArray UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found ? QByteArray(found->pw_name) : QByteArray();
}

// A group's entry from the group database; null when it has none.
const group *GroupEntry(gid_t gid, group &entry, std::vector<char> &buffer) {
    buffer.resize(16384);
    group *found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found;
}

// Whether a user other than me has gid as their primary group: such a user is in the group
// without being listed in it.
bool IsOthersPrimaryGroup(gid_t gid, uid_t me) {
    // The user database is walked with one cursor per process.
    static std::mutex walking;
    const std::lock_guard<std::mutex> guard(walking);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    bool shared = false;
    ::setpwent();
    for (;;) {
        const int rc = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found)
            break;
        if (found->pw_gid == gid && found->pw_uid != me) {
            shared = true;
            break;
        }
    }
    ::endpwent();
    return shared;
}

// The user's own private group: named like the user, nobody else listed in it, and nobody
// else's primary group.
bool IsPrivateGroup(gid_t gid, uid_t me) {
    const QByteArray user = UserName(me);
    if (user.isEmpty())
        return false;
    group entry{};
    std::vector<char> buffer;
    const group *found = GroupEntry(gid, entry, buffer);
    if (!found || user != found->gr_name)
        return false;
    for (char **member = found->gr_mem; member && *member; ++member)
        if (user != *member)
            return false;
    return !IsOthersPrimaryGroup(gid, me);
}

// A grant that lets in nobody but the user: the user, root, or the user's private group.
bool OnlyMe(const TGrant &g, uid_t me) {
    switch (g.who) {
    case TGrant::User:
        return g.id == me || g.id == 0;
    case TGrant::Group:
        return IsPrivateGroup(gid_t(g.id), me);
    case TGrant::Others:
        break;
    }
    return false;
}

bool OthersMayWrite(const TGrants &grants, uid_t me) {
    return std::any_of(grants.list.begin(), grants.list.end(),
                       [me](const TGrant &g) { return g.write && !OnlyMe(g, me); });
}

struct TVerdict {
    bool examined = false;
    bool foreign_owner = false;    // neither the user nor root
    bool others_write = false;     // someone besides the user may write it
    bool others_write_new = false; // a folder whose default ACL lets others write its new files
    bool Safe() const { return examined && !foreign_owner && !others_write && !others_write_new; }
};

// A user or group as a person reads it: the name, or the number without an entry.
QString UserText(uid_t uid) {
    const QByteArray name = UserName(uid);
    return name.isEmpty() ? QString::number(uid) : QString::fromLocal8Bit(name);
}

QString GroupText(gid_t gid) {
    group entry{};
    std::vector<char> buffer;
    const group *found = GroupEntry(gid, entry, buffer);
    return found ? QString::fromLocal8Bit(found->gr_name) : QString::number(gid);
}

TVerdict Examine(const QString &path) {
    TVerdict v;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // stat, not lstat: a link counts as the file it points to (and so do the ACL calls).
    if (::stat(native.constData(), &st) != 0)
        return v;
    const TGrants access = AccessGrants(native, st);
    const TGrants inherited = DefaultGrants(native, st);
    if (!access.examined || !inherited.examined)
        return v;
    v.examined = true;
    const uid_t me = ::geteuid();
    v.foreign_owner = st.st_uid != me && st.st_uid != 0;
    v.others_write = OthersMayWrite(access, me);
    v.others_write_new = OthersMayWrite(inherited, me);
    return v;
}

QString ReasonOf(const TVerdict &v) {
    if (!v.examined)
        return QStringLiteral("kann nicht geprüft werden");
    QStringList reasons;
    if (v.foreign_owner)
        reasons << QStringLiteral("gehört einem anderen Benutzer");
    if (v.others_write)
        reasons << QStringLiteral("kann auch von anderen Benutzern geändert werden");
    if (v.others_write_new)
        reasons << QStringLiteral("gibt neuen Dateien darin Schreibrechte für andere Benutzer "
                                  "(Standard-ACL)");
    return reasons.join(QStringLiteral(" und "));
}

// A path as one word for the shell.
QString ShellWord(const QString &path) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%,=-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QStringList FixesOf(const TVerdict &v, const QString &path) {
    QStringList fixes;
    if (v.foreign_owner)
        fixes << QStringLiteral("sudo chown %1 %2")
                     .arg(QString::fromLocal8Bit(UserName(::geteuid())), ShellWord(path));
    // With an ACL, chmod takes the write right from its mask, and so from every named entry.
    if (v.others_write || !v.examined)
        fixes << QStringLiteral("chmod go-w %1").arg(ShellWord(path));
    if (v.others_write_new)
        fixes << QStringLiteral("setfacl -k %1").arg(ShellWord(path));
    return fixes;
}

QString FolderOf(const QString &exeDir) {
    return exeDir.size() > 1 && exeDir.endsWith(u'/') ? exeDir.chopped(1) : exeDir;
}

} // namespace

bool IsSafeFile(const QString &path) {
    return Examine(path).Safe();
}

QString UnsafeFolderUpTo(const QString &folder, const QString &top) {
    const QString stop = QDir::cleanPath(top);
    QString dir = QDir::cleanPath(folder);
    if (!IsSafeFile(dir))
        return dir;
    while (dir != stop && dir.startsWith(stop + u'/')) {
        dir = QFileInfo(dir).path();
        if (!IsSafeFile(dir))
            return dir;
    }
    return {};
}

QString UnsafeFolderOnTheWay(const QString &programDir) {
    const QString folder = FolderOf(programDir);
    // An installed program's folder lies in the user's home: whoever can change a folder on the
    // way there can put a folder of theirs in its place.
    if (ProcessFolderMode() == TFolderMode::Installed)
        return UnsafeFolderUpTo(folder, QDir::homePath());
    return IsSafeFile(folder) ? QString() : folder;
}

bool IsSafeProgramFile(const QString &name, const QString &programDir) {
    return FileExists(programDir + name) && IsSafeProgramFolder(programDir) &&
           IsSafeFile(programDir + name);
}

bool IsSafeProgramFolder(const QString &programDir) {
    return UnsafeFolderOnTheWay(programDir).isEmpty();
}

QString ProgramFolderWarning() {
    // The folder itself, or the first one on the way to it that others can change.
    const QString unsafe = UnsafeFolderOnTheWay(ExeDir());
    const QString folder = unsafe.isEmpty() ? FolderOf(ExeDir()) : unsafe;
    QStringList lines;
    QStringList fixes;
    const TVerdict own = Examine(folder);
    if (!own.Safe()) {
        const QStringList names = ProgramFiles();
        lines << QStringLiteral("Der Programmordner %1 %2. Lumora startet und lädt deshalb "
                                "nichts daraus (%3), öffnet keinen Befehl je Anruf (anrufen), "
                                "meldet sich nicht am Router an und liest und schreibt weder "
                                "fritz_telefon_router.cache noch fritz_anrufe.state. Anrufe "
                                "zeigt es weiter an.")
                     .arg(folder, ReasonOf(own), names.join(QStringLiteral(", ")));
        fixes << FixesOf(own, folder);
    } else {
        // The configuration names the per-call command and the router's address and login.
        const QString config = folder + QStringLiteral("/fritz_config.cfg");
        if (const TVerdict v = Examine(config); FileExists(config) && !v.Safe()) {
            lines << QStringLiteral("%1 %2. Lumora öffnet deshalb keinen Befehl je Anruf "
                                    "(anrufen) und meldet sich nicht am Router an.")
                         .arg(config, ReasonOf(v));
            fixes << FixesOf(v, config);
        }
        for (const QString &name : ProgramFiles()) {
            const QString path = folder + u'/' + name;
            if (!FileExists(path))
                continue;
            const TVerdict v = Examine(path);
            if (v.Safe())
                continue;
            lines
                << QStringLiteral("%1 %2 und wird deshalb nicht verwendet.").arg(path, ReasonOf(v));
            fixes << FixesOf(v, path);
        }
    }
    if (lines.isEmpty())
        return {};
    return lines.join(u'\n') + QStringLiteral("\n\nAbhilfe:\n") + fixes.join(u'\n');
}

QString WhoElseCanRead(const QString &path) {
    const auto unexamined = [](int error) {
        return QStringLiteral("Rechte nicht prüfbar (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    };
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    if (::stat(native.constData(), &st) != 0)
        return unexamined(errno);
    const uid_t me = ::geteuid();
    if (st.st_uid != me && st.st_uid != 0)
        return QStringLiteral("gehört dem Benutzer %1").arg(UserText(st.st_uid));
    const TGrants grants = AccessGrants(native, st);
    if (!grants.examined)
        return unexamined(grants.error);
    // Everyone first, then groups, then single users: the widest circle is named.
    for (const TGrant::TWho who : {TGrant::Others, TGrant::Group, TGrant::User}) {
        for (const TGrant &g : grants.list) {
            if (g.who != who || !g.read || OnlyMe(g, me))
                continue;
            switch (who) {
            case TGrant::Others:
                return QStringLiteral("für alle lesbar");
            case TGrant::Group:
                return QStringLiteral("für die Gruppe %1 lesbar").arg(GroupText(gid_t(g.id)));
            case TGrant::User:
                return QStringLiteral("für den Benutzer %1 lesbar").arg(UserText(uid_t(g.id)));
            }
        }
    }
    return {};
}

} // namespace platform
