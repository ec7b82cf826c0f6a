// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Who else could change what the program runs or loads: real files and links in a fresh folder
// with real owners and modes.
#include "platform/FileSafety.h"

#include "fakes/SystemLibrary.h"
#include "fakes/TempDir.h"
#include "helpers/Scripts.h"
#include "platform/Libraries.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

constexpr uid_t NobodyUid = 65534;

QByteArray Path8(const QString &path) {
    return QFile::encodeName(path);
}

bool SetMode(const QString &path, mode_t mode) {
    return ::chmod(Path8(path).constData(), mode) == 0;
}

// Only root may give a file away; the rows that need it are skipped for anyone else.
bool SetOwner(const QString &path, uid_t uid, gid_t gid) {
    return ::chown(Path8(path).constData(), uid, gid) == 0;
}

// A group of the machine that is not the user's private group: the one a file gets when
// others share it.
gid_t SharedGroup() {
    const gid_t candidates[] = {NobodyUid, 100 /* users */};
    const passwd *me = ::getpwuid(::geteuid());
    for (const gid_t gid : candidates) {
        const group *g = ::getgrgid(gid);
        if (g && (!me || QByteArray(g->gr_name) != me->pw_name))
            return gid;
    }
    return NobodyUid;
}

// setfacl and getfacl themselves, on real files; numeric ids stand for other users and groups,
// who need no entry in the user database.
void SetFacl(const QStringList &args) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("setfacl"), args), 0)
        << args.join(u' ').toStdString();
}

QString GetFacl(const QString &path) {
    QProcess p;
    p.start(QStringLiteral("getfacl"), {QStringLiteral("-n"), path});
    p.waitForFinished();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Debian and Ubuntu give each user a group of their own name, with nobody else in it.
bool OwnGroupIsPrivate() {
    const passwd *me = ::getpwuid(::geteuid());
    const group *g = ::getgrgid(::getegid());
    return me && g && QByteArray(g->gr_name) == me->pw_name && (!g->gr_mem || !g->gr_mem[0]);
}

} // namespace

struct TSafetyCase {
    const char *name;
    mode_t mode;
    enum TOwner { Me, Root, Nobody } owner;
    enum TGroup { MyGroup, Shared } group;
    bool safe;
};

void PrintTo(const TSafetyCase &c, std::ostream *os) {
    *os << c.name;
}

class FileSafetyTable : public ::testing::TestWithParam<TSafetyCase> {
protected:
    TTempExeDir FDir;
};

TEST_P(FileSafetyTable, FileAndLinkToIt) {
    const TSafetyCase &c = GetParam();
    if (c.group == TSafetyCase::MyGroup && (c.mode & S_IWGRP) && !OwnGroupIsPrivate())
        GTEST_SKIP() << "the user's group is not named like the user";
    const QString file = FDir.File("target");
    FDir.Write("target", "x");
    ASSERT_TRUE(SetMode(file, c.mode));
    if (c.owner != TSafetyCase::Me || c.group != TSafetyCase::MyGroup) {
        const uid_t uid = c.owner == TSafetyCase::Root     ? 0
                          : c.owner == TSafetyCase::Nobody ? NobodyUid
                                                           : ::geteuid();
        const gid_t gid = c.group == TSafetyCase::Shared ? SharedGroup() : ::getegid();
        if (!SetOwner(file, uid, gid))
            GTEST_SKIP() << "changing the owner or group needs root";
        ASSERT_TRUE(SetMode(file, c.mode)); // chown may drop bits
    }
    EXPECT_EQ(platform::IsSafeFile(file), c.safe);
    // A link is judged by the file it points to, whatever its own mode.
    ASSERT_TRUE(QFile::link(file, FDir.File("link")));
    EXPECT_EQ(platform::IsSafeFile(FDir.File("link")), c.safe);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FileSafetyTable,
    ::testing::Values(
        TSafetyCase{"PrivateFile", 0600, TSafetyCase::Me, TSafetyCase::MyGroup, true},
        TSafetyCase{"ReadableByAll", 0755, TSafetyCase::Me, TSafetyCase::MyGroup, true},
        TSafetyCase{"WorldWritable", 0646, TSafetyCase::Me, TSafetyCase::MyGroup, false},
        TSafetyCase{"GroupWritableOwnPrivateGroup", 0664, TSafetyCase::Me, TSafetyCase::MyGroup,
                    true},
        TSafetyCase{"GroupWritableSharedGroup", 0664, TSafetyCase::Me, TSafetyCase::Shared, false},
        TSafetyCase{"SharedGroupReadOnly", 0644, TSafetyCase::Me, TSafetyCase::Shared, true},
        TSafetyCase{"OwnedByRoot", 0644, TSafetyCase::Root, TSafetyCase::MyGroup, true},
        TSafetyCase{"OwnedByAnotherUser", 0644, TSafetyCase::Nobody, TSafetyCase::MyGroup, false}),
    [](const auto &info) { return std::string(info.param.name); });

