// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The call list window with 100,000 calls: opening it (built, shown, laid out and painted) and
// one keystroke in its search (filtered and painted again), each to its end in the event loop.
#include "BenchSupport.h"

#include "app/CallListModel.h"
#include "app/CallListWindow.h"
#include "callmonitor/CallHistory.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace callmonitor;
using namespace app;

namespace {

constexpr int Calls = 100000;

struct TCallListFixture {
    QTemporaryDir dir;
    bench::TCountingDesktop desktop;
    std::unique_ptr<TCallHistory> history;
    TCallListFixture() {
        QString notice;
        history = TCallHistory::Open(dir.filePath(QStringLiteral("anrufe.sqlite")), notice);
        // Five years of calls, oldest first as they come; numbers written in the usual forms.
        const QDateTime newest(QDate(2026, 11, 20), QTime(18, 30));
        for (int i = Calls - 1; i >= 0; --i) {
            THistoryCall call;
            call.start = newest.addSecs(-qint64(i) * 1579);
            call.kind = static_cast<TCallKind>(i % 3);
            call.number = i % 4 == 0   ? QStringLiteral("+49 171 %1").arg(1000000 + i)
                          : i % 4 == 1 ? QStringLiteral("030%1").arg(2000000 + i)
                          : i % 4 == 2 ? QStringLiteral("0049 89 %1").arg(3000000 + i)
                                       : QString();
            call.name = i % 2 ? QStringLiteral("Teilnehmer %1 Müller").arg(i) : QString();
            call.own = QStringLiteral("8888%1").arg(i % 5);
            call.duration_s = call.kind == TCallKind::Missed ? 0 : i % 4000;
            history->Add(call);
        }
    }
    std::unique_ptr<TCallListWindow> Window() {
        return std::make_unique<TCallListWindow>(
            *history, TNumberNormalizer(QStringLiteral("49"), QStringLiteral("030")),
            [](const QString &) {}, desktop);
    }
};

TCallListFixture &Fixture() {
    static TCallListFixture f;
    return f;
}

// The posted show, layout and paint events, as the event loop runs them after a click.
void Settle() {
    QApplication::processEvents();
    QApplication::processEvents();
}

void CallListOpen(benchmark::State &state) {
    auto &f = Fixture();
    for (auto _ : state) {
        auto window = f.Window();
        window->Open();
        Settle();
        // Painted to its end for sure (once more, if the event loop painted it already).
        window->repaint();
        if (window->Model().rowCount() != Calls)
            std::abort();
        state.PauseTiming();
        window.reset();
        Settle();
        state.ResumeTiming();
    }
}

// One keystroke after another, as a person types and corrects a number and a name: each one
// narrows or widens the rows shown.
void CallListKeystroke(benchmark::State &state) {
    auto &f = Fixture();
    auto window = f.Window();
    window->Open();
    Settle();
    QLineEdit *search = window->Search();
    // A number typed forward and taken back key by key, then a name the same way.
    std::vector<int> keys;
    for (const char *text : {"+49 171 10", "mul"}) {
        for (const char *c = text; *c; ++c)
            keys.push_back(*c);
        keys.insert(keys.end(), std::strlen(text), Qt::Key_Backspace);
    }
    size_t step = 0;
    for (auto _ : state) {
        const int key = keys[step++ % keys.size()];
        if (key == Qt::Key_Backspace)
            QTest::keyClick(search, Qt::Key_Backspace);
        else
            QTest::keyClick(search, char(key));
        Settle();
    }
    state.counters["rows"] = window->Model().rowCount();
}

// The first keystroke after opening.
void CallListFirstKeystroke(benchmark::State &state) {
    auto &f = Fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = f.Window();
        window->Open();
        Settle();
        state.ResumeTiming();
        QTest::keyClick(window->Search(), '0');
        Settle();
        state.PauseTiming();
        window.reset();
        Settle();
        state.ResumeTiming();
    }
}

// A click on the Datum header: oldest first, then newest first again.
void CallListSortByDate(benchmark::State &state) {
    auto &f = Fixture();
    auto window = f.Window();
    window->Open();
    Settle();
    bool ascending = true;
    for (auto _ : state) {
        window->Model().sort(TCallListModel::Datum,
                             ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        Settle();
    }
}

} // namespace

BENCHMARK(CallListOpen)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CallListKeystroke)->Unit(benchmark::kMillisecond)->Iterations(104);
BENCHMARK(CallListFirstKeystroke)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CallListSortByDate)->Unit(benchmark::kMillisecond)->Iterations(10);
