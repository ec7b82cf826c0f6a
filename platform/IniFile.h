#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Reads an INI file by the rules of the Windows private-profile functions: section and key
// names compared without letter case, blanks around key and value dropped, the first matching
// key wins, a value wrapped in one pair of quotes loses them, values cut at 2047 characters.
// A missing file reads like an empty one. The file is read once, when the reader is made.
class TIniFile {
public:
    explicit TIniFile(const QString &path);

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal with a leading 0x or $; anything else (empty included) gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;

    static constexpr int MaxValueLength = 2047;

private:
    struct Entry {
        QString section; // lower case
        QString key;     // lower case
        QString value;
    };
    QList<Entry> FEntries;
};

} // namespace platform
