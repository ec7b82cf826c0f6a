// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CommandLine.h"
#include "app/Keyring.h"
#include "app/Program.h"
#include "app/SettingsWindow.h"
#include "app/TForm1.h"
#include "callmonitor/CallMonitorConnection.h"
#include "platform/Paths.h"
#include "support/Configuration.h"

#include "fakes/FakeKeyring.h"
#include "fakes/LocalCallMonitor.h"
#include "fakes/ProgramWithCallMonitor.h"
#include "fakes/ScopedEnv.h"
#include "fakes/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace app;
using namespace support;

namespace {

// Exercises the settings window from checking a single value up to the running program. Most
// window tests write a configuration file into a temporary folder, build a window on it, change
// fields, call Save and read the file back both as raw bytes and through the program's own reader.
// A window reads the file when it is built, so a file meant to be its starting point has to be
// written first. Fields are found by object names equal to the configuration keys; an editable
// combo box is looked up first, because its inner line edit does not carry the key as its name.
QLineEdit *Edit(QWidget &window, const char *key) {
    if (auto *combo = window.findChild<QComboBox *>(QString::fromLatin1(key)))
        return combo->lineEdit();
    return window.findChild<QLineEdit *>(QString::fromLatin1(key));
}

// The label is named after its key, so "port" leads to "port_fault". It exists while the value is
// fine too and is merely hidden then, which is why callers ask isHidden(). That also works in a
// window that was never shown, where isVisible() would be false for every child.
QLabel *Fault(QWidget &window, const char *key) {
    return window.findChild<QLabel *>(QString::fromLatin1(key) + QStringLiteral("_fault"));
}

} // namespace

TEST(SettingFaults, WrongValuesAreRefusedWithTheirReason) {
    // A real folder on disk, because the path rows are checked against the file system: "@dir"
    // stands for this folder, and "@dir/missing" for one that was not created.
    TTempExeDir dir;
    // Numeric rows sit on both sides of each limit: ports 1 and 65535 pass, 0 and 65536 do not.
    // "0x3F4" is 1012 in hexadecimal and still refused, so only decimal digits count. For ZielPfad
    // it is the folder that must exist. In "[::1]:8443" the brackets keep the colons of the
    // address apart from the one before the port.
    const struct {
        const char *key, *value;
        const char *fault; // empty: accepted
    } cases[] = {
        {"IP", "fritz.box", ""},
        {"IP", "192.168.178.1", ""},
        {"IP", "fd00::1", ""},
        {"IP", "müller-router.local", ""},
        {"IP", "", "Bitte die Adresse des Routers eingeben."},
        {"IP", "192.168.178", "Kein Hostname und keine IP-Adresse."},
        {"IP", "256.1.1.1", "Kein Hostname und keine IP-Adresse."},
        {"IP", "fritz box", "Kein Hostname und keine IP-Adresse."},
        {"IP", "http://fritz.box", "Kein Hostname und keine IP-Adresse."},
        {"port", "1012", ""},
        {"port", "1", ""},
        {"port", "65535", ""},
        {"port", "0", "Eine Zahl von 1 bis 65535."},
        {"port", "65536", "Eine Zahl von 1 bis 65535."},
        {"port", "abc", "Eine Zahl von 1 bis 65535."},
        {"port", "0x3F4", "Eine Zahl von 1 bis 65535."},
        {"WARTE", "0", ""},
        {"WARTE", "15", ""},
        {"WARTE", "-1", "Eine ganze Zahl ab 0 (Sekunden)."},
        {"WARTE", "1.5", "Eine ganze Zahl ab 0 (Sekunden)."},
        {"vorwahl", "", ""},
        {"vorwahl", "030", ""},
        {"vorwahl", "030-1", "Nur Ziffern, z. B. 030."},
        {"landesvorwahl", "49", ""},
        {"landesvorwahl", "+49", "Nur Ziffern, z. B. 49."},
        {"telefoncfg", "", ""},
        {"telefoncfg", "@dir", ""},
        {"telefoncfg", "@dir/missing", "Diesen Ordner gibt es nicht."},
        {"ZielPfad", "@dir/fritzcalls.txt", ""},
        {"ZielPfad", "@dir/missing/fritzcalls.txt", "Diesen Ordner gibt es nicht."},
        {"tellows_host", "www.tellows.de", ""},
        {"tellows_host", "127.0.0.1:9", ""},
        {"tellows_host", "[::1]:8443", ""},
        {"ipinfo_host", "ipinfo.io:99999",
         "Kein Hostname und keine IP-Adresse (wahlweise mit :Port)."},
        {"ipinfo_host", "", "Bitte den Server eingeben."},
        {"anrufen", "https://www.tellows.de/num/%s", ""},
    };
    for (const auto &c : cases) {
        // UTF-8 matters here: the umlaut in "müller-router.local" would turn into two wrong
        // characters if read as Latin-1.
        const QString value =
            QString::fromUtf8(c.value).replace(QStringLiteral("@dir"), dir.Path());
        SCOPED_TRACE(std::string(c.key) + "=" + value.toStdString());
        // An accepted value is compared with an empty text. Qt treats a null and an empty QString
        // as equal, so either one counts as accepted.
        EXPECT_EQ(SettingFault(QString::fromLatin1(c.key), value), QString::fromUtf8(c.fault));
    }
}

