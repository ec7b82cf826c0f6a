// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>

namespace app {

// The program's icon: window, tray and desktop entry share it.
QIcon AppIcon();
// The same icon greyed, for the tray while the call monitor has no connection.
QIcon GreyedAppIcon();

} // namespace app
