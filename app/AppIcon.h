#pragma once

#include <QIcon>

// The program's icon: window, tray and desktop entry share it.
QIcon AppIcon();
