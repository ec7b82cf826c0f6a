// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"
#include "support/Configuration.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {
class TDesktop;
}

namespace status {

// The name of the file in which every producer of the traffic query leaves the router's reply,
// in its working folder (the current folder).
extern const QString TrafficReplyName;

// The PowerShell parameter text of the traffic query, built from the executable's folder.
QString BuildPowerShellParams(const QString &exeDir);

// The one line of fritz_traffic.cmd (without its line end) for a router host.
QString TrafficScriptLine(const QString &host);

// The router host a fritz_traffic.cmd was written for, when its bytes are exactly what the
// program writes for some host (TrafficScriptLine and CR LF); nothing for any other text, such
// as a script the user changed.
std::optional<QString> TrafficScriptHost(const QByteArray &bytes);

// Where a producer of the traffic query leaves the router's reply. One that is not awaited (the
// sibling program, PowerShell) may still be writing it when the query returns, so the reply is
// read when it is shown, not before.
struct TTrafficReplyFile {
    QString path;
    // The reply as the display searches it (ReadTrafficReply); throws as that does.
    QString Read() const;
};

// The traffic query at start-up: a producer leaves the router's SOAP reply in fritz_test.txt in
// the current folder. The sibling program Verdanic.exe when it is there; otherwise the script
// fritz_traffic.cmd, and PowerShell when that left no reply. The script is written when missing,
// and written again when the router's address changed while it is still the program's own
// (TrafficScriptHost); once the user changed it, it stays as it is. None
// of them runs from an executable's folder that others could change, and none that others
// could change itself (platform/FileSafety.h).
class TTrafficQuery {
public:
    TTrafficQuery(const support::TConfiguration &config, const support::TTimeLimits &limits,
                  const platform::TFolders &folders, platform::TDesktop &desktop);
    // Where the reply is left. Throws EProcessTimeout when the script did not end within its
    // time limit.
    TTrafficReplyFile Run();
    // Starts a script of the executable's folder by its full path with the router host as its
    // argument, not awaited.
    void RunScriptWithHost(const QString &script);

private:
    const support::TConfiguration &FConfig;
    const support::TTimeLimits &FLimits;
    const platform::TFolders &FFolders;
    platform::TDesktop &FDesktop;
};

} // namespace status
