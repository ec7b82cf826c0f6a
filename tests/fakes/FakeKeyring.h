// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Keyring.h"

#include <QString>

#include <optional>

// What a fake keyring holds and what it was asked; the test keeps it, the program the keyring.
struct TKeyringRecord {
    bool available = true;
    std::optional<QString> password;
    int checks = 0, reads = 0, writes = 0, removes = 0;
};

// A keyring in memory, for tests that need no Secret Service.
class TFakeKeyring : public app::TKeyring {
public:
    explicit TFakeKeyring(TKeyringRecord &record) : FRecord(record) {}

    bool Available() override {
        ++FRecord.checks;
        return FRecord.available;
    }
    std::optional<QString> ReadPassword() override {
        ++FRecord.reads;
        return FRecord.available ? FRecord.password : std::nullopt;
    }
    bool WritePassword(const QString &password, QString &error) override {
        ++FRecord.writes;
        if (!FRecord.available) {
            error = QStringLiteral("Kein Schlüsselbund verfügbar.");
            return false;
        }
        FRecord.password = password;
        return true;
    }
    bool RemovePassword(QString &error) override {
        ++FRecord.removes;
        if (!FRecord.available) {
            error = QStringLiteral("Kein Schlüsselbund verfügbar.");
            return false;
        }
        FRecord.password.reset();
        return true;
    }

private:
    TKeyringRecord &FRecord;
};
