#include "callmonitor/CallLog.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingHub.h"
#include "fakes/TempDir.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class CallLogTest : public ::testing::Test {
protected:
    TempExeDir dir;
    RecordingDesktop desktop;
    RecordingHub hub;
    platform::TFolders folders = dir.folders();
    CallLog log{folders, desktop, hub};

    void config(const QByteArray &lines) { dir.write("fritz_config.cfg", "[MAIN]\r\n" + lines); }
};

TEST_F(CallLogTest, WritesTheLineAndOpensTheCommandForNA) {
    struct Case {
        const char *name;
        const char *number;
        QByteArray settings;
        const char *opened;     // empty: no command
        const char *loggedLine; // after the date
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
    for (const Case &c : cases) {
        config(c.settings);
        QFile::remove(dir.file("fritzcalls.txt"));
        desktop.opens.clear();
        log.Log("14.12.26 18:02", c.number, "888", QString::fromUtf8(c.name));
        SCOPED_TRACE(c.number);
        if (*c.opened) {
            ASSERT_EQ(desktop.opens.size(), 1);
            EXPECT_EQ(desktop.opens[0].file, c.opened);
            EXPECT_EQ(desktop.opens[0].params, "");
            EXPECT_EQ(desktop.opens[0].show, platform::ShowMode::Hidden);
        } else {
            EXPECT_TRUE(desktop.opens.isEmpty());
        }
        EXPECT_EQ(dir.read("fritzcalls.txt"), QByteArray("14.12.26 18:02") + c.loggedLine + "\r\n");
    }
    EXPECT_TRUE(hub.messages.isEmpty());
}

// The call log reads its settings, checks the folder and writes its file in the program folder
// it is handed, not in the process's.
TEST_F(CallLogTest, WorksInTheHandedProgramFolder) {
    config("anrufen=x%s\r\nvorwahl=040\r\n");
    QTemporaryDir other;
    QFile cfg(other.filePath("fritz_config.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[MAIN]\r\nanrufen=https://example.invalid/?q=%s\r\nvorwahl=030\r\n");
    cfg.close();
    folders.program = other.path() + u'/';

    log.Log("d", "1234567", "888", "N/A");

    ASSERT_EQ(desktop.opens.size(), 1);
    EXPECT_EQ(desktop.opens[0].file, "https://example.invalid/?q=0301234567");
    QFile written(other.filePath("fritzcalls.txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "d  Anruf von: N/A 0301234567 an: 888\r\n");
    EXPECT_FALSE(dir.exists("fritzcalls.txt"));

    // Others may change the handed folder: its command is not opened.
    desktop.opens.clear();
    ASSERT_TRUE(QFile::setPermissions(other.path(), QFile::Permissions(0x7777)));
    log.Log("d", "1234567", "888", "N/A");
    ASSERT_TRUE(QFile::setPermissions(other.path(), QFile::Permissions(0x7700)));
    EXPECT_TRUE(desktop.opens.isEmpty());
}

TEST_F(CallLogTest, FailedOpenShowsTheMessageAndStillLogs) {
    config("anrufen=/nowhere/%s\r\nvorwahl=030\r\n");
    desktop.shellOpenResult = 2;
    log.Log("d", "555", "888", "N/A");
    EXPECT_EQ(hub.messages, QStringList{"Es ist ein Fehler aufgetreten."});
    EXPECT_EQ(dir.read("fritzcalls.txt"), "d  Anruf von: N/A 030555 an: 888\r\n");
}

TEST_F(CallLogTest, ANameFromTheRouterNeverOpensTheCommand) {
    // "N/A" is fritz_telefon.cfg's marker; a router contact that happens to be called so is just
    // a name, logged with the number as received.
    config("anrufen=https://example.invalid/?q=%s\r\nvorwahl=030\r\n");
    log.Log("d", "1234567", "888", "N/A", NameSource::Router);
    EXPECT_TRUE(desktop.opens.isEmpty());
    EXPECT_EQ(dir.read("fritzcalls.txt"), "d  Anruf von: N/A 1234567 an: 888\r\n");
    log.Log("d", "1234567", "888", "N/A", NameSource::PhoneBookFile);
    ASSERT_EQ(desktop.opens.size(), 1);
    EXPECT_EQ(desktop.opens[0].file, "https://example.invalid/?q=0301234567");
}

TEST_F(CallLogTest, UnsafeProgramFolderNeverOpensTheCommand) {
    // fritz_config.cfg lies in the program folder: from a folder others can change, its command
    // is theirs. The call is still logged, with the number as received.
    config("anrufen=https://example.invalid/?q=%s\r\nvorwahl=030\r\n");
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::Permissions(0x7777)));
    log.Log("d", "1234567", "888", "N/A");
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::Permissions(0x7700)));
    EXPECT_TRUE(desktop.opens.isEmpty());
    log.Log("d", "1234567", "888", "N/A");
    ASSERT_EQ(desktop.opens.size(), 1) << "a safe folder's command opens as before";
    EXPECT_EQ(dir.read("fritzcalls.txt"), "d  Anruf von: N/A 1234567 an: 888\r\n"
                                          "d  Anruf von: N/A 0301234567 an: 888\r\n");

    // Nor when others may write fritz_config.cfg itself.
    ASSERT_TRUE(QFile::setPermissions(dir.file("fritz_config.cfg"), QFile::Permissions(0x6666)));
    log.Log("d", "1234567", "888", "N/A");
    EXPECT_EQ(desktop.opens.size(), 1);
    ASSERT_TRUE(QFile::setPermissions(dir.file("fritz_config.cfg"), QFile::Permissions(0x6644)));
    log.Log("d", "1234567", "888", "N/A");
    EXPECT_EQ(desktop.opens.size(), 2);
}

