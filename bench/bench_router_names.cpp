// Names from the router's phone books, with 5,000 contacts (three numbers each, umlauts):
//   RouterNamesRefreshPause  a refresh against the real simulator over a local socket; the
//                            longest the user-interface thread's event loop went without a turn
//                            while it ran (a 1 ms timer on that thread measures the gaps), and
//                            the heap at its peak above what was in use before. The gaps also
//                            hold what a busy machine adds (see the floor); the CPU time of the
//                            user-interface thread during the refresh bounds the pause that the
//                            refresh itself causes, whatever else runs
//   EventLoopGapFloor        the same timer with nothing else to do, for as long as a refresh
//                            takes: the gaps a busy machine adds by itself
//   RouterNamesLookup/N      one lookup: 0 exact form, 1 normal form only, 2 as the call
//                            monitor sends it, 3 a number that is not there
//   RouterNamesMemory        heap bytes the names hold once built
#include "HeapCounter.h"

#include "callmonitor/RouterNames.h"
#include "callmonitor/RouterPhoneBook.h"
#include "fakes/RouterData.h"
#include "fakes/RouterSimProcess.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

namespace {

constexpr int Contacts = 5000;

double threadCpuMs() {
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs the event loop until done() or ms, with a 1 ms timer; the longest gap between its turns.
double longestGap(const std::function<void()> &start, QEventLoop &loop) {
    QElapsedTimer sinceTick;
    double gap = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.start();
    });
    tick.start();
    start();
    loop.exec();
    return gap;
}

const QByteArray &bigBook() {
    static const QByteArray xml = routerdata::BigPhonebook(Contacts);
    return xml;
}

void RouterNamesRefreshPause(benchmark::State &state) {
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.xml"));
    QFile f(book);
    if (!f.open(QIODevice::WriteOnly) || f.write(bigBook()) != bigBook().size())
        std::abort();
    f.close();
    RouterSimProcess sim;
    const QString password = QStringLiteral("bench-only");
    if (!sim.Start({QStringLiteral("--tr64-user"), QStringLiteral("bench"),
                    QStringLiteral("--tr64-password"), password, QStringLiteral("--phonebook"),
                    book})) {
        state.SkipWithError("the router simulator did not start");
        return;
    }
    RouterNamesSettings s = RouterNamesSettings::InFolder(dir.path());
    s.router.host = sim.address;
    s.router.port = sim.port;
    s.router.user = QStringLiteral("bench");
    s.router.password = password;
    s.vorwahl = QStringLiteral("030");
    RouterNames names(s);

    double worstGapMs = 0;
    std::vector<double> gaps;
    QEventLoop loop;
    QObject::connect(&names, &RouterNames::refreshFinished, &loop, [&](bool ok) {
        if (!ok)
            std::abort();
        loop.quit();
    });
    bool started = false;
    std::size_t peak = 0;
    double worstCpuMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        const std::size_t before = heap::InUse();
        heap::ResetPeak();
        const double gap = longestGap(
            [&] {
                if (!started)
                    names.Start();
                else
                    names.Refresh();
                started = true;
            },
            loop);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        worstCpuMs = std::max(worstCpuMs, threadCpuMs() - cpuBefore);
        peak = std::max(peak, heap::Peak() - before);
        gaps.push_back(gap);
        worstGapMs = std::max(worstGapMs, gap);
    }
    state.counters["peak_heap_mb"] = double(peak) / 1e6;
    state.counters["ui_cpu_max_ms"] = worstCpuMs;
    if (names.Lookup(u"+49 171 3004711") != routerdata::BigName(4711))
        std::abort();
    std::sort(gaps.begin(), gaps.end());
    state.counters["ui_gap_max_ms"] = worstGapMs;
    state.counters["ui_gap_median_ms"] = gaps.empty() ? 0 : gaps[gaps.size() / 2];
    state.counters["numbers"] = double(names.NumberCount());
}

void EventLoopGapFloor(benchmark::State &state) {
    std::vector<double> gaps;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        gaps.push_back(longestGap([] {}, loop));
    }
    std::sort(gaps.begin(), gaps.end());
    state.counters["gap_max_ms"] = gaps.back();
    state.counters["gap_median_ms"] = gaps[gaps.size() / 2];
}

struct Book {
    QList<RouterNumber> numbers = ReadRouterPhonebook(bigBook());
    NumberNormalizer normalizer{QStringLiteral("49"), QStringLiteral("030")};
    RouterPhoneBook book{numbers, normalizer};
};

Book &fixture() {
    static Book b;
    return b;
}

void RouterNamesLookup(benchmark::State &state) {
    const QString numbers[] = {QStringLiteral("030 2004711"), QStringLiteral("+49 89 4004711"),
                               QStringLiteral("01713004711"), QStringLiteral("0307004711")};
    const QString number = numbers[state.range(0)];
    const RouterPhoneBook &book = fixture().book;
    for (auto _ : state) {
        QString name = book.Lookup(number);
        if (name.isEmpty() != (state.range(0) == 3))
            std::abort();
        benchmark::DoNotOptimize(name);
    }
}

void RouterNamesMemory(benchmark::State &state) {
    const Book &f = fixture(); // the parsed numbers exist before and after: not counted
    std::size_t held = 0;
    for (auto _ : state) {
        const std::size_t before = heap::InUse();
        auto book = std::make_unique<RouterPhoneBook>(f.numbers, f.normalizer);
        held = heap::InUse() - before;
        benchmark::DoNotOptimize(book);
    }
    state.counters["bytes"] = double(held);
    state.counters["bytes_per_number"] = double(held) / double(f.numbers.size());
}

} // namespace

BENCHMARK(RouterNamesRefreshPause)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(EventLoopGapFloor)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(RouterNamesLookup)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(RouterNamesMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
