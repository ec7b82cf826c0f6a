// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Shared set-up of the fuzz targets: a Qt application on the offscreen platform, a private folder
// that stands in for the executable's and the current folder, and, for the targets that need
// it, the main window with a recording desktop.

#include "app/Program.h"
#include "app/TForm1.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

// Stops the run with a message: a property the program promises did not hold.
[[noreturn]] inline void Fail(const char *what, const QString &detail = QString()) {
    std::fprintf(stderr, "FUZZ PROPERTY FAILED: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

inline QApplication &App() {
    static int argc = 1;
    static char name[] = "lumora-fuzz";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto a = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

inline TTempExeDir &Folder() {
    static std::unique_ptr<TTempExeDir> dir = std::make_unique<TTempExeDir>();
    return *dir;
}

// The main window, never shown; what it would show is recorded and dropped per input.
struct TWindow {
    TRecordingDesktop desktop;
    app::TProgram program{desktop};
    app::TForm1 &form = program.Form();

    void Reset() {
        desktop.messages.clear();
        desktop.errors.clear();
        desktop.balloons.clear();
        desktop.opens.clear();
        desktop.starts.clear();
        desktop.events.clear();
        form.Memo1->clear();
    }
};

inline TWindow &TheWindow() {
    App();
    Folder();
    static std::unique_ptr<TWindow> w = std::make_unique<TWindow>();
    return *w;
}

} // namespace fuzz
