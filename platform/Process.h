// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Desktop.h"

#include <QString>
#include <QStringList>

#include <functional>

// Starting programs the way the Windows desktop did, on Linux:
// - a command line is one text, split into program and arguments by the Windows rules;
// - a bare program name is looked up in the executable's folder, then PATH, never in the
//   current folder (anyone who can write there could plant a program); a name with a "/" is a
//   path, relative to the current folder;
// - a .cmd script runs under /bin/sh, its CR LF line ends read as plain line ends;
// - powershell.exe falls back to pwsh;
// - a shown console window becomes the desktop's terminal (x-terminal-emulator -e).
// Nothing here goes through a shell: arguments reach the program exactly as split.

namespace platform {

// Splits a command line into program and arguments by the Windows rules (double quotes group,
// backslashes before a quote escape it, "" inside quotes is a literal quote). The program name,
// the first item, takes no backslash escapes: it runs to the closing quote or the first blank.
QStringList SplitCommandLine(const QString &commandLine);
// The same rules for a parameter text alone: every item is an argument.
QStringList SplitArguments(const QString &params);

// Finds a program: a name with a "/" is taken as it is; a bare name is looked up in the
// executable's folder, then in the absolute folders of PATH, never in the current folder. Only
// regular files count; a file of the executable's folder only while nobody else can change it
// or the folder (FileSafety.h), and on PATH it must be executable. Returns an absolute path,
// empty when not found.
QString ResolveProgram(const QString &name);

// The program and arguments that actually run for a command line: a .cmd script runs as
// /bin/sh -c TEXT SCRIPT ARGS..., with the script's CR LF line ends read as plain line ends;
// powershell.exe falls back to pwsh. False when the program cannot be found or read.
struct TLaunch {
    QString program;
    QStringList arguments;
};
bool PrepareLaunch(const QString &commandLine, TLaunch &launch);
// The same for a program name and its arguments already split.
bool PrepareProgram(const QString &name, const QStringList &arguments, TLaunch &launch);

// Starts a command line without waiting; Shown runs it in the desktop's terminal when there is
// one. An empty work_dir keeps the current folder. False when nothing could be started.
bool StartDetached(const QString &commandLine, const QString &workDir, TShowMode show);

// The shell's "open": programs start detached with params split by the Windows rules; URLs and
// other existing files go to xdg-open. Windows-style result (above 32 on success, 2, 31).
int ShellOpen(const QString &file, const QString &params, const QString &workDir, TShowMode show);

// The Windows results of ShellOpen.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_NOASSOC = 31;
constexpr int SHELL_OPEN_STARTED = 42;

// One argument for the Windows command-line rules, whatever the text holds.
QString QuoteArgument(const QString &text);

// What a wait callback learns about the process it waits for.
struct TProcessInformation {
    qint64 dw_process_id = 0;
};
// Called every 50 ms while RunAndWait waits; setting cancel ends the process.
using TWaitCallback = std::function<void(const TProcessInformation &info, bool &cancel)>;

// Starts fileName with params in work_dir (empty: the folder of fileName), hidden. The command
// line is split by the Windows rules and resolved as above. With wait, keeps the event loop
// running until the process ends; without, returns once it has started. A process that cannot
// be started is ignored. A waited-for process runs in a process group of its own; when it has
// not ended after timeout_ms (negative: no limit), the whole group is killed and the result is
// false.
bool RunAndWait(const QString &fileName, const QString &params, const QString &workDir, bool wait,
                const TWaitCallback &onWait = {}, int timeoutMs = -1);

// Size of a file in bytes, -1 when its attributes cannot be read.
qint64 GetFileSizeOf(const QString &path);

} // namespace platform
