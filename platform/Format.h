// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Fills a format text from the configuration: each "%s" takes the next argument, "%%" gives one
// percent sign. Any other directive, or more "%s" than arguments, throws EConvertError; the text
// never reaches printf-style formatting.
QString FormatS(const QString &format, const QStringList &args);

} // namespace platform
