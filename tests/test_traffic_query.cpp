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
#include "tools/common/MiniHttpServer.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using platform::ShowMode;

namespace {

const QByteArray kScriptLine192 =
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
    EXPECT_EQ(TrafficScriptLine("192.168.1.1"), QString::fromLatin1(kScriptLine192));
}

// ---------------------------------------------------------------- GetFileSizeOf

TEST(GetFileSizeOf, MissingEmptyAndSparseLargeFile) {
    TempExeDir dir;
    EXPECT_EQ(GetFileSizeOf(dir.file("missing.txt")), -1);
    dir.write("empty.txt", QByteArray());
    EXPECT_EQ(GetFileSizeOf(dir.file("empty.txt")), 0);
    dir.write("one.txt", "x");
    EXPECT_EQ(GetFileSizeOf(dir.file("one.txt")), 1);

    // Beyond 4 GiB the upper half of the size counts; sparse, so no disk space is used.
    QFile big(dir.file("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    if (!big.resize(5LL << 30))
        GTEST_SKIP() << "the temporary folder's file system takes no 5 GiB sparse file";
    big.close();
    EXPECT_EQ(GetFileSizeOf(dir.file("big.bin")), 5LL * (1LL << 30));
}

// ---------------------------------------------------------------- RunAndWait

class RunAndWaitTest : public ::testing::Test {
protected:
    TempExeDir exe{false};
    CurrentDirOverride current;
};

TEST_F(RunAndWaitTest, WaitsWhileTheEventLoopRuns) {
    // The script ends only after a timer of ours has fired: that needs our event loop running
    // during the wait; and "done" must exist when RunAndWait returns.
    WriteScript(exe.file("job.cmd"),
                "while [ ! -f go ]; do sleep 0.02; done\r\necho done > done.txt\r\n", false);
    QTimer::singleShot(100, [&] { QFile(exe.file("go")).open(QIODevice::WriteOnly); });
    QElapsedTimer clock;
    clock.start();
    bool calledBack = false;
    qint64 pid = 0;
    RunAndWait("job.cmd", QString(), exe.path(), true,
               [&](const TProcessInformation &info, bool &cancel) {
                   calledBack = true;
                   pid = info.dwProcessId;
                   cancel = clock.elapsed() > 20000; // a safety net only
               });
    EXPECT_EQ(ReadAll(exe.file("done.txt")), "done\n");
    EXPECT_TRUE(calledBack);
    EXPECT_GT(pid, 0);
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST_F(RunAndWaitTest, CancelEndsTheProcess) {
    WriteScript(exe.file("job.cmd"), "sleep 30\r\necho late > late.txt\r\n", false);
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    RunAndWait("job.cmd", QString(), exe.path(), true,
               [&](const TProcessInformation &, bool &cancel) {
                   ++calls;
                   cancel = true;
               });
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_GE(calls, 1);
    EXPECT_FALSE(QFile::exists(exe.file("late.txt")));
}

TEST_F(RunAndWaitTest, WithoutWaitReturnsBeforeTheProcessEnds) {
    WriteScript(exe.file("job.cmd"), "while [ ! -f go ]; do sleep 0.02; done\r\necho x > out\r\n",
                false);
    RunAndWait("job.cmd", QString(), exe.path(), false);
    EXPECT_FALSE(QFile::exists(exe.file("out")));
    QFile(exe.file("go")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(exe.file("out")).size() > 0; }, 10000));
}

TEST_F(RunAndWaitTest, MissingProgramOrFolderReturnsAtOnce) {
    QElapsedTimer clock;
    clock.start();
    RunAndWait("missing.cmd", QString(), exe.path(), true);
    WriteScript(exe.file("job.cmd"), "echo x > out\r\n", false);
    RunAndWait("job.cmd", QString(), exe.file("no-such-folder"), true);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(QFile::exists(exe.file("out")));
}

TEST_F(RunAndWaitTest, EmptyWorkFolderIsTheFolderOfTheFile) {
    WriteScript(exe.file("sub/job.cmd"), "pwd > where.txt\r\n", false);
    RunAndWait(exe.file("sub/job.cmd"), QString(), QString(), true);
    EXPECT_EQ(ReadAll(exe.file("sub/where.txt")).trimmed(), QFile::encodeName(exe.file("sub")));
}

TEST_F(RunAndWaitTest, ParametersLoseTrailingBlanksAndControls) {
    WriteScript(exe.file("job.cmd"), "printf '%s|' \"$@\" > args.txt\r\n", false);
    RunAndWait("job.cmd", "a \"b c\"  \t\r\n", exe.path(), true);
    EXPECT_EQ(ReadAll(exe.file("args.txt")), "a|b c|");
}

// ---------------------------------------------------------------- the start-up step

// The executable's folder and a different current folder; the form records what it would open.
class TrafficQueryStep : public ::testing::Test {
protected:
    TempExeDir exe{false};
    CurrentDirOverride current;
    RecordingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();

    void SetUp() override {
        form.config.ip = QStringLiteral("127.0.0.1");
        form.config.powershell_params = BuildPowerShellParams(exe.path() + u'/');
    }
    void expectPowerShellOpened() {
        ASSERT_EQ(desktop.opens.size(), 1);
        EXPECT_EQ(desktop.opens[0].file, "powershell.exe");
        EXPECT_EQ(desktop.opens[0].params, form.config.powershell_params);
        EXPECT_EQ(desktop.opens[0].workDir, current.path());
        EXPECT_EQ(desktop.opens[0].show, ShowMode::Hidden);
    }
};

TEST_F(TrafficQueryStep, WritesTheScriptWhenMissingAndRunsItOnce) {
    form.config.ip = QStringLiteral("192.168.1.1");
    // Keep curl from trying a real address: the step only needs the script to be written.
    WriteScript(exe.file("bin/curl"), "exit 0\n");
    PathOverride path(exe.file("bin"));
    form.RunTrafficQuery();
    EXPECT_EQ(exe.read("fritz_traffic.cmd"), kScriptLine192 + "\r\n");
    EXPECT_TRUE(desktop.starts.isEmpty()); // started once, by the awaited run only
}

TEST_F(TrafficQueryStep, ExistingScriptIsLeftAloneAndStartedTwice) {
    // Each run appends its arguments and folder, so both starts show.
    QDir::setCurrent(exe.path()); // the usual setting: both folders are one
    form.folders.current = exe.path();
    const QByteArray body = "echo \"[$1] $(pwd)\" >> runs.txt\r\nprintf x > fritz_test.txt\r\n";
    exe.write("fritz_traffic.cmd", body);
    form.RunTrafficQuery();
    EXPECT_EQ(exe.read("fritz_traffic.cmd"), body);

    ASSERT_EQ(desktop.starts.size(), 1);
    EXPECT_EQ(desktop.starts[0].commandLine, '"' + exe.file("fritz_traffic.cmd") + "\" 127.0.0.1");
    EXPECT_EQ(desktop.starts[0].workDir, QString());
    EXPECT_EQ(desktop.starts[0].show, ShowMode::Hidden);
    // The awaited run: bare name, no argument, in the executable's folder.
    EXPECT_EQ(ReadAll(exe.file("runs.txt")), "[] " + QFile::encodeName(exe.path()) + "\n");
    EXPECT_TRUE(desktop.opens.isEmpty());
}

struct ResponseCase {
    const char *name;
    QByteArray scriptBody; // runs in the current folder of the test (the executable's differs)
    bool fallback;
};

class TrafficQueryResponse : public TrafficQueryStep,
                             public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(TrafficQueryResponse, DecidesTheFallback) {
    // The awaited run works in the executable's folder; the step tests the current one.
    exe.write("fritz_traffic.cmd",
              "cd '" + QFile::encodeName(current.path()) + "'\r\n" + GetParam().scriptBody);
    form.RunTrafficQuery();
    if (GetParam().fallback)
        expectPowerShellOpened();
    else
        EXPECT_TRUE(desktop.opens.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficQueryResponse,
    ::testing::Values(ResponseCase{"Missing", "exit 0\r\n", true},
                      ResponseCase{"Empty", ": > fritz_test.txt\r\n", true},
                      ResponseCase{"OneByte", "printf x > fritz_test.txt\r\n", false},
                      ResponseCase{"Folder", "mkdir fritz_test.txt\r\n", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrafficQueryStep, NoResponseFromTheWrittenScriptFallsBackToPowerShell) {
    QDir::setCurrent(exe.path()); // the usual setting: both folders are one
    form.folders.current = exe.path();
    form.config.ip = FreshLoopbackAddress(); // nothing listens there: curl leaves an empty file
    form.RunTrafficQuery();
    ASSERT_EQ(desktop.opens.size(), 1);
    EXPECT_EQ(desktop.opens[0].file, "powershell.exe");
    EXPECT_EQ(desktop.opens[0].workDir, exe.path());
}

TEST_F(TrafficQueryStep, SiblingProgramReplacesTheScript) {
    WriteScript(exe.file("Verdanic.exe"), "exit 0\n");
    form.RunTrafficQuery();
    EXPECT_FALSE(exe.exists("fritz_traffic.cmd"));
    EXPECT_TRUE(desktop.starts.isEmpty());
    ASSERT_EQ(desktop.opens.size(), 1);
    // By the full path that was checked, never by a bare name.
    EXPECT_EQ(desktop.opens[0].file, exe.file("Verdanic.exe"));
    EXPECT_EQ(desktop.opens[0].params, "127.0.0.1");
    EXPECT_EQ(desktop.opens[0].workDir, current.path());
    EXPECT_EQ(desktop.opens[0].show, ShowMode::Hidden);
}

TEST_F(TrafficQueryStep, ScriptOfTheCurrentFolderNeverRuns) {
    // Started from a folder others can write (/tmp): a script of the same name there is theirs.
    const QByteArray mark = "echo \"$1\" > '%1'\r\nprintf x > fritz_test.txt\r\n";
    exe.write("fritz_traffic.cmd", QByteArray(mark).replace("%1", "ran-exe.txt"));
    WriteScript(current.file("fritz_traffic.cmd"), "touch planted.txt\r\n", false);
    form.RunTrafficQuery();

    ASSERT_EQ(desktop.starts.size(), 1);
    const QString commandLine = desktop.starts[0].commandLine;
    EXPECT_EQ(commandLine, '"' + exe.file("fritz_traffic.cmd") + "\" 127.0.0.1");
    // What that command line really starts: the executable folder's script with the host.
    ASSERT_TRUE(platform::StartDetached(commandLine, QString(), ShowMode::Hidden));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadAll(current.file("ran-exe.txt")) == "127.0.0.1\n"; }, 10000));
    EXPECT_FALSE(QFile::exists(current.file("planted.txt")));
    EXPECT_FALSE(QFile::exists(exe.file("planted.txt")));
}

TEST_F(TrafficQueryStep, NothingRunsFromAFolderOthersCanWrite) {
    exe.write("fritz_traffic.cmd", "touch ran.txt\r\n");
    WriteScript(exe.file("Verdanic.exe"), "touch ran.txt\n");
    QFile folder(exe.path());
    const QFile::Permissions mode = folder.permissions();
    ASSERT_TRUE(folder.setPermissions(mode | QFile::WriteOther));
    form.RunTrafficQuery();
    QFile::remove(exe.file("fritz_traffic.cmd"));
    form.RunTrafficQuery(); // a missing script is not written there either
    folder.setPermissions(mode);

    EXPECT_TRUE(desktop.starts.isEmpty());
    EXPECT_TRUE(desktop.runs.isEmpty());
    EXPECT_TRUE(desktop.opens.isEmpty());
    EXPECT_FALSE(exe.exists("fritz_traffic.cmd"));
    EXPECT_FALSE(exe.exists("ran.txt"));
}

TEST_F(TrafficQueryStep, EachFileOthersCanWriteIsSkippedAlone) {
    auto othersMayWrite = [&](const char *name) {
        QFile file(exe.file(name));
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::WriteOther));
    };
    // The sibling program counts as absent: the script runs instead and leaves a reply.
    WriteScript(exe.file("Verdanic.exe"), "exit 0\n");
    othersMayWrite("Verdanic.exe");
    exe.write("fritz_traffic.cmd",
              "cd '" + QFile::encodeName(current.path()) + "'\r\nprintf x > fritz_test.txt\r\n");
    form.RunTrafficQuery();
    EXPECT_EQ(desktop.runs.size(), 1);
    EXPECT_TRUE(desktop.opens.isEmpty());
    EXPECT_EQ(ReadAll(current.file("fritz_test.txt")), "x");

    // The script too: neither start happens, and with no reply PowerShell is the fallback.
    QFile::remove(current.file("fritz_test.txt"));
    othersMayWrite("fritz_traffic.cmd");
    desktop.runs.clear();
    desktop.starts.clear();
    form.RunTrafficQuery();
    EXPECT_TRUE(desktop.runs.isEmpty());
    EXPECT_TRUE(desktop.starts.isEmpty());
    expectPowerShellOpened();

    // And PowerShell only for a script of ours that nobody else can change.
    exe.write("Fritzbox.ps1", "Write-Output x");
    othersMayWrite("Fritzbox.ps1");
    desktop.opens.clear();
    form.RunTrafficQuery();
    EXPECT_TRUE(desktop.opens.isEmpty());
}

