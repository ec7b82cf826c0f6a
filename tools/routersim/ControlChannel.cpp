// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/routersim/ControlChannel.h"

#include "tools/routersim/CallMonitorServer.h"
#include "tools/routersim/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace routersim {

namespace {

// A command line longer than this is dropped, so a stray stream cannot grow the buffer.
constexpr qsizetype MaxCommandBytes = 64 * 1024;
// 86,400,000 ms, which fits an int; the value itself is still accepted.
constexpr int MaxRefuseMs = 24 * 3600 * 1000;

// The flush matters when stdout is a pipe or file: it is then fully buffered, and a script waiting
// for the answer would not see it.
void Answer(const QByteArray &text) {
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

// The server is only pointed to, not owned, so it must outlive the channel's use of it.
TControlChannel::TControlChannel(TCallMonitorServer *callMonitor, QObject *parent)
    : QObject(parent), FCallMonitor(callMonitor) {}

// Defined here, where QSocketNotifier is a complete type, because the unique_ptr member must be
// able to delete it.
TControlChannel::~TControlChannel() = default;

// fcntl fails when descriptor 0 is closed, and then no notifier is made. ReadInput runs from the
// event loop, so commands are answered only while that loop runs.
void TControlChannel::Start() {
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TControlChannel::ReadInput);
}

// Takes at most 4096 bytes per activation; whatever is left makes the notifier fire again.
void TControlChannel::ReadInput() {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // A closed fifo stays readable for ever: stop listening rather than spin.
        FNotifier->setEnabled(false);
        Log(QStringLiteral("control: end of input"));
        return;
    }
    // Input arrives in arbitrary pieces: "cli" stays here until a later read brings "ents" and the
    // line feed. One read may also hold several commands, answered in order.
    FPending.append(buffer, n);
    qsizetype end;
    while ((end = FPending.indexOf('\n')) >= 0) {
        QByteArray line = FPending.left(end);
        FPending.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray answer = AnswerCommand(line);
        if (!answer.isEmpty())
            Answer(answer);
        // quit() only asks the event loop to end, so the notifier is switched off first and
        // commands still in the buffer are left unanswered.
        if (answer == "ok quit") {
            FNotifier->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
    }
    // Measured after the loop, so only a line without its line feed counts: 65,536 bytes may still
    // wait, one more drops them.
    if (FPending.size() > MaxCommandBytes) {
        FPending.clear();
        Answer("error command line too long");
    }
}

// Does no input or output itself; ReadInput prints what it returns. The command word ends at the
// first blank.
QByteArray TControlChannel::AnswerCommand(const QByteArray &line) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return {};
    const qsizetype blank = trimmed.indexOf(' ');
    const QByteArray command = blank < 0 ? trimmed : trimmed.left(blank);
    const QByteArray rest = blank < 0 ? QByteArray() : trimmed.mid(blank + 1).trimmed();

    // Answered before the null check, so the simulator can be ended even with the call monitor
    // off.
    if (command == "quit")
        return "ok quit";
    // Tested before the null check, so a mistyped command is named as such in either case. The
    // echo is cut to 64 bytes.
    if (command != "restart" && command != "flap" && command != "send" && command != "clients" &&
        command != "stats")
        return "error unknown command: " + command.left(64);
    if (!FCallMonitor)
        return "error the call monitor is off";

    if (command == "clients")
        return "ok clients=" + QByteArray::number(FCallMonitor->ClientCount());
    if (command == "stats") {
        const TCallMonitorCounts c = FCallMonitor->Counts();
        QByteArrayList returns;
        // A negative time stands for a return still outstanding and is printed as "-", as in
        // reconnect_ms=120,-.
        for (const qint64 ms : c.reconnect_ms)
            returns.append(ms < 0 ? QByteArray("-") : QByteArray::number(ms));
        return "ok lines=" + QByteArray::number(c.lines) +
               " deliveries=" + QByteArray::number(c.deliveries) +
               " unheard=" + QByteArray::number(c.unheard) +
               " missed=" + QByteArray::number(c.missed) +
               " clients=" + QByteArray::number(FCallMonitor->ClientCount()) +
               " restarts=" + QByteArray::number(c.restarts) +
               " flapped=" + QByteArray::number(c.flapped) + " reconnect_ms=" + returns.join(',');
    }
    if (command == "send") {
        // The line as written after "send", inner blanks kept; one line only.
        const QByteArray &text = rest;
        if (text.isEmpty())
            return "error send needs a call monitor line";
        if (text.contains('\r'))
            return "error a call monitor line holds no carriage return";
        bool inCallList = false;
        const int clients = FCallMonitor->SendLine(text, &inCallList);
        return "ok send clients=" + QByteArray::number(clients) +
               " calllist=" + (inCallList ? "1" : "0");
    }
    // flap <ms>, restart <ms> [reset]
    const QList<QByteArray> words = rest.simplified().split(' ');
    bool ok = false;
    const int ms = words[0].toInt(&ok);
    ok = ok && ms >= 0 && ms <= MaxRefuseMs;
    if (command == "flap") {
        if (!ok || words.size() > 1)
            return "error usage: flap <ms>, ms from 0 to " + QByteArray::number(MaxRefuseMs);
        const int dropped = FCallMonitor->Flap(ms);
        return "ok flap dropped=" + QByteArray::number(dropped) + " ms=" + QByteArray::number(ms);
    }
    if (!ok || words.size() > 2 || (words.size() == 2 && words[1] != "reset"))
        return "error usage: restart <ms> [reset], ms from 0 to " + QByteArray::number(MaxRefuseMs);
    // A second word can only be "reset" at this point, so the count alone decides.
    const int dropped = FCallMonitor->Restart(ms, words.size() == 2);
    return "ok restart dropped=" + QByteArray::number(dropped) +
           " refuse_ms=" + QByteArray::number(ms);
}

} // namespace routersim
