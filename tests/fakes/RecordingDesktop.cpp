// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/RecordingDesktop.h"

#include "platform/Process.h"

#include <QTest>

using namespace platform;

// Keeps the arguments of most calls in a list per kind and adds a short tag to events, which alone
// shows the order across kinds. Hooks run after the recording, so they already find their own call
// in the lists.
void TRecordingDesktop::ShowMessage(const QString &text) {
    messages << text;
    events << QStringLiteral("message:") + text;
    if (on_modal)
        on_modal();
}

void TRecordingDesktop::ShowError(const QString &text) {
    errors << text;
    events << QStringLiteral("error:") + text;
    if (on_modal)
        on_modal();
}

void TRecordingDesktop::ShowBalloon(const QString &title, const QString &text, int timeoutMs,
                                    const platform::TBalloonExtras &extras) {
    balloons.append({title, text, timeoutMs, extras});
    events << QStringLiteral("balloon:") + title;
}

int TRecordingDesktop::ShellOpen(const QString &file, const QString &params, const QString &workDir,
                                 platform::TShowMode show) {
    opens.append({file, params, workDir, show});
    events << QStringLiteral("open:") + file;
    // The result is read after the hook, so on_open can still change shell_open_result for this
    // very call.
    if (on_open)
        on_open(opens.last());
    return shell_open_result;
}

bool TRecordingDesktop::StartProcess(const QString &commandLine, const QString &workDir,
                                     platform::TShowMode show) {
    starts.append({commandLine, workDir, show});
    events << QStringLiteral("start:") + commandLine;
    return start_result;
}

bool TRecordingDesktop::RunHidden(const QString &fileName, const QString &params,
                                  const QString &workDir, bool wait, int timeoutMs) {
    runs.append({fileName, params, workDir, wait});
    events << QStringLiteral("run:") + fileName;
    // With run_processes off nothing starts and the call counts as a success; otherwise the result
    // is RunAndWait's. The time limit is passed on but not recorded.
    return !run_processes || RunAndWait(fileName, params, workDir, wait, {}, timeoutMs);
}

void TRecordingDesktop::QuitApplication() {
    ++quit_requests;
    events << QStringLiteral("quit");
}

bool TRecordingDesktop::WaitForBalloons(int count, int ms) {
    // Counts all balloons since the start, not since this call: with two already shown, a count of
    // 3 waits for one more.
    return QTest::qWaitFor([&] { return balloons.size() >= count; }, ms);
}
