// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Where an installed program and a portable folder keep each kind of file, an installed
// program's first start in a fresh home, and the safety of the folders on the way there.
#include "fakes/ScopedEnv.h"
#include "platform/FileSafety.h"
#include "platform/Paths.h"
#include "platform/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Checks where each kind of file belongs and how the per-user folders are made, using throwaway
// homes on disk. An XDG layout, built by hand here or read from the environment, goes with a mode
// into TFolders::For, which yields the folder map; PrepareUserFolders then creates and fills the
// mapped folders. Results are read back as paths, file contents and permission bits. In this
// helper even the system data folder lies below the given home, so samples and pictures of the
// machine running the tests cannot slip in. The last test covers the same ground with the real
// program as a child process.
TXdgFolders XdgIn(const QString &home) {
    TXdgFolders xdg;
    xdg.home = home;
    xdg.config = home + QStringLiteral("/.config");
    xdg.data = home + QStringLiteral("/.local/share");
    xdg.cache = home + QStringLiteral("/.cache");
    xdg.state = home + QStringLiteral("/.local/state");
    xdg.data_dirs = {home + QStringLiteral("/usr/share")};
    return xdg;
}

// Creates missing parent folders and replaces earlier content, so a second call on the same path
// acts as an edit by the user. The ASSERT needs a void function and leaves only this helper: after
// a failed open the calling test is marked as failed but carries on.
void Write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, just like an empty one. Comparing with non-empty
// text therefore also proves that the file exists.
QByteArray Read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// On Unix QFile::permissions also reports the current user's own access as separate User flags.
// Without the mask a folder of mode 0700 would carry owner and user bits together and never equal
// Private700.
QFile::Permissions Mode(const QString &path) {
    return QFile::permissions(path) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// Tests compare these with Mode for equality, so one additional group or other bit already fails
// the check. Folders need the execute bit to be entered; the configuration files must not have it.
constexpr QFile::Permissions Private700 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions Private600 = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

// The mode hangs on fritz_config.cfg beside the executable: the same folder counts as installed
// while it is empty and as portable once the file is written. In the table that follows, no
// installed path depends on the executable's folder or on "/work".
TEST(FolderMap, OneRuleTwoModesEachFileInItsPlace) {
    QTemporaryDir exe;
    const QString exeDir = exe.path() + u'/';
    EXPECT_EQ(FolderModeOf(exeDir), TFolderMode::Installed);
    Write(exeDir + "fritz_config.cfg", "[MAIN]\r\n");
    EXPECT_EQ(FolderModeOf(exeDir), TFolderMode::Portable);

    const TXdgFolders xdg = XdgIn(QStringLiteral("/home/anna"));
    const TFolders portable = TFolders::For(TFolderMode::Portable, exeDir, "/work", xdg);
    const TFolders installed = TFolders::For(TFolderMode::Installed, exeDir, "/work", xdg);
    // Rows are matched with the expected pairs below by index alone, so a row added, removed or
    // moved here needs the same change there.
    const struct {
        const char *what;
        QString portable, installed;
    } rows[] = {
        {"configuration, scripts, sibling programs", portable.program, installed.program},
        {"phone book, restart script", portable.current, installed.current},
        {"logs", portable.Data(), installed.Data()},
        {"router names", portable.Cache(), installed.Cache()},
        {"missed calls' state", portable.State(), installed.State()},
        {"traffic reply", portable.Reply(), installed.Reply()},
        {"traffic script runs in", portable.ScriptWork(), installed.ScriptWork()},
        {"rating pictures (their pic/)", portable.Pictures(), installed.Pictures()},
    };
    // The trailing slash is part of the contract. Folders such as program and Data() end in one
    // because file names are appended directly, while current and Reply() come without it, even
    // where both name the same folder.
    const QString expected[][2] = {
        {exeDir, "/home/anna/.config/lumora/"},
        {"/work", "/home/anna/.config/lumora"},
        {exeDir, "/home/anna/.local/share/lumora/"},
        {exeDir, "/home/anna/.cache/lumora/"},
        {exeDir, "/home/anna/.local/state/lumora/"},
        {"/work", "/home/anna/.local/state/lumora"},
        {exeDir, "/home/anna/.local/state/lumora/"},
        {exeDir, "/home/anna/.config/lumora/"}, // no shared pictures in this made-up home
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(rows[i].portable, expected[i][0]);
        EXPECT_EQ(rows[i].installed, expected[i][1]);
    }
}

TEST(FolderMap, PicturesFromTheUsersFolderElseTheSharedOne) {
    QTemporaryDir home;
    const TXdgFolders xdg = XdgIn(home.path());
    Write(home.path() + "/usr/share/lumora/pic/app_5.jpg", "jpeg");
    // The map is built anew on each call, so the second check sees the folder made in between,
    // whichever step looks at the disk.
    const auto pictures = [&] {
        return TFolders::For(TFolderMode::Installed, "/usr/bin/", "/", xdg).Pictures();
    };
    EXPECT_EQ(pictures(), home.path() + "/usr/share/lumora/");
    // An empty pic folder is enough to win over the shared one; no picture has to be in it.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/.config/lumora/pic"));
    EXPECT_EQ(pictures(), home.path() + "/.config/lumora/");
}

// A per-user install puts the pictures into ~/.local/share/lumora/pic: they come before the
// system's, as XDG_DATA_HOME comes before XDG_DATA_DIRS.
TEST(FolderMap, PicturesOfTheUsersDataFolderBeforeTheSystems) {
    // Both data folders hold the same picture and the configuration folder has no pic, so only the
    // order of the search decides. The result is the parent of pic, not pic itself.
    QTemporaryDir home;
    const TXdgFolders xdg = XdgIn(home.path());
    Write(home.path() + "/usr/share/lumora/pic/app_5.jpg", "jpeg");
    Write(home.path() + "/.local/share/lumora/pic/app_5.jpg", "jpeg");
    EXPECT_EQ(TFolders::For(TFolderMode::Installed, "/usr/bin/", "/", xdg).Pictures(),
              home.path() + "/.local/share/lumora/");
}

// A relative or empty variable counts as unset and gives the default below HOME, so data becomes
// /home/bert/.local/share. A trailing slash is dropped, "/s/" becoming "/s", and a relative entry
// inside XDG_DATA_DIRS is left out while its neighbours stay.
TEST(FolderMap, XdgVariablesAsTheBaseDirectoryRulesSay) {
    TScopedEnv home("HOME", "/home/bert");
    TScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/config");
    TScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
    TScopedEnv cache("XDG_CACHE_HOME", "");
    TScopedEnv state("XDG_STATE_HOME", "/s/");
    TScopedEnv dirs("XDG_DATA_DIRS", "/opt/share:relative:/usr/share");
    const TXdgFolders xdg = TXdgFolders::OfProcess();
    EXPECT_EQ(xdg.config, "/elsewhere/config");
    EXPECT_EQ(xdg.data, "/home/bert/.local/share");
    EXPECT_EQ(xdg.cache, "/home/bert/.cache");
    EXPECT_EQ(xdg.state, "/s");
    EXPECT_EQ(xdg.data_dirs, (QStringList{"/opt/share", "/usr/share"}));
    EXPECT_EQ(xdg.DataSearchPath(),
              (QStringList{"/home/bert/.local/share", "/opt/share", "/usr/share"}));
}

// An empty XDG_DATA_DIRS stands for the two standard folders.
TEST(FolderMap, DataSearchPathHasTheUsersDataFolderFirstAndOnce) {
    TScopedEnv home("HOME", "/home/bert");
    TScopedEnv data("XDG_DATA_HOME", "/d");
    TScopedEnv dirs("XDG_DATA_DIRS", "");
    EXPECT_EQ(TXdgFolders::OfProcess().DataSearchPath(),
              (QStringList{"/d", "/usr/local/share", "/usr/share"}));
    // The user's folder /d is now listed a second time, at the end. It keeps its first place and
    // the repetition goes, leaving /d and /usr/share. The environment is read again at each
    // OfProcess call, so the change takes effect.
    TScopedEnv again("XDG_DATA_DIRS", "/usr/share:/d");
    EXPECT_EQ(TXdgFolders::OfProcess().DataSearchPath(), (QStringList{"/d", "/usr/share"}));
}

// A home in which only the system's samples exist; every test gets its own.
class FirstStart : public ::testing::Test {
protected:
    // The order of these three members matters: each initializer uses the one before it, and
    // members are initialized in the order of their declaration.
    QTemporaryDir FHome;
    TXdgFolders FXdg = XdgIn(FHome.path());
    TFolders FFolders = TFolders::For(TFolderMode::Installed, "/usr/bin/", "/", FXdg);

    void SetUp() override {
        Write(FHome.path() + "/usr/share/lumora/fritz_config.cfg", "; sample\r\n[MAIN]\r\n");
        Write(FHome.path() + "/usr/share/lumora/fritz_telefon.cfg", "[NUMMNERN]\r\n");
    }
};

TEST_F(FirstStart, MakesPrivateFoldersWithTheSamplesAndNeverOverwrites) {
    // The returned list holds messages for the user; an ordinary first start has none.
    EXPECT_TRUE(PrepareUserFolders(FFolders, FXdg).isEmpty());
    // chopped(1) removes the trailing slash of the map's folders.
    for (const QString &folder : {FFolders.program, FFolders.data, FFolders.cache, FFolders.state})
        EXPECT_EQ(Mode(folder.chopped(1)), Private700) << folder.toStdString();
    EXPECT_EQ(Read(FFolders.program + "fritz_config.cfg"), "; sample\r\n[MAIN]\r\n");
    // The sample was written with whatever the umask allows, so this shows that the copy gets its
    // own mode instead of inheriting the sample's.
    EXPECT_EQ(Mode(FFolders.program + "fritz_config.cfg"), Private600);
    EXPECT_TRUE(QFile::exists(FFolders.program + "fritz_telefon.cfg"));
    // The user's changes stay, and a folder the user removed comes back empty.
    Write(FFolders.program + "fritz_config.cfg", "[MAIN]\r\nIP=192.168.178.1\r\n");
    ASSERT_TRUE(QDir(FFolders.cache).removeRecursively());
    EXPECT_TRUE(PrepareUserFolders(FFolders, FXdg).isEmpty());
    EXPECT_EQ(Read(FFolders.program + "fritz_config.cfg"), "[MAIN]\r\nIP=192.168.178.1\r\n");
    EXPECT_TRUE(QFileInfo(FFolders.cache).isDir());
    // A portable folder has nothing to prepare.
    EXPECT_TRUE(PrepareUserFolders(TFolders{"/x/", "/x", QString()}, FXdg).isEmpty());
}

// Files are sorted by kind on the way: configuration and script go to the program folder, the call
// list to Data() and the state file to State(). What the old folder lacks, here the phone book,
// still comes from the samples.
TEST_F(FirstStart, TakesOverTheEarlierPackagesFolderByCopying) {
    const QString old = OldProgramFolder(FXdg);
    Write(old + "fritz_config.cfg", "[MAIN]\r\nIP=10.0.0.1\r\n");
    Write(old + "fritz_traffic.cmd", "curl ...\r\n");
    Write(old + "fritzcalls.txt", "a call\r\n");
    Write(old + "fritz_anrufe.state", "running=1\n");
    // Set explicitly so that the umask has no say in whether the folder is accepted; one that
    // others can write is passed over.
    ASSERT_TRUE(QFile::setPermissions(old.chopped(1), Private700));
    const QStringList entries = PrepareUserFolders(FFolders, FXdg);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].contains(old.chopped(1))) << entries[0].toStdString();
    EXPECT_EQ(Read(FFolders.program + "fritz_config.cfg"), "[MAIN]\r\nIP=10.0.0.1\r\n");
    EXPECT_EQ(Read(FFolders.program + "fritz_traffic.cmd"), "curl ...\r\n");
    EXPECT_EQ(Read(FFolders.Data() + "fritzcalls.txt"), "a call\r\n");
    EXPECT_EQ(Read(FFolders.State() + "fritz_anrufe.state"), "running=1\n");
    EXPECT_EQ(Read(FFolders.program + "fritz_telefon.cfg"), "[NUMMNERN]\r\n") << "the sample";
    EXPECT_EQ(Read(old + "fritz_config.cfg"), "[MAIN]\r\nIP=10.0.0.1\r\n") << "copied, not moved";
    // Once: the next start says nothing more.
    EXPECT_TRUE(PrepareUserFolders(FFolders, FXdg).isEmpty());
}

