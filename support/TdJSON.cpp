// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TdJSON.h"

#include "platform/Convert.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QHashFunctions>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include <sys/mman.h>

using namespace platform;

namespace support {

namespace {

// Open containers and waiting members together. Deeper input is refused: writing a tree
// recurses once per level, and no real document comes near this.
constexpr int MaxNestingDepth = 2048;
// Objects up to this many members are searched linearly: comparing a few names (most differ
// in length) costs less than hashing them.
constexpr qsizetype LinearLimit = 16;

size_t HashName(QStringView name) {
    return qHash(name, qGlobalQHashSeed());
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int HexValue(char16_t c) {
    if (c <= u'9')
        return c - u'0';
    if (c <= u'F')
        return c - u'A' + 10;
    return c - u'a' + 10;
}

// A code unit of either input as a number: UTF-8 bytes are unsigned.
inline char16_t UnitOf(char c) {
    return char16_t(static_cast<unsigned char>(c));
}
inline char16_t UnitOf(char16_t c) {
    return c;
}

template <typename Char> using Span = std::basic_string_view<Char>;

// Leading and trailing characters of code 32 or below go. In UTF-8 those are single bytes.
template <typename Char> Span<Char> TrimToken(Span<Char> t) {
    size_t b = 0, e = t.size();
    while (b < e && UnitOf(t[b]) <= 32)
        ++b;
    while (e > b && UnitOf(t[e - 1]) <= 32)
        --e;
    return t.substr(b, e - b);
}

template <typename Char> bool EqualsAscii(Span<Char> t, std::string_view word) {
    if (t.size() != word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (UnitOf(t[i]) != char16_t(word[i]))
            return false;
    return true;
}

// A UTF-8 piece as the UTF-16 text it is inside the whole text: Qt's decoder would drop a
// byte-order mark at the start of a piece, which only the start of the whole text may lose.
QString TextOf(Span<char> t) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(t.data(), qsizetype(t.size())));
}
QString TextOf(Span<char16_t> t) {
    return QString(reinterpret_cast<const QChar *>(t.data()), qsizetype(t.size()));
}

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits]
bool IsDecimalNumber(const char *s, size_t n) {
    size_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

template <typename Char> [[noreturn]] void RaiseNoFloat(Span<Char> token) {
    throw EConvertError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(TextOf(token)));
}

// A whole number of up to 15 digits, which a double holds exactly.
template <typename Char> bool ReadSmallInteger(Span<Char> token, double &out) {
    const size_t n = token.size();
    const bool negative = n > 0 && token[0] == '-';
    size_t i = negative ? 1 : 0;
    if (i == n || n - i > 15)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = UnitOf(token[i]);
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    out = negative ? -double(v) : double(v);
    return true;
}

// Decimal text with "." to a 64-bit float; the platform's text-to-float conversion.
template <typename Char> double TokenToDouble(Span<Char> token) {
    double whole = 0;
    if (ReadSmallInteger(token, whole))
        return whole;
    // Short numbers stay in the string's own small buffer.
    const size_t n = token.size();
    std::string ascii(n, '\0');
    char *buf = ascii.data();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = UnitOf(token[i]);
        if (c > 127)
            RaiseNoFloat(token);
        buf[i] = char(c);
    }
    if (!IsDecimalNumber(buf, n))
        RaiseNoFloat(token);
    const char *first = buf[0] == '+' ? buf + 1 : buf;
    double value = 0;
    const auto r = std::from_chars(first, buf + n, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small gives zero or a denormal; too large is no number we can hold.
        value = std::strtod(buf, nullptr);
        if (std::isinf(value))
            RaiseNoFloat(token);
    } else if (r.ec != std::errc() || r.ptr != buf + n) {
        RaiseNoFloat(token);
    }
    return value;
}

QString LocaleNumber(double v) {
    const QString point = QLocale().decimalPoint();
    return TdJSON::FormatNumber(v, point.isEmpty() ? u'.' : point.at(0));
}

[[noreturn]] void RaiseCast(const char *from, const char *to) {
    throw EConvertError(QStringLiteral("Variante des Typs (%1) konnte nicht in Typ (%2) "
                                       "konvertiert werden")
                            .arg(QLatin1StringView(from), QLatin1StringView(to)));
}

// A text read as a float in the user's locale (no group separators).
bool LocaleToDouble(const QString &text, double &out) {
    QLocale locale = QLocale();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    out = locale.toDouble(text.trimmed(), &ok);
    return ok;
}

// Rounded to the nearest integer, a tie to the even one.
qint64 RoundToInt(double v, double lo, double hi, const char *to) {
    const double r = std::nearbyint(v);
    if (!(r >= lo && r <= hi))
        throw EConvertError(
            QStringLiteral("Überlauf bei der Konvertierung einer Variante des Typs (Double) in "
                           "Typ (%1)")
                .arg(QLatin1StringView(to)));
    return static_cast<qint64>(r);
}

qint64 ValueToInt(const TdJSONValue &v, double lo, double hi, const char *to) {
    switch (v.index()) {
    case 0:
        return 0;
    case 1:
        RaiseCast("Null", to);
    case 2:
        return std::get<bool>(v) ? 1 : 0;
    case 3:
        return RoundToInt(std::get<double>(v), lo, hi, to);
    default: {
        const QString &text = std::get<QString>(v);
        qint64 i = 0;
        if (platform::TryStrToInt64(text, i) && double(i) >= lo && double(i) <= hi)
            return i;
        double d = 0;
        if (!LocaleToDouble(text, d))
            RaiseCast("UnicodeString", to);
        return RoundToInt(d, lo, hi, to);
    }
    }
}

} // namespace

// ---------------------------------------------------------------- members

// Open addressing over the entries: entry index + 1 per slot, 0 = free, at most half full. The
// table follow this header in the tree's block.
struct TdJSONItems::Index {
    size_t mask;
    quint32 *Table() { return reinterpret_cast<quint32 *>(this + 1); }
    const quint32 *Table() const { return reinterpret_cast<const quint32 *>(this + 1); }
};

