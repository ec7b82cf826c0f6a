// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A plain TCP server on 127.0.0.1 that answers every connection with a handler of its own, byte
// by byte if it likes (TMiniHttpServer only speaks well-formed HTTP). The handler runs on the
// server's thread; the request's path is read up to the end of its headers.
class TRawServer {
public:
    using Handler = std::function<void(int fd, const QByteArray &path)>;

    explicit TRawServer(Handler handler) : FHandler(std::move(handler)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(FListen, 8) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TRawServer() {
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);
        if (FThread.joinable())
            FThread.join();
        ::close(FListen);
    }
    quint16 Port() const { return FPort; }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }

    // False once the client is gone.
    static bool Send(int fd, const QByteArray &bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false; // the client gave up
            done += n;
        }
        return true;
    }

private:
    void Serve() {
        while (!FStop) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            QByteArray request;
            char buf[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, n);
            }
            const QList<QByteArray> words = request.left(request.indexOf('\r')).split(' ');
            FHandler(fd, words.size() > 1 ? words.at(1) : QByteArray());
            ::close(fd);
        }
    }

    Handler FHandler;
    int FListen = -1;
    quint16 FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
