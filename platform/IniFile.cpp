#include "platform/IniFile.h"

#include "platform/Convert.h"

#include <QFile>
#include <QStringDecoder>

namespace platform {

TIniFile::TIniFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decode(QStringConverter::System);
    const QString text = decode(bytes);

    QString section;
    bool inSection = false;
    for (QStringView raw : QStringView(text).split(u'\n')) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            section = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toString();
            section = section.toLower();
            inSection = true;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        Entry entry;
        entry.section = section;
        entry.key = line.left(eq).trimmed().toString().toLower();
        QString value = line.mid(eq + 1).trimmed().toString();
        if (value.size() >= 2 &&
            ((value.startsWith(u'"') && value.endsWith(u'"')) ||
             (value.startsWith(u'\'') && value.endsWith(u'\''))))
            value = value.mid(1, value.size() - 2);
        entry.value = value.left(MaxValueLength);
        FEntries.append(std::move(entry));
    }
}

QString TIniFile::ReadString(const QString &section, const QString &key,
                             const QString &def) const {
    const QString s = section.trimmed().toLower();
    const QString k = key.trimmed().toLower();
    for (const Entry &e : FEntries)
        if (e.section == s && e.key == k)
            return e.value;
    return def;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const {
    int value = 0;
    return TryStrToInt(ReadString(section, key, QString()), value) ? value : def;
}

} // namespace platform
