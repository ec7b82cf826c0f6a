// Who else could change what the program runs or loads: real files and links in a fresh folder
// with real owners and modes.
#include "platform/FileSafety.h"

#include "fakes/SystemLibrary.h"
#include "fakes/TempDir.h"
#include "helpers/Scripts.h"
#include "platform/Libraries.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

QByteArray path8(const QString &path) {
    return QFile::encodeName(path);
}

bool setMode(const QString &path, mode_t mode) {
    return ::chmod(path8(path).constData(), mode) == 0;
}

// Only root may give a file away; the rows that need it are skipped for anyone else.
bool setOwner(const QString &path, uid_t uid, gid_t gid) {
    return ::chown(path8(path).constData(), uid, gid) == 0;
}

// A group of the machine that is not the user's private group: the one a file gets when
// others share it.
gid_t sharedGroup() {
    const gid_t candidates[] = {kNobody, 100 /* users */};
    const passwd *me = ::getpwuid(::geteuid());
    for (const gid_t gid : candidates) {
        const group *g = ::getgrgid(gid);
        if (g && (!me || QByteArray(g->gr_name) != me->pw_name))
            return gid;
    }
    return kNobody;
}

// Debian and Ubuntu give each user a group of their own name, with nobody else in it.
bool ownGroupIsPrivate() {
    const passwd *me = ::getpwuid(::geteuid());
    const group *g = ::getgrgid(::getegid());
    return me && g && QByteArray(g->gr_name) == me->pw_name && (!g->gr_mem || !g->gr_mem[0]);
}

} // namespace

struct SafetyCase {
    const char *name;
    mode_t mode;
    enum Owner { Me, Root, Nobody } owner;
    enum Group { MyGroup, Shared } group;
    bool safe;
};

void PrintTo(const SafetyCase &c, std::ostream *os) {
    *os << c.name;
}

class FileSafetyTable : public ::testing::TestWithParam<SafetyCase> {
protected:
    TempExeDir dir;
};

TEST_P(FileSafetyTable, FileAndLinkToIt) {
    const SafetyCase &c = GetParam();
    if (c.group == SafetyCase::MyGroup && (c.mode & S_IWGRP) && !ownGroupIsPrivate())
        GTEST_SKIP() << "the user's group is not named like the user";
    const QString file = dir.file("target");
    dir.write("target", "x");
    ASSERT_TRUE(setMode(file, c.mode));
    if (c.owner != SafetyCase::Me || c.group != SafetyCase::MyGroup) {
        const uid_t uid = c.owner == SafetyCase::Root     ? 0
                          : c.owner == SafetyCase::Nobody ? kNobody
                                                          : ::geteuid();
        const gid_t gid = c.group == SafetyCase::Shared ? sharedGroup() : ::getegid();
        if (!setOwner(file, uid, gid))
            GTEST_SKIP() << "changing the owner or group needs root";
        ASSERT_TRUE(setMode(file, c.mode)); // chown may drop bits
    }
    EXPECT_EQ(platform::IsSafeFile(file), c.safe);
    // A link is judged by the file it points to, whatever its own mode.
    ASSERT_TRUE(QFile::link(file, dir.file("link")));
    EXPECT_EQ(platform::IsSafeFile(dir.file("link")), c.safe);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FileSafetyTable,
    ::testing::Values(
        SafetyCase{"PrivateFile", 0600, SafetyCase::Me, SafetyCase::MyGroup, true},
        SafetyCase{"ReadableByAll", 0755, SafetyCase::Me, SafetyCase::MyGroup, true},
        SafetyCase{"WorldWritable", 0646, SafetyCase::Me, SafetyCase::MyGroup, false},
        SafetyCase{"GroupWritableOwnPrivateGroup", 0664, SafetyCase::Me, SafetyCase::MyGroup, true},
        SafetyCase{"GroupWritableSharedGroup", 0664, SafetyCase::Me, SafetyCase::Shared, false},
        SafetyCase{"SharedGroupReadOnly", 0644, SafetyCase::Me, SafetyCase::Shared, true},
        SafetyCase{"OwnedByRoot", 0644, SafetyCase::Root, SafetyCase::MyGroup, true},
        SafetyCase{"OwnedByAnotherUser", 0644, SafetyCase::Nobody, SafetyCase::MyGroup, false}),
    [](const auto &info) { return std::string(info.param.name); });

class FileSafety : public ::testing::Test {
protected:
    TempExeDir dir;
};

TEST_F(FileSafety, MissingFileAndDanglingLinkAreNotSafe) {
    EXPECT_FALSE(platform::IsSafeFile(dir.file("missing")));
    ASSERT_TRUE(QFile::link(dir.file("missing"), dir.file("dangling")));
    EXPECT_FALSE(platform::IsSafeFile(dir.file("dangling")));
}

