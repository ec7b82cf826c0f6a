// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up steps of the program, each measured alone against the router simulator, so the
// end-to-end start-up time (scripts/bench.sh) can be set beside the sum of its parts. Registered
// only when LUMORA_BENCH_RUN_DIR names a prepared run folder (configuration, TLS files, the
// simulator listening at the configured address); scripts/bench.sh does all of that.
#include "BenchSupport.h"

#include "app/Program.h"

#include "app/TrayIcon.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <memory>

using namespace platform;
using namespace app;

namespace {

using Clock = std::chrono::steady_clock;

enum class TStep {
    Window,
    Configuration,
    TTrafficQuery,
    AddressAndTraffic,
    CallMonitor,
    Tray,
    TBoxInfo
};

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void StartupStep(benchmark::State &state) {
    const QString run = qEnvironmentVariable("LUMORA_BENCH_RUN_DIR");
    QDir::setCurrent(run);
    platform::SetExeDirForTesting(run);
    const auto step = TStep(state.range(0));
    double ms = 0;
    for (auto _ : state) {
        bench::TCountingDesktop desktop;
        auto t0 = Clock::now();
        auto program = std::make_unique<TProgram>(desktop);
        TForm1 *form = &program->Form();
        ms = MsSince(t0);
        // The steps before the measured one run untimed, in the program's order.
        auto timed = [&](TStep s, const std::function<void()> &action) {
            if (step < s)
                return;
            t0 = Clock::now();
            form->Guard(action);
            if (step == s)
                ms = MsSince(t0);
        };
        timed(TStep::Configuration, [&] { form->ReadConfiguration(); });
        timed(TStep::TTrafficQuery, [&] { form->RunTrafficQuery(); });
        timed(TStep::AddressAndTraffic, [&] {
            form->ShowPublicAddress();
            form->ShowTraffic();
        });
        timed(TStep::CallMonitor, [&] {
            form->OpenCallMonitor();
            QEventLoop loop;
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            QObject::connect(form->ClientSocket1, &QTcpSocket::connected, &loop, &QEventLoop::quit);
            if (form->ClientSocket1->state() != QAbstractSocket::ConnectedState)
                loop.exec();
        });
        timed(TStep::Tray, [&] {
            form->JvTrayIcon1->SetActive(true);
            form->JvTrayIcon1->HideApplication();
            form->hide();
            form->setWindowState(Qt::WindowMinimized);
        });
        timed(TStep::TBoxInfo, [&] { form->ShowBoxInfo(); });
        if (desktop.errors > 0) {
            state.SkipWithError(desktop.last_error.toStdString().c_str());
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    platform::SetExeDirForTesting(QString());
}

} // namespace

namespace bench {

void RegisterStartupSteps() {
    if (qEnvironmentVariableIsEmpty("LUMORA_BENCH_RUN_DIR"))
        return;
    const char *names[] = {"StartupStep/Window",        "StartupStep/Configuration",
                           "StartupStep/TTrafficQuery", "StartupStep/AddressAndTraffic",
                           "StartupStep/CallMonitor",   "StartupStep/Tray",
                           "StartupStep/BoxInfo"};
    for (int i = 0; i <= int(TStep::TBoxInfo); ++i)
        benchmark::RegisterBenchmark(names[i], StartupStep)
            ->Arg(i)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
}

} // namespace bench
