#pragma once

#include <QString>

// Whether another local user could change what the program runs or loads. The program starts
// scripts and programs and loads the TLS libraries from its own folder; if someone else can
// write there, or write one of those files, that is their code running as this user.

namespace platform {

// A file (or folder) is safe when it is owned by the user or by root and nobody else can write
// it: no world write bit, and no group write bit unless the group is the user's own private
// group (the group named like the user, with nobody else in it, as Debian and Ubuntu make them
// with umask 002). A symbolic link is judged by the file it points to, so a link to a system
// library counts as that library. A file that cannot be examined is not safe.
bool IsSafeFile(const QString &path);

// Why someone other than the user may read the file at path, as a short German phrase ("für
// alle lesbar", "für die Gruppe staff lesbar", ...); empty when only the user can (and root,
// who can read everything anyway). A link is judged by the file it points to.
//
// Someone else can read it when the world read bit is set, when the group read bit is set for a
// group other than the user's own private group (the group named like the user, with nobody else
// in it, as Debian and Ubuntu create them, the same rule as IsSafeFile's), or when it belongs to
// another user. A file that cannot be examined counts as readable by others.
QString WhoElseCanRead(const QString &path);

// A program, script or library of the executable's folder may be started or loaded: it is a
// regular file (or a link to one), and both it and the folder are safe.
bool IsSafeProgramFile(const QString &name);

// The text of the one error box about the executable's folder: the folder, when others could
// change it (then nothing of it is started or loaded), or else each of its programs, scripts
// and libraries that is left unused for that reason, with the command that fixes it. Empty
// when there is nothing to say.
QString ProgramFolderWarning();

} // namespace platform
