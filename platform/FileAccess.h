#pragma once

#include <QString>

namespace platform {

// Why someone other than the user may read the file at path, as a short German phrase ("für
// alle lesbar", "für die Gruppe staff lesbar", ...); empty when only the user can (and root,
// who can read everything anyway). A link is judged by the file it points to.
//
// Someone else can read it when the world read bit is set, when the group read bit is set for a
// group other than the user's own private group (the group named like the user, with nobody else
// in it, as Debian and Ubuntu create them; see IsOwnPrivateGroup), or when it belongs to another
// user. A file that cannot be examined counts as readable by others.
QString WhoElseCanRead(const QString &path);

} // namespace platform
