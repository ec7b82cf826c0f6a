// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/IniFile.h"

#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {

namespace {

bool IsAsciiBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The bytes of line without ASCII blanks at either end.
void TrimAscii(const char *&begin, const char *&end) {
    while (begin < end && IsAsciiBlank(*begin))
        ++begin;
    while (end > begin && IsAsciiBlank(end[-1]))
        --end;
}

bool IsAscii(const char *begin, const char *end) {
    for (const char *p = begin; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

// A line's text. A byte order mark counts only at the very start of the file (the decoder of
// the whole text drops it there); anywhere else it is a character of the line.
QString Decode(const char *begin, const char *end, const char *fileStart) {
    // Stateless: a broken sequence at the end of a line reads as a replacement character.
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    if (begin != fileStart)
        flags |= QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder decoder(QStringConverter::System, flags);
    return decoder(QByteArrayView(begin, end - begin));
}

// One line as the rules see it: trimmed, a section header, or a key and its value.
struct TLine {
    enum TKind { Blank, Section, Key, Other } kind = Other;
    QString section; // lower case, for Section
    QString key;     // lower case, for Key
    QString name;    // the key as written, for Key
    QString value;   // for Key
};

TLine ParseLine(QStringView raw) {
    TLine result;
    const QStringView line = raw.trimmed();
    if (line.isEmpty()) {
        result.kind = TLine::Blank;
        return result;
    }
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(u']');
        result.kind = TLine::Section;
        result.section =
            (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toString().toLower();
        return result;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return result;
    result.kind = TLine::Key;
    result.name = line.left(eq).trimmed().toString();
    result.key = result.name.toLower();
    QString value = line.mid(eq + 1).trimmed().toString();
    if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                              (value.startsWith(u'\'') && value.endsWith(u'\''))))
        value = value.mid(1, value.size() - 2);
    result.value = value.left(TIniFile::MaxValueLength);
    return result;
}

// ASCII bytes against a lower-case name, letter case ignored.
bool EqualsLowerAscii(const char *begin, const char *end, const QString &lower) {
    if (end - begin != lower.size())
        return false;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char c = begin[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (lower.at(i).unicode() != char16_t(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool IsAsciiLetter(char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualsFolded(const char *text, const QByteArray &lower) {
    for (qsizetype j = 0; j < lower.size(); ++j)
        if (FoldAscii(text[j]) != lower.at(j))
            return false;
    return true;
}

// Offset of the next occurrence of lower (ASCII, lower case) in [from, size), letter case
// ignored; -1 when there is none. Sixteen positions at a time are tested for the first and the
// last byte of the name together, and only those candidates are compared in full: a lookup in a
// large phone book then runs near the speed of reading it.
qsizetype FindFolded(const QByteArray &bytes, const QByteArray &lower, qsizetype from) {
    const qsizetype n = bytes.size();
    const qsizetype m = lower.size();
    const char *h = bytes.constData();
    qsizetype i = from;
#ifdef __SSE2__
    const char first = lower.front();
    const char last = lower.back();
    // OR 0x20 folds A-Z onto a-z; the other bytes it changes only add candidates.
    const __m128i f = _mm_set1_epi8(first);
    const __m128i l = _mm_set1_epi8(last);
    const __m128i mf = _mm_set1_epi8(IsAsciiLetter(first) ? 0x20 : 0);
    const __m128i ml = _mm_set1_epi8(IsAsciiLetter(last) ? 0x20 : 0);
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i)), mf);
        const __m128i b =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1)), ml);
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, f), _mm_cmpeq_epi8(b, l))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (EqualsFolded(h + i + bit, lower))
                return i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (EqualsFolded(h + i, lower))
            return i;
    return -1;
}

} // namespace

TIniFile::TIniFile(const QString &path, qint64 maxBytes) {
    try {
        FBytes = ReadRegularFile(path, maxBytes).value_or(QByteArray());
    } catch (const EDataFileError &e) {
        // As the Windows functions do, a file that cannot be read reads as empty; what is no
        // file to read, or too large to read, is said.
        if (e.GetKind() != EDataFileError::TKind::Failed)
            throw;
    }
    if (FBytes.startsWith("\xEF\xBB\xBF"))
        FBytes.remove(0, 3);
}

TIniFile TIniFile::OfText(const QByteArray &text) {
    TIniFile ini;
    ini.FBytes = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    return ini;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
    const QString s = section.trimmed().toLower();
    const QString k = key.trimmed().toLower();
    const bool asciiKey =
        !k.isEmpty() && std::all_of(k.begin(), k.end(), [](QChar c) { return c.unicode() < 0x80; });
    return asciiKey ? FindKey(s, k, def) : ScanLines(s, k, def);
}

