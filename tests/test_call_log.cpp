// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallLog.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingHub.h"
#include "fakes/TempDir.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using namespace support;
using namespace callmonitor;

// Checks how a call becomes a line in fritzcalls.txt and, for a name of "N/A", a command opened on
// the desktop. A test writes fritz_config.cfg into a temporary program folder, calls FLog.Log,
// then looks at the log file's exact content and at what the recording desktop and hub collected.
// Settings have to be written before the call they should affect, and a later call is expected to
// follow changed settings. Recordings and log file grow during a test, so checks either reset them
// or count on from the earlier calls.
class CallLogTest : public ::testing::Test {
protected:
    TTempExeDir FDir;
    TRecordingDesktop FDesktop;
    TRecordingHub FHub;
    // Declared after FDir and before FLog because members are initialised in this order. A test
    // may change it after FLog is built and expects the next call to use the new value.
    platform::TFolders FFolders = FDir.Folders();
    TCallLog FLog{FFolders, FDesktop, FHub};

    void Config(const QByteArray &lines) { FDir.Write("fritz_config.cfg", "[MAIN]\r\n" + lines); }
};

// The command opens only for exactly "N/A" and only when anrufen is set; "n/a", an empty name or a
// real name opens nothing. Only when it opens does vorwahl go before a number without a leading 0:
// 1234567 becomes 0301234567, while 0171999 stays. In the last case the digits of the number give
// 0301, and %% in the format becomes a single %.
TEST_F(CallLogTest, WritesTheLineAndOpensTheCommandForNA) {
    struct TCase {
        const char *name;
        const char *number;
        QByteArray settings;
        const char *opened;      // empty: no command
        const char *logged_line; // after the date
    } cases[] = {
        {"N/A", "1234567", "anrufen=https://example.invalid/?q=%s\r\nvorwahl=030\r\n",
         "https://example.invalid/?q=0301234567", "  Anruf von: N/A 0301234567 an: 888"},
        {"N/A", "0171999", "anrufen=https://example.invalid/?q=%s\r\nvorwahl=030\r\n",
         "https://example.invalid/?q=0171999", "  Anruf von: N/A 0171999 an: 888"},
        {"", "1234567", "anrufen=x%s\r\nvorwahl=030\r\n", "", "  Anruf von:  1234567 an: 888"},
        {"Oma", "1234567", "anrufen=x%s\r\nvorwahl=030\r\n", "",
         "  Anruf von: Oma 1234567 an: 888"},
        {"n/a", "1234567", "anrufen=x%s\r\n", "", "  Anruf von: n/a 1234567 an: 888"},
        {"N/A", "1234567", "vorwahl=030\r\n", "", "  Anruf von: N/A 1234567 an: 888"},
        // Only digits reach the command; the log keeps the number as received.
        {"N/A", "0301;rm -rf $HOME", "anrufen=open %s with 100%%\r\n", "open 0301 with 100%",
         "  Anruf von: N/A 0301;rm -rf $HOME an: 888"},
    };
    for (const TCase &c : cases) {
        Config(c.settings);
        // Log appends, so without this the comparison of the whole file would also see the lines
        // of earlier cases.
        QFile::remove(FDir.File("fritzcalls.txt"));
        FDesktop.opens.clear();
        FLog.Log("14.12.26 18:02", c.number, "888", QString::fromUtf8(c.name));
        SCOPED_TRACE(c.number);
        if (*c.opened) {
            ASSERT_EQ(FDesktop.opens.size(), 1);
            EXPECT_EQ(FDesktop.opens[0].file, c.opened);
            EXPECT_EQ(FDesktop.opens[0].params, "");
            EXPECT_EQ(FDesktop.opens[0].show, platform::TShowMode::Hidden);
        } else {
            EXPECT_TRUE(FDesktop.opens.isEmpty());
        }
        EXPECT_EQ(FDir.Read("fritzcalls.txt"),
                  QByteArray("14.12.26 18:02") + c.logged_line + "\r\n");
    }
    // Never cleared in the loop, so this one check covers every case.
    EXPECT_TRUE(FHub.messages.isEmpty());
}

