// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The router password in the desktop's keyring: the session's keyring against a real Secret
// Service (gnome-keyring-daemon on a private bus, in a child process), the bus without one, and
// start-up's choice between the file's password and the keyring's.
#include "app/Features.h"
#include "app/Keyring.h"
#include "app/Program.h"
#include "app/TForm1.h"
#include "callmonitor/RouterNames.h"
#include "fakes/FakeKeyring.h"
#include "fakes/PrivateBus.h"
#include "fakes/ProgramWithCallMonitor.h"
#include "fakes/RouterData.h"
#include "fakes/RouterSimProcess.h"
#include "fakes/ScopedEnv.h"
#include "fakes/SecretService.h"
#include "helpers/CaseName.h"
#include "platform/Memory.h"

#include <QDBusMessage>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

#include <signal.h>

using namespace support;
using namespace app;

namespace {

const QString FilePassword = QStringLiteral("Pw-file-5c1e");
const QString KeyringPassword = QStringLiteral("Pw-keyring-7a90");
const QFile::Permissions Private = QFile::ReadOwner | QFile::WriteOwner;
const QFile::Permissions Readable = Private | QFile::ReadGroup | QFile::ReadOther;
// The daemon's process id, for the child's test of a keyring that does not answer.
constexpr char DaemonIdVariable[] = "LUMORA_TEST_SECRET_SERVICE_PID";

// No answer from the bus takes this long: the program starts without waiting for D-Bus.
constexpr qint64 QuickMs = 1000;

// ---- start-up's choice, with a keyring in memory ----

struct TStartUpCase {
    const char *name;
    QByteArray file_line; // the password's line in fritz_config.cfg, if any
    QFile::Permissions mode;
    bool keyring_available;
    std::optional<QString> stored;
    QString password; // what start-up takes
    bool login;       // the router login is set up
    int keyring_reads;
};

void PrintTo(const TStartUpCase &c, std::ostream *os) {
    *os << c.name;
}

class KeyringStartUp : public ::testing::TestWithParam<TStartUpCase> {};

TEST_P(KeyringStartUp, TakesThePasswordFromTheFileElseFromTheKeyring) {
    const TStartUpCase &c = GetParam();
    TKeyringRecord keyring{c.keyring_available, c.stored};
    TProgramWithCallMonitor program(std::make_unique<TFakeKeyring>(keyring));
    program.Dir().Write("fritz_config.cfg",
                        "[MAIN]\r\nIP=127.0.0.1\r\nfritz_user=admin\r\n" + c.file_line);
    ASSERT_TRUE(QFile::setPermissions(program.Dir().File("fritz_config.cfg"), c.mode));

    program.Form().ReadConfiguration();
    program.Program().Features().SetUpRouterNames();

    EXPECT_EQ(program.Settings().config.fritz_password, c.password);
    EXPECT_EQ(program.Settings().config.fritz_password_from_keyring,
              c.keyring_reads > 0 && !c.password.isEmpty());
    EXPECT_EQ(program.Form().Router() != nullptr, c.login);
    EXPECT_EQ(keyring.reads, c.keyring_reads);
    EXPECT_EQ(keyring.writes + keyring.removes, 0) << "start-up only reads";
    const QString memo = program.Form().Memo1->toPlainText();
    EXPECT_FALSE(memo.contains(KeyringPassword) || memo.contains(FilePassword));
    // A login others can read is refused, wherever its password is kept.
    EXPECT_EQ(memo.contains(QStringLiteral("chmod 600")), !c.password.isEmpty() && !c.login)
        << memo.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyringStartUp,
    ::testing::Values(
        TStartUpCase{"KeyringWhenTheFileHasNone", "", Private, true, KeyringPassword,
                     KeyringPassword, true, 1},
        TStartUpCase{"KeyringWhenTheFilesValueIsEmpty", "fritz_password=\r\n", Private, true,
                     KeyringPassword, KeyringPassword, true, 1},
        TStartUpCase{"FileWinsAndTheKeyringIsNotAsked",
                     "fritz_password=" + FilePassword.toUtf8() + "\r\n", Private, true,
                     KeyringPassword, FilePassword, true, 0},
        TStartUpCase{"FileWithoutAKeyring", "fritz_password=" + FilePassword.toUtf8() + "\r\n",
                     Private, false, std::nullopt, FilePassword, true, 0},
        TStartUpCase{"NoKeyringNoPasswordNoLogin", "", Private, false, KeyringPassword, "", false,
                     0},
        TStartUpCase{"NothingStoredNoLogin", "", Private, true, std::nullopt, "", false, 1},
        TStartUpCase{"KeyringPasswordStillNeedsAPrivateFile", "", Readable, true, KeyringPassword,
                     KeyringPassword, false, 1}),
    [](const auto &info) { return CaseName(info.param.name); });

// ---- the session's keyring without a Secret Service ----

enum class TBus { None, Empty, SecretServiceRuns, SecretServiceActivatable };

struct TBusCase {
    const char *name;
    TBus bus;
    bool available;
};

void PrintTo(const TBusCase &c, std::ostream *os) {
    *os << c.name;
}

class SessionKeyringBus : public ::testing::TestWithParam<TBusCase> {};

TEST_P(SessionKeyringBus, CountsOnlyASecretServiceAndAnswersAtOnce) {
    const TBusCase &c = GetParam();
    TPrivateBus bus;
    QTemporaryDir runtime; // no bus socket in it
    if (c.bus != TBus::None) {
        if (const QString why = bus.Start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    const TScopedEnv address("DBUS_SESSION_BUS_ADDRESS",
                             c.bus == TBus::None ? std::nullopt
                                                 : std::optional(bus.Address().toUtf8()));
    const TScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QDBusConnection owner = c.bus == TBus::None ? QDBusConnection(QString())
                                                : bus.Connect(QStringLiteral("secrets-owner"));
    if (c.bus == TBus::SecretServiceRuns) {
        ASSERT_TRUE(owner.registerService(QStringLiteral("org.freedesktop.secrets")));
    }
    if (c.bus == TBus::SecretServiceActivatable) {
        QFile service(bus.ServicesDir() + QStringLiteral("/org.freedesktop.secrets.service"));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n");
        service.close();
        // The bus reads its service folder again when asked to.
        owner.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    }

    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<TKeyring> keyring = MakeSessionKeyring();
    EXPECT_EQ(keyring->Available(), c.available);
    if (!c.available) {
        EXPECT_EQ(keyring->ReadPassword(), std::nullopt);
        QString error;
        EXPECT_FALSE(keyring->WritePassword(KeyringPassword, error));
        EXPECT_EQ(error, QStringLiteral("Kein Schlüsselbund verfügbar."));
        EXPECT_FALSE(keyring->RemovePassword(error));
        EXPECT_EQ(error, QStringLiteral("Kein Schlüsselbund verfügbar."));
    }
    EXPECT_LT(clock.elapsed(), QuickMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionKeyringBus,
    ::testing::Values(TBusCase{"NoSessionBus", TBus::None, false},
                      TBusCase{"ABusWithoutASecretService", TBus::Empty, false},
                      TBusCase{"ASecretServiceRuns", TBus::SecretServiceRuns, true},
                      TBusCase{"ASecretServiceCanBeStarted", TBus::SecretServiceActivatable, true}),
    [](const auto &info) { return CaseName(info.param.name); });

TEST(SessionKeyring, WithoutASecretServiceStartUpUsesTheFilesPassword) {
    TPrivateBus bus;
    if (const QString why = bus.Start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const TScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
    TProgramWithCallMonitor program(MakeSessionKeyring());
    program.Dir().Write("fritz_config.cfg", "[MAIN]\r\nIP=127.0.0.1\r\nfritz_password=" +
                                                FilePassword.toUtf8() + "\r\n");
    ASSERT_TRUE(QFile::setPermissions(program.Dir().File("fritz_config.cfg"), Private));
    program.Form().ReadConfiguration();
    program.Program().Features().SetUpRouterNames();
    EXPECT_EQ(program.Settings().config.fritz_password, FilePassword);
    EXPECT_NE(program.Form().Router(), nullptr);

    // And with no password in the file there is none, at once.
    program.Dir().Write("fritz_config.cfg", "[MAIN]\r\nIP=127.0.0.1\r\n");
    QElapsedTimer clock;
    clock.start();
    program.Form().ReadConfiguration();
    EXPECT_LT(clock.elapsed(), QuickMs);
    EXPECT_EQ(program.Settings().config.fritz_password, QString());
}

// ---- the session's keyring on a real Secret Service ----

// Each runs its half below in a child process on a keyring of its own.
class SecretService : public ::testing::TestWithParam<const char *> {};

TEST_P(SecretService, PassesInAChildOnAPrivateBus) {
    if (!TSecretService::Installed())
        GTEST_SKIP() << "no gnome-keyring-daemon on this machine";
    TSecretService service;
    const QString why = service.Start();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    const QString test = QStringLiteral("SecretServiceChild.") + QString::fromLatin1(GetParam());
    qputenv(DaemonIdVariable, QByteArray::number(service.DaemonId()));
    bool passed = false;
    const QByteArray output = service.RunTestInChild(test, passed);
    qunsetenv(DaemonIdVariable);
    EXPECT_TRUE(passed) << output.constData();
    // Not in a diagnostic line nor anywhere else the child printed.
    EXPECT_FALSE(output.contains(KeyringPassword.toUtf8())) << output.constData();
    // Nor in the clear in any file of the home: the keyring keeps it encrypted, and nothing
    // fell back to a file of its own.
    QDirIterator files(service.Home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(KeyringPassword.toUtf8()))
                << file.fileName().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tests, SecretService,
                         ::testing::Values("WritesReadsBackAndRemoves",
                                           "StartUpLogsInWithThePasswordFromTheKeyring",
                                           "AKeyringThatDoesNotAnswerIsGivenUp"),
                         [](const auto &info) { return std::string(info.param); });

// The child's half: only in the process that SecretService starts.
class SecretServiceChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty(InSecretServiceChild))
            GTEST_SKIP() << "runs in a child process of SecretService";
    }
};

TEST_F(SecretServiceChild, WritesReadsBackAndRemoves) {
    const std::unique_ptr<TKeyring> keyring = MakeSessionKeyring();
    ASSERT_TRUE(keyring->Available());
    EXPECT_EQ(keyring->ReadPassword(), std::nullopt);
    QString error;
    ASSERT_TRUE(keyring->WritePassword(QStringLiteral("Pw-first"), error)) << error.toStdString();
    EXPECT_EQ(keyring->ReadPassword(), QStringLiteral("Pw-first"));
    ASSERT_TRUE(keyring->WritePassword(KeyringPassword, error)) << error.toStdString();
    EXPECT_EQ(keyring->ReadPassword(), KeyringPassword) << "the second replaces the first";
    // As the next start finds it.
    EXPECT_EQ(MakeSessionKeyring()->ReadPassword(), KeyringPassword);
    // As the settings read it after the tray gave the keyring's code back.
    EXPECT_GT(platform::ReleaseLibraryCode(KeyringLibraryStems()), 0u);
    EXPECT_EQ(keyring->ReadPassword(), KeyringPassword);

    EXPECT_TRUE(keyring->RemovePassword(error)) << error.toStdString();
    EXPECT_EQ(keyring->ReadPassword(), std::nullopt);
    EXPECT_TRUE(keyring->RemovePassword(error)) << "nothing to remove is no failure";
}

TEST_F(SecretServiceChild, StartUpLogsInWithThePasswordFromTheKeyring) {
    QString error;
    ASSERT_TRUE(MakeSessionKeyring()->WritePassword(KeyringPassword, error)) << error.toStdString();
    TRouterSimProcess sim;
    TProgramWithCallMonitor program(MakeSessionKeyring());
    program.Dir().Write("book.xml",
                        routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}}}));
    program.Dir().Write("calls.xml", routerdata::CallList({}));
    ASSERT_TRUE(sim.Start({QStringLiteral("--tr64-user"), QStringLiteral("admin"),
                           QStringLiteral("--tr64-password"), KeyringPassword,
                           QStringLiteral("--phonebook"), program.Dir().File("book.xml"),
                           QStringLiteral("--calllist"), program.Dir().File("calls.xml")}));
    ASSERT_TRUE(program.StartMonitor(QHostAddress(sim.address)));
    program.Dir().Write("fritz_config.cfg",
                        "[MAIN]\r\n" + program.MonitorConfigLines() +
                            "ipinfo_host=127.0.0.1:9\r\ntellows_host=127.0.0.1:9\r\n"
                            "fritz_user=admin\r\n");
    ASSERT_TRUE(QFile::setPermissions(program.Dir().File("fritz_config.cfg"), Private));
    // The traffic producer is a stand-in whose reply is already there; short limits.
    program.Dir().Write("Verdanic.exe", "#!/bin/sh\n");
    program.Dir().Write("fritz_test.txt", "<r><NewTotalBytesSent>1</NewTotalBytesSent></r>");
    program.Settings().limits.http = THttpTimeouts{1000, 400, 1000};
    program.Settings().limits.router_read_ms = 5000;
    program.Form().FormCreate();

    ASSERT_NE(program.Form().Router(), nullptr)
        << program.Form().Memo1->toPlainText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.Form().Router()->NumberCount() == 1; }, 10000))
        << sim.Log().constData();
    EXPECT_TRUE(program.Settings().config.fritz_password_from_keyring);
    EXPECT_FALSE(program.Form().Memo1->toPlainText().contains(KeyringPassword));
    for (const QString &event : program.Desktop().events)
        EXPECT_FALSE(event.contains(KeyringPassword)) << event.toStdString();
    EXPECT_FALSE(
        program.Dir().Read(callmonitor::RouterNamesCacheFile).contains(KeyringPassword.toUtf8()));
}

TEST_F(SecretServiceChild, AKeyringThatDoesNotAnswerIsGivenUp) {
    TTimeLimits limits;
    limits.keyring_ms = 300;
    const std::unique_ptr<TKeyring> keyring = MakeSessionKeyring(limits);
    QString error;
    ASSERT_TRUE(keyring->WritePassword(KeyringPassword, error)) << error.toStdString();
    const pid_t daemon = pid_t(qEnvironmentVariableIntValue(DaemonIdVariable));
    ASSERT_GT(daemon, 0);

    // The daemon stops answering (it holds the name, so the bus does not say so).
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(keyring->ReadPassword(), std::nullopt);
    EXPECT_LT(clock.elapsed(), 300 + QuickMs);
    // Its unanswered request would hold every later one: none is made meanwhile.
    clock.restart();
    EXPECT_FALSE(keyring->Available());
    EXPECT_FALSE(keyring->WritePassword(QStringLiteral("Pw-other"), error));
    EXPECT_LT(clock.elapsed(), QuickMs);

    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyring->Available(); }, 10000));
    EXPECT_EQ(keyring->ReadPassword(), KeyringPassword);
}

} // namespace
