// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Keyring.h"

namespace app {

namespace {

class TNoKeyring final : public TKeyring {
public:
    bool Available() override { return false; }
    std::optional<QString> ReadPassword() override { return std::nullopt; }
    bool WritePassword(const QString &, QString &error) override {
        error = QStringLiteral("Kein Schlüsselbund verfügbar.");
        return false;
    }
    bool RemovePassword(QString &error) override {
        error = QStringLiteral("Kein Schlüsselbund verfügbar.");
        return false;
    }
};

} // namespace

std::unique_ptr<TKeyring> MakeSessionKeyring() {
    return MakeNoKeyring(); // placeholder until the Secret Service client exists
}

std::unique_ptr<TKeyring> MakeNoKeyring() {
    return std::make_unique<TNoKeyring>();
}

} // namespace app
