// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Errors.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The line end of every text the program writes or shows (log lines, captions, balloons), as the
// original Windows program had it.
inline const QString CRLF = QStringLiteral("\r\n");

// A data file that is not read or written: something other than a regular file at its path, a
// file over its size limit, or a read that failed. The message names the file and the cause.
class EDataFileError : public EInOutError {
public:
    enum class TKind { NotRegular, TooLarge, Failed };
    EDataFileError(TKind kind, const QString &path, const QString &reason);
    TKind GetKind() const { return FKind; }
    const QString &Reason() const { return FReason; }

private:
    TKind FKind;
    QString FReason;
};

// Whether a data file may be reached through a symbolic link at its path. The program's own state
// files refuse one: a link there was put by someone else.
enum class TLinks { Follow, Refuse };

// The bytes of a data file, read whole: a regular file (or, with TLinks::Follow, a link to one)
// of at most max_bytes bytes. It never waits: a named pipe, a device or a socket at path fails at
// once without being read, and so does a file over the limit, whatever its size claims; with cut
// given, a file over the limit gives its first max_bytes bytes instead and sets *cut. A refused
// link fails as the system refuses it (ELOOP). Nothing when there is no file at path. Throws
// EDataFileError.
std::optional<QByteArray> ReadRegularFile(const QString &path, qint64 maxBytes,
                                          TLinks links = TLinks::Follow, bool *cut = nullptr);

// Appends one line, ended by CR LF, in the locale's 8-bit encoding. Every control character in
// it becomes a blank (LogField), so text from outside in the line can neither end it early nor
// add a line of its own. The file is created when it is missing. The whole line goes out in one
// write on a file opened for appending, so two programs appending at once never mix parts of
// their lines. Throws EInOutError on failure, EDataFileError at once when something other than
// a regular file (a named pipe, a device) is at path.
void AppendLine(const QString &path, const QString &line);

// Creates (or replaces) a file holding exactly text, encoded like AppendLine. Throws EInOutError
// (EDataFileError as AppendLine does).
void WriteTextFile(const QString &path, const QString &text);

// Writes bytes as path, replacing an existing file in one step (a temporary file beside it,
// then a rename): a failure leaves the old file as it was, and no link is followed. The new
// file is private to the user (mode 0600). Throws EInOutError.
void ReplaceFile(const QString &path, const QByteArray &bytes);

// A field of a log line with every control character (U+0000 to U+001F, U+007F) replaced by a
// blank, and so every character that ends a line or turns the writing direction elsewhere: the
// next line (U+0085), the line and paragraph separators (U+2028, U+2029) and the direction
// embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069). Text from outside
// (the router, a web service) can then neither end a line early, smuggle in a line of its own,
// nor show the rest of a line backwards. Everything else stays as it is.
QString LogField(const QString &text);

// Text from outside as one plain line: LogField, then without blanks at either end.
QString PlainLine(const QString &text);
// The same for UTF-8 bytes (an XML parser's text, a line of a cache file).
QString PlainLine(const char *utf8);

// What a peer says about itself in a message (a fault description, a status line) as one short
// plain line: PlainLine, then cut to at most maxChars characters, the last of them an ellipsis
// when something was cut. A peer can then neither fill a message nor start lines of its own.
constexpr qsizetype ShortLineChars = 120;
QString ShortLine(const QString &text, qsizetype maxChars = ShortLineChars);

// Bytes of text in the locale's 8-bit encoding.
QByteArray ToSystemEncoding(const QString &text);
QString FromSystemEncoding(const QByteArray &bytes);

} // namespace platform