class FileSafety : public ::testing::Test {
protected:
    TTempExeDir FDir;
};

TEST_F(FileSafety, MissingFileAndDanglingLinkAreNotSafe) {
    EXPECT_FALSE(platform::IsSafeFile(FDir.File("missing")));
    ASSERT_TRUE(QFile::link(FDir.File("missing"), FDir.File("dangling")));
    EXPECT_FALSE(platform::IsSafeFile(FDir.File("dangling")));
}

TEST_F(FileSafety, ProgramFileNeedsItselfAndTheFolderSafe) {
    WriteScript(FDir.File("Tamsilo.exe"), "exit 0\n");
    EXPECT_TRUE(platform::IsSafeProgramFile("Tamsilo.exe"));
    EXPECT_FALSE(platform::IsSafeProgramFile("missing.exe"));

    ASSERT_TRUE(SetMode(FDir.Path(), 0777));
    EXPECT_FALSE(platform::IsSafeProgramFile("Tamsilo.exe"));
    ASSERT_TRUE(SetMode(FDir.Path(), 0700));

    ASSERT_TRUE(SetMode(FDir.File("Tamsilo.exe"), 0757));
    EXPECT_FALSE(platform::IsSafeProgramFile("Tamsilo.exe"));

    // Only a regular file is a program.
    QDir(FDir.Path()).mkdir("Verdanic.exe");
    EXPECT_FALSE(platform::IsSafeProgramFile("Verdanic.exe"));
}

TEST_F(FileSafety, TlsLibraryOthersCanChangeIsNeverLoaded) {
    // A real library, so that only the check can keep it from loading.
    const QString real = SystemLibraryPath("libz.so.1");
    if (real.isEmpty())
        GTEST_SKIP() << "no libz to copy";
    ASSERT_TRUE(QFile::copy(real, FDir.File("libz.so")));
    ASSERT_TRUE(SetMode(FDir.File("libz.so"), 0666));
    EXPECT_FALSE(CanLoadLibrary("libz.so"));
    ASSERT_TRUE(SetMode(FDir.File("libz.so"), 0644));
    EXPECT_TRUE(CanLoadLibrary("libz.so"));
}

// ---------------------------------------------------------------- the warning

TEST_F(FileSafety, SafeFolderGivesNoWarning) {
    for (const char *name : {"fritz_traffic.cmd", "Verdanic.exe", "Tamsilo.exe", "Fritzbox.ps1",
                             "libcrypto.so.3", "libssl.so.3"})
        WriteScript(FDir.File(QString::fromLatin1(name)), "exit 0\n");
    EXPECT_EQ(platform::ProgramFolderWarning(), QString());
}

TEST_F(FileSafety, UnsafeFolderIsNamedWithTheFix) {
    ASSERT_TRUE(SetMode(FDir.Path(), 0777));
    EXPECT_FALSE(platform::IsSafeProgramFolder());
    const QString text = platform::ProgramFolderWarning();
    ASSERT_TRUE(SetMode(FDir.Path(), 0700));
    EXPECT_TRUE(platform::IsSafeProgramFolder());
    EXPECT_EQ(text, QStringLiteral("Der Programmordner %1 kann auch von anderen Benutzern geändert "
                                   "werden. Lumora startet und lädt deshalb nichts daraus "
                                   "(fritz_traffic.cmd, Verdanic.exe, Fritzbox.ps1, Tamsilo.exe, "
                                   "libcrypto.so.3, libssl.so.3), öffnet keinen Befehl je Anruf "
                                   "(anrufen), meldet sich nicht am Router an und liest und "
                                   "schreibt weder fritz_telefon_router.cache noch "
                                   "fritz_anrufe.state. Anrufe zeigt es weiter an.\n\nAbhilfe:\n"
                                   "chmod go-w %1")
                        .arg(FDir.Path()));
}

