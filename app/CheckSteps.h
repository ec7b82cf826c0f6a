// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/ConnectionCheck.h"
#include "support/Configuration.h"
#include "support/TimeLimits.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

namespace support {
class ECurlError;
}

namespace app {

// The steps of the connection check, each one blocking call that returns its line. They run in
// this order on a worker thread: the port, the login and UPnP use the addresses the name
// resolved to, and are not tried without them. Each lookup, connection and request waits at most
// check_ms; the cancel flag ends a step within a moment.
class TCheckSteps {
public:
    // The router's TR-064 and UPnP port, the same on every router of the maker.
    static constexpr quint16 RouterUpnpPort = 49000;

    TCheckSteps(support::TConfiguration config, const support::TTimeLimits &limits,
                const std::atomic<bool> *cancel);

    TCheckLine RouterName();
    TCheckLine CallMonitorPort();
    TCheckLine RouterLogin();
    TCheckLine UpnpStatus();
    TCheckLine RatingService();
    TCheckLine AddressService();

    // The router's user names, when the login failed for want of one and the router lists them;
    // the one who logged in last first.
    const QStringList &RouterUsers() const { return FRouterUsers; }

private:
    support::TConfiguration FConfig;
    int FLimitMs;
    const std::atomic<bool> *FCancel;
    bool FNameResolved = false;
    QList<QHostAddress> FAddresses;
    QStringList FRouterUsers;

    bool Cancelled() const { return FCancel && FCancel->load(); }
    QString Seconds() const;
    QString Router() const;
    QStringList FetchRouterUsers();
    // The line for a service's request that failed on the way (the keys in secrets blanked);
    // an empty one when the check was cancelled.
    TCheckLine ServiceFault(const QString &what, const QString &host, const QStringList &secrets,
                            const support::ECurlError &e) const;
};

// The user names of X_AVM-DE_GetUserList's list (<List><Username last_user="1">…</Username>…),
// the last to log in first; at most MaxRouterUsers, each one plain line.
QStringList ParseRouterUserList(const QString &xml);
constexpr int MaxRouterUsers = 32;

} // namespace app
