// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Call lines through the whole RING path, fed over a real local TCP socket as the router's call
// monitor would: framing, phone book (1,000 entries), mobile network, event log, call log append
// and balloon. The router side is a plain socket on a thread of its own.
//
// CallLinesThroughput: 5,000 RING lines written at once; time from the first byte to the last
//   balloon, lines per second, and how many lines were lost (balloons and call-log lines).
// RingToBalloonLatency/0: one line at a time, time from the write to the balloon (median of 200).
// RingToBalloonLatency/1: the same with the caller rating over local HTTPS (a local server with a
//   throwaway CA plays the rating service; every lookup is a new TLS connection).
#include "BenchSupport.h"

#include "app/Program.h"

#include "fakes/TestCa.h"
#include "platform/Paths.h"
#include "tools/common/MiniHttpServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;
using namespace app;

namespace {

using Clock = std::chrono::steady_clock;

// The router's end: listens on 127.0.0.1, accepts the program's connection, writes bytes.
class TRouterSide {
public:
    TRouterSide() {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(FListen, 1) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            std::abort();
        FPort = ntohs(a.sin_port);
    }
    ~TRouterSide() {
        if (FConn >= 0)
            ::close(FConn);
        ::close(FListen);
    }
    quint16 Port() const { return FPort; }
    // Accepts on a helper thread while the event loop lets the program connect.
    void AcceptWhile(const std::function<void()> &connect) {
        std::thread t([this] { FConn = ::accept(FListen, nullptr, nullptr); });
        connect();
        while (FConn < 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        t.join();
    }
    void Write(const QByteArray &bytes) const {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(FConn, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                std::abort();
            done += n;
        }
    }

private:
    int FListen = -1;
    std::atomic<int> FConn{-1};
    quint16 FPort = 0;
};

QByteArray RingLine(int i, const QString &number) {
    return "14.12.26 14:00:01;RING;" + QByteArray::number(i % 10) + ";" + number.toLatin1() +
           ";888888;SIP0;\r\n";
}

struct TCallPath {
    QTemporaryDir dir;
    bench::TCountingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();
    TProgramSettings &settings = program.Settings();
    TRouterSide router;
    QStringList numbers; // half of them in the phone book

    explicit TCallPath(bool rating = false) {
        platform::SetExeDirForTesting(dir.path());
        settings.folders.program = dir.path() + u'/';
        QFile cfg(dir.path() + QStringLiteral("/fritz_config.cfg"));
        if (!cfg.open(QIODevice::WriteOnly) || cfg.write("[MAIN]\r\nvorwahl=030\r\n") < 0)
            std::abort();
        cfg.close();
        const QString last =
            bench::WritePhoneBook(dir.path() + QStringLiteral("/fritz_telefon.cfg"), 1000);
        Q_UNUSED(last);
        for (int i = 0; i < 100; ++i)
            numbers << (i % 2 ? QStringLiteral("030%1").arg(1000000 + i * 9)
                              : QStringLiteral("0171555%1").arg(1000 + i));
        settings.config.telefon_path = dir.path();
        settings.config.ssl_dll = rating;
        settings.config.ip = QStringLiteral("127.0.0.1");
        settings.config.port = router.Port();
        router.AcceptWhile([this] { form.OpenCallMonitor(); });
    }
    ~TCallPath() { platform::SetExeDirForTesting(QString()); }

    // Runs the event loop until `count` balloons in all, an error box, or the deadline.
    bool WaitForBalloons(int count, int ms) {
        auto done = [&] { return desktop.balloons >= count || desktop.errors > 0; };
        if (!done()) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            desktop.on_shown = [&] {
                if (done())
                    loop.quit();
            };
            loop.exec();
            desktop.on_shown = nullptr;
        }
        return desktop.balloons >= count;
    }

