#include "platform/Process.h"

#include "fakes/TempDir.h"
#include "helpers/Scripts.h"

#include <QTest>
#include <gtest/gtest.h>

using platform::Launch;
using platform::ShowMode;

// ---------------------------------------------------------------- command-line splitting

struct SplitCase {
    const char *name;
    QString commandLine;
    QStringList expected;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, FollowsTheWindowsRules) {
    EXPECT_EQ(platform::SplitCommandLine(GetParam().commandLine), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"Empty", QString(), {}}, SplitCase{"BlanksOnly", QStringLiteral("  \t "), {}},
        SplitCase{"Plain", QStringLiteral("prog a b"), {"prog", "a", "b"}},
        SplitCase{"RunsOfBlanksAndTabs", QStringLiteral("  prog \t a   b  "), {"prog", "a", "b"}},
        SplitCase{"QuotedProgramWithBlank",
                  QStringLiteral("\"/opt/my tools/x.cmd\" 192.168.1.1"),
                  {"/opt/my tools/x.cmd", "192.168.1.1"}},
        // The program name takes no escapes: a backslash before its closing quote stays.
        SplitCase{
            "ProgramBackslashBeforeQuote", QStringLiteral("\"C:\\dir\\\" x"), {"C:\\dir\\", "x"}},
        SplitCase{"QuotedProgramFollowedByEmptyParams",
                  QStringLiteral("\"fritz_traffic.cmd\" "),
                  {"fritz_traffic.cmd"}},
        SplitCase{"QuotedArgument", QStringLiteral("p \"a b\" c"), {"p", "a b", "c"}},
        SplitCase{"QuotesInsideWord", QStringLiteral("p a\"b c\"d"), {"p", "ab cd"}},
        SplitCase{"EmptyQuotedArgument", QStringLiteral("p \"\" x"), {"p", "", "x"}},
        SplitCase{
            "BackslashesWithoutQuoteAreLiteral", QStringLiteral("p a\\\\b\\c"), {"p", "a\\\\b\\c"}},
        SplitCase{"EscapedQuote", QStringLiteral("p a\\\"b"), {"p", "a\"b"}},
        SplitCase{"EvenBackslashesThenQuote", QStringLiteral("p \"a\\\\\" b"), {"p", "a\\", "b"}},
        SplitCase{"OddBackslashesThenQuote", QStringLiteral("p a\\\\\\\"b"), {"p", "a\\\"b"}},
        SplitCase{"DoubledQuoteInsideQuotes", QStringLiteral("p \"a\"\"b c\""), {"p", "a\"b c"}},
        SplitCase{"UnclosedQuoteRunsToTheEnd", QStringLiteral("p \"a b"), {"p", "a b"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SplitArguments, SplitsThePowerShellParameterText) {
    const QString params =
        QStringLiteral("\"-Command\" \"if((Get-ExecutionPolicy ) -ne 'AllSigned'){ "
                       "Set-ExecutionPolicy -Scope Process Bypass }; & '/opt/l/Fritzbox.ps1' "
                       ">fritz_test.txt\"");
    EXPECT_EQ(platform::SplitArguments(params),
              (QStringList{"-Command",
                           "if((Get-ExecutionPolicy ) -ne 'AllSigned'){ Set-ExecutionPolicy "
                           "-Scope Process Bypass }; & '/opt/l/Fritzbox.ps1' >fritz_test.txt"}));
}

TEST(SplitArguments, FirstItemIsAnArgumentWithEscapes) {
    EXPECT_EQ(platform::SplitArguments(QStringLiteral("a\\\"b c")), (QStringList{"a\"b", "c"}));
}

// ---------------------------------------------------------------- lookup and preparation

// The executable's folder, a different current folder and a PATH folder, each a fresh one.
class ProcessLookup : public ::testing::Test {
protected:
    TempExeDir exe{false};
    CurrentDirOverride current;
    QTemporaryDir pathDir;
    PathOverride path{pathDir.path()};

    QString inPath(const QString &name) const { return pathDir.path() + u'/' + name; }
};

TEST_F(ProcessLookup, BareNamePrefersExeFolderThenPathNeverTheCurrentFolder) {
    // Anyone who can write the current folder (/tmp, say) could plant a program there.
    WriteScript(current.file("tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("tool"), QString());

    WriteScript(inPath("tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("tool"), inPath("tool"));

    WriteScript(exe.file("tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("tool"), exe.file("tool"));
}

TEST_F(ProcessLookup, RelativePathEntriesWouldBeTheCurrentFolderAndAreSkipped) {
    WriteScript(current.file("tool"), "exit 0\n");
    WriteScript(current.file("bin/tool"), "exit 0\n");
    PathOverride relative(QStringLiteral(".:bin::") + pathDir.path());
    EXPECT_EQ(platform::ResolveProgram("tool"), QString());
    WriteScript(inPath("tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("tool"), inPath("tool"));
}

TEST_F(ProcessLookup, ExeFolderProgramOthersCanChangeIsPassedOver) {
    WriteScript(exe.file("tool"), "exit 0\n");
    WriteScript(inPath("tool"), "exit 0\n");
    QFile program(exe.file("tool"));
    const QFile::Permissions mode = program.permissions();
    program.setPermissions(mode | QFile::WriteOther);
    EXPECT_EQ(platform::ResolveProgram("tool"), inPath("tool"));
    program.setPermissions(mode);
    EXPECT_EQ(platform::ResolveProgram("tool"), exe.file("tool"));

    QFile folder(exe.path());
    const QFile::Permissions folderMode = folder.permissions();
    folder.setPermissions(folderMode | QFile::WriteOther);
    EXPECT_EQ(platform::ResolveProgram("tool"), inPath("tool"));
    folder.setPermissions(folderMode);
}

TEST_F(ProcessLookup, MissingNameAndFoldersAreNotFound) {
    EXPECT_EQ(platform::ResolveProgram("nothing-here"), QString());
    EXPECT_EQ(platform::ResolveProgram(QString()), QString());
    QDir(current.path()).mkdir("adir");
    EXPECT_EQ(platform::ResolveProgram("adir"), QString());
}

TEST_F(ProcessLookup, PathIsNotSearchedForNonExecutableFiles) {
    WriteScript(inPath("data"), "x", false);
    EXPECT_EQ(platform::ResolveProgram("data"), QString());
}

TEST_F(ProcessLookup, NameWithSlashIsRelativeToTheCurrentFolder) {
    WriteScript(current.file("sub/tool"), "exit 0\n");
    WriteScript(exe.file("sub/tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("sub/tool"), current.file("sub/tool"));
    EXPECT_EQ(platform::ResolveProgram(exe.file("sub/tool")), exe.file("sub/tool"));
}

TEST_F(ProcessLookup, CmdScriptRunsUnderShWithLineEndsMended) {
    WriteScript(exe.file("job.cmd"), "echo one > a.txt\r\necho two > b.txt\r\n", false);
    Launch launch;
    ASSERT_TRUE(platform::PrepareLaunch("\"job.cmd\" 10.0.0.1 \"x y\"", launch));
    EXPECT_EQ(launch.program, "/bin/sh");
    EXPECT_EQ(launch.arguments, (QStringList{"-c", "echo one > a.txt\necho two > b.txt\n",
                                             exe.file("job.cmd"), "10.0.0.1", "x y"}));
}

TEST_F(ProcessLookup, ProgramKeepsItsArguments) {
    WriteScript(exe.file("tool"), "exit 0\n");
    Launch launch;
    ASSERT_TRUE(platform::PrepareLaunch("tool \"a b\" c", launch));
    EXPECT_EQ(launch.program, exe.file("tool"));
    EXPECT_EQ(launch.arguments, (QStringList{"a b", "c"}));
}

TEST_F(ProcessLookup, NonExecutableProgramCannotBePrepared) {
    WriteScript(exe.file("tool"), "exit 0\n", false);
    Launch launch;
    EXPECT_FALSE(platform::PrepareLaunch("tool", launch));
    EXPECT_FALSE(platform::PrepareLaunch("missing", launch));
    EXPECT_FALSE(platform::PrepareLaunch("   ", launch));
}

TEST_F(ProcessLookup, PowerShellFallsBackToPwsh) {
    Launch launch;
    EXPECT_FALSE(platform::PrepareLaunch("powershell.exe -Command x", launch));

    WriteScript(inPath("pwsh"), "exit 0\n");
    ASSERT_TRUE(platform::PrepareLaunch("powershell.exe -Command x", launch));
    EXPECT_EQ(launch.program, inPath("pwsh"));
    EXPECT_EQ(launch.arguments, (QStringList{"-Command", "x"}));

    // A real powershell.exe wins.
    WriteScript(exe.file("powershell.exe"), "exit 0\n");
    ASSERT_TRUE(platform::PrepareLaunch("powershell.exe", launch));
    EXPECT_EQ(launch.program, exe.file("powershell.exe"));
}

// ---------------------------------------------------------------- starting

class ProcessStart : public ProcessLookup {
protected:
    bool waitForFile(const QString &file) {
        return QTest::qWaitFor([&] { return QFileInfo(file).size() > 0; }, 10000);
    }
};

TEST_F(ProcessStart, DetachedCmdScriptRunsInItsWorkingFolder) {
    QTemporaryDir work;
    WriteScript(exe.file("job.cmd"), "pwd > where.txt\r\nprintf '%s|' \"$@\" > args.txt\r\n",
                false);
    ASSERT_TRUE(platform::StartDetached("\"job.cmd\" a \"b c\"", work.path(), ShowMode::Hidden));
    ASSERT_TRUE(waitForFile(work.path() + "/args.txt"));
    EXPECT_EQ(ReadAll(work.path() + "/args.txt"), "a|b c|");
    ASSERT_TRUE(waitForFile(work.path() + "/where.txt"));
    EXPECT_EQ(ReadAll(work.path() + "/where.txt").trimmed(), QFile::encodeName(work.path()));
}

TEST_F(ProcessStart, DetachedWithoutWorkFolderKeepsTheCurrentOne) {
    WriteScript(exe.file("job.cmd"), "echo here > out.txt\r\n", false);
    ASSERT_TRUE(platform::StartDetached("\"job.cmd\"", QString(), ShowMode::Hidden));
    EXPECT_TRUE(waitForFile(current.file("out.txt")));
}

TEST_F(ProcessStart, DetachedFailsForMissingProgramOrFolder) {
    WriteScript(exe.file("tool"), "exit 0\n");
    EXPECT_FALSE(platform::StartDetached("missing-tool", QString(), ShowMode::Hidden));
    EXPECT_FALSE(platform::StartDetached("tool", "/nonexistent/folder", ShowMode::Hidden));
}

TEST_F(ProcessStart, ShownRunsInsideTheDesktopTerminal) {
    const QString record = current.file("terminal.txt");
    WriteScript(inPath("x-terminal-emulator"),
                "printf '%s|' \"$@\" > '" + QFile::encodeName(record) + "'\n");
    WriteScript(exe.file("tool"), "exit 0\n");
    ASSERT_TRUE(platform::StartDetached("tool arg", QString(), ShowMode::Shown));
    ASSERT_TRUE(waitForFile(record));
    EXPECT_EQ(ReadAll(record), "-e|" + QFile::encodeName(exe.file("tool")) + "|arg|");
}

TEST_F(ProcessStart, ShownWithoutTerminalRunsPlainly) {
    WriteScript(exe.file("tool"), "echo ran > ran.txt\n");
    ASSERT_TRUE(platform::StartDetached("tool", QString(), ShowMode::Shown));
    EXPECT_TRUE(waitForFile(current.file("ran.txt")));
}

// ---------------------------------------------------------------- shell open

class ShellOpenTest : public ProcessStart {
protected:
    QString opened = current.file("opened.txt");
    void installXdgOpen() {
        WriteScript(inPath("xdg-open"),
                    "printf '%s|' \"$@\" > '" + QFile::encodeName(opened) + "'\n");
    }
};

TEST_F(ShellOpenTest, ProgramStartsWithSplitParameters) {
    QTemporaryDir work;
    WriteScript(exe.file("Tool.exe"), "printf '%s|' \"$@\" > args.txt\n");
    EXPECT_GT(platform::ShellOpen("Tool.exe", "192.168.1.1 \"a b\"", work.path(), ShowMode::Hidden),
              32);
    ASSERT_TRUE(waitForFile(work.path() + "/args.txt"));
    EXPECT_EQ(ReadAll(work.path() + "/args.txt"), "192.168.1.1|a b|");
}

TEST_F(ShellOpenTest, ProgramByFullPath) {
    WriteScript(exe.file("Tool.exe"), "echo ran > ran.txt\n");
    EXPECT_GT(
        platform::ShellOpen(exe.file("Tool.exe"), QString(), current.path(), ShowMode::Hidden), 32);
    EXPECT_TRUE(waitForFile(current.file("ran.txt")));
}

TEST_F(ShellOpenTest, MissingFileIsFileNotFound) {
    installXdgOpen();
    EXPECT_EQ(platform::ShellOpen("missing.exe", QString(), current.path(), ShowMode::Hidden), 2);
    EXPECT_EQ(platform::ShellOpen("powershell.exe", "-Command x", current.path(), ShowMode::Hidden),
              2);
    EXPECT_EQ(platform::ShellOpen(QString(), QString(), current.path(), ShowMode::Hidden), 2);
}

TEST_F(ShellOpenTest, PowerShellFallsBackToPwsh) {
    WriteScript(inPath("pwsh"), "printf '%s|' \"$@\" > ps.txt\n");
    EXPECT_GT(platform::ShellOpen("powershell.exe", "\"-Command\" \"& 'x.ps1' >out.txt\"",
                                  current.path(), ShowMode::Hidden),
              32);
    ASSERT_TRUE(waitForFile(current.file("ps.txt")));
    EXPECT_EQ(ReadAll(current.file("ps.txt")), "-Command|& 'x.ps1' >out.txt|");
}

TEST_F(ShellOpenTest, UrlGoesToXdgOpen) {
    installXdgOpen();
    EXPECT_GT(platform::ShellOpen("https://example.invalid/a?b=1", "ignored", QString(),
                                  ShowMode::Hidden),
              32);
    ASSERT_TRUE(waitForFile(opened));
    EXPECT_EQ(ReadAll(opened), "https://example.invalid/a?b=1|");
}

TEST_F(ShellOpenTest, OtherExistingFileGoesToXdgOpen) {
    installXdgOpen();
    WriteScript(exe.file("notes.txt"), "text", false);
    EXPECT_GT(platform::ShellOpen("notes.txt", QString(), QString(), ShowMode::Hidden), 32);
    ASSERT_TRUE(waitForFile(opened));
    EXPECT_EQ(ReadAll(opened), QFile::encodeName(exe.file("notes.txt")) + "|");
}

TEST_F(ShellOpenTest, BareNameInTheCurrentFolderIsNotFound) {
    installXdgOpen();
    WriteScript(current.file("notes.txt"), "text", false);
    WriteScript(current.file("Tool.exe"), "echo ran > ran.txt\n");
    EXPECT_EQ(platform::ShellOpen("notes.txt", QString(), QString(), ShowMode::Hidden), 2);
    EXPECT_EQ(platform::ShellOpen("Tool.exe", QString(), QString(), ShowMode::Hidden), 2);
    // Named as a path, it is the user's choice.
    EXPECT_GT(platform::ShellOpen("./Tool.exe", QString(), QString(), ShowMode::Hidden), 32);
    EXPECT_TRUE(waitForFile(current.file("ran.txt")));
    EXPECT_FALSE(QFile::exists(opened));
}

TEST_F(ShellOpenTest, NoApplicationWithoutXdgOpen) {
    WriteScript(exe.file("notes.txt"), "text", false);
    EXPECT_EQ(platform::ShellOpen("notes.txt", QString(), QString(), ShowMode::Hidden), 31);
    EXPECT_EQ(
        platform::ShellOpen("http://example.invalid/", QString(), QString(), ShowMode::Hidden), 31);
}
