// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"

#include <QStringList>

namespace platform {

// The folder the launcher of earlier packages copied the program into, in the user's home.
QString OldProgramFolder(const TXdgFolders &xdg);

// Before the first reading of the configuration. For an installed program (folders has data,
// cache and state folders of its own): a missing configuration folder is made, private to the
// user (mode 700); when the earlier package's program folder is there and safe, its
// configuration, phone book, scripts, logs and router files are copied into the new folders
// (copied: the old folder stays as it is), otherwise the commented samples found first along
// xdg.DataSearchPath() (lumora/ in ~/.local/share, then in /usr/local/share, /usr/share) are.
// The data, cache and state folders are made when missing, mode 700.
// Returns what the event log says about it (the old folder, once); nothing in a portable folder.
// Throws EInOutError when a folder cannot be made.
QStringList PrepareUserFolders(const TFolders &folders, const TXdgFolders &xdg);

} // namespace platform