TEST_F(CallLogTest, LineAndDirectionCharactersInANameAreBlanks) {
    log.Log("d", "1", "2", QStringLiteral("Eve\u202Eevil\u2028Anruf von: x\u0085\u2066"));
    EXPECT_EQ(dir.read("fritzcalls.txt"), "d  Anruf von: Eve evil Anruf von: x   1 an: 2\r\n");
}

TEST_F(CallLogTest, BadFormatOpensNothingAndStillLogsTheNumberAsReceived) {
    for (const char *format : {"x%d", "%s and %s", "trailing %"}) {
        config(QByteArray("anrufen=") + format + "\r\nvorwahl=030\r\n");
        QFile::remove(dir.file("fritzcalls.txt"));
        EXPECT_THROW(log.Log("d", "555", "888", "N/A"), EConvertError) << format;
        EXPECT_EQ(dir.read("fritzcalls.txt"), "d  Anruf von: N/A 555 an: 888\r\n") << format;
    }
    EXPECT_TRUE(desktop.opens.isEmpty());
    EXPECT_TRUE(hub.messages.isEmpty());
}

TEST_F(CallLogTest, ZielPfadRules) {
    QDir(dir.path()).mkpath("logs");
    struct Case {
        QString zielPfad;
        QString expectedFile;
    } cases[] = {
        {dir.file("logs"), dir.file("logs/fritzcalls.txt")},
        {dir.file("logs/"), dir.file("logs/fritzcalls.txt")},
        {dir.file("logs/calls.log"), dir.file("logs/fritzcalls.txt")}, // a file: its folder
        {dir.file("logs/newdir"), dir.file("logs/fritzcalls.txt")},    // missing: the parent
        {"nofolder", dir.file("fritzcalls.txt")},                      // no delimiter
        {"", dir.file("fritzcalls.txt")},
    };
    for (const Case &c : cases) {
        config("ZielPfad=" + c.zielPfad.toUtf8() + "\r\n");
        log.Log("d", "1", "2", "n");
        EXPECT_TRUE(QFile::exists(c.expectedFile)) << c.zielPfad.toStdString();
        QFile::remove(c.expectedFile);
    }
}

TEST_F(CallLogTest, MissingFolderWithTrailingSlashFailsWithoutWriting) {
    config("ZielPfad=" + dir.file("logs/newdir/").toUtf8() + "\r\n");
    EXPECT_THROW(log.Log("d", "1", "2", "n"), EInOutError);
    EXPECT_FALSE(dir.exists("fritzcalls.txt"));
}

TEST_F(CallLogTest, AppendsAndKeepsEarlierLines) {
    dir.write("fritzcalls.txt", "old line\r\n");
    log.Log("d1", "1", "2", "a");
    log.Log("d2", "3", "4", "b");
    EXPECT_EQ(dir.read("fritzcalls.txt"),
              "old line\r\nd1  Anruf von: a 1 an: 2\r\nd2  Anruf von: b 3 an: 4\r\n");
}
