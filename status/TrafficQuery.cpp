// Placeholder: the traffic query step lands with the router status work.
#include "app/TForm1.h"
#include "status/TrafficQuery.h"

QString BuildPowerShellParams(const QString &) { return {}; }
void RunAndWait(const QString &, const QString &, const QString &, bool) {}
qint64 GetFileSizeOf(const QString &) { return -1; }
void TForm1::RunTrafficQuery() {}
void TForm1::RunScriptWithHost(const QString &) {}
