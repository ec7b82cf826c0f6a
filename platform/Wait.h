#pragma once

#include <QtGlobal>

namespace platform {

// Waits in a local event loop, so the window, the tray and the sockets stay responsive; a timer
// wakes it, nothing polls.
void WaitMilliseconds(quint32 ms);

} // namespace platform