qsizetype TdJSONItems::FindIndex(QStringView name) const {
    if (!FIndex) {
        for (quint32 i = 0; i < FCount; ++i)
            if (QStringView(FEntries[i].key) == name)
                return qsizetype(i);
        return -1;
    }
    const quint32 *table = FIndex->Table();
    for (size_t slot = HashName(name) & FIndex->mask;; slot = (slot + 1) & FIndex->mask) {
        const quint32 at = table[slot];
        if (at == 0)
            return -1;
        if (QStringView(FEntries[at - 1].key) == name)
            return qsizetype(at - 1);
    }
}

const TdJSON *TdJSONItems::Find(QStringView name) const {
    const qsizetype i = FindIndex(name);
    return i < 0 ? nullptr : &FEntries[i].node;
}

// ---------------------------------------------------------------- keys

TdJSONKey TdJSONKey::FromVariant(const QVariant &value) {
    if (!value.isValid())
        return TdJSONKey(TdJSONUnassigned{});
    switch (value.metaType().id()) {
    case QMetaType::SChar:
        return TdJSONKey(value.value<signed char>());
    case QMetaType::Short:
        return TdJSONKey(value.value<short>());
    case QMetaType::Int:
        return TdJSONKey(value.value<int>());
    case QMetaType::Long:
        return TdJSONKey(value.value<long>());
    case QMetaType::LongLong:
        return TdJSONKey(value.value<long long>());
    case QMetaType::UChar:
        return TdJSONKey(value.value<unsigned char>());
    case QMetaType::UShort:
        return TdJSONKey(value.value<unsigned short>());
    case QMetaType::UInt:
        return TdJSONKey(value.value<unsigned int>());
    case QMetaType::QString:
        return TdJSONKey(value.toString());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return TdJSONKey(TKind::Other, QStringLiteral("UInt64"));
    case QMetaType::Float:
        return TdJSONKey(TKind::Other, QStringLiteral("Single"));
    case QMetaType::Double:
        return TdJSONKey(TKind::Other, QStringLiteral("Double"));
    case QMetaType::Bool:
        return TdJSONKey(TKind::Other, QStringLiteral("Boolean"));
    case QMetaType::Nullptr:
        return TdJSONKey(TKind::Other, QStringLiteral("Null"));
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        return TdJSONKey(TKind::Other, QStringLiteral("Date"));
    default:
        return TdJSONKey(TKind::Other, QString::fromLatin1(value.metaType().name()));
    }
}

// ---------------------------------------------------------------- the tree's blocks

namespace {

// Everything a tree holds (nodes, member entries, indexes and texts) is cut from a few large
// blocks instead of taking a heap block each.
//
// A short text's tree lives in blocks that are QStrings' storage, so its texts are handed out
// as QStrings that share their block: valid however long a caller keeps them, the block going
// with the last reference (the tree's, or a kept text's).
//
// A long text's tree is mapped from the system in 2 MiB pages and unmapped whole when the tree
// is deleted. Heap blocks of that size would come back to the heap at once, and glibc hands
// such a top of the heap back to the system, so the next document would fault it in again page
// by page; mapped, a tree takes one fault per 2 MiB and leaves nothing behind. Its texts are
// copied out when asked for; its member names (few, and often shared) still live in QString
// blocks, since a caller may keep a name beyond the tree.
class TdJSONStore {
public:
    using TextData = QTypedArrayData<char16_t>;
    struct TRoom {
        char16_t *chars;
        TextData *block; // null in mapped blocks
    };

    // A short text gets a first block its size: no tree needs much more than six bytes for
    // each character it was read from.
    explicit TdJSONStore(qsizetype inputUnits)
        : FMapped(inputUnits >= MapFrom),
          FFirstBytes(size_t(std::clamp<qsizetype>(inputUnits * 6, 512, BlockBytes))) {}
    bool Mapped() const { return FMapped; }
    ~TdJSONStore() {
        for (const TMapping &m : FMappings)
            munmap(m.start, m.size);
    }
    TdJSONStore(const TdJSONStore &) = delete;
    TdJSONStore &operator=(const TdJSONStore &) = delete;

    // Bytes for nodes, entries or an index, aligned for them.
    void *Take(size_t bytes) {
        if (bytes > OwnBlockFrom(FMapped))
            return NewBlock(FMain, bytes, FMapped, false).chars;
        char *p = AlignUp(FMain.next);
        if (size_t(FMain.end - p) < bytes) {
            NewBlock(FMain, bytes, FMapped, true);
            p = AlignUp(FMain.next);
        }
        FMain.next = p + bytes;
        return p;
    }

    // Space for a text of up to `units` characters and its terminating NUL; Keep says how much
    // of it the text took. A member name always goes where a QString can share it.
    TRoom TextRoom(qsizetype units, bool name) {
        const bool mapped = FMapped && !name;
        TArea &area = mapped || !FMapped ? FMain : FNames;
        const size_t bytes = size_t(units + 1) * sizeof(char16_t);
        FRoomArea = nullptr;
        if (bytes > OwnBlockFrom(mapped))
            return NewBlock(area, bytes, mapped, false);
        if (size_t(area.end - area.next) < bytes)
            NewBlock(area, bytes, mapped, true);
        FRoomArea = &area;
        return TRoom{reinterpret_cast<char16_t *>(area.next), area.block};
    }
    void Keep(const TRoom &room, qsizetype units) {
        room.chars[units] = 0; // QString promises a terminated utf16()
        if (FRoomArea)
            FRoomArea->next += size_t(units + 1) * sizeof(char16_t);
    }

private:
    struct TArea {
        char *next = nullptr;
        char *end = nullptr;
        TextData *block = nullptr;
    };
    struct TMapping {
        void *start;
        size_t size;
    };

    static constexpr qsizetype BlockBytes = 64 * 1024 - 256;
    static constexpr size_t PageBytes = 2 * 1024 * 1024; // one huge page
    // Names repeat, so a mapped tree seldom needs more than a small block of them.
    static constexpr size_t NamesFirstBytes = 8 * 1024;
    // From about a megabyte of tree on, it is mapped.
    static constexpr qsizetype MapFrom = 256 * 1024;

