// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Wait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace platform {

void WaitMilliseconds(quint32 ms) {
    // Qt lets a coarse timer of 2 s or more fire up to 5 % early, and a precise one may still
    // wake a moment before its time: the clock says when the wait is over.
    const QDeadlineTimer deadline(std::chrono::milliseconds(ms), Qt::PreciseTimer);
    // A timer's interval is an int of milliseconds: a long wait goes by in slices.
    constexpr qint64 SliceMs = 24 * 3600 * 1000;
    while (!deadline.hasExpired()) {
        const qint64 leftMs = (deadline.remainingTimeNSecs() + 999'999) / 1'000'000;
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(std::min(leftMs, SliceMs)), Qt::PreciseTimer,
                           &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace platform
