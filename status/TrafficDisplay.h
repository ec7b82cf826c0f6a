#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The content after the first occurrence of startTag, up to the next "</" when that lies within
// the 50 characters after the tag; the empty text otherwise (also when the tag is missing).
QString ExtractTagValue(const QString &text, const QString &startTag);

// A byte count as "%d bytes" or with one decimal in KB, MB, GB, TB, grouped and with the decimal
// separator of the locale. sizeClass 0 picks the class from the count; 1 to 5 force bytes to TB;
// any other class gives the empty text.
QString FormatByteSize(quint64 count, quint8 sizeClass = 0,
                       const QLocale &locale = QLocale::system());

// "dd.MM.yyyy, hh:mm:ss", the colons printing as the locale's time separator: the timestamp of
// the usage and address logs.
QString FormatLogTimestamp(const QDateTime &time = QDateTime::currentDateTime(),
                           const QLocale &locale = QLocale::system());
