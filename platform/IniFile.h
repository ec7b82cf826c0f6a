// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform {

// Reads an INI file by the rules of the Windows private-profile functions: section and key
// names compared without letter case, blanks around key and value dropped, the first matching
// key wins, a value wrapped in one pair of quotes loses them, values cut at 2047 characters.
// A missing file, or one that cannot be opened, reads like an empty one. The file is read once,
// when the reader is made. Only a regular file of at most max_bytes is read: anything else at path
// (a named pipe, a device, a socket), or a larger file, throws EDataFileError without waiting.
class TIniFile {
public:
    static constexpr qint64 MaxFileBytes = 1024 * 1024;
    explicit TIniFile(const QString &path, qint64 maxBytes = MaxFileBytes);
    // The same rules over text that is no file (yet): what a writer is about to save.
    static TIniFile OfText(const QByteArray &text);

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal with a leading 0x or $; anything else (empty included) gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;

    // Every key of a section with its value, in file order, by the same rules: a key that comes
    // again (letter case ignored) keeps its first value, as ReadString gives it. Keys as written,
    // without the blanks around them.
    QList<QPair<QString, QString>> ReadSectionValues(const QString &section) const;

    // The file's bytes as read (without a leading byte order mark): a caller can tell whether
    // the file changed since it last built something from it.
    const QByteArray &Bytes() const { return FBytes; }

    static constexpr int MaxValueLength = 2047;

private:
    TIniFile() = default;

    // The file's bytes; each lookup scans them. Lines are compared as bytes where that decides
    // the match (ASCII names) and decoded only where it does not, so a lookup in a large phone
    // book costs little more than reading it.
    QByteArray FBytes;

    QString FindKey(const QString &section, const QString &key, const QString &def) const;
    QString ScanLines(const QString &section, const QString &key, const QString &def) const;
};

// The INI text with key set to value in section, by the reader's rules, and nothing else changed:
// comments, order, unknown keys, blank lines and line ends stay. The key's first occurrence in
// the section (the one the reader takes; names compared without letter case, the key keeping how
// it was written) gets the new value; a key that is missing goes after the section's last line
// that is not blank, a section that is missing at the end of the text. A value that the reader
// would change (blanks at its ends, a pair of quotes around it) is written in quotes. Throws
// EConvertError for a value the file cannot hold: a line break, more than 2047 characters.
QByteArray WithIniValue(const QByteArray &text, const QString &section, const QString &key,
                        const QString &value);

// The INI text without any line of key in section (every block of the section, letter case
// ignored), everything else as it was: a secret that moves elsewhere leaves no copy behind.
QByteArray WithoutIniKey(const QByteArray &text, const QString &section, const QString &key);

// Writes text as the INI file at path in one step, private to the user (mode 600, ReplaceFile),
// when the file still reads as asRead, as TIniFile::Bytes gave it (a missing file reads as an
// empty one); otherwise it throws EInOutError saying that the file changed since it was read,
// and leaves it alone.
void SaveIniFile(const QString &path, const QByteArray &asRead, const QByteArray &text);

} // namespace platform
