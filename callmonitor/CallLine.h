// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

namespace callmonitor {

// Cuts text at every delimiter and nowhere else: nothing is trimmed, quotes mean nothing, two
// delimiters in a row give an empty field, a final delimiter a final empty field, and an empty
// text no field at all. The list is emptied first.
void SplitDelimited(QChar delimiter, const QString &text, QStringList &list);

// Field index of list; throws EListError when the list is too short.
const QString &ListField(const QStringList &list, int index);

// "1 Tag(e), 0 Stunde(n), 0 Minute(n), 0 Sekunde(n)" and the shorter forms.
QString FormatDuration(quint32 seconds);

} // namespace callmonitor
