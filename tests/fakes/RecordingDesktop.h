// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Desktop.h"

#include <QString>
#include <QStringList>
#include <functional>

// Records what the program would show or start. on_modal runs inside a "modal" message or error
// box, standing in for the event loop that a real modal box keeps running.
class TRecordingDesktop : public platform::TDesktop {
public:
    struct TBalloon {
        QString title, text;
        int timeout_ms;
        platform::TBalloonExtras extras;
    };
    struct TOpen {
        QString file, params, work_dir;
        platform::TShowMode show;
    };
    struct TRun {
        QString file_name, params, work_dir;
        bool wait;
    };
    struct TStart {
        QString command_line, work_dir;
        platform::TShowMode show;
    };

    QStringList messages;
    QStringList errors;
    QList<TBalloon> balloons;
    QList<TOpen> opens;
    QList<TStart> starts;
    QList<TRun> runs;
    int quit_requests = 0;
    QStringList
        events; // "message:", "error:", "balloon:", "open:", "start:", "run:", "quit" in order

    int shell_open_result = 42;
    bool start_result = true;
    bool run_processes = true; // RunHidden really runs the program (the traffic query's script)
    std::function<void()> on_modal;
    std::function<void(const TOpen &)> on_open; // runs as the opened program would

    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
    void ShowBalloon(const QString &title, const QString &text, int timeoutMs,
                     const platform::TBalloonExtras &extras = {}) override;
    int ShellOpen(const QString &file, const QString &params, const QString &workDir,
                  platform::TShowMode show) override;
    bool StartProcess(const QString &commandLine, const QString &workDir,
                      platform::TShowMode show) override;
    bool RunHidden(const QString &fileName, const QString &params, const QString &workDir,
                   bool wait, int timeoutMs) override;
    void QuitApplication() override;
    void SetBalloonClickHandler(std::function<void()> handler) override {
        balloon_click = std::move(handler);
    }
    // Stands for the user's click on a balloon; empty while no one listens.
    std::function<void()> balloon_click;

    // Runs the event loop until at least count balloons were shown.
    bool WaitForBalloons(int count, int ms = 5000);
};
