#pragma once

#include "platform/Desktop.h"

#include <QString>
#include <QStringList>

namespace platform {

// Splits a command line into program and arguments by the Windows rules (double quotes group,
// backslashes before a quote escape it, "" inside quotes is a literal quote).
QStringList SplitCommandLine(const QString &commandLine);

// Finds a program: a name with a "/" is taken as it is; a bare name is looked up in the
// executable's folder, then the current folder, then PATH. Empty when not found.
QString ResolveProgram(const QString &name);

// The program and arguments that actually run for a command line: a .cmd script runs as
// /bin/sh -c TEXT SCRIPT ARGS..., with the script's CR LF line ends read as plain line ends;
// powershell.exe falls back to pwsh. False when the program cannot be found or read.
struct Launch {
    QString program;
    QStringList arguments;
};
bool PrepareLaunch(const QString &commandLine, Launch &launch);

// Starts a command line without waiting; Shown runs it in the desktop's terminal when there is
// one. False when nothing could be started.
bool StartDetached(const QString &commandLine, const QString &workDir, ShowMode show);

// The shell's "open": programs start detached with params split by the Windows rules; URLs and
// other existing files go to xdg-open. Windows-style result (above 32 on success, 2, 31).
int ShellOpen(const QString &file, const QString &params, const QString &workDir, ShowMode show);

} // namespace platform
