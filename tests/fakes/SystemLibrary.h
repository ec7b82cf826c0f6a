// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <dlfcn.h>
#include <link.h>

// Where the system keeps a shared library, as the dynamic loader finds it (not a folder assumed
// for one architecture); empty when it does not load.
inline QString SystemLibraryPath(const char *soname) {
    void *handle = ::dlopen(soname, RTLD_NOW);
    if (!handle)
        return {};
    link_map *map = nullptr;
    QString path;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        path = QFileInfo(QFile::decodeName(map->l_name)).canonicalFilePath();
    ::dlclose(handle);
    return path;
}
