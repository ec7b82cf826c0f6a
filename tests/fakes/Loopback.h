// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTcpServer>

// A loopback address of its own for each call (127.a.b.c), so tests that need a fixed port
// (the router's web side on 80, its call monitor on 1012) can run side by side.
inline QString FreshLoopbackAddress() {
    static int counter = 0;
    const qint64 pid = QCoreApplication::applicationPid();
    ++counter;
    return QStringLiteral("127.%1.%2.%3")
        .arg(10 + (pid >> 8) % 200)
        .arg(pid % 250 + 1)
        .arg(counter % 250 + 1);
}

// A port on 127.0.0.1 where nothing listens (it was free a moment ago): connecting is refused.
inline quint16 ClosedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when probe goes
}
