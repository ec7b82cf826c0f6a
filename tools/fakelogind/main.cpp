// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// lumora-fake-logind: logind as far as the program listens to it, on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names (a private one a script started). It owns org.freedesktop.login1
// and, for each line on stdin, emits PrepareForSleep from /org/freedesktop/login1 as
// org.freedesktop.login1.Manager:
//
//   sleep   PrepareForSleep(true)    -> ok sleep
//   wake    PrepareForSleep(false)   -> ok wake
//   quit                             -> ok quit, and it ends with exit code 0
//
// Each command is answered with one line on stdout once the signal has gone to the bus; an
// unknown one with "error ...". It prints "ready" once it owns the name, and ends with exit code 2
// when there is no bus or the name is taken. It never touches the real system bus unless told to:
// without DBUS_SYSTEM_BUS_ADDRESS it refuses to start.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <unistd.h>

namespace fakelogind {

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");
const QString Interface = QStringLiteral("org.freedesktop.login1.Manager");

void Answer(const QByteArray &text) {
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reads command lines from stdin and answers each.
class TCommands : public QObject {
public:
    explicit TCommands(QDBusConnection bus) : FBus(std::move(bus)) {
        FNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, &TCommands::ReadInput);
    }

private:
    void ReadInput() {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The end of the input ends the fake: a script that is gone sends nothing more.
            FNotifier->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        FPending.append(buffer, n);
        qsizetype end;
        while ((end = FPending.indexOf('\n')) >= 0) {
            const QByteArray line = FPending.left(end).trimmed();
            FPending.remove(0, end + 1);
            if (!line.isEmpty())
                Answer(AnswerCommand(line));
            if (line == "quit") {
                FNotifier->setEnabled(false);
                QCoreApplication::quit();
                return;
            }
        }
        if (FPending.size() > 4096) {
            FPending.clear();
            Answer("error command line too long");
        }
    }

    QByteArray AnswerCommand(const QByteArray &line) {
        if (line == "quit")
            return "ok quit";
        if (line != "sleep" && line != "wake")
            return "error unknown command: " + line.left(64);
        QDBusMessage signal =
            QDBusMessage::createSignal(Path, Interface, QStringLiteral("PrepareForSleep"));
        signal << (line == "sleep");
        if (!FBus.send(signal))
            return "error not sent: " + FBus.lastError().message().toUtf8();
        // Out on the bus before the answer, so that a script may wait on the listener next.
        // (The bus answers in order: once it has answered, it has routed the signal.)
        FBus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        return "ok " + line;
    }

    QDBusConnection FBus;
    QSocketNotifier *FNotifier;
    QByteArray FPending;
};

} // namespace

} // namespace fakelogind

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-fake-logind"));
    if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")) {
        std::fprintf(stderr, "lumora-fake-logind: DBUS_SYSTEM_BUS_ADDRESS names no private bus\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "lumora-fake-logind: no bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 2;
    }
    if (!bus.registerService(fakelogind::Service)) {
        std::fprintf(stderr, "lumora-fake-logind: %s not taken: %s\n",
                     qPrintable(fakelogind::Service), qPrintable(bus.lastError().message()));
        return 2;
    }
    fakelogind::TCommands commands(bus);
    fakelogind::Answer("ready");
    return app.exec();
}
