// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/UserFolders.h"

#include "platform/Errors.h"
#include "platform/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

constexpr QFile::Permissions PrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions PrivateFile = QFile::ReadOwner | QFile::WriteOwner;

void MakePrivateFolder(const QString &folder) {
    const QString dir = folder.endsWith(u'/') ? folder.chopped(1) : folder;
    if (QFileInfo(dir).isDir())
        return;
    // The folders above (~/.config, ~/.local/state) are the user's too; only the last is private.
    if (!QDir().mkpath(dir) || !QFile::setPermissions(dir, PrivateFolder))
        throw EInOutError(QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(dir));
}

// A copy of from as to, private to the user; an existing to is left as it is.
bool CopyPrivate(const QString &from, const QString &to, bool executable = false) {
    if (!FileExists(from) || QFileInfo::exists(to))
        return false;
    if (!QFile::copy(from, to))
        return false;
    QFile::setPermissions(to, executable ? PrivateFile | QFile::ExeOwner : PrivateFile);
    return true;
}

QString SharedFile(const TXdgFolders &xdg, const QString &name) {
    for (const QString &dir : xdg.DataSearchPath())
        if (FileExists(dir + QStringLiteral("/lumora/") + name))
            return dir + QStringLiteral("/lumora/") + name;
    return {};
}

// What the user had in the earlier package's program folder, copied where it lives now.
bool CopyOldFolder(const QString &old, const TFolders &folders) {
    bool copied = false;
    for (const char *name : {"fritz_config.cfg", "fritz_telefon.cfg"})
        copied |= CopyPrivate(old + QLatin1String(name), folders.program + QLatin1String(name));
    for (const char *name : {"fritz_traffic.cmd", "Fritzbox.ps1", "fritz_neustart.cmd"})
        copied |= CopyPrivate(old + QLatin1String(name), folders.program + QLatin1String(name),
                              QFileInfo(old + QLatin1String(name)).isExecutable());
    for (const char *name : {"fritzcalls.txt", "verbrauch.txt", "ips.txt"})
        copied |= CopyPrivate(old + QLatin1String(name), folders.Data() + QLatin1String(name));
    copied |= CopyPrivate(old + QStringLiteral("fritz_telefon_router.cache"),
                          folders.Cache() + QStringLiteral("fritz_telefon_router.cache"));
    copied |= CopyPrivate(old + QStringLiteral("fritz_anrufe.state"),
                          folders.State() + QStringLiteral("fritz_anrufe.state"));
    return copied;
}

} // namespace

QString OldProgramFolder(const TXdgFolders &xdg) {
    return xdg.home + QStringLiteral("/.local/opt/lumora/");
}

QStringList PrepareUserFolders(const TFolders &folders, const TXdgFolders &xdg) {
    QStringList entries;
    if (folders.data.isEmpty())
        return entries; // a portable folder has everything at hand
    const bool firstStart = !QFileInfo(folders.program).isDir();
    for (const QString &folder : {folders.program, folders.data, folders.cache, folders.state})
        MakePrivateFolder(folder);
    if (!firstStart)
        return entries;
    const QString old = OldProgramFolder(xdg);
    // A folder others could change may hold what they put there: nothing of it is taken.
    if (QFileInfo(old).isDir() && UnsafeFolderUpTo(old, xdg.home).isEmpty() &&
        CopyOldFolder(old, folders))
        entries << QStringLiteral("Einstellungen, Telefonbuch, Skripte und Protokolle aus %1 "
                                  "übernommen (kopiert). Der alte Ordner bleibt unverändert und "
                                  "wird nicht mehr benutzt; er kann gelöscht werden.")
                       .arg(old.chopped(1));
    CopyPrivate(SharedFile(xdg, QStringLiteral("fritz_config.cfg")),
                folders.program + QStringLiteral("fritz_config.cfg"));
    CopyPrivate(SharedFile(xdg, QStringLiteral("fritz_telefon.cfg")),
                folders.program + QStringLiteral("fritz_telefon.cfg"));
    return entries;
}

} // namespace platform
