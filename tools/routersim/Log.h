// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace routersim {

// One line on stderr, prefixed with the simulator's name; control characters are shown
// escaped so a sent line stays readable.
void Log(const QString &text);
QString Escaped(const QByteArray &bytes);

} // namespace routersim