class SettingsWindowTest : public ::testing::Test {
protected:
    TTempExeDir FDir;
    // False means that no keyring is available, and nullopt that no password is stored. Tests that
    // need a keyring build a record of their own.
    TKeyringRecord FRecord{false, std::nullopt};
    TFakeKeyring FKeyring{FRecord};
    TTimeLimits FLimits;
    // Only the path is made here, not the file. A test that writes nothing starts from a missing
    // configuration.
    QString FPath = FDir.File(QStringLiteral("fritz_config.cfg"));
};

TEST_F(SettingsWindowTest, AWrongValueIsMarkedInItsFieldAndSavingWaits) {
    TSettingsWindow window(FPath, FKeyring, FLimits);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumora – Einstellungen"));
    auto *save = window.findChild<QPushButton *>(QStringLiteral("SaveButton"));
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(save->isDefault()); // Enter saves
    // 70000 lies above the upper limit of 65535. Setting the text is enough to trigger the check;
    // no focus change or key press is needed.
    Edit(window, "port")->setText(QStringLiteral("70000"));
    EXPECT_FALSE(Fault(window, "port")->isHidden());
    EXPECT_EQ(Fault(window, "port")->text(), QStringLiteral("✘ Eine Zahl von 1 bis 65535."));
    EXPECT_FALSE(save->isEnabled());
    // Save is called directly, past the disabled button, because it has to refuse a wrong value on
    // its own.
    EXPECT_FALSE(window.Save());
    EXPECT_FALSE(FDir.Exists(QStringLiteral("fritz_config.cfg")));
    // A valid number must take back both effects, the visible label and the disabled button,
    // without reopening the window.
    Edit(window, "port")->setText(QStringLiteral("1012"));
    EXPECT_TRUE(Fault(window, "port")->isHidden());
    EXPECT_TRUE(save->isEnabled());
    // Secrets are not readable in the window.
    for (const char *secret : {"fritz_password", "tellows_apikey", "ipinfo_token", "ipinfo_apikey"})
        EXPECT_EQ(Edit(window, secret)->echoMode(), QLineEdit::Password) << secret;
}

