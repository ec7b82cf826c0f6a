// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallLog.h"

#include "platform/Desktop.h"
#include "platform/Errors.h"
#include "platform/Format.h"
#include "platform/Hub.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <optional>

using namespace platform;
using namespace support;

namespace callmonitor {

namespace {

QString DigitsOf(const QString &text) {
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits += c;
    return digits;
}

// The folder part of a path: up to and including its last "/", empty when there is none.
QString FolderPart(const QString &path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

bool UsesCommand(const QString &name, const TCallLogSettings &settings) {
    return name == QLatin1String("N/A") && !settings.anrufen.isEmpty();
}

} // namespace

QString CallLogFile(const QString &zielPfad, const QString &programDir) {
    QString folder = zielPfad;
    if (!folder.isEmpty() && !platform::DirectoryExists(folder))
        folder = FolderPart(folder);
    QString file;
    if (!folder.isEmpty())
        file = folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/"));
    else
        file = programDir;
    return file + QStringLiteral("fritzcalls.txt");
}

QString LoggedNumber(const QString &number, const QString &name, const TCallLogSettings &settings) {
    if (UsesCommand(name, settings) && !number.startsWith(u'0'))
        return settings.vorwahl + number;
    return number;
}

TCallLog::TCallLog(const platform::TFolders &folders, platform::TDesktop &desktop,
                   platform::THub &hub)
    : FFolders(folders), FDesktop(desktop), FHub(hub) {}

void TCallLog::Log(const QString &date, const QString &number, const QString &called,
                   const QString &name, TNameSource source) {
    const TCallLogSettings settings = ReadCallLogSettings(ConfigurationPath(FFolders.program));
    QString logged = number;
    std::optional<EConvertError> badFormat;
    // The command is not opened when others could have written it into fritz_config.cfg (the
    // box at the end of start-up says so).
    if (source != TNameSource::Router && UsesCommand(name, settings) &&
        IsSafeConfiguration(FFolders.program)) {
        // Only digits reach the command: the number comes from outside.
        const QString withAreaCode = LoggedNumber(number, name, settings);
        try {
            const QString command = platform::FormatS(settings.anrufen, {DigitsOf(withAreaCode)});
            logged = withAreaCode;
            if (FDesktop.ShellOpen(command, QString(), QString(), platform::TShowMode::Hidden) <=
                32)
                FHub.ShowMessage(QStringLiteral("Es ist ein Fehler aufgetreten."));
        } catch (const EConvertError &e) {
            // A command that cannot be formed is not opened; the call is still logged.
            badFormat = e;
        }
    }
    // The fields come from the router and the phone book; the line writer keeps it one line.
    platform::AppendLine(CallLogFile(settings.ziel_pfad, FFolders.Data()),
                         date + QStringLiteral("  Anruf von: ") + name + u' ' + logged +
                             QStringLiteral(" an: ") + called);
    if (badFormat)
        throw *badFormat;
}

} // namespace callmonitor
