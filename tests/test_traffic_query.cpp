// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Process.h"
#include "status/TrafficDisplay.h"
#include "status/TrafficQuery.h"
#include "support/Xml.h"

#include "app/Program.h"
#include "app/TForm1.h"
#include "fakes/Loopback.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"
#include "helpers/Scripts.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "tools/common/MiniHttpServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform;
using namespace support;
using namespace status;
using namespace app;

using platform::TShowMode;

namespace {

const QByteArray ScriptLine192 =
    "curl -s http://192.168.1.1:49000/igdupnp/control/WANCommonIFC1 -H \"Content-Type: text/xml; "
    "charset=\"utf-8\"\" -H "
    "\"SoapAction:urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1#GetAddonInfos\" -d "
    "\"<?xml version=\"1.0\" encoding=\"utf-8\" ?> <s:Envelope "
    "s:encodingStyle='http://schemas.xmlsoap.org/soap/encoding/' "
    "xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'> <s:Body> <u:GetCommonLinkProperties "
    "xmlns:u=\"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1\" /></s:Body> "
    "</s:Envelope>\" -s > fritz_test.txt";

} // namespace

// ---------------------------------------------------------------- texts

TEST(TrafficQueryTexts, PowerShellParameters) {
    EXPECT_EQ(BuildPowerShellParams("/opt/lumora/"),
              "\"-Command\" \"if((Get-ExecutionPolicy ) -ne 'AllSigned'){ Set-ExecutionPolicy "
              "-Scope Process Bypass }; & '/opt/lumora/Fritzbox.ps1' >fritz_test.txt\"");
}

TEST(TrafficQueryTexts, ScriptLine) {
    EXPECT_EQ(TrafficScriptLine("192.168.1.1"), QString::fromLatin1(ScriptLine192));
}

// Which texts of fritz_traffic.cmd are the program's own, and for which host.
struct TScriptHostCase {
    const char *name;
    QByteArray bytes;
    std::optional<QString> host;
};

class TrafficScriptHostTable : public ::testing::TestWithParam<TScriptHostCase> {};

TEST_P(TrafficScriptHostTable, FindsTheHostOnlyInTheProgramsOwnText) {
    EXPECT_EQ(TrafficScriptHost(GetParam().bytes), GetParam().host);
}

