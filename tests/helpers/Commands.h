// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a command of the private network namespace (ip, nft); true when it succeeded.
inline bool RunCommand(const QString &program, const QStringList &args,
                       const QByteArray &input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// nftables rules that drop every packet to and from a TCP port: a peer gone without a word.
inline QByteArray DropPortRules(const QByteArray &table, quint16 port) {
    const QByteArray p = QByteArray::number(port);
    return "table inet " + table + " {\n  chain input { type filter hook input priority 0;\n" +
           "    tcp dport " + p + " drop\n    tcp sport " + p + " drop\n  }\n}\n";
}

// Inside tests/netns/run.sh's private network namespace.
inline bool InPrivateNetwork() {
    return qEnvironmentVariable("LUMORA_PRIVATE_NETWORK") == QLatin1String("1");
}
