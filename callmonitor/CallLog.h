// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "callmonitor/PhoneBook.h"
#include "platform/Paths.h"
#include "support/Configuration.h"

#include <QString>

namespace platform {
class TDesktop;
class THub;
} // namespace platform

namespace callmonitor {

// Where fritzcalls.txt lies for a ziel_pfad setting: that folder, the folder part of a path that
// names no folder, or the executable's folder programDir when empty.
QString CallLogFile(const QString &zielPfad, const QString &programDir);

// The number as logged: with the own area code in front when the per-call command is used for
// it and it does not begin with 0.
QString LoggedNumber(const QString &number, const QString &name,
                     const support::TCallLogSettings &settings);

// One ringing call in fritzcalls.txt, and the per-call command for callers named "N/A" in
// fritz_telefon.cfg (a name from the router never opens it, nor does any name while others could
// change the command's setting: IsSafeConfiguration). A command text that cannot be formed
// (EConvertError) is not opened: the line is still written, with the number as received, and
// the error is thrown after it. A file that cannot be written throws EInOutError.
class TCallLog {
public:
    TCallLog(const platform::TFolders &folders, platform::TDesktop &desktop, platform::THub &hub);
    void Log(const QString &date, const QString &number, const QString &called, const QString &name,
             TNameSource source = TNameSource::PhoneBookFile);

private:
    const platform::TFolders &FFolders;
    platform::TDesktop &FDesktop;
    platform::THub &FHub;
};

} // namespace callmonitor
