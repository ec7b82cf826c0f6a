// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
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
//   RouterNamesAtLimits/N    a refresh of phone books at the limits of one refresh, over the
//                            simulator: the heap at its peak above what was in use before (all
//                            threads), against the 32 MiB limit, and the cache file it leaves.
//                            0: 100,000 numbers with names of the longest length; 1: ten phone
//                            books that fill the 32 MiB together; 2: one phone book of 32 MiB
//                            of empty elements; 3: a 16 KiB name on 100,000 numbers
//   MissedCallsAtLimit/N     the user-interface thread while the call list at its size limit
//                            (32 MiB, 114,000 missed calls) is read and matched: the longest gap
//                            between turns of its event loop, the most CPU time that thread spent
//                            between two turns, and how long a call-monitor line's part in the
//                            router's names takes (a lookup and noting the ring, wall and CPU
//                            time) every 1 ms on that thread. 0: without a refresh, for as long
//                            as one takes; 1: during the refresh
#include "HeapCounter.h"

#include "callmonitor/RouterNames.h"
#include "callmonitor/RouterPhoneBook.h"
#include "fakes/RouterData.h"
#include "fakes/RouterSimProcess.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

using namespace platform;
using namespace support;
using namespace callmonitor;

namespace {

constexpr int Contacts = 5000;

double ThreadCpuMs() {
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs the event loop until done() or ms, with a 1 ms timer; the longest gap between its turns.
// With busyMs, also the most CPU time the thread spent between two turns: the pause that work
// on this thread caused, without what other processes on a busy machine add.
double LongestGap(const std::function<void()> &start, QEventLoop &loop, double *busyMs = nullptr) {
    QElapsedTimer sinceTick;
    double gap = 0, cpuAtTick = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double cpu = ThreadCpuMs();
        if (sinceTick.isValid()) {
            gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
            if (busyMs)
                *busyMs = std::max(*busyMs, cpu - cpuAtTick);
        }
        cpuAtTick = cpu;
        sinceTick.start();
    });
    tick.start();
    start();
    loop.exec();
    return gap;
}

const QByteArray &BigBook() {
    static const QByteArray xml = routerdata::BigPhonebook(Contacts);
    return xml;
}

