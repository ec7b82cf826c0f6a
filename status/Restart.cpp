#include "status/Restart.h"

#include "platform/Desktop.h"
#include "platform/Paths.h"

void StartRestartScript(const platform::TFolders &folders, platform::Desktop &desktop) {
    desktop.StartProcess(u'"' + folders.current + QStringLiteral("/fritz_neustart.cmd\""),
                         QString(), platform::ShowMode::Shown);
}
