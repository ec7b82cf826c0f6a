#pragma once

#include <QString>

namespace platform {

// The folders the features work in, asked of the process once and handed to each feature as its
// time limits are; tests hand in folders of their own.
struct TFolders {
    QString program; // the executable's folder, with a trailing "/" (ExeDir)
    QString current; // the current folder, without a trailing "/" (CurrentDir)
    // The user's private temporary folder, with a trailing "/". Empty: GetTempDirectory() at each
    // use, since making that folder may fail and then costs only the use that needed it.
    QString temp;

    // The temporary folder: temp, or GetTempDirectory() when that is empty.
    QString Temp() const;

    static TFolders OfProcess();
};

// Folder of the running executable, with a trailing "/": file names are appended directly.
QString ExeDir();
// The process's current folder, without a trailing "/".
QString CurrentDir();
// Tests point the executable folder at a temporary folder; an empty text restores the real one.
// ExeDir is the process-wide default: the features take their folders from TFolders and hand
// them on (IsSafeProgramFile, CanLoadLibrary, ConfigurationPath take the folder); what follows
// ExeDir itself is the search for a bare program name (Process.h) and the start-up's warning
// about the program folder (ProgramFolderWarning).
void SetExeDirForTesting(const QString &dir);

// True when path names an existing regular file (or a link to one).
bool FileExists(const QString &path);
bool DirectoryExists(const QString &path);

} // namespace platform