TEST_F(FileSafety, ProgramFileNeedsItselfAndTheFolderSafe) {
    WriteScript(dir.file("Tamsilo.exe"), "exit 0\n");
    EXPECT_TRUE(platform::IsSafeProgramFile("Tamsilo.exe"));
    EXPECT_FALSE(platform::IsSafeProgramFile("missing.exe"));

    ASSERT_TRUE(setMode(dir.path(), 0777));
    EXPECT_FALSE(platform::IsSafeProgramFile("Tamsilo.exe"));
    ASSERT_TRUE(setMode(dir.path(), 0700));

    ASSERT_TRUE(setMode(dir.file("Tamsilo.exe"), 0757));
    EXPECT_FALSE(platform::IsSafeProgramFile("Tamsilo.exe"));

    // Only a regular file is a program.
    QDir(dir.path()).mkdir("Verdanic.exe");
    EXPECT_FALSE(platform::IsSafeProgramFile("Verdanic.exe"));
}

TEST_F(FileSafety, TlsLibraryOthersCanChangeIsNeverLoaded) {
    // A real library, so that only the check can keep it from loading.
    const QString real = SystemLibraryPath("libz.so.1");
    if (real.isEmpty())
        GTEST_SKIP() << "no libz to copy";
    ASSERT_TRUE(QFile::copy(real, dir.file("libz.so")));
    ASSERT_TRUE(setMode(dir.file("libz.so"), 0666));
    EXPECT_FALSE(CanLoadLibrary("libz.so"));
    ASSERT_TRUE(setMode(dir.file("libz.so"), 0644));
    EXPECT_TRUE(CanLoadLibrary("libz.so"));
}

// ---------------------------------------------------------------- the warning

TEST_F(FileSafety, SafeFolderGivesNoWarning) {
    for (const char *name : {"fritz_traffic.cmd", "Verdanic.exe", "Tamsilo.exe", "Fritzbox.ps1",
                             "libcrypto.so.3", "libssl.so.3"})
        WriteScript(dir.file(QString::fromLatin1(name)), "exit 0\n");
    EXPECT_EQ(platform::ProgramFolderWarning(), QString());
}

TEST_F(FileSafety, UnsafeFolderIsNamedWithTheFix) {
    ASSERT_TRUE(setMode(dir.path(), 0777));
    const QString text = platform::ProgramFolderWarning();
    ASSERT_TRUE(setMode(dir.path(), 0700));
    EXPECT_EQ(text, QStringLiteral("Der Programmordner %1 kann auch von anderen Benutzern geändert "
                                   "werden. Lumora startet und lädt deshalb nichts daraus "
                                   "(fritz_traffic.cmd, Verdanic.exe, Fritzbox.ps1, Tamsilo.exe, "
                                   "libcrypto.so.3, libssl.so.3).\n\nAbhilfe:\nchmod go-w %1")
                        .arg(dir.path()));
}

TEST_F(FileSafety, EachUnsafeFileIsNamedAloneWithTheFix) {
    WriteScript(dir.file("fritz_traffic.cmd"), "exit 0\n");
    WriteScript(dir.file("Tamsilo.exe"), "exit 0\n");
    // The README's link to the system library is fine; a link to a file others can write is
    // judged by that file.
    dir.write("other/libssl.so.3", "x");
    ASSERT_TRUE(setMode(dir.file("other/libssl.so.3"), 0666));
    ASSERT_TRUE(QFile::link(dir.file("other/libssl.so.3"), dir.file("libssl.so.3")));
    ASSERT_TRUE(setMode(dir.file("Tamsilo.exe"), 0722));
    EXPECT_EQ(platform::ProgramFolderWarning(),
              QStringLiteral("%1/Tamsilo.exe kann auch von anderen Benutzern geändert werden und "
                             "wird deshalb nicht verwendet.\n%1/libssl.so.3 kann auch von anderen "
                             "Benutzern geändert werden und wird deshalb nicht verwendet.\n\n"
                             "Abhilfe:\nchmod go-w %1/Tamsilo.exe\nchmod go-w %1/libssl.so.3")
                  .arg(dir.path()));
}

TEST_F(FileSafety, FixQuotesAPathForTheShell) {
    TempExeDir odd;
    const QString folder = odd.path() + QStringLiteral("/it's mine");
    QDir().mkpath(folder);
    platform::SetExeDirForTesting(folder);
    ASSERT_TRUE(setMode(folder, 0777));
    const QString text = platform::ProgramFolderWarning();
    EXPECT_TRUE(text.endsWith(QStringLiteral("chmod go-w '%1/it'\\''s mine'").arg(odd.path())))
        << text.toStdString();
}