void RouterNamesRefreshPause(benchmark::State &state) {
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.xml"));
    QFile f(book);
    if (!f.open(QIODevice::WriteOnly) || f.write(BigBook()) != BigBook().size())
        std::abort();
    f.close();
    TRouterSimProcess sim;
    const QString password = QStringLiteral("bench-only");
    if (!sim.Start({QStringLiteral("--tr64-user"), QStringLiteral("bench"),
                    QStringLiteral("--tr64-password"), password, QStringLiteral("--phonebook"),
                    book})) {
        state.SkipWithError("the router simulator did not start");
        return;
    }
    TRouterNamesSettings s = TRouterNamesSettings::InFolder(dir.path());
    s.router.host = sim.address;
    s.router.port = sim.port;
    s.router.user = QStringLiteral("bench");
    s.router.password = password;
    s.vorwahl = QStringLiteral("030");
    TRouterNames names(s);

    double worstGapMs = 0;
    std::vector<double> gaps;
    QEventLoop loop;
    QObject::connect(&names, &TRouterNames::RefreshFinished, &loop, [&](bool ok) {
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
        const double cpuBefore = ThreadCpuMs();
        const std::size_t before = heap::InUse();
        heap::ResetPeak();
        const double gap = LongestGap(
            [&] {
                if (!started)
                    names.Start();
                else
                    names.Refresh();
                started = true;
            },
            loop);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        worstCpuMs = std::max(worstCpuMs, ThreadCpuMs() - cpuBefore);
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
        gaps.push_back(LongestGap([] {}, loop));
    }
    std::sort(gaps.begin(), gaps.end());
    state.counters["gap_max_ms"] = gaps.back();
    state.counters["gap_median_ms"] = gaps[gaps.size() / 2];
}

struct TBook {
    QList<TRouterNumber> numbers = ReadRouterPhonebook(BigBook());
    TNumberNormalizer normalizer{QStringLiteral("49"), QStringLiteral("030")};
    TRouterPhoneBook book{numbers, normalizer};
};

TBook &Fixture() {
    static TBook b;
    return b;
}

void RouterNamesLookup(benchmark::State &state) {
    const QString numbers[] = {QStringLiteral("030 2004711"), QStringLiteral("+49 89 4004711"),
                               QStringLiteral("01713004711"), QStringLiteral("0307004711")};
    const QString number = numbers[state.range(0)];
    const TRouterPhoneBook &book = Fixture().book;
    for (auto _ : state) {
        QString name = book.Lookup(number);
        if (name.isEmpty() != (state.range(0) == 3))
            std::abort();
        benchmark::DoNotOptimize(name);
    }
}

void RouterNamesMemory(benchmark::State &state) {
    const TBook &f = Fixture(); // the parsed numbers exist before and after: not counted
    std::size_t held = 0;
    for (auto _ : state) {
        const std::size_t before = heap::InUse();
        auto book = std::make_unique<TRouterPhoneBook>(f.numbers, f.normalizer);
        held = heap::InUse() - before;
        benchmark::DoNotOptimize(book);
    }
    state.counters["bytes"] = double(held);
    state.counters["bytes_per_number"] = double(held) / double(f.numbers.size());
}

// A phone book file of one of the shapes at the limits; the sizes of the books it offers.
QStringList LimitBooks(const QTemporaryDir &dir, int shape) {
    const TRouterNamesLimits limits;
    const qsizetype budget = limits.max_bytes - 4096; // the whole refresh, all books together
    QStringList files;
    const auto save = [&](const QByteArray &xml) {
        const QString path = dir.filePath(QStringLiteral("book%1.xml").arg(files.size()));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
            std::abort();
        files << path;
    };
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<phonebooks><phonebook>";
    const QByteArray tail = "</phonebook></phonebooks>\n";
    if (shape == 0) { // 33,333 contacts with three numbers each and names of 80 characters
        QByteArray xml = head;
        for (int i = 0; i < limits.max_numbers / 3; ++i) {
            const QString name = (routerdata::BigName(i) + QString(80, u'ü')).left(80);
            xml += "<contact><person><realName>" + routerdata::Esc(name) +
                   "</realName></person><telephony>";
            for (const QString &n : routerdata::BigNumbers(i))
                xml += "<number type=\"home\">" + routerdata::Esc(n) + "</number>";
            xml += "</telephony></contact>\n";
        }
        save(xml + tail);
    } else if (shape == 1) { // ten books, each a tenth of the budget, contacts with long names
        for (int book = 0; book < 10; ++book) {
            QByteArray xml = head;
            for (int i = 0; xml.size() < budget / 10 - 3000; ++i)
                xml += "<contact><person><realName>" + QByteArray(2000, 'a' + book) +
                       QByteArray::number(i) + "</realName></person><telephony><number>0" +
                       QByteArray::number(book * 1000000 + i) + "</number></telephony></contact>\n";
            save(xml + tail);
        }
    } else if (shape == 2) { // empty elements only: a tree of them would be many times the text
        QByteArray xml = head + "<contact>";
        const qsizetype n = (budget - xml.size() - tail.size() - 20) / 4;
        xml += QByteArray("<x/>").repeated(n);
        save(xml + "</contact>" + tail);
    } else { // a 16 KiB name on 100,000 numbers
        QByteArray xml = head + "<contact><person><realName>" + QByteArray(16 * 1024, 'N') +
                         "</realName></person><telephony>";
        for (int i = 0; i < limits.max_numbers; ++i)
            xml += "<number>0301" + QByteArray::number(1000000 + i) + "</number>";
        save(xml + "</telephony></contact>" + tail);
    }
    return files;
}

TRouterNamesSettings BenchSettings(const QTemporaryDir &dir, const TRouterSimProcess &sim) {
    TRouterNamesSettings s = TRouterNamesSettings::InFolder(dir.path());
    s.router.host = sim.address;
    s.router.port = sim.port;
    s.router.user = QStringLiteral("bench");
    s.router.password = QStringLiteral("bench-only");
    s.vorwahl = QStringLiteral("030");
    return s;
}

QStringList BenchLogin() {
    return {QStringLiteral("--tr64-user"), QStringLiteral("bench"),
            QStringLiteral("--tr64-password"), QStringLiteral("bench-only")};
}

void RouterNamesAtLimits(benchmark::State &state) {
    QTemporaryDir dir;
    QStringList options = BenchLogin();
    qint64 offered = 0;
    for (const QString &file : LimitBooks(dir, int(state.range(0)))) {
        options << QStringLiteral("--phonebook") << file;
        offered += QFileInfo(file).size();
    }
    TRouterSimProcess sim;
    if (!sim.Start(options)) {
        state.SkipWithError("the router simulator did not start");
        return;
    }
    std::size_t peak = 0;
    qsizetype numbers = 0;
    bool ok = false;
    double gapMs = 0, busyMs = 0;
    for (auto _ : state) {
        QFile::remove(dir.filePath(RouterNamesCacheFile));
        const std::size_t before = heap::InUse();
        heap::ResetPeak();
        QElapsedTimer clock;
        clock.start();
        {
            TRouterNames names(BenchSettings(dir, sim));
            QEventLoop loop;
            QObject::connect(&names, &TRouterNames::RefreshFinished, &loop, [&](bool succeeded) {
                ok = succeeded;
                loop.quit();
            });
            gapMs = std::max(gapMs, LongestGap([&] { names.Start(); }, loop, &busyMs));
            numbers = names.NumberCount();
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        peak = std::max(peak, heap::Peak() - before);
    }
    const double limit = double(TRouterNamesLimits().max_bytes);
    state.counters["offered_mb"] = double(offered) / 1e6;
    state.counters["peak_heap_mb"] = double(peak) / 1e6;
    state.counters["peak_per_limit"] = double(peak) / limit;
    state.counters["cache_mb"] = double(QFileInfo(dir.filePath(RouterNamesCacheFile)).size()) / 1e6;
    state.counters["numbers"] = double(numbers);
    state.counters["succeeded"] = ok ? 1 : 0;
    state.counters["ui_gap_max_ms"] = gapMs;
    state.counters["ui_busy_max_ms"] = busyMs;
}

QByteArray CallListAtLimit() {
    // Missed calls in the router's form, as many as fit into the call list's size limit.
    const qsizetype limit = TTr64Settings().max_list_bytes - 4096;
    const QDateTime now = QDateTime::currentDateTime();
    QList<routerdata::TCall> calls;
    QByteArray one =
        routerdata::CallList({{2, QStringLiteral("0401234567"), now, QStringLiteral("Name")}});
    const qsizetype each = one.size() - routerdata::CallList({}).size() + 4;
    for (qsizetype i = 0; i < limit / each; ++i)
        calls.append({2, QStringLiteral("040%1").arg(1000000 + i), now.addSecs(-(i % 3000) * 20),
                      QStringLiteral("Name")});
    QByteArray xml = routerdata::CallList(calls);
    while (xml.size() > limit) { // the estimate was short: fewer calls
        calls.resize(calls.size() * 99 / 100);
        xml = routerdata::CallList(calls);
    }
    return xml;
}

void MissedCallsAtLimit(benchmark::State &state) {
    QTemporaryDir dir;
    const QString calls = dir.filePath(QStringLiteral("calls.xml"));
    const QByteArray xml = CallListAtLimit();
    QFile f(calls);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
        std::abort();
    f.close();
    TRouterSimProcess sim;
    if (!sim.Start(BenchLogin() + QStringList{QStringLiteral("--calllist"), calls})) {
        state.SkipWithError("the router simulator did not start");
        return;
    }
    const bool refresh = state.range(0) == 1;
    double worstGapMs = 0, busyMs = 0;
    std::vector<double> lineUs, lineCpuUs;
    qsizetype reported = 0;
    static double refreshMs = 2000; // the refresh's own length, for the run without one
    for (auto _ : state) {
        QFile::remove(dir.filePath(RouterNamesStateFile));
        TRouterNames names(BenchSettings(dir, sim));
        QEventLoop loop;
        QObject::connect(&names, &TRouterNames::MissedCalls, &loop,
                         [&](const QStringList &entries) { reported = entries.size(); });
        QObject::connect(&names, &TRouterNames::RefreshFinished, &loop, [&] { loop.quit(); });
        // A call-monitor line's part in the router's names, every 1 ms on this thread.
        QTimer line;
        line.setInterval(1);
        int n = 0;
        QObject::connect(&line, &QTimer::timeout, [&] {
            QElapsedTimer t;
            t.start();
            const double cpu = ThreadCpuMs();
            const QString number = QStringLiteral("0171%1").arg(3000000 + (n++ % 5000));
            benchmark::DoNotOptimize(names.Lookup(number));
            names.NoteLiveCall(QDateTime::currentDateTime().toString(u"dd.MM.yy HH:mm:ss"), number,
                               QStringLiteral("888"));
            lineUs.push_back(t.nsecsElapsed() / 1e3);
            lineCpuUs.push_back((ThreadCpuMs() - cpu) * 1e3);
        });
        line.start();
        QElapsedTimer clock;
        clock.start();
        if (refresh) {
            worstGapMs = std::max(worstGapMs, LongestGap([&] { names.Start(); }, loop, &busyMs));
            refreshMs = clock.nsecsElapsed() / 1e6;
        } else {
            QTimer::singleShot(int(refreshMs), &loop, &QEventLoop::quit);
            worstGapMs = std::max(worstGapMs, LongestGap([] {}, loop, &busyMs));
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    std::sort(lineUs.begin(), lineUs.end());
    std::sort(lineCpuUs.begin(), lineCpuUs.end());
    state.counters["ui_busy_max_ms"] = busyMs;
    state.counters["line_cpu_us_median"] = lineCpuUs.empty() ? 0 : lineCpuUs[lineCpuUs.size() / 2];
    state.counters["line_cpu_us_max"] = lineCpuUs.empty() ? 0 : lineCpuUs.back();
    state.counters["calls_in_list"] = double(xml.count("<Call>"));
    state.counters["list_mb"] = double(xml.size()) / 1e6;
    state.counters["entries"] = double(reported);
    state.counters["ui_gap_max_ms"] = worstGapMs;
    state.counters["line_us_median"] = lineUs.empty() ? 0 : lineUs[lineUs.size() / 2];
    state.counters["line_us_p99"] = lineUs.empty() ? 0 : lineUs[lineUs.size() * 99 / 100];
    state.counters["line_us_max"] = lineUs.empty() ? 0 : lineUs.back();
}

} // namespace

BENCHMARK(RouterNamesAtLimits)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MissedCallsAtLimit)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RouterNamesRefreshPause)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(EventLoopGapFloor)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(RouterNamesLookup)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(RouterNamesMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
