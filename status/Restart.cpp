// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "status/Restart.h"

#include "platform/Desktop.h"
#include "platform/Paths.h"

using namespace platform;

namespace status {

void StartRestartScript(const platform::TFolders &folders, platform::TDesktop &desktop) {
    // The quotes keep a folder name with blanks in one piece. The slash is added here, unlike with
    // folders.Data(), which is joined directly to file names.
    desktop.StartProcess(u'"' + folders.current + QStringLiteral("/fritz_neustart.cmd\""),
                         QString(), platform::TShowMode::Shown);
}

} // namespace status