    static size_t OwnBlockFrom(bool mapped) { return mapped ? PageBytes / 4 : BlockBytes / 4; }

    static char *AlignUp(char *p) {
        return reinterpret_cast<char *>((reinterpret_cast<quintptr>(p) + 7) & ~quintptr(7));
    }

    // A block of at least `bytes`; `current` makes it the area's block to cut from next.
    TRoom NewBlock(TArea &area, size_t bytes, bool mapped, bool current) {
        char *start;
        char *end;
        TextData *data = nullptr;
        if (mapped) {
            const size_t size = (bytes + 8 + PageBytes - 1) / PageBytes * PageBytes;
            start = static_cast<char *>(Map(size));
            end = start + size;
        } else {
            const size_t first = &area == &FNames ? NamesFirstBytes : FFirstBytes;
            const size_t size = current ? std::max(bytes + 8, first) : bytes + 8;
            if (&area == &FMain)
                FFirstBytes = size_t(BlockBytes);
            // Whole characters, with room to align the start.
            QString &block = FBlocks.emplace_back(qsizetype(size / 2 + 4), Qt::Uninitialized);
            start = AlignUp(reinterpret_cast<char *>(block.data()));
            end = reinterpret_cast<char *>(block.data() + block.size());
            data = block.data_ptr().d_ptr();
        }
        if (current) {
            area.next = start;
            area.end = end;
            area.block = data;
        }
        return TRoom{reinterpret_cast<char16_t *>(start), data};
    }

