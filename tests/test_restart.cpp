// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Program.h"
#include "app/TForm1.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"

#include <QAction>
#include <gtest/gtest.h>

using namespace platform;
using namespace support;
using namespace app;

// The restart item starts the user's script from the current folder, shown, every time.
TEST(RestartAction, StartsTheScriptFromTheCurrentFolderShown) {
    TTempExeDir exe(false);
    QTemporaryDir current;
    const QString old = QDir::currentPath();
    QDir::setCurrent(current.path());
    TRecordingDesktop desktop;
    TProgram program(desktop);
    TForm1 &form = program.Form();

    // Triggered twice, so an item that works only the first time would miss the count of 2 below.
    form.Fritzboxrestartscript1->trigger();
    form.Fritzboxrestartscript1->trigger();

    // The current folder belongs to the whole process, so it is put back before the first ASSERT,
    // which can leave the test early.
    QDir::setCurrent(old);
    ASSERT_EQ(desktop.starts.size(), 2);
    for (const auto &start : desktop.starts) {
        // The quotes are part of the command line and keep a path with spaces in one piece.
        EXPECT_EQ(start.command_line, '"' + current.path() + "/fritz_neustart.cmd\"");
        EXPECT_EQ(start.work_dir, QString());
        EXPECT_EQ(start.show, platform::TShowMode::Shown);
    }
    EXPECT_TRUE(desktop.errors.isEmpty());
}
