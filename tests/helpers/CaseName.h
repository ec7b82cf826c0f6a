// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

// A table row's text as a test-name part: letters and digits kept, anything else "_".
inline std::string CaseName(const std::string &text) {
    std::string name;
    for (const char c : text)
        name +=
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    return name.empty() ? std::string("empty") : name;
}