    // Anonymous memory on a huge-page boundary, marked for huge pages (where the system gives
    // them only on request); without them it still works, a page at a time.
    void *Map(size_t size) {
        FMappings.reserve(FMappings.size() + 1);
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        if (reinterpret_cast<quintptr>(p) % PageBytes != 0) {
            // The kernel did not align it: map a page more and cut off both ends.
            munmap(p, size);
            p = mmap(nullptr, size + PageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            const quintptr raw = reinterpret_cast<quintptr>(p);
            const quintptr aligned = (raw + PageBytes - 1) / PageBytes * PageBytes;
            if (aligned > raw)
                munmap(p, aligned - raw);
            if (aligned + size < raw + size + PageBytes)
                munmap(reinterpret_cast<void *>(aligned + size), raw + PageBytes - aligned);
            p = reinterpret_cast<void *>(aligned);
        }
        madvise(p, size, MADV_HUGEPAGE);
        FMappings.push_back(TMapping{p, size});
        return p;
    }

    const bool FMapped;
    size_t FFirstBytes;
    TArea FMain;
    TArea FNames; // member names of a mapped tree
    TArea *FRoomArea = nullptr;
    std::vector<QString> FBlocks;
    std::vector<TMapping> FMappings;
};

} // namespace

// The root that Parse returns, with the blocks of its tree; deleting the root deletes this.
struct TdJSONTree {
    explicit TdJSONTree(qsizetype inputUnits) : store(inputUnits) {}
    TdJSON root;
    TdJSONStore store;
};
static_assert(std::is_standard_layout_v<TdJSONTree>, "the root must start its tree");
static_assert(sizeof(TdJSON) == 32, "a node is four words");

// ---------------------------------------------------------------- reading

// One pass over UTF-16 characters (char16_t) or UTF-8 bytes (char). Every structural character
// is ASCII, and no byte of a UTF-8 sequence is, so both walk the text alike; texts are decoded
// to UTF-16 as they are stored, and errors name positions and tokens as in the UTF-16 text.
template <typename Char> class TdJSONReader {
public:
    using Entry = TdJSONItems::Entry;
    using TextData = QTypedArrayData<char16_t>;
    using Scalar = TdJSON::TScalar;
    static constexpr bool IsUtf8 = std::is_same_v<Char, char>;

    TdJSONReader(const Char *text, qsizetype size)
        : FText(text), FSize(size), FTree(std::make_unique<TdJSONTree>(size)), FStore(FTree->store),
          FPending(FStore) {
        // Counts and lengths are 32 bits; no text comes near that.
        if (quint64(size) >= std::numeric_limits<quint32>::max())
            throw EJSONParseError(QStringLiteral("Text too long"));
        FFrames.reserve(16);
    }

    std::unique_ptr<TdJSON> Run() {
        const Char *s = FText;
        const qsizetype n = FSize;
        qsizetype tokenStart = 0;
        Char prev = ' ';
        bool inString = false;
        bool escaped = false;
        for (qsizetype i = 0; i < n; ++i) {
            const Char c = s[i];
            // Only an odd run of backslashes escapes the character after it.
            escaped = prev == '\\' && !escaped;
            prev = c;
            if (c == '"' && !escaped)
                inString = !inString;
            if (inString) {
                if (c != '\\') {
                    // Plain string characters change nothing but the previous character.
                    qsizetype j = i + 1;
                    while (j < n && s[j] != '"' && s[j] != '\\')
                        ++j;
                    if (j > i + 1) {
                        prev = s[j - 1];
                        escaped = false;
                        i = j - 1;
                    }
                }
                continue;
            }
            switch (c) {
            case '{':
            case '[':
                Open(c == '{', i);
                break;
            case ':':
                Colon(Token(tokenStart, i), i);
                break;
            case ',':
                Comma(Token(tokenStart, i));
                break;
            case '}':
                CloseObject(Token(tokenStart, i), i);
                break;
            case ']':
                CloseArray(Token(tokenStart, i), i);
                break;
            default: {
                // Part of the current token (blanks included), and so are the plain characters
                // after it: past two of them nothing is escaped.
                qsizetype j = i + 1;
                while (j < n && IsPlain(s[j]))
                    ++j;
                if (j > i + 1) {
                    prev = s[j - 1];
                    escaped = false;
                    i = j - 1;
                }
                continue;
            }
            }
            tokenStart = i + 1;
        }
        // Containers still open at the end keep what was read into them.
        while (!FFrames.empty())
            CloseFrame();
        if (!FHaveRoot)
            return nullptr;
        FTree->root.FBody.h.flags |= TdJSON::OwnsTree;
        return std::unique_ptr<TdJSON>(&FTree.release()->root);
    }

private:
    // A member name while reading: a text of the tree, not counted as a reference of its own.
    struct TName {
        TextData *block = nullptr;
        const char16_t *chars = nullptr;
        qsizetype length = 0;
        QStringView View() const { return QStringView(chars, length); }
    };

    Span<Char> Token(qsizetype start, qsizetype end) const {
        return TrimToken(Span<Char>(FText + start, size_t(end - start)));
    }

    // Positions count UTF-16 characters from 1, as in the text Parse is given.
    qsizetype Position(qsizetype i) const {
        if constexpr (IsUtf8)
            return QString::fromUtf8(FText, i).size() + 1;
        else
            return i + 1;
    }

    [[noreturn]] void Unexpected(char16_t c, qsizetype i) const {
        throw EJSONParseError(
            QStringLiteral("Unexpected '%1' at position %2").arg(QChar(c)).arg(Position(i)));
    }

    void Deeper(qsizetype i) {
        if (++FDepth > MaxNestingDepth)
            throw EJSONParseError(QStringLiteral("Nesting deeper than %1 levels at position %2")
                                      .arg(MaxNestingDepth)
                                      .arg(Position(i)));
    }

    // Neither structure, nor a quote, nor a backslash.
    static bool IsPlain(Char c) {
        const char16_t u = UnitOf(c);
        return u >= 128 || PlainAscii[u];
    }
    static constexpr auto PlainAscii = [] {
        std::array<bool, 128> plain{};
        for (int c = 0; c < 128; ++c)
            plain[size_t(c)] =
                std::string_view("{}[]:,\"\\").find(char(c)) == std::string_view::npos;
        return plain;
    }();

    static bool IsContainer(const TdJSON *node) { return node->FBody.h.kind >= TdJSON::KObject; }

    void Open(bool isObject, qsizetype i) {
        TdJSON *node;
        if (FCurrent && !IsContainer(FCurrent)) {
            node = FCurrent; // the member waiting for its value becomes the container
        } else {
            Deeper(i);
            if (FCurrent && FCurrent->IsList()) {
                node = &FPending.Push(FCurrent).node;
            } else if (!FHaveRoot) {
                node = &FTree->root;
                FHaveRoot = true;
            } else {
                // A second root, or an object inside an object without a name: read, not kept.
                node = new (FStore.Take(sizeof(TdJSON))) TdJSON(FCurrent);
            }
            FCurrent = node;
        }
        TdJSONItems &items = node->FBody.items; // an array's fields lie in the same places
        items.FCount = 0;
        items.FKind = isObject ? TdJSON::KObject : TdJSON::KArray;
        items.FFlags = 0;
        items.FEntries = nullptr;
        items.FIndex = nullptr;
        FFrames.push_back(TFrame{node, FPending.Size(), {}});
    }

    void Colon(Span<Char> tok, qsizetype i) {
        if (!FCurrent)
            return; // no container open: nothing to name
        if (!FCurrent->IsDict())
            Unexpected(u':', i);
        Deeper(i);
        const TName name = MemberName(tok);
        TFrame &frame = FFrames.back();
        if (IsTaken(frame, name.View()))
            throw EListError(QStringLiteral("Duplikate nicht zulässig"));
        Entry &member = FPending.Push(FCurrent);
        // The tree's reference to the block stands for the key's: it is never released alone.
        new (&member.key) QString(
            QString::DataPointer(name.block, const_cast<char16_t *>(name.chars), name.length));
        FCurrent = &member.node;
        if (frame.seen)
            frame.seen->insert(name.View());
    }

    void Comma(Span<Char> tok) {
        if (!FCurrent)
            return;
        if (FCurrent->IsList())
            Element(tok);
        else if (!FCurrent->IsDict())
            FinishMember(tok);
    }

    void CloseObject(Span<Char> tok, qsizetype i) {
        if (!FCurrent)
            return;
        if (FCurrent->IsList())
            Unexpected(u'}', i);
        if (!FCurrent->IsDict())
            FinishMember(tok);
        LeaveContainer();
    }

    void CloseArray(Span<Char> tok, qsizetype i) {
        if (!FCurrent)
            return;
        if (FCurrent->IsList())
            Element(tok);
        else if (!FCurrent->IsDict())
            Unexpected(u']', i);
        LeaveContainer();
    }

    void FinishMember(Span<Char> tok) {
        FCurrent->FBody.s = ReadValue(tok);
        FCurrent = FCurrent->FParent;
        --FDepth;
    }

    void LeaveContainer() {
        CloseFrame();
        FCurrent = FCurrent->FParent;
        --FDepth;
    }

    void Element(Span<Char> tok) {
        const Scalar value = ReadValue(tok);
        if (value.kind == TdJSON::KUnassigned)
            return; // an empty place, or a text that decodes to nothing
        FPending.Push(FCurrent).node.FBody.s = value;
    }

    // The children of the innermost open container move into one block of the tree, sized
    // exactly; children that are containers take their own children along.
    void CloseFrame() {
        TFrame &frame = FFrames.back();
        TdJSON *node = frame.node;
        const size_t count = FPending.Size() - frame.start;
        if (node->IsDict()) {
            TdJSONItems &items = node->FBody.items;
            Entry *entries = nullptr;
            if (count > 0) {
                entries = static_cast<Entry *>(FStore.Take(count * sizeof(Entry)));
                for (size_t k = 0; k < count; ++k) {
                    Entry &to = entries[k];
                    std::memcpy(static_cast<void *>(&to), &FPending.At(frame.start + k),
                                sizeof(Entry));
                    to.node.FParent = node;
                    to.node.SetParentOfChildren();
                }
            }
            items.FEntries = entries;
            items.FCount = quint32(count);
            if (qsizetype(count) > LinearLimit)
                items.FIndex = BuildIndex(entries, count);
        } else {
            TdJSONListItems &list = node->FBody.list;
            TdJSON *elements = nullptr;
            if (count > 0) {
                elements = static_cast<TdJSON *>(FStore.Take(count * sizeof(TdJSON)));
                for (size_t k = 0; k < count; ++k) {
                    TdJSON &to = elements[k];
                    std::memcpy(static_cast<void *>(&to), &FPending.At(frame.start + k).node,
                                sizeof(TdJSON));
                    to.FParent = node;
                    to.SetParentOfChildren();
                }
            }
            list.FElements = elements;
            list.FCount = quint32(count);
        }
        FPending.Truncate(frame.start);
        FFrames.pop_back();
    }

    TdJSONItems::Index *BuildIndex(const Entry *entries, size_t count) {
        size_t slotCount = 16;
        while (slotCount < count * 2)
            slotCount *= 2;
        auto *index = new (FStore.Take(sizeof(TdJSONItems::Index) + slotCount * sizeof(quint32)))
            TdJSONItems::Index{slotCount - 1};
        quint32 *table = index->Table();
        std::fill_n(table, slotCount, 0u);
        for (size_t i = 0; i < count; ++i) {
            size_t slot = HashName(QStringView(entries[i].key)) & index->mask;
            while (table[slot] != 0)
                slot = (slot + 1) & index->mask;
            table[slot] = quint32(i + 1);
        }
        return index;
    }

    // Children waiting for their container to close. Blocks never move, so a child can be
    // filled (and be the parent of others) while more are added. Slots are raw: what a child
    // holds is the tree's, and it leaves by being copied into its container's block.
    class TPendingStack {
    public:
        explicit TPendingStack(TdJSONStore &store) : FStore(store) {}
        TPendingStack(const TPendingStack &) = delete;
        TPendingStack &operator=(const TPendingStack &) = delete;

        Entry &Push(TdJSON *parent) {
            const size_t i = FCount++;
            if (i / BlockItems == FBlocks.size() + 1)
                FBlocks.push_back(NewBlock());
            return *new (Slot(i)) Entry{QString(), TdJSON(parent)};
        }
        Entry &At(size_t i) { return *std::launder(reinterpret_cast<Entry *>(Slot(i))); }
        size_t Size() const { return FCount; }
        void Truncate(size_t count) { FCount = count; }

    private:
        struct alignas(Entry) TSlot {
            std::byte bytes[sizeof(Entry)];
        };
        std::byte *Slot(size_t i) {
            return i < BlockItems ? FFirst[i].bytes
                                  : FBlocks[i / BlockItems - 1][i % BlockItems].bytes;
        }
        // A mapped tree's waiting children wait in its own mapping (a few per cent of it), so
        // that reading leaves no heap behind either.
        TSlot *NewBlock() {
            if (FStore.Mapped())
                return static_cast<TSlot *>(FStore.Take(sizeof(TSlot) * BlockItems));
            return FOwned.emplace_back(std::make_unique_for_overwrite<TSlot[]>(BlockItems)).get();
        }

        static constexpr size_t BlockItems = 32;
        TdJSONStore &FStore;
        TSlot FFirst[BlockItems]; // a short reply needs no more
        std::vector<TSlot *> FBlocks;
        std::vector<std::unique_ptr<TSlot[]>> FOwned;
        size_t FCount = 0;
    };

    struct TViewHash {
        size_t operator()(QStringView v) const { return HashName(v); }
    };
    struct TFrame {
        TdJSON *node;
        size_t start; // its children so far: FPending[Start..]
        std::unique_ptr<std::unordered_set<QStringView, TViewHash>> seen; // names, once many
    };

    bool IsTaken(TFrame &frame, QStringView name) {
        const size_t count = FPending.Size() - frame.start;
        if (!frame.seen) {
            for (size_t k = frame.start; k < FPending.Size(); ++k)
                if (QStringView(FPending.At(k).key) == name)
                    return true;
            if (qsizetype(count) < LinearLimit)
                return false;
            // Keys keep their characters where they are when entries move, so views stay valid.
            frame.seen = std::make_unique<std::unordered_set<QStringView, TViewHash>>();
            for (size_t k = frame.start; k < FPending.Size(); ++k)
                frame.seen->insert(QStringView(FPending.At(k).key));
            return false;
        }
        return frame.seen->contains(name);
    }

    // A text that is not one of the tree's own (a number's or a word's text form) is copied in.
    TName StoreText(const QString &text) {
        if (text.isEmpty())
            return TName{};
        const TdJSONStore::TRoom room = FStore.TextRoom(text.size(), true);
        std::copy_n(text.utf16(), text.size(), room.chars);
        FStore.Keep(room, text.size());
        return TName{room.block, room.chars, text.size()};
    }

    // Names repeat from object to object; in a longer text a plain quoted one is shared with its
    // last twin.
    TName MemberName(Span<Char> tok) {
        const size_t n = tok.size();
        if (FSize >= NameCacheFrom && n >= 3 && n <= 66 && tok[0] == '"' && tok[n - 1] == '"') {
            const Span<Char> inner = tok.substr(1, n - 2);
            size_t h = 2166136261u;
            for (const Char c : inner) {
                if (c == '"' || c == '\\') {
                    h = 0;
                    break;
                }
                h = (h ^ UnitOf(c)) * 16777619u;
            }
            if (h != 0) {
                if (!FNames)
                    FNames = std::make_unique<TCachedName[]>(NameCache);
                TCachedName &slot = FNames[h % NameCache];
                if (slot.raw != inner) {
                    slot.raw = inner;
                    slot.key = NameOf(ReadValue(tok, true));
                }
                return slot.key;
            }
        }
        return NameOf(ReadValue(tok, true));
    }

    TName NameOf(const Scalar &value) {
        switch (value.kind) {
        case TdJSON::KText: // "" gives the empty name
            return value.length == 0 ? TName{} : TName{value.block, value.chars, value.length};
        case TdJSON::KFalse:
            return StoreText(QStringLiteral("False"));
        case TdJSON::KTrue:
            return StoreText(QStringLiteral("True"));
        case TdJSON::KNumber:
            return StoreText(LocaleNumber(value.number));
        default:
            return TName{}; // unassigned, null
        }
    }

    static Scalar ScalarOf(quint8 kind) {
        Scalar s;
        s.length = 0;
        s.kind = kind;
        s.flags = 0;
        s.number = 0;
        s.block = nullptr;
        return s;
    }

    // The value of a token: unassigned, null, boolean, number or decoded text (of a member name
    // when `name`).
    Scalar ReadValue(Span<Char> token, bool name = false) {
        if (token.empty())
            return ScalarOf(TdJSON::KUnassigned);
        if (token[0] != '"') {
            if (EqualsAscii(token, "null"))
                return ScalarOf(TdJSON::KNull);
            if (EqualsAscii(token, "false"))
                return ScalarOf(TdJSON::KFalse);
            if (EqualsAscii(token, "true"))
                return ScalarOf(TdJSON::KTrue);
            Scalar s = ScalarOf(TdJSON::KNumber);
            s.number = TokenToDouble(token);
            return s;
        }
        if (token.size() == 2 && token[1] == '"') {
            Scalar s = ScalarOf(TdJSON::KText); // the empty text, not unassigned
            s.chars = u"";
            return s;
        }
        return Decode(token, name);
    }

    [[noreturn]] void RaiseUnicode(Span<Char> rest) const {
        // The four characters after the u (fewer at the end of the token), as in UTF-16.
        throw EJSONParseError(QStringLiteral("Invalid unicode \\u") + TextOf(rest).left(4));
    }

    // A token that begins with a double quote. Quotes and lone backslashes outside escapes are
    // dropped, so text after a closing quote joins the value.
    Scalar Decode(Span<Char> t, bool name) {
        const qsizetype n = qsizetype(t.size());
        // The opening quote alone makes the text shorter than t; UTF-8 never gives more UTF-16
        // characters than it has bytes.
        const TdJSONStore::TRoom room = FStore.TextRoom(n, name);
        char16_t *d = room.chars;
        // The plain run after the opening quote is copied as it stands; most texts are nothing
        // else.
        qsizetype i = 1;
        while (i < n && t[i] != '"' && t[i] != '\\' && UnitOf(t[i]) < (IsUtf8 ? 0x80 : 0x10000)) {
            d[i - 1] = UnitOf(t[i]);
            ++i;
        }
        qsizetype len = i - 1;
        // The general walk goes on from there as if it had walked the run itself.
        char16_t prev = UnitOf(t[i - 1]);
        char16_t before = i >= 2 ? UnitOf(t[i - 2]) : 0;
        int skip = 0;
        for (; i < n; ++i) {
            if (skip > 0) {
                --skip;
                continue;
            }
            const char16_t c = UnitOf(t[i]);
            const bool escaped = prev == u'\\' && before != u'\\';
            if constexpr (IsUtf8) {
                if (c >= 0x80) {
                    // A run of non-ASCII bytes, decoded together with the byte after it (as in
                    // the whole text; that character is dropped again). Only its first
                    // character can be escaped, and then it goes with the backslash.
                    qsizetype j = i + 1;
                    while (j < n && UnitOf(t[j]) >= 0x80)
                        ++j;
                    const Char *from = t.data() + i;
                    const bool context = from + (j - i) < FText + FSize;
                    QChar *out =
                        FDecoder.appendToBuffer(reinterpret_cast<QChar *>(d + len),
                                                QByteArrayView(from, j - i + (context ? 1 : 0)));
                    qsizetype got = qsizetype(reinterpret_cast<char16_t *>(out) - (d + len));
                    if (context)
                        --got;
                    if (got > 0) {
                        if (escaped) {
                            std::memmove(d + len, d + len + 1, size_t(got - 1) * sizeof(char16_t));
                            --got;
                        }
                        before = 0xFFFF;
                        prev = 0xFFFF; // no backslash: nothing after the run is escaped by it
                    }
                    len += got;
                    i = j - 1;
                    continue;
                }
            }
            if (!escaped) {
                if (c != u'"' && c != u'\\')
                    d[len++] = c;
            } else {
                switch (c) {
                case u'"':
                case u'/':
                case u'\\':
                    d[len++] = c;
                    break;
                case u'b':
                    d[len++] = 8;
                    break;
                case u'f':
                    d[len++] = 12;
                    break;
                case u'n':
                    d[len++] = 10;
                    break;
                case u'r':
                    d[len++] = 13;
                    break;
                case u't':
                    d[len++] = 9;
                    break;
                case u'u': {
                    // Fewer than four digits can only be left at the very end of the token;
                    // they still count when they are hexadecimal.
                    const qsizetype count = std::min<qsizetype>(4, n - i - 1);
                    char16_t unit = 0;
                    for (qsizetype k = 1; k <= count; ++k) {
                        const char16_t digit = UnitOf(t[i + k]);
                        if (!IsHexDigit(digit))
                            RaiseUnicode(t.substr(size_t(i + 1)));
                        unit = char16_t(unit << 4 | HexValue(digit));
                    }
                    if (count == 0)
                        RaiseUnicode(t.substr(size_t(i + 1)));
                    d[len++] = unit;
                    skip = 4;
                    break;
                }
                default:
                    break; // an unknown escape goes with its backslash
                }
            }
            // A finished pair of backslashes escapes nothing after it.
            before = (prev == u'\\' && before == u'\\') ? 0 : prev;
            prev = c;
        }
        if (len == 0)
            return ScalarOf(TdJSON::KUnassigned);
        FStore.Keep(room, len);
        Scalar s = ScalarOf(TdJSON::KText);
        s.length = quint32(len);
        s.chars = d;
        s.block = room.block;
        return s;
    }

    struct TCachedName {
        Span<Char> raw;
        TName key;
    };
    static constexpr size_t NameCache = 256;
    // A short text has few names to share; its names are stored like any other text.
    static constexpr qsizetype NameCacheFrom = 4096;

    const Char *FText;
    qsizetype FSize;
    std::unique_ptr<TdJSONTree> FTree;
    TdJSONStore &FStore;
    bool FHaveRoot = false;
    TPendingStack FPending;
    std::vector<TFrame> FFrames;
    std::unique_ptr<TCachedName[]> FNames; // only for longer texts
    QStringDecoder FDecoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                        QStringConverter::Flag::ConvertInitialBom};
    TdJSON *FCurrent = nullptr;
    int FDepth = 0;
};

