// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A fresh folder that stands in for the executable's folder (and, with chdir, the current one)
// for one test; everything is restored and removed afterwards.
class TTempExeDir {
public:
    explicit TTempExeDir(bool alsoCurrent = true)
        : FOldCurrent(QDir::currentPath()), FAlsoCurrent(alsoCurrent) {
        platform::SetExeDirForTesting(FDir.path());
        if (alsoCurrent)
            QDir::setCurrent(FDir.path());
    }
    ~TTempExeDir() {
        QDir::setCurrent(FOldCurrent);
        platform::SetExeDirForTesting(QString());
    }
    QString Path() const { return FDir.path(); }
    // The folders a feature is handed: this one as the executable's folder (and as the current
    // one when it is that too); the temporary folder as the process has it.
    platform::TFolders Folders() const {
        return {FDir.path() + u'/', FAlsoCurrent ? FDir.path() : FOldCurrent, QString()};
    }
    QString File(const QString &name) const { return FDir.path() + u'/' + name; }
    void Write(const QString &name, const QByteArray &bytes) const {
        QFile f(File(name));
        QDir().mkpath(QFileInfo(f).absolutePath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QByteArray Read(const QString &name) const {
        QFile f(File(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool Exists(const QString &name) const { return QFile::exists(File(name)); }

private:
    QTemporaryDir FDir;
    QString FOldCurrent;
    bool FAlsoCurrent;
};
