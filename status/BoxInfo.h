#pragma once

#include <QString>

// Field `index` (from 0) of text split at every occurrence of delimiter; the empty text when the
// text has fewer delimiters. Adjacent delimiters give empty fields.
QString GetDelimitedField(const QString &text, const QString &delimiter, int index);
