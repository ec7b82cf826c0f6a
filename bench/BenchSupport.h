// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/TForm1.h"
#include "platform/Desktop.h"
#include "platform/Process.h"

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>

namespace bench {

// A desktop that shows nothing and counts balloons, with the time of the last one, so a
// benchmark can wait for the program's reaction from any thread.
class TCountingDesktop : public platform::TDesktop {
public:
    std::atomic<int> balloons{0};
    std::atomic<int> errors{0};
    std::atomic<std::chrono::steady_clock::rep> last_balloon{0};
    QString last_error;
    std::function<void()> on_shown; // after each balloon or error box

    void ShowMessage(const QString &) override {}
    void ShowError(const QString &text) override {
        last_error = text;
        ++errors;
        if (on_shown)
            on_shown();
    }
    void ShowBalloon(const QString &, const QString &, int,
                     const platform::TBalloonExtras & = {}) override {
        last_balloon = std::chrono::steady_clock::now().time_since_epoch().count();
        ++balloons;
        if (on_shown)
            on_shown();
    }
    int ShellOpen(const QString &, const QString &, const QString &, platform::TShowMode) override {
        return 42;
    }
    bool RunHidden(const QString &fileName, const QString &params, const QString &workDir,
                   bool wait, int timeoutMs) override {
        return platform::RunAndWait(fileName, params, workDir, wait, {}, timeoutMs);
    }
    bool StartProcess(const QString &, const QString &, platform::TShowMode) override {
        return true;
    }
    void QuitApplication() override {}
};

// A phone book of `entries` numbers 0301000000, 0301000001, ...; the last one is returned.
QString WritePhoneBook(const QString &path, int entries);

} // namespace bench