namespace {

QByteArray ScriptFor(const QString &host) {
    return ToSystemEncoding(TrafficScriptLine(host) + CRLF);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficScriptHostTable,
    ::testing::Values(
        TScriptHostCase{"WrittenForAnAddress", ScriptLine192 + "\r\n", "192.168.1.1"},
        TScriptHostCase{"WrittenForAName", ScriptFor("fritz.box"), "fritz.box"},
        TScriptHostCase{"WrittenForNoHost", ScriptFor(""), ""},
        // The line takes a host as it stands, quotes and blanks too.
        TScriptHostCase{"WrittenForAHostWithQuotes", ScriptFor("a\"b 'c"), "a\"b 'c"},
        TScriptHostCase{"Empty", "", std::nullopt},
        TScriptHostCase{"WithoutTheLineEnd", ScriptLine192, std::nullopt},
        TScriptHostCase{"WithALineFeedOnly", ScriptLine192 + "\n", std::nullopt},
        TScriptHostCase{"WithAFurtherLine", ScriptLine192 + "\r\necho fertig\r\n", std::nullopt},
        TScriptHostCase{"WithALineBefore", "cd /tmp\r\n" + ScriptLine192 + "\r\n", std::nullopt},
        TScriptHostCase{"WithAChangedOption",
                        QByteArray(ScriptLine192 + "\r\n").replace("curl -s", "curl -sS"),
                        std::nullopt},
        TScriptHostCase{"WithAnotherPort",
                        QByteArray(ScriptLine192 + "\r\n").replace(":49000", ":49443"),
                        std::nullopt},
        // Lines of the user's between the line's two halves are no host.
        TScriptHostCase{"WithLinesInPlaceOfTheHost", ScriptFor("a\r\nrm -f x\r\n#"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- GetFileSizeOf

TEST(GetFileSizeOf, MissingEmptyAndSparseLargeFile) {
    TTempExeDir dir;
    EXPECT_EQ(GetFileSizeOf(dir.File("missing.txt")), -1);
    dir.Write("empty.txt", QByteArray());
    EXPECT_EQ(GetFileSizeOf(dir.File("empty.txt")), 0);
    dir.Write("one.txt", "x");
    EXPECT_EQ(GetFileSizeOf(dir.File("one.txt")), 1);

    // Beyond 4 GiB the upper half of the size counts; sparse, so no disk space is used.
    QFile big(dir.File("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    if (!big.resize(5LL << 30))
        GTEST_SKIP() << "the temporary folder's file system takes no 5 GiB sparse file";
    big.close();
    EXPECT_EQ(GetFileSizeOf(dir.File("big.bin")), 5LL * (1LL << 30));
}

// ---------------------------------------------------------------- RunAndWait

class RunAndWaitTest : public ::testing::Test {
protected:
    TTempExeDir FExe{false};
    TCurrentDirOverride FCurrent;
};

TEST_F(RunAndWaitTest, WaitsWhileTheEventLoopRuns) {
    // The script ends only after a timer of ours has fired: that needs our event loop running
    // during the wait; and "done" must exist when RunAndWait returns.
    WriteScript(FExe.File("job.cmd"),
                "while [ ! -f go ]; do sleep 0.02; done\r\necho done > done.txt\r\n", false);
    QTimer::singleShot(100, [&] { QFile(FExe.File("go")).open(QIODevice::WriteOnly); });
    QElapsedTimer clock;
    clock.start();
    bool calledBack = false;
    qint64 pid = 0;
    RunAndWait("job.cmd", QString(), FExe.Path(), true,
               [&](const TProcessInformation &info, bool &cancel) {
                   calledBack = true;
                   pid = info.dw_process_id;
                   cancel = clock.elapsed() > 20000; // a safety net only
               });
    EXPECT_EQ(ReadAll(FExe.File("done.txt")), "done\n");
    EXPECT_TRUE(calledBack);
    EXPECT_GT(pid, 0);
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST_F(RunAndWaitTest, CancelEndsTheProcess) {
    WriteScript(FExe.File("job.cmd"), "sleep 30\r\necho late > late.txt\r\n", false);
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    RunAndWait("job.cmd", QString(), FExe.Path(), true,
               [&](const TProcessInformation &, bool &cancel) {
                   ++calls;
                   cancel = true;
               });
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_GE(calls, 1);
    EXPECT_FALSE(QFile::exists(FExe.File("late.txt")));
}

TEST_F(RunAndWaitTest, WithoutWaitReturnsBeforeTheProcessEnds) {
    WriteScript(FExe.File("job.cmd"), "while [ ! -f go ]; do sleep 0.02; done\r\necho x > out\r\n",
                false);
    RunAndWait("job.cmd", QString(), FExe.Path(), false);
    EXPECT_FALSE(QFile::exists(FExe.File("out")));
    QFile(FExe.File("go")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(FExe.File("out")).size() > 0; }, 10000));
}

TEST_F(RunAndWaitTest, MissingProgramOrFolderReturnsAtOnce) {
    QElapsedTimer clock;
    clock.start();
    RunAndWait("missing.cmd", QString(), FExe.Path(), true);
    WriteScript(FExe.File("job.cmd"), "echo x > out\r\n", false);
    RunAndWait("job.cmd", QString(), FExe.File("no-such-folder"), true);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(QFile::exists(FExe.File("out")));
}

TEST_F(RunAndWaitTest, EmptyWorkFolderIsTheFolderOfTheFile) {
    WriteScript(FExe.File("sub/job.cmd"), "pwd > where.txt\r\n", false);
    RunAndWait(FExe.File("sub/job.cmd"), QString(), QString(), true);
    EXPECT_EQ(ReadAll(FExe.File("sub/where.txt")).trimmed(), QFile::encodeName(FExe.File("sub")));
}

TEST_F(RunAndWaitTest, ParametersLoseTrailingBlanksAndControls) {
    WriteScript(FExe.File("job.cmd"), "printf '%s|' \"$@\" > args.txt\r\n", false);
    RunAndWait("job.cmd", "a \"b c\"  \t\r\n", FExe.Path(), true);
    EXPECT_EQ(ReadAll(FExe.File("args.txt")), "a|b c|");
}

// ---------------------------------------------------------------- the start-up step

// The executable's folder and a different current folder; the form records what it would open.
class TrafficQueryStep : public ::testing::Test {
protected:
    TTempExeDir FExe{false};
    TCurrentDirOverride FCurrent;
    TRecordingDesktop FDesktop;
    TProgram FProgram{FDesktop};
    TForm1 &FForm = FProgram.Form();
    TProgramSettings &FSettings = FProgram.Settings();

    void SetUp() override {
        FSettings.config.ip = QStringLiteral("127.0.0.1");
        FSettings.config.powershell_params = BuildPowerShellParams(FExe.Path() + u'/');
    }
    void ExpectPowerShellOpened() {
        ASSERT_EQ(FDesktop.opens.size(), 1);
        EXPECT_EQ(FDesktop.opens[0].file, "powershell.exe");
        EXPECT_EQ(FDesktop.opens[0].params, FSettings.config.powershell_params);
        EXPECT_EQ(FDesktop.opens[0].work_dir, FCurrent.Path());
        EXPECT_EQ(FDesktop.opens[0].show, TShowMode::Hidden);
    }
};

TEST_F(TrafficQueryStep, WritesTheScriptWhenMissingAndRunsItOnce) {
    FSettings.config.ip = QStringLiteral("192.168.1.1");
    // Keep curl from trying a real address: the step only needs the script to be written.
    WriteScript(FExe.File("bin/curl"), "exit 0\n");
    TPathOverride path(FExe.File("bin"));
    FForm.RunTrafficQuery();
    EXPECT_EQ(FExe.Read("fritz_traffic.cmd"), ScriptLine192 + "\r\n");
    EXPECT_TRUE(FDesktop.starts.isEmpty()); // started once, by the awaited run only
}

// A script the program wrote follows the router's address; one the user changed, or one already
// for the address, is not written at all.
struct TScriptFollowCase {
    const char *name;
    QByteArray before;
    QByteArray after;
};

class TrafficScriptFollow : public TrafficQueryStep,
                            public ::testing::WithParamInterface<TScriptFollowCase> {};

TEST_P(TrafficScriptFollow, RewritesOnlyTheProgramsOwnScriptForANewAddress) {
    FSettings.config.ip = QStringLiteral("127.0.0.2");
    // Keep curl from trying any address: only the script matters here.
    WriteScript(FExe.File("bin/curl"), "exit 0\n");
    TPathOverride path(FExe.File("bin"));
    const QString script = FExe.File("fritz_traffic.cmd");
    FExe.Write("fritz_traffic.cmd", GetParam().before);
    {
        // An old time, so that even a write within the same second would show.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-30),
                                     QFileDevice::FileModificationTime));
    }
    struct stat old {};
    ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &old), 0);

    FForm.RunTrafficQuery();

    EXPECT_EQ(FExe.Read("fritz_traffic.cmd"), GetParam().after);
    struct stat now {};
    ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &now), 0);
    const bool untouched = now.st_ino == old.st_ino && now.st_mtim.tv_sec == old.st_mtim.tv_sec &&
                           now.st_mtim.tv_nsec == old.st_mtim.tv_nsec;
    EXPECT_EQ(untouched, GetParam().after == GetParam().before);
    // Either way the script runs, awaited and with the host.
    EXPECT_EQ(FDesktop.runs.size(), 1);
    ASSERT_EQ(FDesktop.starts.size(), 1);
    EXPECT_EQ(FDesktop.starts[0].command_line, '"' + script + "\" 127.0.0.2");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficScriptFollow,
    ::testing::Values(
        TScriptFollowCase{"WrittenForAnotherAddress", ScriptLine192 + "\r\n",
                          ScriptFor("127.0.0.2")},
        TScriptFollowCase{"ChangedByAFurtherLine", ScriptLine192 + "\r\necho fertig\r\n",
                          ScriptLine192 + "\r\necho fertig\r\n"},
        TScriptFollowCase{
            "ChangedInAnOption",
            QByteArray(ScriptLine192 + "\r\n").replace("curl -s", "curl -s --max-time 5"),
            QByteArray(ScriptLine192 + "\r\n").replace("curl -s", "curl -s --max-time 5")},
        TScriptFollowCase{"AlreadyForTheAddress", ScriptFor("127.0.0.2"), ScriptFor("127.0.0.2")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrafficQueryStep, ExistingScriptIsLeftAloneAndStartedTwice) {
    // Each run appends its arguments and folder, so both starts show.
    QDir::setCurrent(FExe.Path()); // the usual setting: both folders are one
    FSettings.folders.current = FExe.Path();
    const QByteArray body = "echo \"[$1] $(pwd)\" >> runs.txt\r\nprintf x > fritz_test.txt\r\n";
    FExe.Write("fritz_traffic.cmd", body);
    FForm.RunTrafficQuery();
    EXPECT_EQ(FExe.Read("fritz_traffic.cmd"), body);

    ASSERT_EQ(FDesktop.starts.size(), 1);
    EXPECT_EQ(FDesktop.starts[0].command_line,
              '"' + FExe.File("fritz_traffic.cmd") + "\" 127.0.0.1");
    EXPECT_EQ(FDesktop.starts[0].work_dir, QString());
    EXPECT_EQ(FDesktop.starts[0].show, TShowMode::Hidden);
    // The awaited run: bare name, no argument, in the executable's folder.
    EXPECT_EQ(ReadAll(FExe.File("runs.txt")), "[] " + QFile::encodeName(FExe.Path()) + "\n");
    EXPECT_TRUE(FDesktop.opens.isEmpty());
}

struct TResponseCase {
    const char *name;
    QByteArray script_body; // runs in the current folder of the test (the executable's differs)
    bool fallback;
};

class TrafficQueryResponse : public TrafficQueryStep,
                             public ::testing::WithParamInterface<TResponseCase> {};

TEST_P(TrafficQueryResponse, DecidesTheFallback) {
    // The awaited run works in the executable's folder; the step tests the current one.
    FExe.Write("fritz_traffic.cmd",
               "cd '" + QFile::encodeName(FCurrent.Path()) + "'\r\n" + GetParam().script_body);
    FForm.RunTrafficQuery();
    if (GetParam().fallback)
        ExpectPowerShellOpened();
    else
        EXPECT_TRUE(FDesktop.opens.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficQueryResponse,
    ::testing::Values(TResponseCase{"Missing", "exit 0\r\n", true},
                      TResponseCase{"Empty", ": > fritz_test.txt\r\n", true},
                      TResponseCase{"OneByte", "printf x > fritz_test.txt\r\n", false},
                      TResponseCase{"Folder", "mkdir fritz_test.txt\r\n", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrafficQueryStep, NoResponseFromTheWrittenScriptFallsBackToPowerShell) {
    QDir::setCurrent(FExe.Path()); // the usual setting: both folders are one
    FSettings.folders.current = FExe.Path();
    FSettings.config.ip =
        FreshLoopbackAddress(); // nothing listens there: curl leaves an empty file
    FForm.RunTrafficQuery();
    ASSERT_EQ(FDesktop.opens.size(), 1);
    EXPECT_EQ(FDesktop.opens[0].file, "powershell.exe");
    EXPECT_EQ(FDesktop.opens[0].work_dir, FExe.Path());
}

TEST_F(TrafficQueryStep, SiblingProgramReplacesTheScript) {
    WriteScript(FExe.File("Verdanic.exe"), "exit 0\n");
    FForm.RunTrafficQuery();
    EXPECT_FALSE(FExe.Exists("fritz_traffic.cmd"));
    EXPECT_TRUE(FDesktop.starts.isEmpty());
    ASSERT_EQ(FDesktop.opens.size(), 1);
    // By the full path that was checked, never by a bare name.
    EXPECT_EQ(FDesktop.opens[0].file, FExe.File("Verdanic.exe"));
    EXPECT_EQ(FDesktop.opens[0].params, "127.0.0.1");
    EXPECT_EQ(FDesktop.opens[0].work_dir, FCurrent.Path());
    EXPECT_EQ(FDesktop.opens[0].show, TShowMode::Hidden);
}

TEST_F(TrafficQueryStep, ScriptOfTheCurrentFolderNeverRuns) {
    // Started from a folder others can write (/tmp): a script of the same name there is theirs.
    const QByteArray mark = "echo \"$1\" > '%1'\r\nprintf x > fritz_test.txt\r\n";
    FExe.Write("fritz_traffic.cmd", QByteArray(mark).replace("%1", "ran-exe.txt"));
    WriteScript(FCurrent.File("fritz_traffic.cmd"), "touch planted.txt\r\n", false);
    FForm.RunTrafficQuery();

    ASSERT_EQ(FDesktop.starts.size(), 1);
    const QString commandLine = FDesktop.starts[0].command_line;
    EXPECT_EQ(commandLine, '"' + FExe.File("fritz_traffic.cmd") + "\" 127.0.0.1");
    // What that command line really starts: the executable folder's script with the host.
    ASSERT_TRUE(platform::StartDetached(commandLine, QString(), TShowMode::Hidden));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadAll(FCurrent.File("ran-exe.txt")) == "127.0.0.1\n"; }, 10000));
    EXPECT_FALSE(QFile::exists(FCurrent.File("planted.txt")));
    EXPECT_FALSE(QFile::exists(FExe.File("planted.txt")));
}

TEST_F(TrafficQueryStep, NothingRunsFromAFolderOthersCanWrite) {
    FExe.Write("fritz_traffic.cmd", "touch ran.txt\r\n");
    WriteScript(FExe.File("Verdanic.exe"), "touch ran.txt\n");
    QFile folder(FExe.Path());
    const QFile::Permissions mode = folder.permissions();
    ASSERT_TRUE(folder.setPermissions(mode | QFile::WriteOther));
    FForm.RunTrafficQuery();
    QFile::remove(FExe.File("fritz_traffic.cmd"));
    FForm.RunTrafficQuery(); // a missing script is not written there either
    folder.setPermissions(mode);

    EXPECT_TRUE(FDesktop.starts.isEmpty());
    EXPECT_TRUE(FDesktop.runs.isEmpty());
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    EXPECT_FALSE(FExe.Exists("fritz_traffic.cmd"));
    EXPECT_FALSE(FExe.Exists("ran.txt"));
}

TEST_F(TrafficQueryStep, EachFileOthersCanWriteIsSkippedAlone) {
    auto othersMayWrite = [&](const char *name) {
        QFile file(FExe.File(name));
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::WriteOther));
    };
    // The sibling program counts as absent: the script runs instead and leaves a reply.
    WriteScript(FExe.File("Verdanic.exe"), "exit 0\n");
    othersMayWrite("Verdanic.exe");
    FExe.Write("fritz_traffic.cmd",
               "cd '" + QFile::encodeName(FCurrent.Path()) + "'\r\nprintf x > fritz_test.txt\r\n");
    FForm.RunTrafficQuery();
    EXPECT_EQ(FDesktop.runs.size(), 1);
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    EXPECT_EQ(ReadAll(FCurrent.File("fritz_test.txt")), "x");