    int CallLogLines() const {
        QFile f(dir.path() + QStringLiteral("/fritzcalls.txt"));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
};

void CallLinesThroughput(benchmark::State &state) {
    constexpr int Lines = 5000;
    double lost = 0;
    double rate = 0;
    for (auto _ : state) {
        TCallPath path;
        QByteArray burst;
        for (int i = 0; i < Lines; ++i)
            burst += RingLine(i, path.numbers.at(i % path.numbers.size()));
        const auto start = Clock::now();
        std::thread writer([&] { path.router.Write(burst); });
        path.WaitForBalloons(Lines, 60000);
        writer.join();
        const double seconds =
            std::chrono::duration<double>(
                Clock::time_point(Clock::duration(path.desktop.last_balloon.load())) - start)
                .count();
        state.SetIterationTime(seconds);
        rate = Lines / seconds;
        lost = std::max(Lines - path.desktop.balloons.load(), Lines - path.CallLogLines()) +
               path.desktop.errors.load();
    }
    state.counters["lines_per_s"] = rate;
    state.counters["lost"] = lost;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void RingToBalloonLatency(benchmark::State &state) {
    const bool rating = state.range(0) == 1;
    constexpr int Samples = 200;
    std::unique_ptr<TTestCa> ca;
    std::unique_ptr<TScopedCaTrust> trust;
    std::unique_ptr<TMiniHttpServer> service;
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    if (rating) {
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        ca = std::make_unique<TTestCa>();
        if (!ca->Ok()) {
            state.SkipWithError(ca->Error().toStdString().c_str());
            return;
        }
        trust = std::make_unique<TScopedCaTrust>(*ca);
        service = std::make_unique<TMiniHttpServer>();
        service->SetTls(ca->ServerCertPath(), ca->ServerKeyPath());
        service->RoutePrefix("/basic/num/", [](const TMiniHttpServer::TRequest &) {
            return TMiniHttpServer::TResponse::Text(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tellows>\n  <score>8</score>\n"
                "  <location>Mobilfunk</location>\n  <country>Deutschland</country>\n"
                "</tellows>\n",
                "text/xml; charset=UTF-8");
        });
        if (!service->Listen(QStringLiteral("127.0.0.1"), 0)) {
            state.SkipWithError("no local HTTPS server");
            return;
        }
    }
    std::vector<double> ms;
    for (auto _ : state) {
        TCallPath path(rating);
        if (rating) {
            path.settings.config.tellows_host = QStringLiteral("127.0.0.1:%1").arg(service->Port());
            path.settings.config.tellows_partner = QStringLiteral("bench");
            path.settings.config.tellows_apikey = QStringLiteral("bench-key");
        }
        ms.clear();
        for (int i = 0; i < Samples; ++i) {
            const int before = path.desktop.balloons;
            const QByteArray line = RingLine(i, path.numbers.at(i % path.numbers.size()));
            std::atomic<Clock::rep> written{0};
            // The write happens on another thread, as the router's would, while this thread
            // sits in the event loop.
            std::thread writer([&] {
                written = Clock::now().time_since_epoch().count();
                path.router.Write(line);
            });
            const bool ok = path.WaitForBalloons(before + 1, 10000);
            writer.join();
            if (!ok) {
                const std::string why = path.desktop.errors > 0
                                            ? path.desktop.last_error.toStdString()
                                            : std::string("a balloon did not come");
                state.SkipWithError(why.c_str());
                break;
            }
            ms.push_back(double(path.desktop.last_balloon - written) / 1e6);
        }
        state.SetIterationTime(Median(ms) / 1000.0);
        if (path.desktop.errors > 0)
            state.SkipWithError(path.desktop.last_error.toStdString().c_str());
    }
    state.counters["median_ms"] = Median(ms);
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p90_ms"] = sorted.empty() ? 0 : sorted[sorted.size() * 9 / 10];
    if (rating) {
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    }
}

} // namespace

BENCHMARK(CallLinesThroughput)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RingToBalloonLatency)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
