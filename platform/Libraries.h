#pragma once

#include <QString>

// True when the library of that name loads from the executable's folder (exactly that path).
// A loaded library stays loaded.
bool CanLoadLibrary(const QString &name);
