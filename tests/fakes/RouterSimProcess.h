// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The router simulator run as the real program with only its TR-064 side on, on a loopback
// address of its own: tests and benchmarks talk to it over real sockets.

#include "fakes/Loopback.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

class TRouterSimProcess {
public:
    QString address = FreshLoopbackAddress();
    quint16 port = 49000;

    ~TRouterSimProcess() { Stop(); }

    // Starts lumora-routersim with TR-064 on address:port and every other service off, plus
    // the given options; true once it said "ready".
    bool Start(const QStringList &options) {
        Stop();
        QStringList args = {QStringLiteral("--address"),          address,
                            QStringLiteral("--callmonitor-port"), QStringLiteral("0"),
                            QStringLiteral("--upnp-port"),        QStringLiteral("0"),
                            QStringLiteral("--web-port"),         QStringLiteral("0"),
                            QStringLiteral("--https-port"),       QStringLiteral("0"),
                            QStringLiteral("--tr64-port"),        QString::number(port)};
        // Later options win: a test may move TR-064 or switch it off.
        args += options;
        FProcess.start(QStringLiteral(LUMORA_BINARY_DIR "/lumora-routersim"), args);
        if (!FProcess.waitForStarted(5000))
            return false;
        QByteArray out;
        (void)QTest::qWaitFor(
            [&] {
                out += FProcess.readAllStandardOutput();
                return out.contains("ready\n") || FProcess.state() == QProcess::NotRunning;
            },
            10000);
        FLog += FProcess.readAllStandardError();
        return out.contains("ready\n");
    }

    void Stop() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.kill();
        FProcess.waitForFinished(5000);
        FLog += FProcess.readAllStandardError();
    }

    // Everything the simulator wrote to stderr so far (it logs a request before it answers).
    QByteArray Log() {
        QCoreApplication::processEvents();
        FLog += FProcess.readAllStandardError();
        return FLog;
    }

private:
    QProcess FProcess;
    QByteArray FLog;
};
