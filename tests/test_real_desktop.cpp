// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/RealDesktop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;
using namespace app;

namespace {

// Ends a main loop that would otherwise run on; reports whether it had to.
struct TWatchdog {
    QTimer timer;
    bool fired = false;
    TWatchdog() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            fired = true;
            QCoreApplication::quit();
        });
        timer.start(2000);
    }
};

} // namespace

// Start-up waits in local loops (the traffic query, the start delay, a message box). A quit asked
// for in one of them, such as the call monitor's "Programm wird beendet", must still end the
// program once its main loop would start.
TEST(TRealDesktop, AQuitDuringStartUpEndsTheMainLoopAtOnce) {
    TRealDesktop desktop;
    QEventLoop startUpWait;
    QTimer::singleShot(0, &startUpWait, [&] { desktop.QuitApplication(); });
    QTimer::singleShot(50, &startUpWait, &QEventLoop::quit);
    startUpWait.exec();

    TWatchdog watchdog;
    EXPECT_EQ(desktop.Exec(), 0);
    EXPECT_FALSE(watchdog.fired);
}

TEST(TRealDesktop, AQuitWhileTheMainLoopRunsEndsIt) {
    TRealDesktop desktop;
    QTimer::singleShot(10, qApp, [&] { desktop.QuitApplication(); });
    TWatchdog watchdog;
    EXPECT_EQ(desktop.Exec(), 0);
    EXPECT_FALSE(watchdog.fired);
}
