// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Libraries.h"

#include "platform/FileSafety.h"
#include "platform/Paths.h"

#include <QFile>

#include <dlfcn.h>

namespace platform {

bool CanLoadLibrary(const QString &name, const QString &programDir) {
    // An installed program uses the system's library, found by its name as the system finds
    // libraries: nothing of the kind is ever taken from the user's folders.
    if (ProcessFolderMode() == TFolderMode::Installed)
        return ::dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
    try {
        // Loading runs the library's code: never one that someone else could have changed.
        if (!platform::IsSafeProgramFile(name, programDir))
            return false;
        const QByteArray path = QFile::encodeName(programDir + name);
        // Never unloaded: a later load by the bare name finds this copy.
        return ::dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
    } catch (...) {
        return false;
    }
}

bool HasTlsLibraries(const QString &programDir) {
    for (const QString &library : TlsLibraries) {
        const bool there = ProcessFolderMode() == TFolderMode::Installed
                               ? CanLoadLibrary(library, programDir)
                               : platform::IsSafeProgramFile(library, programDir);
        if (!there)
            return false;
    }
    return true;
}

} // namespace platform
