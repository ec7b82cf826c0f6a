// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Diagnostics.h"

// Writes one-line debug messages to a logging category that drops anything below a warning until
// logging rules enable it. Both Diag overloads test the category first, so nothing is escaped or
// joined while debug output is off.
Q_LOGGING_CATEGORY(lcUi, "lumora.ui", QtWarningMsg)

namespace platform {

QString EscapeControls(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            // Remaining codes below 32 become two zero-padded hex digits, so 27 gives \x1b. A
            // backslash in the text is not doubled: the result is for reading, not decoding.
            if (c.unicode() < 32)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out;
}

void Diag(const QString &kind, const QString &text) {
    if (lcUi().isDebugEnabled())
        qCDebug(lcUi).noquote() << kind + QLatin1String(": ") + EscapeControls(text);
}

void Diag(const QString &kind, const QString &title, const QString &text) {
    if (lcUi().isDebugEnabled())
        qCDebug(lcUi).noquote() << kind + QLatin1String(": ") + EscapeControls(title) +
                                       QLatin1String(" | ") + EscapeControls(text);
}

} // namespace platform
