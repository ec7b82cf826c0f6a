// The tray menu's restart item: the user's script, shown, not awaited.
#include "app/TForm1.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"

void TForm1::Fritzboxrestartscript1Click() {
    Desktop().StartProcess(u'"' + platform::CurrentDir() + QStringLiteral("/fritz_neustart.cmd\""),
                           QString(), platform::ShowMode::Shown);
}
