// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallLine.h"

#include "platform/Errors.h"

using namespace platform;

namespace callmonitor {

// Cuts a semicolon-separated call monitor line into fields, hands them out with a bounds check and
// words call durations in German.
void SplitDelimited(QChar delimiter, const QString &text, QStringList &list) {
    list.clear();
    // Without this return, split with KeepEmptyParts would give one empty field for an empty text.
    if (text.isEmpty())
        return;
    list = text.split(delimiter, Qt::KeepEmptyParts);
}

// The reference points into list, so it holds only while list lives unchanged.
const QString &ListField(const QStringList &list, int index) {
    if (index < 0 || index >= list.size())
        throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
    return list.at(index);
}

QString FormatDuration(quint32 seconds) {
    // Each unit is taken from the remainder of the next larger one: 90061 gives 1, 1, 1 and 1.
    const quint32 days = seconds / 86400;
    const quint32 hours = seconds % 86400 / 3600;
    const quint32 minutes = seconds % 3600 / 60;
    const quint32 rest = seconds % 60;
    const QString tail = QStringLiteral("%1 Sekunde(n)").arg(rest);
    // Largest unit first; smaller units stay even at zero, so 3600 gives "1 Stunde(n), 0
    // Minute(n), 0 Sekunde(n)".
    if (seconds >= 86400)
        return QStringLiteral("%1 Tag(e), %2 Stunde(n), %3 Minute(n), ")
                   .arg(days)
                   .arg(hours)
                   .arg(minutes) +
               tail;
    if (seconds >= 3600)
        return QStringLiteral("%1 Stunde(n), %2 Minute(n), ").arg(hours).arg(minutes) + tail;
    if (seconds >= 60)
        return QStringLiteral("%1 Minute(n), ").arg(minutes) + tail;
    return tail;
}

} // namespace callmonitor
