// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

namespace platform {

// Waits in a local event loop, so the window, the tray and the sockets stay responsive; a timer
// wakes it, nothing polls.
void WaitMilliseconds(quint32 ms);

} // namespace platform
