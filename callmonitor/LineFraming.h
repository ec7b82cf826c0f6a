// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

namespace callmonitor {

// The next complete call monitor line in buffer from pos on: its bytes up to and including the
// line feed, with pos moved past it. Without a line feed after pos the result is empty and pos
// stays, so the rest waits for more bytes. Taking lines by position and dropping the handled
// ones at the end in one go keeps a large burst linear.
QByteArray TakeCallMonitorLine(const QByteArray &buffer, qsizetype &pos);

} // namespace callmonitor