TEST_F(SettingsWindowTest, SavingKeepsTheFileAndReadsBackToTheNewValues) {
    // The file holds traps for a careless writer: "ip" and "IP" name the same key twice, "mine" is
    // a key the window has no field for, comments and a blank line stand between entries, and a
    // second section has a "port" of its own.
    FDir.Write("fritz_config.cfg", "; my router\r\n[MAIN]\r\nip=old.box\r\nmine=kept\r\n"
                                   "IP=second.box\r\n\r\n; calls\r\nvorwahl=040\r\n"
                                   "[OTHER]\r\nport=7\r\n");
    TSettingsWindow window(FPath, FKeyring, FLimits);
    EXPECT_EQ(Edit(window, "IP")->text(), QStringLiteral("old.box")); // the reader's first match
    Edit(window, "IP")->setText(QStringLiteral("192.168.178.1"));
    Edit(window, "port")->setText(QStringLiteral("2012"));
    Edit(window, "vorwahl")->setText(QStringLiteral("030"));
    // The outer blanks have to be gone when the value is read back, while the "%s" must come
    // through unchanged.
    Edit(window, "anrufen")->setText(QStringLiteral(" https://x.example/?q=%s "));
    Edit(window, "WARTE")->setText(QStringLiteral("15"));
    window.findChild<QCheckBox *>(QStringLiteral("medienpause"))->setChecked(true);
    ASSERT_TRUE(window.Save()) << window.Message().toStdString();

    const QByteArray text = FDir.Read("fritz_config.cfg");
    // Only the first of the two matching lines changes, and it keeps its lower-case spelling.
    // Changing "IP=second.box" instead would leave the reader with old.box, since it takes the
    // first match.
    EXPECT_TRUE(text.startsWith("; my router\r\n[MAIN]\r\nip=192.168.178.1\r\nmine=kept\r\n"
                                "IP=second.box\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\r\n; calls\r\nvorwahl=030\r\n"));
    // The port of the other section stays 7 and remains the last line. The new port 2012 therefore
    // has to land in [MAIN], ahead of [OTHER], or the reader would not find it below.
    EXPECT_TRUE(text.endsWith("[OTHER]\r\nport=7\r\n"));
    const TConfiguration c = ReadConfigurationFile(FPath);
    EXPECT_EQ(c.ip, QStringLiteral("192.168.178.1"));
    EXPECT_EQ(c.port, 2012);
    EXPECT_EQ(c.vorwahl, QStringLiteral("030"));
    EXPECT_EQ(c.warte, 15);
    EXPECT_TRUE(c.medienpause);
    EXPECT_EQ(ReadCallLogSettings(FPath).anrufen, QStringLiteral("https://x.example/?q=%s"));
    // The file can contain the password, so neither the group nor others may read or write it. The
    // owner's bits are masked out and not examined.
    EXPECT_EQ(QFile::permissions(FPath) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(SettingsWindowTest, AFileChangedSinceItWasReadIsNotOverwritten) {
    FDir.Write("fritz_config.cfg", "[MAIN]\r\nIP=a.box\r\n");
    TSettingsWindow window(FPath, FKeyring, FLimits);
    // This second write has to come after the window was built: it plays another program editing
    // the file while the window is open.
    FDir.Write("fritz_config.cfg", "[MAIN]\r\nIP=edited.box\r\n");
    Edit(window, "IP")->setText(QStringLiteral("b.box"));
    EXPECT_FALSE(window.Save());
    EXPECT_EQ(window.Message(),
              FPath + QStringLiteral(" wurde geändert, seit die Einstellungen gelesen wurden; "
                                     "nichts gespeichert."));
    // The foreign edit survives byte for byte, and b.box is not written.
    EXPECT_EQ(FDir.Read("fritz_config.cfg"), "[MAIN]\r\nIP=edited.box\r\n");
}

TEST_F(SettingsWindowTest, AnEmptyFileIsSavedLikeAMissingOne) {
    // The second content is just the UTF-8 byte order mark: three bytes on disk, yet no text. Each
    // pass overwrites what the previous one saved and builds a new window on it.
    for (const QByteArray &empty : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        FDir.Write("fritz_config.cfg", empty);
        TSettingsWindow window(FPath, FKeyring, FLimits);
        Edit(window, "IP")->setText(QStringLiteral("b.box"));
        ASSERT_TRUE(window.Save()) << window.Message().toStdString();
        EXPECT_EQ(ReadConfigurationFile(FPath).ip, QStringLiteral("b.box"));
    }
}

TEST_F(SettingsWindowTest, APipePutInPlaceOfTheFileIsRefusedAtOnce) {
    FDir.Write("fritz_config.cfg", "[MAIN]\r\nIP=a.box\r\n");
    TSettingsWindow window(FPath, FKeyring, FLimits);
    // The regular file has to go first, because mkfifo fails when the path already exists.
    ASSERT_TRUE(QFile::remove(FPath));
    ASSERT_EQ(::mkfifo(QFile::encodeName(FPath).constData(), 0600), 0);
    EXPECT_FALSE(window.Save()); // returns: nobody ever writes into the pipe
    EXPECT_EQ(window.Message(), FPath + QStringLiteral(" kann nicht gelesen werden."));
    // The refused save must not have put a regular file in the pipe's place either.
    EXPECT_FALSE(QFileInfo(FPath).isFile());
}

// The check takes the fields as they stand, unsaved, read as the program would read them once
// saved: blanks and quotes as the reader drops them, the stored password for an empty field.
TEST_F(SettingsWindowTest, TheCheckTakesTheUnsavedFieldsAsTheReaderWouldReadThem) {
    FDir.Write("fritz_config.cfg", "[MAIN]\r\nIP=fritz.box\r\nfritz_password=old\r\n");
    TSettingsWindow window(FPath, FKeyring, FLimits);
    Edit(window, "IP")->setText(QStringLiteral(" 192.168.178.1 "));
    Edit(window, "port")->setText(QStringLiteral("2012"));
    Edit(window, "tellows_partner")->setText(QStringLiteral("\"p 1\""));
    window.findChild<QCheckBox *>(QStringLiteral("medienpause"))->setChecked(true);
    const TConfiguration config = window.FieldValues();
    EXPECT_EQ(config.ip, QStringLiteral("192.168.178.1"));
    EXPECT_EQ(config.port, 2012);
    // Quotes typed into a field belong to the value and come back with it, unlike the blanks
    // around the address above.
    EXPECT_EQ(config.tellows_partner, QStringLiteral("\"p 1\""));
    EXPECT_TRUE(config.medienpause);
    // The password field was left alone and is empty, so the value comes from the file.
    EXPECT_EQ(config.fritz_password, QStringLiteral("old"));
    EXPECT_EQ(ReadConfigurationFile(FPath).ip, QStringLiteral("fritz.box")); // nothing saved
}

TEST_F(SettingsWindowTest, ThePasswordGoesToTheKeyringWhenThereIsOneElseIntoTheFile) {
    for (const bool keyring : {true, false}) {
        SCOPED_TRACE(keyring ? "with a keyring" : "without a keyring");
        // The fake keyring writes through to this record, which lets the test see what was stored.
        // The record is made anew for each round, so the second does not see the first one's
        // password.
        TKeyringRecord record{keyring, std::nullopt};
        TFakeKeyring store(record);
        // Both rounds start with the old password in the file. The keyring round thereby also
        // shows that saving moves it out of there.
        FDir.Write("fritz_config.cfg", "[MAIN]\r\nfritz_user=admin\r\nfritz_password=old\r\n");
        {
            TSettingsWindow window(FPath, store, FLimits);
            QLineEdit *password = Edit(window, "fritz_password");
            EXPECT_TRUE(password->text().isEmpty()); // the stored one is never shown
            EXPECT_EQ(password->placeholderText(),
                      QStringLiteral("gespeichert – leer lassen, um es zu behalten"));
            EXPECT_EQ(window.FieldValues().fritz_password, QStringLiteral("old"));
            // The semicolon is deliberate: it starts a comment line in this file format, and the
            // password must not be cut to "n3u" when it is read back.
            password->setText(QStringLiteral("n3u;pw"));
            ASSERT_TRUE(window.Save()) << window.Message().toStdString();
        }
        const QByteArray text = FDir.Read("fritz_config.cfg");
        if (keyring) {
            EXPECT_EQ(record.password, std::optional<QString>(QStringLiteral("n3u;pw")));
            // The whole key has to disappear, not just its value, once the keyring holds the
            // password.
            EXPECT_FALSE(text.contains("fritz_password")) << text.toStdString();
        } else {
            EXPECT_EQ(record.password, std::nullopt);
            EXPECT_EQ(ReadConfigurationFile(FPath).fritz_password, QStringLiteral("n3u;pw"));
        }
        // An empty field keeps what is stored.
        TSettingsWindow again(FPath, store, FLimits);
        // In the keyring round the file no longer has the key, so this value can only come from
        // the keyring; in the other round it comes from the file.
        EXPECT_EQ(again.FieldValues().fritz_password, QStringLiteral("n3u;pw"));
        ASSERT_TRUE(again.Save());
        // Saving without a change gives the same bytes again, so an empty password field neither
        // deletes the entry nor adds a second one.
        EXPECT_EQ(FDir.Read("fritz_config.cfg"), text);
    }
}

TEST(AutostartEntryPlace, FollowsTheBaseDirectoryRules) {
    struct TCase {
        std::optional<QByteArray> config_home, home;
        QString path;
    };
    // An absolute XDG_CONFIG_HOME is used directly: "/c" gives "/c/autostart/lumora.desktop". A
    // relative one counts as unset and falls back to ".config" below HOME. When neither is usable,
    // the path is empty.
    const TCase cases[] = {
        {"/c", "/h", QStringLiteral("/c/autostart/lumora.desktop")},
        {std::nullopt, "/h", QStringLiteral("/h/.config/autostart/lumora.desktop")},
        {"relative", "/h", QStringLiteral("/h/.config/autostart/lumora.desktop")},
        {"/c", std::nullopt, QStringLiteral("/c/autostart/lumora.desktop")},
        // No place of the user's: nothing is written below the root or the current folder.
        {std::nullopt, std::nullopt, QString()},
        {"relative", "relative", QString()},
    };
    for (const TCase &c : cases) {
        const TScopedEnv configHome("XDG_CONFIG_HOME", c.config_home);
        const TScopedEnv home("HOME", c.home);
        EXPECT_EQ(AutostartEntryPath(), c.path)
            << c.config_home.value_or("-").constData() << " " << c.home.value_or("-").constData();
    }
    QString error;
    const TScopedEnv configHome("XDG_CONFIG_HOME", std::nullopt);
    const TScopedEnv home("HOME", std::nullopt);
    // With both variables unset there is no place for the entry, so the call has to fail and give
    // its reason through the reference parameter.
    EXPECT_FALSE(WriteAutostartEntry(error));
    EXPECT_EQ(error, QStringLiteral("HOME ist nicht gesetzt."));
}

class SettingsInTheProgram : public ::testing::Test, public TProgramWithCallMonitor {};

TEST_F(SettingsInTheProgram, ASavedPortConnectsTheCallMonitorThereAtOnce) {
    ASSERT_TRUE(StartMonitor());
    FDir.Write("fritz_config.cfg", "[MAIN]\r\n" + MonitorConfigLines());
    ASSERT_TRUE(ConnectProgram());
    // A second monitor on a port of its own, so that a connection arriving there can only come
    // from the newly saved setting.
    TLocalCallMonitor second;
    ASSERT_TRUE(second.Listen());

    emit FForm.SettingsWanted();
    TSettingsWindow *window = FProgram.SettingsWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // The signal is handled before emit returns, which is why the window can be compared on the
    // next line.
    emit FForm.SettingsWanted(); // the same window again
    EXPECT_EQ(FProgram.SettingsWindow(), window);
    Edit(*window, "port")->setText(QString::number(second.Port()));
    ASSERT_TRUE(window->Save());
    // The program's settings in memory must follow the save, not just the file.
    EXPECT_EQ(FSettings.config.port, second.Port());
    EXPECT_TRUE(second.AcceptPeer());
    // A call reported by the second monitor has to end in a balloon, which shows that the new
    // connection is being read and not merely open.
    second.Send("t;RING;0;0301234;888;\r\n");
    EXPECT_TRUE(WaitForBalloons(1));
}

// An installed program's first start in a fresh home, with the sample an install brings.
class SettingsFirstStart : public ::testing::Test, public TProgramWithCallMonitor {
protected:
    // Declared ahead of the variables below because their values are built from its path.
    QTemporaryDir FHome;
    TScopedEnv FConfigHome{"XDG_CONFIG_HOME", (FHome.path() + "/config").toUtf8()};
    TScopedEnv FDataHome{"XDG_DATA_HOME", (FHome.path() + "/data").toUtf8()};
    TScopedEnv FStateHome{"XDG_STATE_HOME", (FHome.path() + "/state").toUtf8()};
    TScopedEnv FCacheHome{"XDG_CACHE_HOME", (FHome.path() + "/cache").toUtf8()};
    // Points to a folder that is not created, so a sample installed system-wide on the test
    // machine cannot be picked up.
    TScopedEnv FDataDirs{"XDG_DATA_DIRS", (FHome.path() + "/none").toUtf8()};
};

TEST_F(SettingsFirstStart, TheSettingsComeFirstWithoutABoxAndSavingStartsTheRouterSteps) {
    ASSERT_TRUE(StartMonitor());
    // The sample names a router on this machine that is not there: nothing leaves it.
    QDir().mkpath(FHome.path() + "/data/lumora");
    QFile sample(FHome.path() + "/data/lumora/fritz_config.cfg");
    ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
    sample.write("; the sample\r\n[MAIN]\r\nIP=127.0.0.1\r\nport=9\r\nipinfo_host=127.0.0.1:9\r\n"
                 "tellows_host=127.0.0.1:9\r\n");
    sample.close();
    // The folders are worked out from the process environment, so this has to follow the fixture's
    // variables and come before FormCreate.
    FSettings.folders =
        platform::TFolders::For(platform::TFolderMode::Installed, FDir.Path() + u'/', FDir.Path(),
                                platform::TXdgFolders::OfProcess());
    FSettings.limits.http = THttpTimeouts{1000, 400, 1000};

    // The starting values are the failing ones: if the callback never runs or finds no window, the
    // checks on shown and trafficBefore fail.
    bool shown = false;
    QStringList boxesBefore;
    bool trafficBefore = true;
    const QString traffic = FSettings.folders.program + "fritz_traffic.cmd";
    // The callback is queued before FormCreate, which does not return until the settings window is
    // dealt with. It runs from the event loop inside that call, while the window is open, and it
    // writes to local variables by reference.
    QTimer::singleShot(0, &FForm, [&] {
        TSettingsWindow *window = FProgram.SettingsWindow();
        if (!window)
            return;
        shown = window->isVisible();
        // Copied now because boxes that appear after saving are expected; only those shown before
        // the settings would be wrong.
        boxesBefore = FDesktop.errors + FDesktop.messages;
        trafficBefore = QFile::exists(traffic);
        Edit(*window, "port")->setText(QString::number(FMonitor.Port()));
        // Goes through the button rather than Save(), since the click also has to close the window
        // and let the start continue.
        window->findChild<QPushButton *>(QStringLiteral("SaveButton"))->click();
    });
    FForm.FormCreate();

    EXPECT_TRUE(shown);
    EXPECT_TRUE(boxesBefore.isEmpty()) << boxesBefore.join('|').toStdString();
    EXPECT_FALSE(trafficBefore); // the traffic query had not run
    EXPECT_TRUE(QFile::exists(traffic));
    EXPECT_EQ(FProgram.SettingsWindow(), nullptr); // saved and closed
    // The sample named port 9, so a connection here proves that the start went on with the port
    // typed into the window.
    EXPECT_TRUE(AcceptPeer());
    // The router steps ran after saving: the address service at the closed port failed.
    EXPECT_FALSE(FDesktop.errors.isEmpty());
    EXPECT_EQ(ReadConfigurationFile(FSettings.folders.program + "fritz_config.cfg").port,
              FMonitor.Port());
    // Once saved, the file counts as the user's own, though it began as the sample.
    EXPECT_FALSE(IsUnsavedConfiguration(FSettings.folders.program + "fritz_config.cfg"));
}

// Checks the question behind the first-start window directly: a file with the user's own content
// is a saved configuration, while a missing file is not.
TEST_F(SettingsFirstStart, AConfigurationOfTheUsersOwnOpensNoWindow) {
    FDir.Write("fritz_config.cfg", "[MAIN]\r\nIP=127.0.0.1\r\n");
    EXPECT_FALSE(IsUnsavedConfiguration(FDir.File("fritz_config.cfg")));
    EXPECT_TRUE(IsUnsavedConfiguration(FDir.File("missing.cfg")));
    QFile sample(QStringLiteral(LUMORA_SOURCE_DIR "/packaging/fritz_config.cfg"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    // The packaged sample is copied under another name and still counts as unsaved, so the answer
    // does not depend on the file's name or folder.
    FDir.Write("copy.cfg", sample.readAll());
    EXPECT_TRUE(IsUnsavedConfiguration(FDir.File("copy.cfg")));
}
