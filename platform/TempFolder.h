// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace platform {

// The user's private temporary folder, ending with "/": $TMPDIR or $XDG_RUNTIME_DIR when only
// this user can write there, else a folder of our own (mode 0700, checked to be ours) inside
// it or inside /tmp. Throws EInOutError when no such folder can be had.
QString GetTempDirectory();

} // namespace platform
