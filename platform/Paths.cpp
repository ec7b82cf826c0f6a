// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Paths.h"

#include "platform/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {
// Works out where the program's files live, from the environment, the executable's location and
// what lies on disk. TFolders::OfProcess gathers mode, program folder, current folder and XDG
// folders, and TFolders::For turns them into paths. The text held here is shared state:
// SetExeDirForTesting writes it through the reference, and ProcessFolderMode and ExeDir read it on
// each call, before they look at the real executable.
QString &ExeDirOverride() {
    static QString dir;
    return dir;
}

QString WithSlash(QString dir) {
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString ExecutableDir() {
    return WithSlash(QCoreApplication::applicationDirPath());
}

} // namespace

TXdgFolders TXdgFolders::OfProcess() {
    TXdgFolders xdg;
    xdg.home = QDir::homePath();
    // The base directory rules: a relative path is invalid and is to be ignored.
    const auto base = [&xdg](const char *variable, const QString &fallback) {
        const QString value = qEnvironmentVariable(variable);
        // An unset variable reads as an empty text, which is not absolute, so it takes the
        // fallback too. cleanPath drops a trailing "/": "/srv/cfg/" becomes "/srv/cfg", ready for
        // "/lumora/" to be appended.
        return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : xdg.home + fallback;
    };
    xdg.config = base("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    xdg.data = base("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    xdg.cache = base("XDG_CACHE_HOME", QStringLiteral("/.cache"));
    xdg.state = base("XDG_STATE_HOME", QStringLiteral("/.local/state"));
    for (const QString &dir : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            xdg.data_dirs << QDir::cleanPath(dir);
    // Also reached when the variable is set but holds relative entries alone, such as "share:.".
    if (xdg.data_dirs.isEmpty())
        xdg.data_dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    return xdg;
}

QStringList TXdgFolders::DataSearchPath() const {
    QStringList dirs;
    if (!data.isEmpty())
        dirs << data;
    // A folder listed twice keeps its first, better place.
    for (const QString &dir : data_dirs)
        if (!dirs.contains(dir))
            dirs << dir;
    return dirs;
}

QString ConfigurationFolder(const TXdgFolders &xdg) {
    return xdg.config + QStringLiteral("/lumora/");
}

TFolderMode FolderModeOf(const QString &exeDir) {
    return FileExists(exeDir + QStringLiteral("fritz_config.cfg")) ? TFolderMode::Portable
                                                                   : TFolderMode::Installed;
}

TFolderMode ProcessFolderMode() {
    if (!ExeDirOverride().isEmpty())
        return TFolderMode::Portable;
    // Decided on the first call that gets here: a fritz_config.cfg added or removed later changes
    // nothing until a restart. The override is tested above, so it never ends up in this cached
    // value.
    static const TFolderMode mode = FolderModeOf(ExecutableDir());
    return mode;
}

QString ExeDir() {
    const QString dir = ExeDirOverride();
    if (!dir.isEmpty())
        return WithSlash(dir);
    if (ProcessFolderMode() == TFolderMode::Installed)
        return ConfigurationFolder(TXdgFolders::OfProcess());
    return ExecutableDir();
}

QString CurrentDir() {
    QString dir = QDir::currentPath();
    // The size test keeps the root folder "/" from becoming empty.
    if (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    return dir;
}

void SetExeDirForTesting(const QString &dir) {
    ExeDirOverride() = dir;
}

QString TFolders::Temp() const {
    return temp.isEmpty() ? GetTempDirectory() : temp;
}

QString TFolders::Reply() const {
    // state ends with "/", so chopping one character gives the folder without it.
    return state.isEmpty() ? current : state.chopped(1);
}

TFolders TFolders::OfProcess() {
    return For(ProcessFolderMode(), ExeDir(), CurrentDir(), TXdgFolders::OfProcess());
}

TFolders TFolders::For(TFolderMode mode, const QString &exeDir, const QString &currentDir,
                       const TXdgFolders &xdg) {
    // The three values fill program, current and temp; the other folders stay empty, so Data(),
    // Cache(), State() and Pictures() answer with program.
    if (mode == TFolderMode::Portable)
        return {exeDir, currentDir, QString()};
    TFolders folders;
    folders.program = ConfigurationFolder(xdg);
    folders.current = folders.program.chopped(1);
    folders.data = xdg.data + QStringLiteral("/lumora/");
    folders.cache = xdg.cache + QStringLiteral("/lumora/");
    folders.state = xdg.state + QStringLiteral("/lumora/");
    // The user's own pictures win; else the ones an install brings.
    folders.pictures = folders.program;
    // When no pic/ is found anywhere, pictures stays the configuration folder.
    if (!DirectoryExists(folders.program + QStringLiteral("pic"))) {
        for (const QString &dir : xdg.DataSearchPath()) {
            if (DirectoryExists(dir + QStringLiteral("/lumora/pic"))) {
                folders.pictures = dir + QStringLiteral("/lumora/");
                break;
            }
        }
    }
    return folders;
}

bool FileExists(const QString &path) {
    QFileInfo info(path);
    return info.exists() && info.isFile();
}

// Links are followed: one to a folder counts, a dangling one does not.
bool DirectoryExists(const QString &path) {
    QFileInfo info(path);
    return info.exists() && info.isDir();
}

} // namespace platform
