// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/SecretService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace {
// Runs a gnome-keyring-daemon on a private bus with a temporary home, and runs single tests
// against it in a child process. Start has to succeed first: it brings up the bus and creates the
// folders that Environment then names. The daemon and the child both get that environment, which
// is how they meet on the same bus and home. Start reports a failure as text, RunTestInChild
// through its passed flag and the child's output.
const QString Daemon = QStringLiteral("gnome-keyring-daemon");
const QString SecretsName = QStringLiteral("org.freedesktop.secrets");
} // namespace

TSecretService::~TSecretService() {
    if (FDaemon.state() != QProcess::NotRunning) {
        FDaemon.kill(); // our own daemon, by its process id; the bus goes after it
        // Members are destroyed after this body, in reverse order: FDaemon, FHome, FBus. Waiting
        // here lets the daemon end before its home is removed and its bus goes.
        FDaemon.waitForFinished(5000);
    }
}

bool TSecretService::Installed() {
    return !QStandardPaths::findExecutable(Daemon).isEmpty();
}

// Each step returns its own reason at once, so a later step can rely on the earlier ones. An empty
// string means success.
QString TSecretService::Start() {
    if (!Installed())
        return QStringLiteral("no gnome-keyring-daemon on this machine");
    if (!FHome.isValid())
        return QStringLiteral("no temporary folder");
    if (const QString why = FBus.Start(); !why.isEmpty())
        return why;
    for (const char *folder : {"data", "config", "cache", "state", "runtime"})
        QDir(FHome.path()).mkpath(QString::fromLatin1(folder));
    // The XDG base directory rules want the runtime folder open to its owner only. The folder has
    // to exist by now, so this follows the mkpath loop.
    QFile::setPermissions(FHome.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Comes after FBus.Start, because Environment reads the bus address.
    FDaemon.setProcessEnvironment(Environment());
    // Puts the daemon's error output into readAll, which the last failure message below quotes.
    FDaemon.setProcessChannelMode(QProcess::MergedChannels);
    // --unlock takes the login keyring's password on stdin and makes the keyring with it.
    FDaemon.start(QStandardPaths::findExecutable(Daemon),
                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                   QStringLiteral("--components=secrets")});
    if (!FDaemon.waitForStarted(5000))
        return QStringLiteral("gnome-keyring-daemon did not start");
    // No newline is sent, as it could count as part of the password; closing the channel marks the
    // end of the input instead.
    FDaemon.write("throwaway-test-keyring");
    FDaemon.closeWriteChannel();

    QDBusConnection bus = FBus.Connect(QStringLiteral("secret-service-watch"));
    // The wait also ends when the daemon exits, so an early death does not cost the full ten
    // seconds. That makes "up" true in both cases, and the state has to be checked again
    // afterwards.
    const bool up = QTest::qWaitFor(
        [&] {
            return FDaemon.state() == QProcess::NotRunning ||
                   bus.interface()->isServiceRegistered(SecretsName).value();
        },
        10000);
    if (!up || FDaemon.state() == QProcess::NotRunning)
        return QStringLiteral("gnome-keyring-daemon took no name on the bus: ") +
               QString::fromLocal8Bit(FDaemon.readAll());
    return {};
}

// Starts from the whole system environment, so PATH and the like stay; insert replaces values that
// are already there.
QProcessEnvironment TSecretService::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = FHome.path();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBus.Address());
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    // No desktop of its own: the keychain library then takes the Secret Service, not KWallet.
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The test has to be given by its full name, not a wildcard, because the same text is looked up in
// the child's output.
QByteArray TSecretService::RunTestInChild(const QString &test, bool &passed) const {
    QProcessEnvironment env = Environment();
    env.insert(QString::fromLatin1(InSecretServiceChild), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Every diagnostic line the program has, for the parent to search.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumora.*=true"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + test});
    const bool ended = child.waitForStarted(5000) && child.waitForFinished(90000);
    // A child that never started is already NotRunning and is not killed; this is for one that
    // outlived its 90 seconds.
    if (!ended && child.state() != QProcess::NotRunning) {
        child.kill(); // our own child, by its process id
        child.waitForFinished(5000);
    }
    const QByteArray output = child.readAll();
    // Exit code 0 is not enough: GoogleTest also returns it when the filter matches nothing or the
    // test skips itself. Only the OK line shows that the test really ran.
    passed = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
             output.contains("[       OK ] " + test.toUtf8()) && !output.contains("[  SKIPPED ]");
    return output;
}