    // The script too: neither start happens, and with no reply PowerShell is the fallback.
    QFile::remove(FCurrent.File("fritz_test.txt"));
    othersMayWrite("fritz_traffic.cmd");
    FDesktop.runs.clear();
    FDesktop.starts.clear();
    FForm.RunTrafficQuery();
    EXPECT_TRUE(FDesktop.runs.isEmpty());
    EXPECT_TRUE(FDesktop.starts.isEmpty());
    ExpectPowerShellOpened();

    // And PowerShell only for a script of ours that nobody else can change.
    FExe.Write("Fritzbox.ps1", "Write-Output x");
    othersMayWrite("Fritzbox.ps1");
    FDesktop.opens.clear();
    FForm.RunTrafficQuery();
    EXPECT_TRUE(FDesktop.opens.isEmpty());
}

// The query works in the folders it is handed and says where the reply is left; the reply is
// read only when asked for, since the sibling program may still be writing it.
TEST(TrafficQueryFolders, RunsInTheHandedFoldersAndSaysWhereTheReplyIs) {
    QTemporaryDir program, current;
    const platform::TFolders folders{program.path() + u'/', current.path(), QString()};
    WriteScript(program.filePath("Verdanic.exe"), "exit 0\n");
    TConfiguration config;
    config.ip = QStringLiteral("127.0.0.1");
    const TTimeLimits limits;
    TRecordingDesktop desktop;
    TTrafficQuery query{config, limits, folders, desktop};

    const TTrafficReplyFile reply = query.Run();

    EXPECT_EQ(reply.path, current.filePath("fritz_test.txt"));
    ASSERT_EQ(desktop.opens.size(), 1);
    EXPECT_EQ(desktop.opens[0].file, program.filePath("Verdanic.exe"));
    EXPECT_EQ(desktop.opens[0].work_dir, current.path());
    EXPECT_THROW(reply.Read(), EXmlError);
    QFile file(reply.path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<r><NewDNSServer1>9.9.9.9</NewDNSServer1></r>");
    file.close();
    EXPECT_EQ(ParseTrafficReply(reply.Read()).dns1, "9.9.9.9");
}

TEST_F(TrafficQueryStep, UnwritableScriptFolderRaisesTheFileError) {
    FSettings.folders.program = FExe.File("missing-folder/");
    EXPECT_THROW(FForm.RunTrafficQuery(), EInOutError);
    EXPECT_TRUE(FDesktop.opens.isEmpty());
}

// The written script, run by sh, posts the SOAP request and leaves the reply in fritz_test.txt.
TEST_F(TrafficQueryStep, WrittenScriptFetchesTheReplyFromTheRouter) {
    if (QStandardPaths::findExecutable("curl").isEmpty())
        GTEST_SKIP() << "curl is not installed";
    QDir::setCurrent(FExe.Path());
    FSettings.folders.current = FExe.Path();
    const QByteArray reply = "<s:Envelope><s:Body><NewTotalBytesSent>5</NewTotalBytesSent>"
                             "</s:Body></s:Envelope>\n";
    TMiniHttpServer router;
    router.Route("/igdupnp/control/WANCommonIFC1", [&](const TMiniHttpServer::TRequest &) {
        return TMiniHttpServer::TResponse::Text(reply, "text/xml; charset=\"utf-8\"");
    });
    const QString host = FreshLoopbackAddress();
    if (!router.Listen(host, 49000))
        GTEST_SKIP() << "cannot listen on " << host.toStdString()
                     << ":49000: " << router.ErrorString().toStdString();
    FSettings.config.ip = host;

    FForm.RunTrafficQuery();

    EXPECT_EQ(FExe.Read("fritz_test.txt"), reply);
    EXPECT_EQ(QDir(FExe.Path()).entryList({"fritz_test.txt*"}, QDir::Files),
              QStringList{"fritz_test.txt"});
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    const auto requests = router.Requests();
    ASSERT_EQ(requests.size(), 1);
    const auto &r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.Header("SoapAction"),
              "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1#GetAddonInfos");
    EXPECT_EQ(r.body, "<?xml version=1.0 encoding=utf-8 ?> <s:Envelope "
                      "s:encodingStyle='http://schemas.xmlsoap.org/soap/encoding/' "
                      "xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'> <s:Body> "
                      "<u:GetCommonLinkProperties "
                      "xmlns:u=urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1 /></s:Body> "
                      "</s:Envelope>");
}
