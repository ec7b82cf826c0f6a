// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// A reply at the 1 MiB limit: how much heap one request takes for it, above what was in use
// before (HeapCounter), for each kind of request. The body is 1 MiB of ASCII without a declared
// charset, the dearest case for the text requests (UTF-8 check, then two bytes per character).
// The counter limit_ratio is that peak over the limit; it must stay below 3.
//
// The server is a thread of this process (the tests' TRawServer) that sends a reply built
// beforehand; all it puts on the heap while a request is measured is the request it reads, a
// few hundred bytes against the megabytes counted.
#include "HeapCounter.h"
#include "fakes/RawServer.h"
#include "support/Http.h"

#include <QByteArray>
#include <QString>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace platform;
using namespace support;

namespace {

constexpr qsizetype Limit = 1024 * 1024;

// range(0): 1 with a Content-Length, 0 without (the body ends with the connection).
QByteArray ReplyAtTheLimit(bool withLength) {
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
    if (withLength)
        reply += "Content-Length: " + QByteArray::number(Limit) + "\r\n";
    return reply + "\r\n" + QByteArray(Limit, 'x');
}

template <typename Get> void Measure(benchmark::State &state, Get get) {
    const QByteArray reply = ReplyAtTheLimit(state.range(0) != 0);
    TRawServer server([&reply](int fd, const QByteArray &) { TRawServer::Send(fd, reply); });
    const QString url = QStringLiteral("http://%1/reply").arg(server.Host());
    (void)get(url); // libcurl's one-time set-up is no part of a request
    std::size_t peak = 0;
    for (auto _ : state) {
        heap::ResetPeak();
        const std::size_t before = heap::InUse();
        {
            const auto result = get(url);
            if (result.size() != Limit)
                std::abort();
            benchmark::DoNotOptimize(result);
        }
        peak = std::max(peak, heap::Peak() - before);
    }
    state.counters["peak_heap_bytes"] = double(peak);
    state.counters["limit_ratio"] = double(peak) / double(Limit);
}

void HttpAtLimitText(benchmark::State &state) {
    Measure(state, [](const QString &url) { return HttpGetPlainText(url); });
}

void HttpAtLimitBytes(benchmark::State &state) {
    Measure(state, [](const QString &url) { return HttpGetPlainBytes(url); });
}

void HttpAtLimitTuHTTP(benchmark::State &state) {
    Measure(state, [](const QString &url) { return TuHTTP().Get(url); });
}

void WithAndWithoutLength(benchmark::internal::Benchmark *b) {
    b->ArgName("length")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(HttpAtLimitText)->Apply(WithAndWithoutLength);
BENCHMARK(HttpAtLimitBytes)->Apply(WithAndWithoutLength);
BENCHMARK(HttpAtLimitTuHTTP)->Apply(WithAndWithoutLength);
