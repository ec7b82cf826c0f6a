// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Small shell scripts stand in for the programs the process layer starts.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Writes a script file; executable ones get a "#!/bin/sh" line of their own when they have none.
inline void WriteScript(const QString &path, const QByteArray &body, bool executable = true) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    const QByteArray text = executable && !body.startsWith("#!") ? "#!/bin/sh\n" + body : body;
    f.write(text);
    f.close();
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        perms |= QFile::ExeOwner;
    f.setPermissions(perms);
}

inline QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces PATH for one test and restores it afterwards.
class TPathOverride {
public:
    explicit TPathOverride(const QString &path) : FOld(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(path));
    }
    ~TPathOverride() { qputenv("PATH", FOld); }

private:
    QByteArray FOld;
};

// A current folder of its own for one test, restored afterwards.
class TCurrentDirOverride {
public:
    TCurrentDirOverride() : FOld(QDir::currentPath()) { QDir::setCurrent(FDir.path()); }
    ~TCurrentDirOverride() { QDir::setCurrent(FOld); }
    QString Path() const { return FDir.path(); }
    QString File(const QString &name) const { return FDir.path() + u'/' + name; }

private:
    QTemporaryDir FDir;
    QString FOld;
};
