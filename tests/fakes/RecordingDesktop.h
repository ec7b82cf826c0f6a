#pragma once

#include "platform/Desktop.h"

#include <QString>
#include <QStringList>
#include <functional>

// Records what the program would show or start. onModal runs inside a "modal" message or error
// box, standing in for the event loop that a real modal box keeps running.
class RecordingDesktop : public platform::Desktop {
public:
    struct Balloon {
        QString title, text;
        int timeoutMs;
    };
    struct Open {
        QString file, params, workDir;
        platform::ShowMode show;
    };
    struct Run {
        QString fileName, params, workDir;
        bool wait;
    };
    struct Start {
        QString commandLine, workDir;
        platform::ShowMode show;
    };

    QStringList messages;
    QStringList errors;
    QList<Balloon> balloons;
    QList<Open> opens;
    QList<Start> starts;
    QList<Run> runs;
    int quitRequests = 0;
    QStringList
        events; // "message:", "error:", "balloon:", "open:", "start:", "run:", "quit" in order

    int shellOpenResult = 42;
    bool startResult = true;
    bool runProcesses = true; // RunHidden really runs the program (the traffic query's script)
    std::function<void()> onModal;

    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
    void ShowBalloon(const QString &title, const QString &text, int timeoutMs) override;
    int ShellOpen(const QString &file, const QString &params, const QString &workDir,
                  platform::ShowMode show) override;
    bool StartProcess(const QString &commandLine, const QString &workDir,
                      platform::ShowMode show) override;
    bool RunHidden(const QString &fileName, const QString &params, const QString &workDir,
                   bool wait, int timeoutMs) override;
    void QuitApplication() override;
    void SetBalloonClickHandler(std::function<void()> handler) override {
        balloonClick = std::move(handler);
    }
    // Stands for the user's click on a balloon; empty while no one listens.
    std::function<void()> balloonClick;

    // Runs the event loop until at least count balloons were shown.
    bool waitForBalloons(int count, int ms = 5000);
};
