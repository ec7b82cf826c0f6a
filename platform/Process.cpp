// Placeholder until the process layer lands: nothing can be started yet.
#include "platform/Process.h"

namespace platform {

QStringList SplitCommandLine(const QString &commandLine) {
    return commandLine.split(u' ', Qt::SkipEmptyParts);
}
QString ResolveProgram(const QString &) { return {}; }
bool PrepareLaunch(const QString &, Launch &) { return false; }
bool StartDetached(const QString &, const QString &, ShowMode) { return false; }
int ShellOpen(const QString &, const QString &, const QString &, ShowMode) { return 2; }

} // namespace platform