// Any name: every line is looked at, in order.
QString TIniFile::ScanLines(const QString &s, const QString &k, const QString &def) const {
    bool inSection = false;
    bool sectionMatches = false;
    const char *p = FBytes.constData();
    const char *const fileEnd = p + FBytes.size();
    while (p < fileEnd) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(fileEnd - p)));
        const char *lineEnd = nl ? nl : fileEnd;
        const char *begin = p;
        const char *end = lineEnd;
        p = nl ? nl + 1 : fileEnd;
        TrimAscii(begin, end);
        if (begin == end)
            continue;

        // Only lines of the wanted section matter, and only section headers outside it. An
        // ASCII line decides by its bytes; anything else is decoded and read by the full rules
        // (blanks beyond ASCII, letter case beyond ASCII).
        const bool asciiStart =
            static_cast<unsigned char>(*begin) < 0x80 && static_cast<unsigned char>(end[-1]) < 0x80;
        if (asciiStart && *begin != '[') {
            if (!inSection || !sectionMatches)
                continue;
            const char *eq =
                static_cast<const char *>(std::memchr(begin, '=', size_t(end - begin)));
            if (!eq)
                continue;
            const char *keyBegin = begin;
            const char *keyEnd = eq;
            TrimAscii(keyBegin, keyEnd);
            if (IsAscii(keyBegin, keyEnd) && !EqualsLowerAscii(keyBegin, keyEnd, k))
                continue;
        }
        const TLine line = ParseLine(Decode(begin, end, FBytes.constData()));
        if (line.kind == TLine::Section) {
            inSection = true;
            sectionMatches = line.section == s;
        } else if (line.kind == TLine::Key && inSection && sectionMatches && line.key == k) {
            return line.value;
        }
    }
    return def;
}

// An ASCII name: only the lines that hold it are read. Each occurrence is checked against the
// full rules on its decoded line, and a matching line belongs to the section of the last header
// above it; the first match in file order wins, as with the line scan.
QString TIniFile::FindKey(const QString &s, const QString &k, const QString &def) const {
    const char *const h = FBytes.constData();
    const qsizetype n = FBytes.size();
    auto lineStartOf = [h](qsizetype at) {
        while (at > 0 && h[at - 1] != '\n')
            --at;
        return at;
    };
    auto lineEndOf = [h, n](qsizetype at) {
        const void *nl = std::memchr(h + at, '\n', size_t(n - at));
        return nl ? static_cast<const char *>(nl) - h : n;
    };
    // Whether the bytes before a name on its line can be blanks only (non-ASCII ones decide on
    // the decoded line).
    auto onlyBlanksBefore = [h](qsizetype start, qsizetype at) {
        for (qsizetype i = start; i < at; ++i)
            if (static_cast<unsigned char>(h[i]) < 0x80 && !IsAsciiBlank(h[i]))
                return false;
        return true;
    };
    // The line that holds a hit at pos, parsed, when the hit can begin its content; the scan
    // goes on after that line either way.
    auto lineHolding = [&](qsizetype pos, qsizetype &at, qsizetype &start) -> std::optional<TLine> {
        start = lineStartOf(pos);
        const qsizetype end = lineEndOf(pos);
        at = end;
        if (!onlyBlanksBefore(start, pos))
            return std::nullopt;
        return ParseLine(Decode(h + start, h + end, h));
    };

    // Section headers in file order: line start and name (lower case).
    std::vector<std::pair<qsizetype, QString>> headers;
    for (qsizetype at = 0; at < n;) {
        const void *hit = std::memchr(h + at, '[', size_t(n - at));
        if (!hit)
            break;
        qsizetype start = 0;
        const auto line = lineHolding(static_cast<const char *>(hit) - h, at, start);
        if (line && line->kind == TLine::Section)
            headers.emplace_back(start, line->section);
    }
    const QByteArray lower = k.toLatin1();
    for (qsizetype at = 0; at < n;) {
        const qsizetype pos = FindFolded(FBytes, lower, at);
        if (pos < 0)
            break;
        qsizetype start = 0;
        const auto line = lineHolding(pos, at, start);
        if (!line || line->kind != TLine::Key || line->key != k)
            continue;
        auto header = std::upper_bound(headers.begin(), headers.end(), start,
                                       [](qsizetype v, const auto &e) { return v < e.first; });
        if (header == headers.begin())
            continue; // before any section
        if (std::prev(header)->second == s)
            return line->value;
    }
    return def;
}

QList<QPair<QString, QString>> TIniFile::ReadSectionValues(const QString &section) const {
    const QString s = section.trimmed().toLower();
    QList<QPair<QString, QString>> values;
    QSet<QString> seen;
    bool sectionMatches = false;
    const char *p = FBytes.constData();
    const char *const fileEnd = p + FBytes.size();
    while (p < fileEnd) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(fileEnd - p)));
        const char *begin = p;
        const char *end = nl ? nl : fileEnd;
        p = nl ? nl + 1 : fileEnd;
        TrimAscii(begin, end);
        if (begin == end)
            continue;
        const TLine line = ParseLine(Decode(begin, end, FBytes.constData()));
        if (line.kind == TLine::Section)
            sectionMatches = line.section == s;
        else if (line.kind == TLine::Key && sectionMatches && !seen.contains(line.key)) {
            seen.insert(line.key);
            values.append({line.name, line.value});
        }
    }
    return values;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const {
    int value = 0;
    return TryStrToInt(ReadString(section, key, QString()), value) ? value : def;
}

