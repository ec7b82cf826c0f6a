#pragma once

#include "platform/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A fresh folder that stands in for the executable's folder (and, with chdir, the current one)
// for one test; everything is restored and removed afterwards.
class TempExeDir {
public:
    explicit TempExeDir(bool alsoCurrent = true)
        : FOldCurrent(QDir::currentPath()), FAlsoCurrent(alsoCurrent) {
        platform::SetExeDirForTesting(FDir.path());
        if (alsoCurrent)
            QDir::setCurrent(FDir.path());
    }
    ~TempExeDir() {
        QDir::setCurrent(FOldCurrent);
        platform::SetExeDirForTesting(QString());
    }
    QString path() const { return FDir.path(); }
    // The folders a feature is handed: this one as the executable's folder (and as the current
    // one when it is that too); the temporary folder as the process has it.
    platform::TFolders folders() const {
        return {FDir.path() + u'/', FAlsoCurrent ? FDir.path() : FOldCurrent, QString()};
    }
    QString file(const QString &name) const { return FDir.path() + u'/' + name; }
    void write(const QString &name, const QByteArray &bytes) const {
        QFile f(file(name));
        QDir().mkpath(QFileInfo(f).absolutePath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QByteArray read(const QString &name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString &name) const { return QFile::exists(file(name)); }

private:
    QTemporaryDir FDir;
    QString FOldCurrent;
    bool FAlsoCurrent;
};