// The call log reads its settings, checks the folder and writes its file in the program folder
// it is handed, not in the process's.
TEST_F(CallLogTest, WorksInTheHandedProgramFolder) {
    // A decoy in the fixture's own folder: if it were read, the opened text would be x0401234567.
    Config("anrufen=x%s\r\nvorwahl=040\r\n");
    QTemporaryDir other;
    QFile cfg(other.filePath("fritz_config.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[MAIN]\r\nanrufen=https://example.invalid/?q=%s\r\nvorwahl=030\r\n");
    // Closing flushes the buffered text to disk before Log reads the file.
    cfg.close();
    // QTemporaryDir::path() has no trailing slash, so it is added here.
    FFolders.program = other.path() + u'/';

    FLog.Log("d", "1234567", "888", "N/A");

    ASSERT_EQ(FDesktop.opens.size(), 1);
    EXPECT_EQ(FDesktop.opens[0].file, "https://example.invalid/?q=0301234567");
    QFile written(other.filePath("fritzcalls.txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "d  Anruf von: N/A 0301234567 an: 888\r\n");
    EXPECT_FALSE(FDir.Exists("fritzcalls.txt"));

    // Others may change the handed folder: its command is not opened.
    FDesktop.opens.clear();
    // 0x7777 lets group and others write to the folder; 0x7700 below leaves it to the owner.
    ASSERT_TRUE(QFile::setPermissions(other.path(), QFile::Permissions(0x7777)));
    FLog.Log("d", "1234567", "888", "N/A");
    ASSERT_TRUE(QFile::setPermissions(other.path(), QFile::Permissions(0x7700)));
    EXPECT_TRUE(FDesktop.opens.isEmpty());
}

TEST_F(CallLogTest, FailedOpenShowsTheMessageAndStillLogs) {
    Config("anrufen=/nowhere/%s\r\nvorwahl=030\r\n");
    FDesktop.shell_open_result = 2;
    FLog.Log("d", "555", "888", "N/A");
    EXPECT_EQ(FHub.messages, QStringList{"Es ist ein Fehler aufgetreten."});
    // The command was built before the open failed, so the line has the completed number 030555,
    // unlike after a bad format.
    EXPECT_EQ(FDir.Read("fritzcalls.txt"), "d  Anruf von: N/A 030555 an: 888\r\n");
}

TEST_F(CallLogTest, ANameFromTheRouterNeverOpensTheCommand) {
    // "N/A" is fritz_telefon.cfg's marker; a router contact that happens to be called so is just
    // a name, logged with the number as received.
    Config("anrufen=https://example.invalid/?q=%s\r\nvorwahl=030\r\n");
    FLog.Log("d", "1234567", "888", "N/A", TNameSource::Router);
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    EXPECT_EQ(FDir.Read("fritzcalls.txt"), "d  Anruf von: N/A 1234567 an: 888\r\n");
    // The same call with only the source changed, which shows that the settings above would open
    // the command.
    FLog.Log("d", "1234567", "888", "N/A", TNameSource::PhoneBookFile);
    ASSERT_EQ(FDesktop.opens.size(), 1);
    EXPECT_EQ(FDesktop.opens[0].file, "https://example.invalid/?q=0301234567");
}

TEST_F(CallLogTest, UnsafeProgramFolderNeverOpensTheCommand) {
    // fritz_config.cfg lies in the program folder: from a folder others can change, its command
    // is theirs. The call is still logged, with the number as received.
    Config("anrufen=https://example.invalid/?q=%s\r\nvorwahl=030\r\n");
    ASSERT_TRUE(QFile::setPermissions(FDir.Path(), QFile::Permissions(0x7777)));
    FLog.Log("d", "1234567", "888", "N/A");
    ASSERT_TRUE(QFile::setPermissions(FDir.Path(), QFile::Permissions(0x7700)));
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    FLog.Log("d", "1234567", "888", "N/A");
    ASSERT_EQ(FDesktop.opens.size(), 1) << "a safe folder's command opens as before";
    EXPECT_EQ(FDir.Read("fritzcalls.txt"), "d  Anruf von: N/A 1234567 an: 888\r\n"
                                           "d  Anruf von: N/A 0301234567 an: 888\r\n");

    // Nor when others may write fritz_config.cfg itself.
    ASSERT_TRUE(QFile::setPermissions(FDir.File("fritz_config.cfg"), QFile::Permissions(0x6666)));
    FLog.Log("d", "1234567", "888", "N/A");
    // Still the one open from the call before, as the recording is not cleared.
    EXPECT_EQ(FDesktop.opens.size(), 1);
    // Group and others may still read the file; only their right to write blocks the command.
    ASSERT_TRUE(QFile::setPermissions(FDir.File("fritz_config.cfg"), QFile::Permissions(0x6644)));
    FLog.Log("d", "1234567", "888", "N/A");
    EXPECT_EQ(FDesktop.opens.size(), 2);
}

TEST_F(CallLogTest, LineAndDirectionCharactersInANameAreBlanks) {
    // Each of the four characters becomes one blank, so U+2028 cannot start what looks like a
    // second entry. The two after x plus the usual separator make the three blanks before the 1.
    FLog.Log("d", "1", "2", QStringLiteral("Eve\u202Eevil\u2028Anruf von: x\u0085\u2066"));
    EXPECT_EQ(FDir.Read("fritzcalls.txt"), "d  Anruf von: Eve evil Anruf von: x   1 an: 2\r\n");
}

// A wrong conversion, two placeholders for one number and a lone % each throw to the caller, yet
// the line is already written by then. It has 555 and not 030555, because no command came of it.
TEST_F(CallLogTest, BadFormatOpensNothingAndStillLogsTheNumberAsReceived) {
    for (const char *format : {"x%d", "%s and %s", "trailing %"}) {
        Config(QByteArray("anrufen=") + format + "\r\nvorwahl=030\r\n");
        QFile::remove(FDir.File("fritzcalls.txt"));
        EXPECT_THROW(FLog.Log("d", "555", "888", "N/A"), EConvertError) << format;
        EXPECT_EQ(FDir.Read("fritzcalls.txt"), "d  Anruf von: N/A 555 an: 888\r\n") << format;
    }
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    EXPECT_TRUE(FHub.messages.isEmpty());
}

TEST_F(CallLogTest, ZielPfadRules) {
    // The folder must exist, as a last part that is no existing folder is dropped and the parent
    // used.
    QDir(FDir.Path()).mkpath("logs");
    struct TCase {
        QString ziel_pfad;
        QString expected_file;
    } cases[] = {
        {FDir.File("logs"), FDir.File("logs/fritzcalls.txt")},
        {FDir.File("logs/"), FDir.File("logs/fritzcalls.txt")},
        {FDir.File("logs/calls.log"), FDir.File("logs/fritzcalls.txt")}, // a file: its folder
        {FDir.File("logs/newdir"), FDir.File("logs/fritzcalls.txt")},    // missing: the parent
        {"nofolder", FDir.File("fritzcalls.txt")},                       // no delimiter
        {"", FDir.File("fritzcalls.txt")},
    };
    for (const TCase &c : cases) {
        Config("ZielPfad=" + c.ziel_pfad.toUtf8() + "\r\n");
        FLog.Log("d", "1", "2", "n");
        EXPECT_TRUE(QFile::exists(c.expected_file)) << c.ziel_pfad.toStdString();
        // Four cases share one expected file, so a leftover would let the next case pass without a
        // write.
        QFile::remove(c.expected_file);
    }
}

// The trailing slash names newdir itself as the folder, so there is no step up to the parent as
// for "logs/newdir", and no fallback to the program folder either.
TEST_F(CallLogTest, MissingFolderWithTrailingSlashFailsWithoutWriting) {
    Config("ZielPfad=" + FDir.File("logs/newdir/").toUtf8() + "\r\n");
    EXPECT_THROW(FLog.Log("d", "1", "2", "n"), EInOutError);
    EXPECT_FALSE(FDir.Exists("fritzcalls.txt"));
}

TEST_F(CallLogTest, AppendsAndKeepsEarlierLines) {
    FDir.Write("fritzcalls.txt", "old line\r\n");
    FLog.Log("d1", "1", "2", "a");
    FLog.Log("d2", "3", "4", "b");
    EXPECT_EQ(FDir.Read("fritzcalls.txt"),
              "old line\r\nd1  Anruf von: a 1 an: 2\r\nd2  Anruf von: b 3 an: 4\r\n");
}
