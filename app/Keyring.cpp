// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Keyring.h"

#include "platform/Diagnostics.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <qt6keychain/keychain.h>

#include <atomic>

using namespace support;

namespace app {

namespace {

const QString Service = QStringLiteral("lumora");
const QString Entry = QStringLiteral("router");
const QString SecretService = QStringLiteral("org.freedesktop.secrets");

const QString NoKeyring = QStringLiteral("Kein Schlüsselbund verfügbar.");
const QString NoAnswer = QStringLiteral("Der Schlüsselbund hat nicht rechtzeitig geantwortet.");

class TNoKeyring final : public TKeyring {
public:
    bool Available() override { return false; }
    std::optional<QString> ReadPassword() override { return std::nullopt; }
    bool WritePassword(const QString &, QString &error) override {
        error = NoKeyring;
        return false;
    }
    bool RemovePassword(QString &error) override {
        error = NoKeyring;
        return false;
    }
};

// The session bus as libsecret finds it: the variable, else the user's bus socket. libsecret is
// asked only after this bus said it has a Secret Service, so both must look at the same bus.
QString SessionBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return {};
    return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
}

// Each keyring has a bus connection of its own, named apart: a later one may be on another bus.
std::atomic<int> BusConnections{0};

// What a finished job said; read in its finished signal, before it deletes itself.
struct TJobResult {
    bool answered = false;
    QKeychain::Error error = QKeychain::NoError;
    QString reason; // the keyring's own words, never the password
    QString text;
};

class TSessionKeyring final : public TKeyring {
public:
    explicit TSessionKeyring(const TTimeLimits &limits)
        : FCheckMs(limits.keyring_check_ms), FAnswerMs(limits.keyring_ms),
          FBusName(QStringLiteral("lumora-keyring-%1").arg(++BusConnections)) {
        if (const QString address = SessionBusAddress(); !address.isEmpty())
            FBus = QDBusConnection::connectToBus(address, FBusName);
    }
    ~TSessionKeyring() override { QDBusConnection::disconnectFromBus(FBusName); }

    bool Available() override {
        // A job the keyring never answered holds the queue of every later one.
        if (FUnanswered) {
            platform::Diag(QStringLiteral("keyring"), QStringLiteral("still no answer"));
            return false;
        }
        return HasSecretService();
    }

    std::optional<QString> ReadPassword() override {
        if (!Available())
            return std::nullopt;
        auto *job = new QKeychain::ReadPasswordJob(Service);
        job->setKey(Entry);
        const TJobResult result = Run(job);
        if (!result.answered || result.error == QKeychain::EntryNotFound)
            return std::nullopt;
        if (result.error != QKeychain::NoError) {
            platform::Diag(QStringLiteral("keyring"),
                           QStringLiteral("password not read: ") + result.reason);
            return std::nullopt;
        }
        if (result.text.isEmpty())
            return std::nullopt;
        return result.text;
    }

    bool WritePassword(const QString &password, QString &error) override {
        if (!Available()) {
            error = NoKeyring;
            return false;
        }
        auto *job = new QKeychain::WritePasswordJob(Service);
        job->setKey(Entry);
        job->setTextData(password);
        return Succeeded(Run(job), QStringLiteral("gespeichert"), error);
    }

    bool RemovePassword(QString &error) override {
        if (!Available()) {
            error = NoKeyring;
            return false;
        }
        auto *job = new QKeychain::DeletePasswordJob(Service);
        job->setKey(Entry);
        const TJobResult result = Run(job);
        if (result.answered && result.error == QKeychain::EntryNotFound)
            return true; // nothing was stored
        return Succeeded(result, QStringLiteral("entfernt"), error);
    }

private:
    bool HasSecretService() {
        if (!FBus.isConnected())
            return false;
        const auto ask = [this](const QString &method, const QVariantList &arguments) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), method);
            call.setArguments(arguments);
            const QDBusMessage reply = FBus.call(call, QDBus::Block, FCheckMs);
            return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                       ? reply.arguments().constFirst()
                       : QVariant();
        };
        if (ask(QStringLiteral("NameHasOwner"), {SecretService}).toBool())
            return true;
        if (ask(QStringLiteral("ListActivatableNames"), {}).toStringList().contains(SecretService))
            return true;
        platform::Diag(QStringLiteral("keyring"),
                       QStringLiteral("no Secret Service on the session bus"));
        return false;
    }

    // Runs the job in a local event loop until it answers or the time limit ends. A job that
    // did not answer is left to finish (and delete itself) whenever the keyring answers: the
    // keyring holds a pointer to it.
    TJobResult Run(QKeychain::Job *job) {
        job->setInsecureFallback(false); // never a password in a plain-text file
        job->setAutoDelete(true);
        TJobResult result;
        QEventLoop loop;
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
            result.answered = true;
            result.error = done->error();
            result.reason = done->errorString();
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
                result.text = read->textData();
            loop.quit();
        });
        QTimer::singleShot(FAnswerMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        job->start();
        loop.exec();
        if (!result.answered) {
            FUnanswered = job;
            platform::Diag(QStringLiteral("keyring"),
                           QStringLiteral("no answer within %1 ms").arg(FAnswerMs));
        }
        return result;
    }

    static bool Succeeded(const TJobResult &result, const QString &done, QString &error) {
        if (!result.answered) {
            error = NoAnswer;
            return false;
        }
        switch (result.error) {
        case QKeychain::NoError:
            return true;
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            error = QStringLiteral("Der Schlüsselbund hat den Zugriff verweigert.");
            return false;
        default:
            error = QStringLiteral("Das Passwort wurde im Schlüsselbund nicht %1: %2")
                        .arg(done, result.reason);
            return false;
        }
    }

    const int FCheckMs;
    const int FAnswerMs;
    const QString FBusName;
    QDBusConnection FBus{QString()};
    QPointer<QKeychain::Job> FUnanswered; // empty again once that job has finished
};

} // namespace

std::unique_ptr<TKeyring> MakeSessionKeyring(const TTimeLimits &limits) {
    return std::make_unique<TSessionKeyring>(limits);
}

std::unique_ptr<TKeyring> MakeNoKeyring() {
    return std::make_unique<TNoKeyring>();
}

QStringList KeyringLibraryStems() {
    return {QStringLiteral("libqt6keychain")};
}

void TakePasswordFromKeyring(support::TConfiguration &config, TKeyring &keyring) {
    if (!config.fritz_password.isEmpty() || !keyring.Available())
        return;
    if (std::optional<QString> password = keyring.ReadPassword()) {
        config.fritz_password = *password;
        config.fritz_password_from_keyring = true;
        platform::Diag(QStringLiteral("keyring"),
                       QStringLiteral("router password taken from the keyring"));
    }
}

} // namespace app
