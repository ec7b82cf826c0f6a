// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading JSON: TdJSON against nlohmann::json and Qt's QJsonDocument on the same UTF-8 bytes.
// Each reader starts from the bytes as they arrive and ends with a complete tree in memory
// (TdJSON::ParseUtf8). TdJSONReadText decodes the bytes to a QString first and reads that, as a
// caller holding only the bytes would with Parse; TdJSONReadDecoded reads a QString made
// beforehand. The counter peak_heap_bytes is the highest heap use above the input while one
// document is read (HeapCounter); page_faults is the minor page faults per document in the loop,
// which shows when the heap is given back to the system between two documents and faulted in again.
#include "Documents.h"
#include "HeapCounter.h"
#include "support/TdJSON.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include <sys/resource.h>

using namespace platform;
using namespace support;

namespace {

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

const QByteArray &Document(int which) {
    static std::map<int, QByteArray> docs;
    auto it = docs.find(which);
    if (it == docs.end())
        it = docs.emplace(which, which == 0 ? bench::AddressReply()
                                            : bench::MixedDocument(qsizetype(which) << 20))
                 .first;
    return it->second;
}

template <typename Read> void Measure(benchmark::State &state, Read read) {
    const QByteArray &bytes = Document(int(state.range(0)));
    {
        heap::ResetPeak();
        const std::size_t before = heap::InUse();
        auto tree = read(bytes);
        benchmark::DoNotOptimize(tree);
        state.counters["peak_heap_bytes"] = double(heap::Peak() - before);
    }
    const long faultsBefore = MinorFaults();
    for (auto _ : state) {
        auto tree = read(bytes);
        benchmark::DoNotOptimize(tree);
    }
    state.counters["page_faults"] =
        double(MinorFaults() - faultsBefore) /
        double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
    state.counters["doc_bytes"] = double(bytes.size());
}

void TdJSONRead(benchmark::State &state) {
    Measure(state, [](const QByteArray &bytes) { return TdJSON::ParseUtf8(bytes); });
}

void TdJSONReadText(benchmark::State &state) {
    Measure(state, [](const QByteArray &bytes) { return TdJSON::Parse(QString::fromUtf8(bytes)); });
}

void TdJSONReadDecoded(benchmark::State &state) {
    const QString text = QString::fromUtf8(Document(int(state.range(0))));
    Measure(state, [&text](const QByteArray &) { return TdJSON::Parse(text); });
}

void NlohmannRead(benchmark::State &state) {
    Measure(state, [](const QByteArray &bytes) {
        return nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    });
}

void QtJsonRead(benchmark::State &state) {
    Measure(state, [](const QByteArray &bytes) {
        QJsonParseError error;
        QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            std::abort();
        return doc;
    });
}

// 0: the address reply; 1 and 20: MB of the mixed document.
void Documents(benchmark::internal::Benchmark *b) {
    b->Arg(0)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(TdJSONRead)->Apply(Documents);
BENCHMARK(TdJSONReadText)->Apply(Documents);
BENCHMARK(TdJSONReadDecoded)->Apply(Documents);
BENCHMARK(NlohmannRead)->Apply(Documents);
BENCHMARK(QtJsonRead)->Apply(Documents);
