#pragma once

#include <QString>
#include <functional>

// The PowerShell parameter text of the traffic query, built from the executable's folder.
QString BuildPowerShellParams(const QString &exeDir);
// Starts fileName with params in workDir; with wait, keeps the event loop running until it ends.
void RunAndWait(const QString &fileName, const QString &params, const QString &workDir, bool wait);
// Size of a file in bytes, -1 when its attributes cannot be read.
qint64 GetFileSizeOf(const QString &path);
