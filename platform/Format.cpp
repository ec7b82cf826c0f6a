// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Format.h"

#include "platform/Errors.h"

namespace platform {

// Copies the format from left to right, each %s taking the next argument and %% giving one percent
// sign: "%s: 5%%" with "A" becomes "A: 5%". Inserted text is not scanned again, and surplus
// arguments are ignored.
QString FormatS(const QString &format, const QStringList &args) {
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        const QChar d = i + 1 < format.size() ? format.at(i + 1) : QChar();
        if (d == u'%') {
            out += u'%';
            ++i;
        } else if (d == u's' && next < args.size()) {
            out += args.at(next++);
            ++i;
        } else {
            // Also reached by a % at the very end, where d is null, and by a %s with no argument
            // left.
            throw EConvertError(
                QStringLiteral("Format '%1' ungültig oder nicht kompatibel mit Argument")
                    .arg(format));
        }
    }
    return out;
}

} // namespace platform
