#pragma once

#include <QString>
#include <functional>

// The PowerShell parameter text of the traffic query, built from the executable's folder.
QString BuildPowerShellParams(const QString &exeDir);

// The one line of fritz_traffic.cmd (without its line end) for a router host.
QString TrafficScriptLine(const QString &host);

// What a wait callback learns about the process it waits for.
struct TProcessInformation {
    qint64 dwProcessId = 0;
};
// Called every 50 ms while RunAndWait waits; setting cancel ends the process.
using TWaitCallback = std::function<void(const TProcessInformation &info, bool &cancel)>;

// Starts fileName with params in workDir (empty: the folder of fileName). The command line is
// split by the Windows rules and resolved by the process layer (platform/Process.h). With wait,
// keeps the event loop running until the process ends; without, returns once it has started.
// A process that cannot be started is ignored.
void RunAndWait(const QString &fileName, const QString &params, const QString &workDir, bool wait,
                const TWaitCallback &onWait = {});

// Size of a file in bytes, -1 when its attributes cannot be read.
qint64 GetFileSizeOf(const QString &path);