// The query works in the folders it is handed and says where the reply is left; the reply is
// read only when asked for, since the sibling program may still be writing it.
TEST(TrafficQueryFolders, RunsInTheHandedFoldersAndSaysWhereTheReplyIs) {
    QTemporaryDir program, current;
    const platform::TFolders folders{program.path() + u'/', current.path(), QString()};
    WriteScript(program.filePath("Verdanic.exe"), "exit 0\n");
    Configuration config;
    config.ip = QStringLiteral("127.0.0.1");
    const TimeLimits limits;
    RecordingDesktop desktop;
    TrafficQuery query{config, limits, folders, desktop};

    const TTrafficReplyFile reply = query.Run();

    EXPECT_EQ(reply.path, current.filePath("fritz_test.txt"));
    ASSERT_EQ(desktop.opens.size(), 1);
    EXPECT_EQ(desktop.opens[0].file, program.filePath("Verdanic.exe"));
    EXPECT_EQ(desktop.opens[0].workDir, current.path());
    EXPECT_THROW(reply.Read(), EXmlError);
    QFile file(reply.path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<r><NewDNSServer1>9.9.9.9</NewDNSServer1></r>");
    file.close();
    EXPECT_EQ(ParseTrafficReply(reply.Read()).dns1, "9.9.9.9");
}

TEST_F(TrafficQueryStep, UnwritableScriptFolderRaisesTheFileError) {
    form.folders.program = exe.file("missing-folder/");
    EXPECT_THROW(form.RunTrafficQuery(), EInOutError);
    EXPECT_TRUE(desktop.opens.isEmpty());
}

// The written script, run by sh, posts the SOAP request and leaves the reply in fritz_test.txt.
TEST_F(TrafficQueryStep, WrittenScriptFetchesTheReplyFromTheRouter) {
    if (QStandardPaths::findExecutable("curl").isEmpty())
        GTEST_SKIP() << "curl is not installed";
    QDir::setCurrent(exe.path());
    form.folders.current = exe.path();
    const QByteArray reply = "<s:Envelope><s:Body><NewTotalBytesSent>5</NewTotalBytesSent>"
                             "</s:Body></s:Envelope>\n";
    MiniHttpServer router;
    router.Route("/igdupnp/control/WANCommonIFC1", [&](const MiniHttpServer::Request &) {
        return MiniHttpServer::Response::Text(reply, "text/xml; charset=\"utf-8\"");
    });
    const QString host = FreshLoopbackAddress();
    if (!router.Listen(host, 49000))
        GTEST_SKIP() << "cannot listen on " << host.toStdString()
                     << ":49000: " << router.ErrorString().toStdString();
    form.config.ip = host;

    form.RunTrafficQuery();

    EXPECT_EQ(exe.read("fritz_test.txt"), reply);
    EXPECT_EQ(QDir(exe.path()).entryList({"fritz_test.txt*"}, QDir::Files),
              QStringList{"fritz_test.txt"});
    EXPECT_TRUE(desktop.opens.isEmpty());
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
