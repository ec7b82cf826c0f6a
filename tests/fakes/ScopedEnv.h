// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <optional>

// Sets (or, with std::nullopt, removes) an environment variable for one scope.
class TScopedEnv {
public:
    TScopedEnv(const char *name, const std::optional<QByteArray> &value)
        : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~TScopedEnv() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    TScopedEnv(const TScopedEnv &) = delete;
    TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object.
    const char *FName;
    // Tells an unset variable from an empty one; FOld is empty for both.
    bool FHad;
    QByteArray FOld;
};
