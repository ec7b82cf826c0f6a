// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Phone-book lookup in a 10,000-entry fritz_telefon.cfg against the floor of reading that file
// into memory, in the same run: the last entry and a number that is not there.
#include "BenchSupport.h"

#include "app/Program.h"

#include "callmonitor/PhoneBook.h"
#include "callmonitor/RouterNames.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace app;

namespace bench {

QString WritePhoneBook(const QString &path, int entries) {
    QByteArray text = "[NUMMNERN]\r\n";
    QString last;
    for (int i = 0; i < entries; ++i) {
        last = QStringLiteral("030%1").arg(1000000 + i);
        text += last.toLatin1() + "=Teilnehmer " + QByteArray::number(i) + " Musterstra\xc3\x9f" +
                "e\r\n";
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        std::abort();
    return last;
}

} // namespace bench

namespace {

struct TPhoneBookFixture {
    QTemporaryDir dir;
    bench::TCountingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();
    TProgramSettings &settings = program.Settings();
    QString last;
    TPhoneBookFixture() {
        settings.config.telefon_path = dir.path();
        last = bench::WritePhoneBook(dir.path() + QStringLiteral("/fritz_telefon.cfg"), 10000);
    }
};

TPhoneBookFixture &Fixture() {
    static TPhoneBookFixture f;
    return f;
}

void PhoneBookReadFileFloor(benchmark::State &state) {
    const QString path =
        PhoneBookPath(Fixture().settings.config.telefon_path, Fixture().settings.folders.current);
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        QByteArray bytes = f.readAll();
        benchmark::DoNotOptimize(bytes);
    }
}

void PhoneBookLookupLast(benchmark::State &state) {
    auto &f = Fixture();
    for (auto _ : state) {
        QString name = f.form.LookupPhoneBook(f.last);
        if (name.isEmpty())
            std::abort();
        benchmark::DoNotOptimize(name);
    }
}

void PhoneBookLookupMissing(benchmark::State &state) {
    auto &f = Fixture();
    for (auto _ : state) {
        QString name = f.form.LookupPhoneBook(QStringLiteral("0899999999"));
        if (!name.isEmpty())
            std::abort();
        benchmark::DoNotOptimize(name);
    }
}

// With the router login: a number the file does not list exactly is looked for in any written
// form (every key of the file in normal form), then among the router's names (none here).
void PhoneBookLookupMissingWithRouterLogin(benchmark::State &state) {
    auto &f = Fixture();
    QTemporaryDir folder;
    TRouterNamesSettings settings = TRouterNamesSettings::InFolder(folder.path());
    settings.router.host = QStringLiteral("127.0.0.1");
    settings.vorwahl = QStringLiteral("030");
    TRouterNames names(settings); // never started: no request
    TPhoneBook book(f.settings.config, f.settings.folders);
    book.SetRouterNames(&names);
    for (auto _ : state) {
        QString name = book.Lookup(QStringLiteral("0899999999"));
        if (!name.isEmpty())
            std::abort();
        benchmark::DoNotOptimize(name);
    }
}

// The last entry written otherwise ("+49 30 ..."): found by its normal form.
void PhoneBookLookupLastOtherFormWithRouterLogin(benchmark::State &state) {
    auto &f = Fixture();
    QTemporaryDir folder;
    TRouterNamesSettings settings = TRouterNamesSettings::InFolder(folder.path());
    settings.router.host = QStringLiteral("127.0.0.1");
    TRouterNames names(settings);
    TPhoneBook book(f.settings.config, f.settings.folders);
    book.SetRouterNames(&names);
    const QString other = QStringLiteral("+49 30 ") + f.last.mid(3);
    for (auto _ : state) {
        QString name = book.Lookup(other);
        if (name.isEmpty())
            std::abort();
        benchmark::DoNotOptimize(name);
    }
}

} // namespace

BENCHMARK(PhoneBookReadFileFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(PhoneBookLookupLast)->Unit(benchmark::kMicrosecond);
BENCHMARK(PhoneBookLookupMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(PhoneBookLookupMissingWithRouterLogin)->Unit(benchmark::kMicrosecond);
BENCHMARK(PhoneBookLookupLastOtherFormWithRouterLogin)->Unit(benchmark::kMicrosecond);
