#pragma once

#include "support/Configuration.h"

#include <QString>

namespace platform {
class Desktop;
}

// The PowerShell parameter text of the traffic query, built from the executable's folder.
QString BuildPowerShellParams(const QString &exeDir);

// The one line of fritz_traffic.cmd (without its line end) for a router host.
QString TrafficScriptLine(const QString &host);

// The traffic query at start-up: a producer leaves the router's SOAP reply in fritz_test.txt in
// the current folder. The sibling program Verdanic.exe when it is there; otherwise the script
// fritz_traffic.cmd (written once when missing), and PowerShell when that left no reply. None
// of them runs from an executable's folder that others could change, and none that others
// could change itself (platform/FileSafety.h).
class TrafficQuery {
public:
    TrafficQuery(const Configuration &config, const TimeLimits &limits, platform::Desktop &desktop);
    // Throws EProcessTimeout when the script did not end within its time limit.
    void Run();
    // Starts a script of the executable's folder by its full path with the router host as its
    // argument, not awaited.
    void RunScriptWithHost(const QString &script);

private:
    const Configuration &FConfig;
    const TimeLimits &FLimits;
    platform::Desktop &FDesktop;
};
