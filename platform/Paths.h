#pragma once

#include <QString>

namespace platform {

// Folder of the running executable, with a trailing "/": file names are appended directly.
QString ExeDir();
// The process's current folder, without a trailing "/".
QString CurrentDir();
// Tests point the executable folder at a temporary folder; an empty text restores the real one.
void SetExeDirForTesting(const QString &dir);

// True when path names an existing regular file (or a link to one).
bool FileExists(const QString &path);
bool DirectoryExists(const QString &path);

} // namespace platform
