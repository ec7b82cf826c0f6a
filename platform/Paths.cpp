/*
 * Answers where the program, its current folder and its temporary files are, in one slash
 * convention per folder, and whether a path is a file or a folder.
 */
#include "platform/Paths.h"

#include "platform/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {
// Built on first use, so it is ready even during static initialization; the reference lets
// SetExeDirForTesting replace the value.
QString &ExeDirOverride() {
    static QString dir;
    return dir;
}
} // namespace

QString ExeDir() {
    QString dir = ExeDirOverride();
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString CurrentDir() {
    QString dir = QDir::currentPath();
    // The root folder "/" keeps its slash, or the result would be empty.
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

TFolders TFolders::OfProcess() {
    return {ExeDir(), CurrentDir(), QString()};
}

bool FileExists(const QString &path) {
    QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool DirectoryExists(const QString &path) {
    QFileInfo info(path);
    return info.exists() && info.isDir();
}

} // namespace platform