namespace {

// A value as the reader gives it back: quoted when the reader would otherwise change it.
QString IniValueText(const QString &value) {
    if (value.contains(u'\r') || value.contains(u'\n'))
        throw EConvertError(QStringLiteral("Ein Wert in fritz_config.cfg kann keinen Zeilenumbruch "
                                           "enthalten"));
    if (value.size() > TIniFile::MaxValueLength)
        throw EConvertError(QStringLiteral("Ein Wert in fritz_config.cfg hat höchstens %1 Zeichen")
                                .arg(TIniFile::MaxValueLength));
    const bool quotedAlready =
        value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                              (value.startsWith(u'\'') && value.endsWith(u'\'')));
    if (value != value.trimmed() || quotedAlready)
        return u'"' + value + u'"';
    return value;
}

} // namespace

QByteArray WithIniValue(const QByteArray &text, const QString &section, const QString &key,
                        const QString &value) {
    const QString s = section.trimmed().toLower(), k = key.trimmed().toLower();
    const QByteArray written = ToSystemEncoding(IniValueText(value));
    // The file's own line end for what is added.
    const QByteArray eol = text.contains("\r\n") || text.isEmpty() ? "\r\n" : "\n";
    // Lines with their ends, as offsets into text.
    struct TSpan {
        qsizetype begin, end; // end: after the line's content, before its line end
        qsizetype next;       // the start of the next line
    };
    std::vector<TSpan> lines;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype lf = text.indexOf('\n', at);
        const qsizetype next = lf < 0 ? text.size() : lf + 1;
        qsizetype end = lf < 0 ? text.size() : lf;
        if (end > at && text[end - 1] == '\r')
            --end;
        lines.push_back({at, end, next});
        at = next;
    }
    bool inSection = false;
    qsizetype insertAt = -1; // after the section's last line that is not blank
    for (const TSpan &span : lines) {
        const QByteArray raw = text.mid(span.begin, span.end - span.begin);
        const TLine line = ParseLine(FromSystemEncoding(raw));
        if (line.kind == TLine::Section) {
            if (inSection && insertAt >= 0)
                break; // the first block of the section is over
            inSection = line.section == s;
            if (inSection)
                insertAt = span.next;
            continue;
        }
        if (!inSection)
            continue;
        if (line.kind == TLine::Key && line.key == k) {
            // The key as written, its indentation kept; the rest of the line is the new value.
            qsizetype lead = 0;
            while (lead < raw.size() && (raw[lead] == ' ' || raw[lead] == '\t'))
                ++lead;
            const qsizetype eq = raw.indexOf('=');
            return text.left(span.begin) + raw.left(lead) + raw.mid(lead, eq - lead).trimmed() +
                   '=' + written + text.mid(span.end);
        }
        if (line.kind != TLine::Blank)
            insertAt = span.next;
    }
    const QByteArray entry = ToSystemEncoding(key.trimmed()) + '=' + written + eol;
    if (insertAt >= 0) {
        QByteArray before = text.left(insertAt);
        if (!before.endsWith('\n'))
            before += eol;
        return before + entry + text.mid(insertAt);
    }
    QByteArray result = text;
    if (!result.isEmpty() && !result.endsWith('\n'))
        result += eol;
    return result + '[' + ToSystemEncoding(section.trimmed()) + ']' + eol + entry;
}

QByteArray WithoutIniKey(const QByteArray &text, const QString &section, const QString &key) {
    const QString s = section.trimmed().toLower(), k = key.trimmed().toLower();
    QByteArray result;
    result.reserve(text.size());
    bool inSection = false;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype lf = text.indexOf('\n', at);
        const qsizetype next = lf < 0 ? text.size() : lf + 1;
        const QByteArray raw = text.mid(at, next - at);
        at = next;
        const TLine line = ParseLine(FromSystemEncoding(raw));
        if (line.kind == TLine::Section)
            inSection = line.section == s;
        else if (inSection && line.kind == TLine::Key && line.key == k)
            continue;
        result += raw;
    }
    return result;
}

void SaveIniFile(const QString &path, const QByteArray &asRead, const QByteArray &text) {
    // The file as the reader takes it: a missing one is empty, a byte order mark is left out,
    // and nothing but a regular file is read, so that a pipe put there never holds the window.
    QByteArray now;
    try {
        now = ReadRegularFile(path, TIniFile::MaxFileBytes).value_or(QByteArray());
    } catch (const EDataFileError &) {
        throw EInOutError(QStringLiteral("%1 kann nicht gelesen werden").arg(path));
    }
    if (now.startsWith("\xEF\xBB\xBF"))
        now.remove(0, 3);
    if (now != asRead)
        throw EInOutError(QStringLiteral("%1 wurde geändert, seit die Einstellungen gelesen "
                                         "wurden; nichts gespeichert")
                              .arg(path));
    ReplaceFile(path, text);
}

} // namespace platform
