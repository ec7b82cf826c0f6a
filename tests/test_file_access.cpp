// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Whether others can read fritz_config.cfg: the login in it is used only when they cannot.
#include "callmonitor/RouterNames.h"
#include "platform/FileSafety.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace support;
using namespace callmonitor;

namespace {

QByteArray MyName() {
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QByteArray(pw->pw_name) : QByteArray();
}

// The user's own private group (named like the user); -1 when there is none.
gid_t PrivateGroup() {
    const group *g = ::getgrnam(MyName().constData());
    return g ? g->gr_gid : gid_t(-1);
}

// Another group this process may give a file to; -1 when there is none.
gid_t OtherGroup(const QByteArray &probe) {
    const QByteArray me = MyName();
    ::setgrent();
    gid_t found = gid_t(-1);
    while (const group *g = ::getgrent()) {
        if (me == g->gr_name || g->gr_gid == PrivateGroup())
            continue;
        if (::chown(probe.constData(), uid_t(-1), g->gr_gid) == 0) {
            found = g->gr_gid;
            break;
        }
    }
    ::endgrent();
    return found;
}

class ConfigAccess : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    QString FPath = FDir.filePath(QStringLiteral("fritz_config.cfg"));
    QByteArray FBytes = QFile::encodeName(FPath);

