// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"
#include "support/Configuration.h"

#include <QString>

namespace platform {
class THub;
}

namespace status {

// What the plain address lookup's JSON reply gives: members "ip" and "hostname" as texts (a
// number or a truth value as written); both empty when the reply has no "ip".
struct TPlainAddress {
    QString ip;
    QString host_name;
};
TPlainAddress ParsePlainAddressReply(const QString &body);
// Member "ip" of the secure lookup's reply; throws the JSON reader's errors.
QString ParseSecureAddressReply(const QString &body);
// One line of ips.txt.
QString AddressLogLine(const QString &timestamp, const QString &address);

// The public address from the IP-information service, shown and logged once at start-up: the
// plain lookup over HTTP, and the secure one over HTTPS when the TLS libraries load.
class TPublicAddress {
public:
    TPublicAddress(const support::TConfiguration &config, const support::TTimeLimits &limits,
                   const platform::TFolders &folders, platform::THub &hub);

    // "ADDRESS HOSTNAME SECURE": the secure part only when it differs from the plain address.
    // A failed plain lookup leaves its parts empty; a failed secure lookup is thrown.
    QString QueryPublicAddress();
    // Empty when the TLS libraries do not load.
    QString QuerySecureAddress();
    // The caption, the status bar and one line in ips.txt.
    void Show();

private:
    const support::TConfiguration &FConfig;
    const support::TTimeLimits &FLimits;
    const platform::TFolders &FFolders;
    platform::THub &FHub;
};

} // namespace status
