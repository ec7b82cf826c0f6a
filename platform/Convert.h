// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace platform {

// Integer texts as the Windows run-time reads them: an optional sign, then decimal digits, or
// hexadecimal digits after 0x or $. Blanks around the text are allowed.
bool TryStrToInt(const QString &text, int &value);
bool TryStrToInt64(const QString &text, qint64 &value);
// The same, throwing EConvertError "'TEXT' ist kein gültiger Integerwert" on failure.
int StrToInt(const QString &text);
qint64 StrToInt64(const QString &text);
// Decimal only, nothing around it: an optional sign and digits (the router's counters and call
// durations). Throws the same EConvertError.
int StrToIntDecimal(const QString &text);
qint64 StrToInt64Decimal(const QString &text);

} // namespace platform