// The search is made for each file separately, so a folder holding only one of the samples does
// not hide the others further along.
TEST_F(FirstStart, TakesTheSamplesOfAPerUserInstallBeforeTheSystems) {
    Write(FXdg.data + "/lumora/fritz_config.cfg", "; per-user sample\r\n[MAIN]\r\n");
    EXPECT_TRUE(PrepareUserFolders(FFolders, FXdg).isEmpty());
    EXPECT_EQ(Read(FFolders.program + "fritz_config.cfg"), "; per-user sample\r\n[MAIN]\r\n");
    EXPECT_EQ(Mode(FFolders.program + "fritz_config.cfg"), Private600);
    // Only the configuration lies there: the phone book comes from the next folder along.
    EXPECT_EQ(Read(FFolders.program + "fritz_telefon.cfg"), "[NUMMNERN]\r\n");
}

// The refusal raises no message, and the start continues as if there were no earlier folder: the
// configuration is the shared sample.
TEST_F(FirstStart, AnEarlierFolderOthersCanChangeIsNotTakenOver) {
    const QString old = OldProgramFolder(FXdg);
    Write(old + "fritz_config.cfg", "[MAIN]\r\nanrufen=evil\r\n");
    ASSERT_TRUE(
        QFile::setPermissions(old.chopped(1), Private700 | QFile::WriteOther | QFile::ExeOther));
    EXPECT_TRUE(PrepareUserFolders(FFolders, FXdg).isEmpty());
    EXPECT_EQ(Read(FFolders.program + "fritz_config.cfg"), "; sample\r\n[MAIN]\r\n");
}