// ---------------------------------------------------------------- node

TdJSON::TdJSON(TdJSON *AParent) : FParent(AParent) {
    FBody.s.length = 0;
    FBody.s.kind = KUnassigned;
    FBody.s.flags = 0;
    FBody.s.number = 0;
    FBody.s.block = nullptr;
}

void TdJSON::operator delete(TdJSON *node, std::destroying_delete_t) {
    if (node->FBody.h.flags & OwnsTree) {
        // Nodes, keys and texts live in the tree's blocks; keys hold no references of their
        // own, so releasing the blocks releases everything.
        delete reinterpret_cast<TdJSONTree *>(node);
        return;
    }
    node->~TdJSON();
    ::operator delete(node);
}

void TdJSON::SetParentOfChildren() {
    if (FBody.h.kind == KObject) {
        for (quint32 i = 0; i < FBody.items.FCount; ++i)
            FBody.items.FEntries[i].node.FParent = this;
    } else if (FBody.h.kind == KArray) {
        for (quint32 i = 0; i < FBody.list.FCount; ++i)
            FBody.list.FElements[i].FParent = this;
    }
}

QString TdJSON::Text() const {
    if (!FBody.s.block) // "", or a text of a mapped tree
        return FBody.s.length == 0 ? QString() : TextView().toString();
    // A piece of the block, holding a reference to it.
    FBody.s.block->ref();
    return QString(
        QString::DataPointer(FBody.s.block, const_cast<char16_t *>(FBody.s.chars), FBody.s.length));
}

