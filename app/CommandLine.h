// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program's command line, read before any application object exists: the help, the version
// and the autostart entry need neither a display nor the configuration.

namespace app {

// The exit statuses besides 0.
constexpr int ExitFailure = 1; // something failed, or there is no display to show the tray on
constexpr int ExitUsage = 2;   // a command line the program does not understand

enum class TCommand { Run, Help, Version, Autostart, NoAutostart, ExportCalls, Refuse };

struct TCommandLine {
    TCommand command = TCommand::Run;
    QString error;               // why the command line is refused (TCommand::Refuse)
    bool platform_named = false; // Qt's -platform option was given
    QString export_path = {};    // --export-calls: the CSV file, "-" for standard output
};

// Reads the arguments as main gets them (the program's name first). Qt's own options (-platform,
// -style, -display, ...) are taken and left to QApplication, which reads them again.
TCommandLine ParseCommandLine(const QStringList &arguments);

// The usage, German, as --help prints it.
QString UsageText();

// Whether Qt has a display to try: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set, or a platform
// named on the command line.
bool DisplayNamed(const TCommandLine &commandLine);

// Does what ends the program before its window: the help, the version, the autostart entry, the
// call history's export, a refused command line, no display. Writes to standard output and error.
// The exit status, or nothing when the program is to start.
std::optional<int> RunCommandLine(const TCommandLine &commandLine);

// The autostart entry's path: $XDG_CONFIG_HOME/autostart/lumora.desktop, ~/.config when
// XDG_CONFIG_HOME is unset (or not an absolute path). Empty without an absolute HOME then.
QString AutostartEntryPath();

// The autostart entry as --autostart and --no-autostart write and remove it (the settings window
// too). False with a German reason in error; only the program's own entry is removed.
bool HasAutostartEntry();
bool WriteAutostartEntry(QString &error);
bool RemoveAutostartEntry(QString &error);

// From the moment the display is opened (QApplication's constructor) until it is open: a display
// that cannot be opened ends the program with one German line and ExitFailure, not with Qt's
// abort.
void WatchDisplayOpening();
void EndDisplayWatch();

} // namespace app