TEST_F(FileSafety, EachUnsafeFileIsNamedAloneWithTheFix) {
    WriteScript(FDir.File("fritz_traffic.cmd"), "exit 0\n");
    WriteScript(FDir.File("Tamsilo.exe"), "exit 0\n");
    // The README's link to the system library is fine; a link to a file others can write is
    // judged by that file.
    FDir.Write("other/libssl.so.3", "x");
    ASSERT_TRUE(SetMode(FDir.File("other/libssl.so.3"), 0666));
    ASSERT_TRUE(QFile::link(FDir.File("other/libssl.so.3"), FDir.File("libssl.so.3")));
    ASSERT_TRUE(SetMode(FDir.File("Tamsilo.exe"), 0722));
    EXPECT_EQ(platform::ProgramFolderWarning(),
              QStringLiteral("%1/Tamsilo.exe kann auch von anderen Benutzern geändert werden und "
                             "wird deshalb nicht verwendet.\n%1/libssl.so.3 kann auch von anderen "
                             "Benutzern geändert werden und wird deshalb nicht verwendet.\n\n"
                             "Abhilfe:\nchmod go-w %1/Tamsilo.exe\nchmod go-w %1/libssl.so.3")
                  .arg(FDir.Path()));
}

TEST_F(FileSafety, ConfigurationOthersCanChangeIsNamedWithTheFix) {
    FDir.Write("fritz_config.cfg", "[MAIN]\n");
    ASSERT_TRUE(SetMode(FDir.File("fritz_config.cfg"), 0644));
    EXPECT_EQ(platform::ProgramFolderWarning(), QString());
    SetFacl({"-m", "u:4711:rw", FDir.File("fritz_config.cfg")});
    EXPECT_EQ(platform::ProgramFolderWarning(),
              QStringLiteral("%1/fritz_config.cfg kann auch von anderen Benutzern geändert werden. "
                             "Lumora öffnet deshalb keinen Befehl je Anruf (anrufen) und meldet "
                             "sich nicht am Router an.\n\nAbhilfe:\nchmod go-w %1/fritz_config.cfg")
                  .arg(FDir.Path()));
}

TEST_F(FileSafety, FixQuotesAPathForTheShell) {
    TTempExeDir odd;
    const QString folder = odd.Path() + QStringLiteral("/it's mine");
    QDir().mkpath(folder);
    platform::SetExeDirForTesting(folder);
    ASSERT_TRUE(SetMode(folder, 0777));
    const QString text = platform::ProgramFolderWarning();
    EXPECT_TRUE(text.endsWith(QStringLiteral("chmod go-w '%1/it'\\''s mine'").arg(odd.Path())))
        << text.toStdString();
}

// ---------------------------------------------------------------- access control lists

namespace {

constexpr const char *Stranger = "4711"; // nobody's uid or gid on a test machine

} // namespace

struct TAclCase {
    const char *name;
    const char *spec; // for setfacl -m, each entry separated by ","; "%me" is the user's uid
    bool safe;
};

void PrintTo(const TAclCase &c, std::ostream *os) {
    *os << c.name;
}

class AccessAclTable : public ::testing::TestWithParam<TAclCase> {
protected:
    TTempExeDir FDir;
};

// Every entry of the access ACL counts, limited by its mask as the kernel limits it: on a
// program file and on the program folder alike.
TEST_P(AccessAclTable, FileAndFolder) {
    const TAclCase &c = GetParam();
    const QString spec = QString::fromLatin1(c.spec)
                             .replace(QStringLiteral("%me"), QString::number(::geteuid()))
                             .replace(QStringLiteral("%x"), QString::fromLatin1(Stranger));
    WriteScript(FDir.File("Tamsilo.exe"), "exit 0\n");
    ASSERT_TRUE(SetMode(FDir.File("Tamsilo.exe"), 0700));
    ASSERT_TRUE(platform::IsSafeProgramFile("Tamsilo.exe"));
    SetFacl({"-m", spec, FDir.File("Tamsilo.exe")});
    EXPECT_EQ(platform::IsSafeFile(FDir.File("Tamsilo.exe")), c.safe);
    EXPECT_EQ(platform::IsSafeProgramFile("Tamsilo.exe"), c.safe);
    SetFacl({"-b", FDir.File("Tamsilo.exe")});
    ASSERT_TRUE(SetMode(FDir.File("Tamsilo.exe"), 0700)); // the entry for others is in the mode
    EXPECT_TRUE(platform::IsSafeProgramFile("Tamsilo.exe"));

    SetFacl({"-m", spec, FDir.Path()});
    EXPECT_EQ(platform::IsSafeProgramFolder(), c.safe);
    EXPECT_EQ(platform::IsSafeProgramFile("Tamsilo.exe"), c.safe) << "the folder counts too";
    EXPECT_EQ(platform::ProgramFolderWarning().isEmpty(), c.safe);
    SetFacl({"-b", FDir.Path()});
    ASSERT_TRUE(SetMode(FDir.Path(), 0700));
}