TdJSONValue TdJSON::Value() const {
    switch (FBody.h.kind) {
    case KNull:
        return TdJSONNull{};
    case KFalse:
        return false;
    case KTrue:
        return true;
    case KNumber:
        return FBody.s.number;
    case KText:
        return Text();
    default:
        return TdJSONUnassigned{};
    }
}

std::unique_ptr<TdJSON> TdJSON::Parse(QStringView AJSON) {
    return TdJSONReader<char16_t>(AJSON.utf16(), AJSON.size()).Run();
}

std::unique_ptr<TdJSON> TdJSON::ParseUtf8(QByteArrayView AUtf8) {
    return TdJSONReader<char>(AUtf8.data(), AUtf8.size()).Run();
}
std::unique_ptr<TdJSON> TdJSON::ParseFile(const QString &APath) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("E/A-Fehler bei %1: %2").arg(APath, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("E/A-Fehler bei %1: %2").arg(APath, file.errorString()));
    QString text = platform::FromSystemEncoding(bytes);
    // Lines are joined with nothing between them.
    text.removeIf([](QChar c) { return c == u'\n' || c == u'\r'; });
    return Parse(text);
}

const TdJSON &TdJSON::GetJSONByNameOrIndex(const TdJSONKey &AData) const {
    switch (AData.Kind()) {
    case TdJSONKey::TKind::Index: {
        const qint64 index = AData.Index();
        const TdJSONListItems *list = ListItems();
        const qint64 count = list ? qint64(list->size()) : 0;
        if (index > count - 1)
            throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown index: %1").arg(index));
        if (index < 0)
            throw EArgumentOutOfRange(QStringLiteral("Argument außerhalb des Bereichs"));
        return (*list)[size_t(index)];
    }
    case TdJSONKey::TKind::Name: {
        const QString &path = AData.Name();
        const qsizetype bar = path.indexOf(u'|');
        const QStringView head = bar < 0 ? QStringView(path) : QStringView(path).first(bar);
        const TdJSONItems *items = Items();
        const TdJSON *member = items ? items->Find(head) : nullptr;
        if (!member)
            throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown field: ") + path);
        if (bar < 0)
            return *member;
        // The rest of the path is looked up in the member found; its errors name only the rest.
        return member->GetJSONByNameOrIndex(TdJSONKey(path.sliced(bar + 1)));
    }
    case TdJSONKey::TKind::Other:
        break;
    }
    throw EJSONUnknownFieldOrIndex(
        QStringLiteral("Unknown field variant type: %1.").arg(AData.Name()));
}

