// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"

#include <QString>

// Whether another local user could change what the program runs or loads, or read what only the
// user may. The program starts scripts and programs and loads the TLS libraries from its own
// folder; if someone else can write there, or write one of those files, that is their code
// running as this user.
//
// Who else may read or write counts every way the kernel lets them in: the mode bits, and on
// file systems with access control lists each entry of the file's ACL (a named user or group),
// limited by the ACL's mask as the kernel limits it. A group counts as the user's own only when
// it is the user's private group: named like the user, nobody else listed in it, and no other
// user's primary group (such a user is in the group without being listed).

namespace platform {

// A file (or folder) is safe when it is owned by the user or by root and nobody else can write
// it: no world write, and no group or named user with write access other than the user and the
// user's own private group. A folder is not safe either when its default ACL gives others write
// access to the files made in it. A symbolic link is judged by the file it points to, so a link
// to a system library counts as that library. A file that cannot be examined is not safe.
bool IsSafeFile(const QString &path);

// Why someone other than the user may read the file at path, as a short German phrase ("für
// alle lesbar", "für die Gruppe staff lesbar", "für den Benutzer bob lesbar", ...); empty when
// only the user can (and root, who can read everything anyway). A link is judged by the file it
// points to. A file that cannot be examined counts as readable by others.
QString WhoElseCanRead(const QString &path);

// A program, script or library of the executable's folder programDir (with its trailing "/") may
// be started or loaded: it is a regular file (or a link to one), and both it and the folder are
// safe.
bool IsSafeProgramFile(const QString &name, const QString &programDir = ExeDir());

// The executable's folder is safe (IsSafeFile), and for an installed program (whose program folder
// is its configuration folder) every folder from the home down to it. When it is not, nothing
// from it is trusted: no program, script or library of it, no configuration value that starts
// something, no router login, and none of the data files the program writes there.
bool IsSafeProgramFolder(const QString &programDir = ExeDir());
// The first of folder and the folders above it up to top (when folder lies under top) that is
// not safe; empty when all are.
QString UnsafeFolderUpTo(const QString &folder, const QString &top);
// The folder that makes programDir unsafe (IsSafeProgramFolder), empty when none does.
QString UnsafeFolderOnTheWay(const QString &programDir = ExeDir());

// The text of the one error box about the executable's folder: the folder, when others could
// change it (then nothing of it is started, loaded or trusted), or else fritz_config.cfg when
// others could change it (then its per-call command and router login are not used) and each of
// its programs, scripts and libraries that is left unused for that reason, each with the command
// that fixes it. Empty when there is nothing to say.
QString ProgramFolderWarning();

} // namespace platform
