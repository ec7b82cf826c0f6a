#include "status/Restart.h"

#include "platform/Desktop.h"
#include "platform/Paths.h"

void StartRestartScript(platform::Desktop &desktop) {
    desktop.StartProcess(u'"' + platform::CurrentDir() + QStringLiteral("/fritz_neustart.cmd\""),
                         QString(), platform::ShowMode::Shown);
}