TEST(FolderSafety, AFolderOnTheWayThatOthersCanWriteMakesItUnsafe) {
    QTemporaryDir home;
    const QString config = home.path() + "/.config/lumora";
    ASSERT_TRUE(QDir().mkpath(config));
    // Every level starts at 0700, so that the umask cannot make one of them unsafe beforehand.
    for (const QString &dir : {home.path(), home.path() + "/.config", config})
        ASSERT_TRUE(QFile::setPermissions(dir, Private700));
    // An empty string means that no unsafe folder was found; otherwise the result names the folder
    // at fault, not the one asked about.
    EXPECT_EQ(UnsafeFolderUpTo(config, home.path()), QString());
    ASSERT_TRUE(QFile::setPermissions(home.path() + "/.config",
                                      Private700 | QFile::WriteOther | QFile::ExeOther));
    EXPECT_EQ(UnsafeFolderUpTo(config, home.path()), home.path() + "/.config");
    // The middle folder is closed again first, so the next result can only come from the last
    // folder, which is itself part of the check.
    ASSERT_TRUE(QFile::setPermissions(home.path() + "/.config", Private700));
    ASSERT_TRUE(QFile::setPermissions(config, Private700 | QFile::WriteOther | QFile::ExeOther));
    EXPECT_EQ(UnsafeFolderUpTo(config, home.path()), config);
}

