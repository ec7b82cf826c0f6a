// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>

namespace platform {

// "Now" for the rules that depend on the time of day: when an outage began, which span of the
// router's call list to look at, when the program last ran. The program reads the system's clock;
// a test sets a clock of its own (tests/fakes/FakeClock.h) instead of waiting.
class TClock {
public:
    virtual ~TClock() = default;
    virtual QDateTime Now() const = 0;
};

// The clock in use: the system's unless SetClock gave another.
const TClock &Clock();
// Clock().Now().
QDateTime Now();
// Puts clock in place of the system's (not owned; nullptr: the system's again). Tests only.
void SetClock(const TClock *clock);

} // namespace platform
