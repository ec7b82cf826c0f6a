// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The INI reader on any file: every key it can be asked for, the documented limits and the
// integer reading, and the same answers as a plain reference reader that reads every line by
// the rules (the program's reader skips most lines for speed).
#include "FuzzSupport.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace platform;

namespace {

// The rules, line by line over the decoded text, first match wins.
QString ReadAsReference(const QByteArray &file, const QString &section, const QString &key,
                        const QString &def) {
    QByteArray bytes = file;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decode(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QString text = decode(bytes);
    const QString s = section.trimmed().toLower();
    const QString k = key.trimmed().toLower();
    QString current;
    bool inSection = false;
    for (QStringView raw : QStringView(text).split(u'\n')) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            current =
                (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toString().toLower();
            inSection = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inSection || eq < 0 || current != s ||
            line.left(eq).trimmed().toString().toLower() != k)
            continue;
        QString value = line.mid(eq + 1).trimmed().toString();
        if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                                  (value.startsWith(u'\'') && value.endsWith(u'\''))))
            value = value.mid(1, value.size() - 2);
        return value.left(platform::TIniFile::MaxValueLength);
    }
    return def;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto &dir = fuzz::Folder();
    fuzz::App();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = dir.File(QStringLiteral("fuzz.ini"));
    dir.Write(QStringLiteral("fuzz.ini"), bytes);

    const platform::TIniFile ini(path);
    // Ask for the names the file itself seems to use, plus the program's real ones.
    QStringList sections = {QStringLiteral("MAIN"), QStringLiteral("NUMMNERN")};
    QStringList keys = {QStringLiteral("IP"), QStringLiteral("port"), QStringLiteral("WARTE")};
    const QString text = QString::fromUtf8(bytes);
    static const QRegularExpression sectionRe(QStringLiteral("\\[([^\\]\\r\\n]*)\\]"));
    static const QRegularExpression keyRe(QStringLiteral("^([^=\\r\\n]*)="),
                                          QRegularExpression::MultilineOption);
    for (auto it = sectionRe.globalMatch(text); it.hasNext() && sections.size() < 4;)
        sections.append(it.next().captured(1));
    for (auto it = keyRe.globalMatch(text); it.hasNext() && keys.size() < 10;)
        keys.append(it.next().captured(1));

    for (const QString &section : sections)
        for (const QString &key : keys) {
            const QString value = ini.ReadString(section, key, QStringLiteral("\x01"));
            if (value.size() > platform::TIniFile::MaxValueLength)
                fuzz::Fail("value longer than the limit");
            // U+212A KELVIN SIGN lowers to an ASCII k; the reader matches ASCII names bytewise.
            if (!text.contains(QChar(0x212A)) &&
                ReadAsReference(bytes, section, key, QStringLiteral("\x01")) != value)
                fuzz::Fail("reader and reference disagree", section + u'/' + key + u'=' + value);
            const auto ascii = [](const QString &s) {
                return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 128; });
            };
            if (value != QLatin1String("\x01") && ascii(section) && ascii(key) &&
                ini.ReadString(section.toUpper(), key.toLower(), QString()) != value)
                fuzz::Fail("names compared with letter case", section + u'/' + key);
            (void)ini.ReadInteger(section, key, -1);
        }
    return 0;
}
