// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Process.h"

#include "fakes/TempDir.h"
#include "helpers/Scripts.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

using platform::TLaunch;
using platform::TShowMode;

// ---------------------------------------------------------------- command-line splitting

struct TSplitCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char *name;
    QString command_line;
    QStringList expected;
};

class SplitCommandLineTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitCommandLineTest, FollowsTheWindowsRules) {
    EXPECT_EQ(platform::SplitCommandLine(GetParam().command_line), GetParam().expected);
}

// Before a quote, each pair of backslashes stands for one, and an odd one left over makes the
// quote literal. Three backslashes and a quote therefore give one backslash and a quote, while two
// give one backslash and the quote ends the quoted part. Elsewhere backslashes stay as they are. A
// doubled quote inside quotes gives one quote and the quoted part goes on, and an empty pair of
// quotes still counts as an argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        TSplitCase{"Empty", QString(), {}}, TSplitCase{"BlanksOnly", QStringLiteral("  \t "), {}},
        TSplitCase{"Plain", QStringLiteral("prog a b"), {"prog", "a", "b"}},
        TSplitCase{"RunsOfBlanksAndTabs", QStringLiteral("  prog \t a   b  "), {"prog", "a", "b"}},
        TSplitCase{"QuotedProgramWithBlank",
                   QStringLiteral("\"/opt/my tools/x.cmd\" 192.168.1.1"),
                   {"/opt/my tools/x.cmd", "192.168.1.1"}},
        // The program name takes no escapes: a backslash before its closing quote stays.
        TSplitCase{
            "ProgramBackslashBeforeQuote", QStringLiteral("\"C:\\dir\\\" x"), {"C:\\dir\\", "x"}},
        TSplitCase{"QuotedProgramFollowedByEmptyParams",
                   QStringLiteral("\"fritz_traffic.cmd\" "),
                   {"fritz_traffic.cmd"}},
        TSplitCase{"QuotedArgument", QStringLiteral("p \"a b\" c"), {"p", "a b", "c"}},
        TSplitCase{"QuotesInsideWord", QStringLiteral("p a\"b c\"d"), {"p", "ab cd"}},
        TSplitCase{"EmptyQuotedArgument", QStringLiteral("p \"\" x"), {"p", "", "x"}},
        TSplitCase{
            "BackslashesWithoutQuoteAreLiteral", QStringLiteral("p a\\\\b\\c"), {"p", "a\\\\b\\c"}},
        TSplitCase{"EscapedQuote", QStringLiteral("p a\\\"b"), {"p", "a\"b"}},
        TSplitCase{"EvenBackslashesThenQuote", QStringLiteral("p \"a\\\\\" b"), {"p", "a\\", "b"}},
        TSplitCase{"OddBackslashesThenQuote", QStringLiteral("p a\\\\\\\"b"), {"p", "a\\\"b"}},
        TSplitCase{"DoubledQuoteInsideQuotes", QStringLiteral("p \"a\"\"b c\""), {"p", "a\"b c"}},
        TSplitCase{"UnclosedQuoteRunsToTheEnd", QStringLiteral("p \"a b"), {"p", "a b"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The second item must stay one argument with its blanks, single quotes and redirection untouched,
// because PowerShell and not the splitter has to interpret them.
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

// As the first word of a full command line the same text would be a program name, where a
// backslash does not escape the quote.
TEST(SplitArguments, FirstItemIsAnArgumentWithEscapes) {
    EXPECT_EQ(platform::SplitArguments(QStringLiteral("a\\\"b c")), (QStringList{"a\"b", "c"}));
}

// ---------------------------------------------------------------- lookup and preparation

// The executable's folder, a different current folder and a PATH folder, each a fresh one.
class ProcessLookup : public ::testing::Test {
protected:
    // The order matters: FPathDir must exist before FPath puts it in place as the whole PATH. With
    // PATH cut down to this one folder, programs installed on the machine, such as a real pwsh or
    // xdg-open, cannot affect the results.
    TTempExeDir FExe{false};
    TCurrentDirOverride FCurrent;
    QTemporaryDir FPathDir;
    TPathOverride FPath{FPathDir.path()};

    QString InPath(const QString &name) const { return FPathDir.path() + u'/' + name; }
};

TEST_F(ProcessLookup, BareNamePrefersExeFolderThenPathNeverTheCurrentFolder) {
    // Anyone who can write the current folder (/tmp, say) could plant a program there.
    WriteScript(FCurrent.File("tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("tool"), QString());

    // Each step adds a copy in a place that ranks higher and leaves the earlier ones where they
    // are, so the changed result shows the ranking.
    WriteScript(InPath("tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("tool"), InPath("tool"));

    WriteScript(FExe.File("tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("tool"), FExe.File("tool"));
}

TEST_F(ProcessLookup, RelativePathEntriesWouldBeTheCurrentFolderAndAreSkipped) {
    WriteScript(FCurrent.File("tool"), "exit 0\n");
    WriteScript(FCurrent.File("bin/tool"), "exit 0\n");
    // Splits into ".", "bin", an empty entry and the absolute folder. An empty entry in PATH also
    // means the current folder, so the first three must all be skipped while the last one is still
    // searched.
    TPathOverride relative(QStringLiteral(".:bin::") + FPathDir.path());
    EXPECT_EQ(platform::ResolveProgram("tool"), QString());
    WriteScript(InPath("tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("tool"), InPath("tool"));
}

// Write permission for others rules out the copy in the executable's folder, whether it is set on
// the program or on the folder, since either lets someone swap the file. The search then goes on
// to PATH instead of failing, and taking the permission away brings the first copy back.
TEST_F(ProcessLookup, ExeFolderProgramOthersCanChangeIsPassedOver) {
    WriteScript(FExe.File("tool"), "exit 0\n");
    WriteScript(InPath("tool"), "exit 0\n");
    QFile program(FExe.File("tool"));
    const QFile::Permissions mode = program.permissions();
    program.setPermissions(mode | QFile::WriteOther);
    EXPECT_EQ(platform::ResolveProgram("tool"), InPath("tool"));
    program.setPermissions(mode);
    EXPECT_EQ(platform::ResolveProgram("tool"), FExe.File("tool"));

    QFile folder(FExe.Path());
    const QFile::Permissions folderMode = folder.permissions();
    folder.setPermissions(folderMode | QFile::WriteOther);
    EXPECT_EQ(platform::ResolveProgram("tool"), InPath("tool"));
    folder.setPermissions(folderMode);
}

TEST_F(ProcessLookup, MissingNameAndFoldersAreNotFound) {
    EXPECT_EQ(platform::ResolveProgram("nothing-here"), QString());
    EXPECT_EQ(platform::ResolveProgram(QString()), QString());
    QDir(FCurrent.Path()).mkdir("adir");
    EXPECT_EQ(platform::ResolveProgram("adir"), QString());
}

// The name does match a file in the PATH folder; only the missing execute permission keeps it from
// being found.
TEST_F(ProcessLookup, PathIsNotSearchedForNonExecutableFiles) {
    WriteScript(InPath("data"), "x", false);
    EXPECT_EQ(platform::ResolveProgram("data"), QString());
}

// A slash turns off the search: the copy under the executable's folder is ignored unless it is
// named by its full path.
TEST_F(ProcessLookup, NameWithSlashIsRelativeToTheCurrentFolder) {
    WriteScript(FCurrent.File("sub/tool"), "exit 0\n");
    WriteScript(FExe.File("sub/tool"), "exit 0\n");
    EXPECT_EQ(platform::ResolveProgram("sub/tool"), FCurrent.File("sub/tool"));
    EXPECT_EQ(platform::ResolveProgram(FExe.File("sub/tool")), FExe.File("sub/tool"));
}

TEST_F(ProcessLookup, CmdScriptRunsUnderShWithLineEndsMended) {
    WriteScript(FExe.File("job.cmd"), "echo one > a.txt\r\necho two > b.txt\r\n", false);
    TLaunch launch;
    ASSERT_TRUE(platform::PrepareLaunch("\"job.cmd\" 10.0.0.1 \"x y\"", launch));
    EXPECT_EQ(launch.program, "/bin/sh");
    EXPECT_EQ(launch.arguments, (QStringList{"-c", "echo one > a.txt\necho two > b.txt\n",
                                             FExe.File("job.cmd"), "10.0.0.1", "x y"}));
}

TEST_F(ProcessLookup, ProgramKeepsItsArguments) {
    WriteScript(FExe.File("tool"), "exit 0\n");
    TLaunch launch;
    ASSERT_TRUE(platform::PrepareLaunch("tool \"a b\" c", launch));
    EXPECT_EQ(launch.program, FExe.File("tool"));
    EXPECT_EQ(launch.arguments, (QStringList{"a b", "c"}));
}

// A file without execute permission, a missing one and a blank command line all report failure
// through the return value.
TEST_F(ProcessLookup, NonExecutableProgramCannotBePrepared) {
    WriteScript(FExe.File("tool"), "exit 0\n", false);
    TLaunch launch;
    EXPECT_FALSE(platform::PrepareLaunch("tool", launch));
    EXPECT_FALSE(platform::PrepareLaunch("missing", launch));
    EXPECT_FALSE(platform::PrepareLaunch("   ", launch));
}

// Only the program is replaced; the arguments pass through unchanged. The order of the steps shows
// that pwsh is used just as long as no powershell.exe can be found.
TEST_F(ProcessLookup, PowerShellFallsBackToPwsh) {
    TLaunch launch;
    EXPECT_FALSE(platform::PrepareLaunch("powershell.exe -Command x", launch));

    WriteScript(InPath("pwsh"), "exit 0\n");
    ASSERT_TRUE(platform::PrepareLaunch("powershell.exe -Command x", launch));
    EXPECT_EQ(launch.program, InPath("pwsh"));
    EXPECT_EQ(launch.arguments, (QStringList{"-Command", "x"}));

    // A real powershell.exe wins.
    WriteScript(FExe.File("powershell.exe"), "exit 0\n");
    ASSERT_TRUE(platform::PrepareLaunch("powershell.exe", launch));
    EXPECT_EQ(launch.program, FExe.File("powershell.exe"));
}

// ---------------------------------------------------------------- starting

class ProcessStart : public ProcessLookup {
protected:
    // Waits for content and not just for the file, because the shell creates the target of a
    // redirection before the command writes to it. Returns false if the file is still empty or
    // missing after ten seconds.
    bool WaitForFile(const QString &file) {
        return QTest::qWaitFor([&] { return QFileInfo(file).size() > 0; }, 10000);
    }
};

TEST_F(ProcessStart, DetachedCmdScriptRunsInItsWorkingFolder) {
    QTemporaryDir work;
    // The bar after each argument shows where one ends: "a|b c|" proves that "b c" arrived as a
    // single argument.
    WriteScript(FExe.File("job.cmd"), "pwd > where.txt\r\nprintf '%s|' \"$@\" > args.txt\r\n",
                false);
    ASSERT_TRUE(platform::StartDetached("\"job.cmd\" a \"b c\"", work.path(), TShowMode::Hidden));
    ASSERT_TRUE(WaitForFile(work.path() + "/args.txt"));
    EXPECT_EQ(ReadAll(work.path() + "/args.txt"), "a|b c|");
    ASSERT_TRUE(WaitForFile(work.path() + "/where.txt"));
    // The output of pwd ends with a line break, which has to go before the comparison.
    EXPECT_EQ(ReadAll(work.path() + "/where.txt").trimmed(), QFile::encodeName(work.path()));
}

// An empty folder name means that the program inherits the current folder, so the relative output
// file appears there.
TEST_F(ProcessStart, DetachedWithoutWorkFolderKeepsTheCurrentOne) {
    WriteScript(FExe.File("job.cmd"), "echo here > out.txt\r\n", false);
    ASSERT_TRUE(platform::StartDetached("\"job.cmd\"", QString(), TShowMode::Hidden));
    EXPECT_TRUE(WaitForFile(FCurrent.File("out.txt")));
}

TEST_F(ProcessStart, DetachedFailsForMissingProgramOrFolder) {
    WriteScript(FExe.File("tool"), "exit 0\n");
    EXPECT_FALSE(platform::StartDetached("missing-tool", QString(), TShowMode::Hidden));
    // The program exists here, so the failure comes from the working folder alone.
    EXPECT_FALSE(platform::StartDetached("tool", "/nonexistent/folder", TShowMode::Hidden));
}

TEST_F(ProcessStart, ShownRunsInsideTheDesktopTerminal) {
    const QString record = FCurrent.File("terminal.txt");
    // This terminal only records its arguments and does not run the tool. The record shows that it
    // gets "-e", then the resolved full path instead of the bare name, then the arguments one by
    // one.
    WriteScript(InPath("x-terminal-emulator"),
                "printf '%s|' \"$@\" > '" + QFile::encodeName(record) + "'\n");
    WriteScript(FExe.File("tool"), "exit 0\n");
    ASSERT_TRUE(platform::StartDetached("tool arg", QString(), TShowMode::Shown));
    ASSERT_TRUE(WaitForFile(record));
    EXPECT_EQ(ReadAll(record), "-e|" + QFile::encodeName(FExe.File("tool")) + "|arg|");
}

// The PATH folder is empty here, so no terminal can be found. The start must still succeed and run
// the program directly.
TEST_F(ProcessStart, ShownWithoutTerminalRunsPlainly) {
    WriteScript(FExe.File("tool"), "echo ran > ran.txt\n");
    ASSERT_TRUE(platform::StartDetached("tool", QString(), TShowMode::Shown));
    EXPECT_TRUE(WaitForFile(FCurrent.File("ran.txt")));
}

// ---------------------------------------------------------------- shell open

class ShellOpenTest : public ProcessStart {
protected:
    // Built from FCurrent, which belongs to a base class and so already exists at this point.
    QString FOpened = FCurrent.File("opened.txt");
    // Tests that do not call this run without any xdg-open, because PATH holds only the test's own
    // folder.
    void InstallXdgOpen() {
        WriteScript(InPath("xdg-open"),
                    "printf '%s|' \"$@\" > '" + QFile::encodeName(FOpened) + "'\n");
    }
};

// The result follows the Windows ShellExecute convention: values above 32 mean success, lower ones
// are error codes.
TEST_F(ShellOpenTest, ProgramStartsWithSplitParameters) {
    QTemporaryDir work;
    WriteScript(FExe.File("Tool.exe"), "printf '%s|' \"$@\" > args.txt\n");
    EXPECT_GT(
        platform::ShellOpen("Tool.exe", "192.168.1.1 \"a b\"", work.path(), TShowMode::Hidden), 32);
    ASSERT_TRUE(WaitForFile(work.path() + "/args.txt"));
    EXPECT_EQ(ReadAll(work.path() + "/args.txt"), "192.168.1.1|a b|");
}

TEST_F(ShellOpenTest, ProgramByFullPath) {
    WriteScript(FExe.File("Tool.exe"), "echo ran > ran.txt\n");
    EXPECT_GT(
        platform::ShellOpen(FExe.File("Tool.exe"), QString(), FCurrent.Path(), TShowMode::Hidden),
        32);
    EXPECT_TRUE(WaitForFile(FCurrent.File("ran.txt")));
}

// 2 is the code for a file that was not found. With xdg-open in place, the test shows that a
// missing file is reported and not passed on to it. For powershell.exe this holds as long as there
// is no pwsh either.
TEST_F(ShellOpenTest, MissingFileIsFileNotFound) {
    InstallXdgOpen();
    EXPECT_EQ(platform::ShellOpen("missing.exe", QString(), FCurrent.Path(), TShowMode::Hidden), 2);
    EXPECT_EQ(
        platform::ShellOpen("powershell.exe", "-Command x", FCurrent.Path(), TShowMode::Hidden), 2);
    EXPECT_EQ(platform::ShellOpen(QString(), QString(), FCurrent.Path(), TShowMode::Hidden), 2);
}

TEST_F(ShellOpenTest, PowerShellFallsBackToPwsh) {
    WriteScript(InPath("pwsh"), "printf '%s|' \"$@\" > ps.txt\n");
    EXPECT_GT(platform::ShellOpen("powershell.exe", "\"-Command\" \"& 'x.ps1' >out.txt\"",
                                  FCurrent.Path(), TShowMode::Hidden),
              32);
    ASSERT_TRUE(WaitForFile(FCurrent.File("ps.txt")));
    // The outer quotes are gone and the command is still one argument, with its redirection left
    // for PowerShell.
    EXPECT_EQ(ReadAll(FCurrent.File("ps.txt")), "-Command|& 'x.ps1' >out.txt|");
}

TEST_F(ShellOpenTest, UrlGoesToXdgOpen) {
    InstallXdgOpen();
    EXPECT_GT(platform::ShellOpen("https://example.invalid/a?b=1", "ignored", QString(),
                                  TShowMode::Hidden),
              32);
    ASSERT_TRUE(WaitForFile(FOpened));
    // The parameters play no part for a web address: only the address itself reaches xdg-open.
    EXPECT_EQ(ReadAll(FOpened), "https://example.invalid/a?b=1|");
}

// The bare name is looked up in the executable's folder first, and xdg-open receives the full
// path, so it does not depend on the current folder.
TEST_F(ShellOpenTest, OtherExistingFileGoesToXdgOpen) {
    InstallXdgOpen();
    WriteScript(FExe.File("notes.txt"), "text", false);
    EXPECT_GT(platform::ShellOpen("notes.txt", QString(), QString(), TShowMode::Hidden), 32);
    ASSERT_TRUE(WaitForFile(FOpened));
    EXPECT_EQ(ReadAll(FOpened), QFile::encodeName(FExe.File("notes.txt")) + "|");
}

// Both files exist, but a bare name is not looked up in the current folder, neither for a program
// nor for a document. The leading "./" makes it a path and the program runs.
TEST_F(ShellOpenTest, BareNameInTheCurrentFolderIsNotFound) {
    InstallXdgOpen();
    WriteScript(FCurrent.File("notes.txt"), "text", false);
    WriteScript(FCurrent.File("Tool.exe"), "echo ran > ran.txt\n");
    EXPECT_EQ(platform::ShellOpen("notes.txt", QString(), QString(), TShowMode::Hidden), 2);
    EXPECT_EQ(platform::ShellOpen("Tool.exe", QString(), QString(), TShowMode::Hidden), 2);
    // Named as a path, it is the user's choice.
    EXPECT_GT(platform::ShellOpen("./Tool.exe", QString(), QString(), TShowMode::Hidden), 32);
    EXPECT_TRUE(WaitForFile(FCurrent.File("ran.txt")));
    // Shows that the refused document was not handed to xdg-open, and that the program was started
    // directly.
    EXPECT_FALSE(QFile::exists(FOpened));
}

// 31 is the code for no associated application. It differs from 2 because the file was found and
// only something to open it with is lacking; a web address ends the same way.
TEST_F(ShellOpenTest, NoApplicationWithoutXdgOpen) {
    WriteScript(FExe.File("notes.txt"), "text", false);
    EXPECT_EQ(platform::ShellOpen("notes.txt", QString(), QString(), TShowMode::Hidden), 31);
    EXPECT_EQ(
        platform::ShellOpen("http://example.invalid/", QString(), QString(), TShowMode::Hidden),
        31);
}
