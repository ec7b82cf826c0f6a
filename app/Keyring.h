// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/TimeLimits.h"

#include "support/Configuration.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace app {

// The router password in the desktop's keyring (a Secret Service on the session bus: GNOME
// Keyring, KWallet). Each call waits for the keyring's answer, within a time limit.
class TKeyring {
public:
    virtual ~TKeyring() = default;

    // Whether a keyring answers.
    virtual bool Available() = 0;
    // The stored router password; none when nothing is stored or no keyring answers.
    virtual std::optional<QString> ReadPassword() = 0;
    // False with the reason in error (a German line for the user).
    virtual bool WritePassword(const QString &password, QString &error) = 0;
    virtual bool RemovePassword(QString &error) = 0;
};

// The session's keyring, or a keyring that is never available when the desktop has none.
// The password is the entry "router" of the service "lumora" (one router per user, so it stays
// when the router's address changes). Only a Secret Service on the session bus, running or
// activatable, counts as a keyring: without one nothing waits for D-Bus, and no password is ever
// kept in a file instead.
std::unique_ptr<TKeyring> MakeSessionKeyring(const support::TTimeLimits &limits = {});
std::unique_ptr<TKeyring> MakeNoKeyring();

// A configuration whose file holds no router password takes the keyring's. A password in the
// file works as it always did, and the keyring is not asked. The login's rules stay those of the
// file (TFeatures::SetUpRouterNames): it still names the router and the user the password goes
// to, so it must be private and nobody else's to change.
void TakePasswordFromKeyring(support::TConfiguration &config, TKeyring &keyring);

// The libraries only the session's keyring loads: asked at start-up and as the settings are
// saved, idle in between.
QStringList KeyringLibraryStems();

} // namespace app
