#include "platform/Libraries.h"

#include "platform/FileSafety.h"
#include "platform/Paths.h"

#include <QFile>

#include <dlfcn.h>

namespace platform {

bool CanLoadLibrary(const QString &name, const QString &programDir) {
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

} // namespace platform
