// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/Configuration.h"
#include "support/TimeLimits.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace app {

// One line of the connection check: what was checked, in one German line, and whether it worked.
struct TCheckLine {
    QString text;
    bool ok = false;
};

// Checks a configuration as the settings window holds it (not yet saved): the router's name
// resolves, the call monitor's port accepts, the router login works, the router gives its status
// over UPnP, the rating and address services answer with the given keys. Each check has a time
// limit and runs off the caller's thread; the lines arrive on the caller's thread, in order.
class TConnectionCheck : public QObject {
    Q_OBJECT
public:
    TConnectionCheck(const support::TConfiguration &config, const support::TTimeLimits &limits,
                     QObject *parent = nullptr);
    ~TConnectionCheck() override;

    // Runs the checks once; later calls do nothing.
    void Start();
    // No signal comes after this; a check under way ends within a moment, unseen. Deleting the
    // object during a check does the same.
    void Cancel();

signals:
    void LineReady(const app::TCheckLine &line);
    // The router's user names, when the login failed for want of a user and the router lists them.
    void RouterUsersFound(const QStringList &users);
    void Finished(bool allOk);

public:
    // What the worker shares with this object: it outlives the object while a check runs.
    struct TRun;

private:
    support::TConfiguration FConfig;
    support::TTimeLimits FLimits;
    bool FStarted = false;
    std::shared_ptr<TRun> FRun;
};

} // namespace app