// The real program, installed (no fritz_config.cfg beside it), started once in a fresh home. In
// a private network (tests/netns/run.sh): the sample's router name must not be looked up outside.
TEST(PrivateNetworkInstalled, FirstStartInAFreshHomeMakesThePrivateFolders) {
    if (qEnvironmentVariable("LUMORA_PRIVATE_NETWORK") != QLatin1String("1"))
        GTEST_SKIP() << "runs in a private network namespace: tests/netns/run.sh";
    QTemporaryDir root;
    const QString home = root.path() + "/home", bin = root.path() + "/bin",
                  share = root.path() + "/share";
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(bin) && QDir().mkpath(share + "/lumora"));
    ASSERT_TRUE(QFile::setPermissions(home, Private700));
    // Only the binary is copied, with no configuration beside it, which is what makes the program
    // choose the installed mode.
    ASSERT_TRUE(QFile::copy(LUMORA_BINARY_DIR "/lumora", bin + "/lumora"));
    for (const char *sample : {"fritz_config.cfg", "fritz_telefon.cfg"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_SOURCE_DIR "/packaging/") + sample,
                                share + "/lumora/" + sample));
    QProcess program;
    // Starts out empty instead of from the system environment, so XDG variables set by whoever
    // runs the tests do not reach the program and its folders fall back to the defaults below
    // HOME.
    QProcessEnvironment env;
    env.insert("HOME", home);
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("XDG_DATA_DIRS", share);
    env.insert("XDG_RUNTIME_DIR", root.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "lumora.*=true");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(root.path());
    program.start(bin + "/lumora", {});
    ASSERT_TRUE(program.waitForStarted(5000));
    // Start-up is over once the call monitor has been tried (and refused: no router here).
    QByteArray err;
    (void)QTest::qWaitFor(
        [&] {
            // Output is collected over all rounds because the awaited text may arrive in pieces.
            // If the program exits early the wait ends at once, and the state check then fails
            // with this output as its message.
            err += program.readAllStandardError();
            return err.contains("Keine Verbindung") || program.state() == QProcess::NotRunning;
        },
        20000);
    EXPECT_EQ(program.state(), QProcess::Running) << err.constData();
    program.kill();
    program.waitForFinished(5000);

    const QString config = home + "/.config/lumora";
    EXPECT_EQ(Mode(config), Private700);
    EXPECT_EQ(Mode(config + "/fritz_config.cfg"), Private600);
    EXPECT_TRUE(QFile::exists(config + "/fritz_telefon.cfg"));
    for (const QString &folder :
         {home + "/.local/share/lumora", home + "/.cache/lumora", home + "/.local/state/lumora"})
        EXPECT_EQ(Mode(folder), Private700) << folder.toStdString();
    EXPECT_FALSE(QFile::exists(home + "/.local/opt")) << "nothing copied into the home";
    EXPECT_FALSE(QFile::exists(bin + "/fritz_test.txt")) << "nothing beside the program";
}
