// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/RecordingDesktop.h"

#include "platform/Process.h"

#include <QTest>

using namespace platform;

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

void TRecordingDesktop::ShowBalloon(const QString &title, const QString &text, int timeout_ms) {
    balloons.append({title, text, timeout_ms});
    events << QStringLiteral("balloon:") + title;
}

int TRecordingDesktop::ShellOpen(const QString &file, const QString &params,
                                 const QString &work_dir, platform::TShowMode show) {
    opens.append({file, params, work_dir, show});
    events << QStringLiteral("open:") + file;
    if (on_open)
        on_open(opens.last());
    return shell_open_result;
}

bool TRecordingDesktop::StartProcess(const QString &command_line, const QString &work_dir,
                                     platform::TShowMode show) {
    starts.append({command_line, work_dir, show});
    events << QStringLiteral("start:") + command_line;
    return start_result;
}

bool TRecordingDesktop::RunHidden(const QString &fileName, const QString &params,
                                  const QString &work_dir, bool wait, int timeout_ms) {
    runs.append({fileName, params, work_dir, wait});
    events << QStringLiteral("run:") + fileName;
    return !run_processes || RunAndWait(fileName, params, work_dir, wait, {}, timeout_ms);
}

void TRecordingDesktop::QuitApplication() {
    ++quit_requests;
    events << QStringLiteral("quit");
}

bool TRecordingDesktop::WaitForBalloons(int count, int ms) {
    return QTest::qWaitFor([&] { return balloons.size() >= count; }, ms);
}