TdJSON::TIterator TdJSON::begin() const {
    const TdJSONListItems *list = ListItems();
    return TIterator(list ? list->begin() : nullptr);
}

TdJSON::TIterator TdJSON::end() const {
    const TdJSONListItems *list = ListItems();
    return TIterator(list ? list->end() : nullptr);
}

QString TdJSON::AsString() const {
    switch (FBody.h.kind) {
    case KFalse:
        return QStringLiteral("False");
    case KTrue:
        return QStringLiteral("True");
    case KNumber:
        return LocaleNumber(FBody.s.number);
    case KText:
        return Text();
    default:
        return QString(); // unassigned, null, containers
    }
}

int TdJSON::AsInteger() const {
    return int(ValueToInt(Value(), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max()), "Integer"));
}

qint64 TdJSON::AsInt64() const {
    // 2^63 itself is no qint64; the largest double below it is.
    return ValueToInt(Value(), -9223372036854775808.0, 9223372036854774784.0, "Int64");
}

double TdJSON::AsDouble() const {
    const TdJSONValue value = Value();
    switch (value.index()) {
    case 0:
        return 0;
    case 1:
        RaiseCast("Null", "Double");
    case 2:
        return std::get<bool>(value) ? 1 : 0;
    case 3:
        return std::get<double>(value);
    default: {
        double d = 0;
        if (!LocaleToDouble(std::get<QString>(value), d))
            RaiseCast("UnicodeString", "Double");
        return d;
    }
    }
}

bool TdJSON::AsBoolean() const {
    const TdJSONValue value = Value();
    switch (value.index()) {
    case 0:
        return false;
    case 1:
        RaiseCast("Null", "Boolean");
    case 2:
        return std::get<bool>(value);
    case 3:
        return std::get<double>(value) != 0;
    default: {
        const QString text = std::get<QString>(value).trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (!LocaleToDouble(text, d))
            RaiseCast("UnicodeString", "Boolean");
        return d != 0;
    }
    }
}

