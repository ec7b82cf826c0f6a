// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Clock.h"

// A clock a test sets and moves on by hand; in use from construction to destruction.
class TFakeClock : public platform::TClock {
public:
    explicit TFakeClock(const QDateTime &start = QDateTime::currentDateTime()) : FNow(start) {
        platform::SetClock(this);
    }
    ~TFakeClock() override { platform::SetClock(nullptr); }
    TFakeClock(const TFakeClock &) = delete;
    TFakeClock &operator=(const TFakeClock &) = delete;

    QDateTime Now() const override { return FNow; }
    void Set(const QDateTime &now) { FNow = now; }
    void Advance(qint64 secs) { FNow = FNow.addSecs(secs); }

private:
    QDateTime FNow;
};
