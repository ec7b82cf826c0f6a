#include "fakes/RecordingDesktop.h"

#include "platform/Process.h"

#include <QTest>

void RecordingDesktop::ShowMessage(const QString &text) {
    messages << text;
    events << QStringLiteral("message:") + text;
    if (onModal)
        onModal();
}

void RecordingDesktop::ShowError(const QString &text) {
    errors << text;
    events << QStringLiteral("error:") + text;
    if (onModal)
        onModal();
}

void RecordingDesktop::ShowBalloon(const QString &title, const QString &text, int timeoutMs) {
    balloons.append({title, text, timeoutMs});
    events << QStringLiteral("balloon:") + title;
}

int RecordingDesktop::ShellOpen(const QString &file, const QString &params, const QString &workDir,
                                platform::ShowMode show) {
    opens.append({file, params, workDir, show});
    events << QStringLiteral("open:") + file;
    return shellOpenResult;
}

bool RecordingDesktop::StartProcess(const QString &commandLine, const QString &workDir,
                                    platform::ShowMode show) {
    starts.append({commandLine, workDir, show});
    events << QStringLiteral("start:") + commandLine;
    return startResult;
}

bool RecordingDesktop::RunHidden(const QString &fileName, const QString &params,
                                 const QString &workDir, bool wait, int timeoutMs) {
    runs.append({fileName, params, workDir, wait});
    events << QStringLiteral("run:") + fileName;
    return !runProcesses || RunAndWait(fileName, params, workDir, wait, {}, timeoutMs);
}

void RecordingDesktop::QuitApplication() {
    ++quitRequests;
    events << QStringLiteral("quit");
}

bool RecordingDesktop::waitForBalloons(int count, int ms) {
    return QTest::qWaitFor([&] { return balloons.size() >= count; }, ms);
}
