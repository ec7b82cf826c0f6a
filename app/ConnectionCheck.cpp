// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ConnectionCheck.h"

#include <QTimer>

namespace app {

TConnectionCheck::TConnectionCheck(const support::TConfiguration &config,
                                   const support::TTimeLimits &limits, QObject *parent)
    : QObject(parent), FConfig(config), FLimits(limits) {}

TConnectionCheck::~TConnectionCheck() = default;

void TConnectionCheck::Start() {
    if (FStarted)
        return;
    FStarted = true;
    // Placeholder until the checks exist: nothing checked, nothing failed.
    QTimer::singleShot(0, this, [this] {
        if (!FCancelled)
            emit Finished(true);
    });
}

void TConnectionCheck::Cancel() {
    FCancelled = true;
}

} // namespace app