    void SetUp() override {
        QFile f(FPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[MAIN]\nfritz_password=geheim\n");
    }
    void Mode(mode_t m) { ASSERT_EQ(::chmod(FBytes.constData(), m), 0); }
};

TEST_F(ConfigAccess, PrivateFileIsUsedAndTheOwnersPrivateGroupCounts) {
    Mode(0600);
    EXPECT_EQ(platform::WhoElseCanRead(FPath), QString());
    EXPECT_EQ(RouterLoginRefusal(FPath), QString());
    Mode(0400);
    EXPECT_EQ(platform::WhoElseCanRead(FPath), QString());

    if (PrivateGroup() == gid_t(-1))
        GTEST_SKIP() << "this user has no private group";
    ASSERT_EQ(::chown(FBytes.constData(), uid_t(-1), PrivateGroup()), 0);
    Mode(0640);
    EXPECT_EQ(platform::WhoElseCanRead(FPath), QString())
        << "the group named like the user holds only the user";

    // A link is judged by the file it points to.
    const QString link = FDir.filePath(QStringLiteral("link.cfg"));
    ASSERT_TRUE(QFile::link(FPath, link));
    EXPECT_EQ(platform::WhoElseCanRead(link), QString());
}

TEST_F(ConfigAccess, ReadableByOthersIsRefusedNamingTheFix) {
    Mode(0644);
    EXPECT_EQ(platform::WhoElseCanRead(FPath), QStringLiteral("für alle lesbar"));
    EXPECT_EQ(RouterLoginRefusal(FPath),
              QStringLiteral("fritz_config.cfg ist für alle lesbar: die Anmeldung am Router wird "
                             "nicht benutzt. Abhilfe: chmod 600 fritz_config.cfg"));
    Mode(0604);
    EXPECT_EQ(platform::WhoElseCanRead(FPath), QStringLiteral("für alle lesbar"));

    const gid_t other = OtherGroup(FBytes);
    if (other == gid_t(-1))
        GTEST_SKIP() << "no other group to give the file to";
    const group *g = ::getgrgid(other);
    ASSERT_NE(g, nullptr);
    Mode(0640);
    EXPECT_EQ(platform::WhoElseCanRead(FPath),
              QStringLiteral("für die Gruppe %1 lesbar").arg(QString::fromLocal8Bit(g->gr_name)));
    Mode(0600);
    EXPECT_EQ(platform::WhoElseCanRead(FPath), QString()) << "the group without the read bit";
}

TEST_F(ConfigAccess, AnotherUsersFileOrNoneAtAllIsRefused) {
    EXPECT_TRUE(platform::WhoElseCanRead(FDir.filePath(QStringLiteral("missing.cfg")))
                    .startsWith(QStringLiteral("Rechte nicht prüfbar")));
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    Mode(0600);
    ASSERT_EQ(::chown(FBytes.constData(), nobody->pw_uid, uid_t(-1)), 0);
    EXPECT_EQ(platform::WhoElseCanRead(FPath), QStringLiteral("gehört dem Benutzer nobody"));
}

// ---------------------------------------------------------------- access control lists

int Setfacl(const QStringList &args) {
    return QProcess::execute(QStringLiteral("setfacl"), args);
}

struct TReadAclCase {
    const char *name;
    const char *spec; // for setfacl -m; "%me" is the user's uid
    const char *who;  // WhoElseCanRead; empty: nobody else
};

void PrintTo(const TReadAclCase &c, std::ostream *os) {
    *os << c.name;
}

class ConfigAcl : public ConfigAccess, public ::testing::WithParamInterface<TReadAclCase> {};

// The mode says 600, and yet an ACL entry may let someone else read the password; numeric ids
// stand for other users and groups, who need no entry in the user database. chmod 600, the fix
// the refusal names, takes the right away again (from the ACL's mask).
TEST_P(ConfigAcl, EveryEntryThatLetsAnotherReadCounts) {
    const TReadAclCase &c = GetParam();
    Mode(0600);
    const QString spec =
        QString::fromLatin1(c.spec).replace(QStringLiteral("%me"), QString::number(::geteuid()));
    ASSERT_EQ(Setfacl({QStringLiteral("-m"), spec, FPath}), 0);
    EXPECT_EQ(platform::WhoElseCanRead(FPath), QString::fromUtf8(c.who));
    if (*c.who) {
        EXPECT_EQ(RouterLoginRefusal(FPath),
                  QStringLiteral("fritz_config.cfg ist %1: die Anmeldung am Router wird nicht "
                                 "benutzt. Abhilfe: chmod 600 fritz_config.cfg")
                      .arg(QString::fromUtf8(c.who)));
        Mode(0600);
        EXPECT_EQ(platform::WhoElseCanRead(FPath), QString()) << "after the fix";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ConfigAcl,
    ::testing::Values(TReadAclCase{"AnotherUser", "u:4711:r", "für den Benutzer 4711 lesbar"},
                      TReadAclCase{"AnotherGroup", "g:4711:r", "für die Gruppe 4711 lesbar"},
                      TReadAclCase{"AnotherUserMayOnlyWrite", "u:4711:w", ""},
                      TReadAclCase{"TheUserThemself", "u:%me:r", ""},
                      TReadAclCase{"MaskedAway", "u:4711:r,m::-", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the private group

// A user whose primary group is the user's private group is in it without being listed in
// /etc/group. The check runs in a private user and mount namespace with a user database of the
// test's own bound over /etc/passwd and /etc/group: the user "alice" (the test's own uid, 0 in
// the namespace) with her group "alice", and, in one run, "bob" with alice's group as his
// primary one. The same test binary runs the check inside (the disabled test below).
class PrivateGroup : public ::testing::Test {
protected:
    QTemporaryDir FDir;

    // Runs the check in the namespace with this passwd; its exit code.
    int RunWith(const QByteArray &passwd, bool expectPrivate) {
        const QString users = FDir.filePath(QStringLiteral("passwd"));
        const QString groups = FDir.filePath(QStringLiteral("group"));
        QFile u(users), g(groups);
        if (!u.open(QIODevice::WriteOnly) || !g.open(QIODevice::WriteOnly))
            return -1;
        u.write(passwd);
        g.write("alice:x:0:\n");
        u.close();
        g.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_PRIVATE_GROUP_EXPECTED"),
                   expectPrivate ? QStringLiteral("1") : QStringLiteral("0"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --bind \"$1\" /etc/passwd && "
                                "mount --bind \"$2\" /etc/group && exec \"$3\" "
                                "--gtest_also_run_disabled_tests "
                                "--gtest_filter=PrivateGroup.DISABLED_InNamespace"),
                 QStringLiteral("sh"), users, groups, QCoreApplication::applicationFilePath()});
        if (!p.waitForFinished(60000))
            return -2;
        FOutput = p.readAll();
        if (!FOutput.contains("[  PASSED  ] 1 test"))
            return -3;
        return p.exitCode();
    }
    QByteArray FOutput;
};

TEST_F(PrivateGroup, AnotherUsersPrimaryGroupIsNotPrivate) {
    EXPECT_EQ(RunWith("alice:x:0:0::/:/bin/sh\n", true), 0) << FOutput.constData();
    EXPECT_EQ(RunWith("alice:x:0:0::/:/bin/sh\nbob:x:1001:0::/:/bin/sh\n", false), 0)
        << FOutput.constData();
}

// Inside the namespace only (see above).
TEST_F(PrivateGroup, DISABLED_InNamespace) {
    const QByteArray expected = qgetenv("LUMORA_PRIVATE_GROUP_EXPECTED");
    ASSERT_FALSE(expected.isEmpty()) << "runs in the namespace that PrivateGroup makes";
    ASSERT_EQ(::geteuid(), 0u);
    ASSERT_EQ(MyName(), QByteArray("alice"));
    const bool isPrivate = expected == "1";
    const QString path = FDir.filePath(QStringLiteral("fritz_config.cfg"));
    const QByteArray native = QFile::encodeName(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_EQ(::chown(native.constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(native.constData(), 0640), 0);
    EXPECT_EQ(platform::WhoElseCanRead(path),
              isPrivate ? QString() : QStringLiteral("für die Gruppe alice lesbar"));
    ASSERT_EQ(::chmod(native.constData(), 0660), 0);
    EXPECT_EQ(platform::IsSafeFile(path), isPrivate);
    ASSERT_EQ(::chmod(native.constData(), 0700), 0);
    ASSERT_EQ(Setfacl({QStringLiteral("-m"), QStringLiteral("g:0:rw"), path}), 0);
    EXPECT_EQ(platform::IsSafeFile(path), isPrivate) << "a named entry for the group alike";
}

} // namespace