INSTANTIATE_TEST_SUITE_P(Entries, AccessAclTable,
                         ::testing::Values(TAclCase{"AnotherUserMayWrite", "u:%x:rwx", false},
                                           TAclCase{"AnotherGroupMayWrite", "g:%x:rwx", false},
                                           TAclCase{"OthersMayWrite", "o::rwx", false},
                                           TAclCase{"AnotherUserReadsOnly", "u:%x:rx", true},
                                           TAclCase{"TheUsersOwnEntry", "u:%me:rwx", true},
                                           TAclCase{"MaskTakesTheWriteRightAway", "u:%x:rwx,m::rx",
                                                    true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A default ACL is handed to every file made in the folder: one that lets others write them
// makes the folder unsafe, though nobody else may change the folder itself.
TEST_F(FileSafety, DefaultAclThatLetsOthersWriteNewFiles) {
    SetFacl({"-d", "-m", QStringLiteral("u:%1:rx").arg(Stranger), FDir.Path()});
    EXPECT_TRUE(platform::IsSafeProgramFolder()) << "reading new files is no harm";
    EXPECT_EQ(platform::ProgramFolderWarning(), QString());

    SetFacl({"-d", "-m", QStringLiteral("u:%1:rwx").arg(Stranger), FDir.Path()});
    EXPECT_FALSE(platform::IsSafeProgramFolder());
    // What the rule is about: a script the program writes there is another user's to change.
    FDir.Write("fritz_traffic.cmd", "curl\r\n");
    const QString acl = GetFacl(FDir.File("fritz_traffic.cmd"));
    EXPECT_TRUE(acl.contains(QStringLiteral("user:%1:rw").arg(Stranger))) << acl.toStdString();
    EXPECT_EQ(platform::ProgramFolderWarning(),
              QStringLiteral("Der Programmordner %1 gibt neuen Dateien darin Schreibrechte für "
                             "andere Benutzer (Standard-ACL). Lumora startet und lädt deshalb "
                             "nichts daraus (fritz_traffic.cmd, Verdanic.exe, Fritzbox.ps1, "
                             "Tamsilo.exe, libcrypto.so.3, libssl.so.3), öffnet keinen Befehl je "
                             "Anruf (anrufen), meldet sich nicht am Router an und liest und "
                             "schreibt weder fritz_telefon_router.cache noch fritz_anrufe.state. "
                             "Anrufe zeigt es weiter an.\n\nAbhilfe:\nsetfacl -k %1")
                  .arg(FDir.Path()));

    // The named fix; the file made meanwhile is then named on its own, with its fix.
    SetFacl({"-k", FDir.Path()});
    EXPECT_TRUE(platform::IsSafeProgramFolder());
    EXPECT_EQ(platform::ProgramFolderWarning(),
              QStringLiteral("%1/fritz_traffic.cmd kann auch von anderen Benutzern geändert "
                             "werden und wird deshalb nicht verwendet.\n\nAbhilfe:\n"
                             "chmod go-w %1/fritz_traffic.cmd")
                  .arg(FDir.Path()));
    ASSERT_TRUE(SetMode(FDir.File("fritz_traffic.cmd"), 0600)); // the mask loses the write right
    EXPECT_EQ(platform::ProgramFolderWarning(), QString());
}

// The group that new files get decides whether a default entry for the owning group counts:
// the folder's group when it hands it down (set-group-ID), which here is another group.
TEST_F(FileSafety, DefaultAclForTheGroupOfNewFiles) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the folder another group needs root";
    ASSERT_EQ(::chown(Path8(FDir.Path()).constData(), uid_t(-1), gid_t(4711)), 0);
    ASSERT_TRUE(SetMode(FDir.Path(), 0700));
    SetFacl({"-d", "-m", "g::rwx", FDir.Path()});
    EXPECT_EQ(platform::IsSafeProgramFolder(), OwnGroupIsPrivate())
        << "new files get the user's own group";
    ASSERT_TRUE(SetMode(FDir.Path(), 02700));
    EXPECT_FALSE(platform::IsSafeProgramFolder()) << "new files get the folder's group, 4711";
    SetFacl({"-k", FDir.Path()});
    EXPECT_TRUE(platform::IsSafeProgramFolder());
}
