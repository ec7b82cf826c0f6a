// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fakes/PrivateBus.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A real Secret Service for one test: gnome-keyring-daemon on a private session bus, with a
// throwaway home whose login keyring it creates and unlocks. Both end by their process ids.
//
// libsecret talks to the session bus through GLib, whose one connection per process ends the
// process when that bus goes away. So the program's side runs in a child process
// (RunTestInChild), which ends before the bus does.
class TSecretService {
public:
    ~TSecretService();
    // Whether gnome-keyring-daemon is installed here.
    static bool Installed();
    // Empty when the keyring answers on the bus, else why not.
    QString Start();
    // The environment of a process that uses it: the bus, the home and its XDG folders.
    QProcessEnvironment Environment() const;
    QString Home() const { return FHome.path(); }
    qint64 DaemonId() const { return FDaemon.processId(); }

    // Runs one test of this test program in a child process that uses this keyring. Returns the
    // child's output; passed tells whether the test ran and passed.
    QByteArray RunTestInChild(const QString &test, bool &passed) const;

private:
    TPrivateBus FBus;
    QTemporaryDir FHome;
    QProcess FDaemon;
};

// Set in the child's environment; the tests meant for the child skip without it.
inline constexpr char InSecretServiceChild[] = "LUMORA_TEST_SECRET_SERVICE_CHILD";
