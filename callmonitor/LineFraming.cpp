// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/LineFraming.h"

namespace callmonitor {

// Cuts one line at a time out of a byte buffer; a position outside the buffer gives an empty
// result and stays unchanged.
QByteArray TakeCallMonitorLine(const QByteArray &buffer, qsizetype &pos) {
    if (pos < 0 || pos >= buffer.size())
        return {};
    const qsizetype end = buffer.indexOf('\n', pos);
    if (end < 0)
        return {};
    QByteArray line = buffer.mid(pos, end + 1 - pos);
    pos = end + 1;
    return line;
}

} // namespace callmonitor
