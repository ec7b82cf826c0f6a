// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/routersim/Log.h"

#include <cstdio>

namespace routersim {

// Writes prefixed lines to stderr, flushed at once; Log escapes nothing itself, so callers pass
// raw bytes through Escaped first.
void Log(const QString &text) {
    std::fprintf(stderr, "routersim: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

QString Escaped(const QByteArray &bytes) {
    QString out = QString::fromUtf8(bytes);
    out.replace(u'\r', QStringLiteral("\\r"));
    out.replace(u'\n', QStringLiteral("\\n"));
    return out;
}

} // namespace routersim