namespace {

// Three runs of digits separated by sep, nothing else.
bool SplitNumbers(QStringView text, char16_t sep, int (&parts)[3]) {
    const auto pieces = text.split(sep);
    if (pieces.size() != 3)
        return false;
    for (int k = 0; k < 3; ++k) {
        if (pieces[k].isEmpty())
            return false;
        int v = 0;
        for (QChar c : pieces[k]) {
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c.unicode() - u'0');
        }
        parts[k] = v;
    }
    return true;
}

} // namespace

QDateTime TdJSON::AsDateTime() const {
    const QString text = AsString();
    int p[3] = {0, 0, 0};
    if (text.size() == 10) {
        if (SplitNumbers(text, u'-', p)) {
            const QDate d(p[0], p[1], p[2]);
            if (d.isValid())
                return QDateTime(d, QTime(0, 0));
        }
        throw EConvertError(QStringLiteral("'%1' ist kein gültiges Datum").arg(text));
    }
    if (text.size() == 8) {
        if (SplitNumbers(text, u':', p)) {
            const QTime t(p[0], p[1], p[2]);
            if (t.isValid()) // day 0 of the date-time scale
                return QDateTime(QDate(1899, 12, 30), t);
        }
        throw EConvertError(QStringLiteral("'%1' ist keine gültige Uhrzeit").arg(text));
    }
    // XML-schema date-time: date, "T", time, optional fraction and zone.
    static const QRegularExpression schema(
        QStringLiteral(R"(^-?\d{4,}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})?$)"));
    if (schema.match(text).hasMatch()) {
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (dt.isValid())
            return dt;
    }
    throw EConvertError(
        QStringLiteral("'%1' ist kein gültiger Wert für Datum und Uhrzeit").arg(text));
}

// ---------------------------------------------------------------- writing

QString TdJSON::FormatNumber(double value, QChar decimalPoint) {
    if (value == 0 || !std::isfinite(value)) {
        if (std::isnan(value))
            return QStringLiteral("NAN");
        if (std::isinf(value))
            return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
        return QStringLiteral("0");
    }
    // d.dddddddddddddde±x: fifteen significant digits, correctly rounded.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const char *p = buf;
    const char *endp = r.ptr;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[16];
    int nd = 0;
    for (; p < endp && *p != 'e'; ++p)
        if (*p != '.')
            digits[nd++] = *p;
    int exp10 = 0; // value = d.ddd × 10^exp10
    if (p < endp && p[1] == '+')
        ++p;
    std::from_chars(p + 1, endp, exp10);
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;

    QString out;
    out.reserve(24);
    if (negative)
        out += u'-';
    const int e = exp10 + 1; // value = 0.ddd × 10^e
    if (e > 15 || e < -3) {
        out += QLatin1Char(digits[0]);
        if (nd > 1) {
            out += decimalPoint;
            out += QLatin1StringView(digits + 1, nd - 1);
        }
        out += u'E';
        out += QString::number(exp10);
    } else if (e <= 0) {
        out += u'0';
        out += decimalPoint;
        out += QString(-e, u'0');
        out += QLatin1StringView(digits, nd);
    } else if (nd <= e) {
        out += QLatin1StringView(digits, nd);
        out += QString(e - nd, u'0');
    } else {
        out += QLatin1StringView(digits, e);
        out += decimalPoint;
        out += QLatin1StringView(digits + e, nd - e);
    }
    return out;
}

namespace {

void AppendEscaped(QString &out, QStringView text) {
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    qsizetype run = 0; // start of the characters not yet copied
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        char16_t esc;
        switch (c) {
        case u'"':
        case u'\\':
        case u'/':
            esc = c;
            break;
        case 8:
            esc = u'b';
            break;
        case 9:
            esc = u't';
            break;
        case 10:
            esc = u'n';
            break;
        case 12:
            esc = u'f';
            break;
        case 13:
            esc = u'r';
            break;
        default:
            continue;
        }
        out.append(QStringView(s + run, i - run));
        out += u'\\';
        out += QChar(esc);
        run = i + 1;
    }
    out.append(QStringView(s + run, n - run));
}

} // namespace

struct TdJSONWriter {
    QString &out;
    bool fancy;
    QStringView space;

    void Indent(int level) {
        if (fancy)
            for (int k = 0; k < level; ++k)
                out += space;
    }
    void LineBreak() {
        if (fancy)
            out += u"\r\n";
    }
    // Drops the "," before the line break just written.
    void DropLastComma() { out.remove(out.size() - (fancy ? 3 : 1), 1); }

    void Write(const TdJSON &node, int level) {
        if (node.IsList()) {
            out += u'[';
            LineBreak();
            bool any = false;
            for (const TdJSON &element : node) {
                Indent(level);
                if (fancy)
                    out += space;
                Write(element, level + 1);
                out += u',';
                LineBreak();
                any = true;
            }
            if (any)
                DropLastComma();
            Indent(level);
            out += u']';
        } else if (node.IsDict()) {
            out += u'{';
            LineBreak();
            bool any = false;
            for (const TdJSONItems::Entry &member : *node.Items()) {
                Indent(level);
                if (fancy)
                    out += space;
                out += u'"';
                AppendEscaped(out, member.key);
                out += fancy ? QStringView(u"\": ") : QStringView(u"\":");
                Write(member.node, level + 1);
                out += u',';
                LineBreak();
                any = true;
            }
            if (any)
                DropLastComma();
            Indent(level);
            out += u'}';
        } else {
            switch (node.FBody.h.kind) {
            case TdJSON::KNull:
                out += u"null";
                break;
            case TdJSON::KFalse:
                out += u"false";
                break;
            case TdJSON::KTrue:
                out += u"true";
                break;
            case TdJSON::KNumber:
                out += TdJSON::FormatNumber(node.FBody.s.number, u'.');
                break;
            case TdJSON::KText:
                out += u'"';
                AppendEscaped(out, node.TextView());
                out += u'"';
                break;
            default:
                out += u"ERROR";
                break;
            }
        }
    }
};

QString TdJSON::AsJSONString(bool fancyFormat, const QString &spaceChar) const {
    QString out;
    TdJSONWriter w{out, fancyFormat, fancyFormat ? QStringView(spaceChar) : QStringView()};
    w.Write(*this, 0);
    return out;
}

} // namespace support
