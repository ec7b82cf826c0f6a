// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Clock.h"

namespace platform {

namespace {

class TSystemClock : public TClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

const TSystemClock SystemClock;
// Never null, as SetClock turns nullptr back into SystemClock, so Clock and Now dereference it
// unchecked. A clock set here must stay alive until it is replaced.
const TClock *Current = &SystemClock;

} // namespace

const TClock &Clock() {
    return *Current;
}

QDateTime Now() {
    return Current->Now();
}

void SetClock(const TClock *clock) {
    Current = clock ? clock : &SystemClock;
}

} // namespace platform
