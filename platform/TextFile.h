#pragma once

#include <QString>

namespace platform {

// Appends one line, ended by CR LF, in the locale's 8-bit encoding. Every control character in
// it becomes a blank (LogField), so text from outside in the line can neither end it early nor
// add a line of its own. The file is created when it is missing. The whole line goes out in one write on a file opened for appending, so two
// programs appending at once never mix parts of their lines. Throws EInOutError on failure.
void AppendLine(const QString &path, const QString &line);

// Creates (or replaces) a file holding exactly text, encoded like AppendLine. Throws EInOutError.
void WriteTextFile(const QString &path, const QString &text);

// Writes bytes as path, replacing an existing file in one step (a temporary file beside it,
// then a rename): a failure leaves the old file as it was, and no link is followed. The new
// file is private to the user (mode 0600). Throws EInOutError.
void ReplaceFile(const QString &path, const QByteArray &bytes);

// A field of a log line with every control character (U+0000 to U+001F and U+007F) replaced by
// a blank: text from outside (the router, a web service) can neither end a line early nor
// smuggle in a line of its own. Everything else stays as it is.
QString LogField(const QString &text);

// Text from outside as one plain line: LogField, then without blanks at either end.
QString PlainLine(const QString &text);
// The same for UTF-8 bytes (an XML parser's text, a line of a cache file).
QString PlainLine(const char *utf8);

// Bytes of text in the locale's 8-bit encoding.
QByteArray ToSystemEncoding(const QString &text);
QString FromSystemEncoding(const QByteArray &bytes);

} // namespace platform
