// A reply at the 1 MiB limit: how much heap one request takes for it, above what was in use
// before (HeapCounter), for each kind of request. The body is 1 MiB of ASCII without a declared
// charset, the dearest case for the text requests (UTF-8 check, then two bytes per character).
// The counter limit_ratio is that peak over the limit; it must stay below 3.
//
// The server is a thread of this process that sends a body built beforehand with send(), so
// none of its work lands on the heap while a request is measured.
#include "HeapCounter.h"
#include "support/Http.h"

#include <QByteArray>
#include <QString>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

class ReplyServer {
public:
    explicit ReplyServer(QByteArray reply) : FReply(std::move(reply)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(FListen, 8) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            std::abort();
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { serve(); });
    }
    ~ReplyServer() {
        ::shutdown(FListen, SHUT_RDWR);
        FThread.join();
        ::close(FListen);
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/reply").arg(FPort); }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            char request[4096];
            (void)::recv(fd, request, sizeof request, 0); // one small GET
            qsizetype done = 0;
            while (done < FReply.size()) {
                const ssize_t n = ::send(fd, FReply.constData() + done,
                                         size_t(FReply.size() - done), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += n;
            }
            ::close(fd);
        }
    }

    QByteArray FReply;
    int FListen = -1;
    quint16 FPort = 0;
    std::thread FThread;
};

constexpr qsizetype kLimit = 1024 * 1024;

// range(0): 1 with a Content-Length, 0 without (the body ends with the connection).
QByteArray replyAtTheLimit(bool withLength) {
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
    if (withLength)
        reply += "Content-Length: " + QByteArray::number(kLimit) + "\r\n";
    return reply + "\r\n" + QByteArray(kLimit, 'x');
}

template <typename Get> void measure(benchmark::State &state, Get get) {
    ReplyServer server(replyAtTheLimit(state.range(0) != 0));
    const QString url = server.Url();
    (void)get(url); // libcurl's one-time set-up is no part of a request
    std::size_t peak = 0;
    for (auto _ : state) {
        heap::ResetPeak();
        const std::size_t before = heap::InUse();
        {
            const auto result = get(url);
            if (result.size() != kLimit)
                std::abort();
            benchmark::DoNotOptimize(result);
        }
        peak = std::max(peak, heap::Peak() - before);
    }
    state.counters["peak_heap_bytes"] = double(peak);
    state.counters["limit_ratio"] = double(peak) / double(kLimit);
}

void HttpAtLimitText(benchmark::State &state) {
    measure(state, [](const QString &url) { return HttpGetPlainText(url); });
}

void HttpAtLimitBytes(benchmark::State &state) {
    measure(state, [](const QString &url) { return HttpGetPlainBytes(url); });
}

void HttpAtLimitTuHTTP(benchmark::State &state) {
    measure(state, [](const QString &url) { return TuHTTP().Get(url); });
}

void WithAndWithoutLength(benchmark::internal::Benchmark *b) {
    b->ArgName("length")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(HttpAtLimitText)->Apply(WithAndWithoutLength);
BENCHMARK(HttpAtLimitBytes)->Apply(WithAndWithoutLength);
BENCHMARK(HttpAtLimitTuHTTP)->Apply(WithAndWithoutLength);
