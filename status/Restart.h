// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"

namespace platform {
class TDesktop;
}

namespace status {

// The tray menu's restart item: the user's script fritz_neustart.cmd of the current folder,
// shown in a terminal, not awaited.
void StartRestartScript(const platform::TFolders &folders, platform::TDesktop &desktop);

} // namespace status
