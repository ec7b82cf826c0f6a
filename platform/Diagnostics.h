// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>
#include <QString>

// Off by default; QT_LOGGING_RULES='lumora.*=true' prints what a person would see.
Q_DECLARE_LOGGING_CATEGORY(lcUi)

namespace platform {

// Prints "kind: text" with control characters written as \r, \n, \t.
void Diag(const QString &kind, const QString &text);
// Prints "kind: title | text".
void Diag(const QString &kind, const QString &title, const QString &text);
QString EscapeControls(const QString &text);

} // namespace platform
