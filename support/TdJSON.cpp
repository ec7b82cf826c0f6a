#include "support/TdJSON.h"

#include "platform/Convert.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QHashFunctions>
#include <QLocale>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

namespace {

// Open containers and waiting members together. Deeper input is refused: destroying and
// writing a tree recurse once per level, and no real document comes near this.
constexpr int kMaxDepth = 2048;
// Objects up to this many members are searched linearly: comparing a few names (most differ
// in length) costs less than hashing them.
constexpr qsizetype kLinearLimit = 16;

size_t hashName(QStringView name) {
    return qHash(name, qGlobalQHashSeed());
}

bool isHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int hexValue(char16_t c) {
    if (c <= u'9')
        return c - u'0';
    if (c <= u'F')
        return c - u'A' + 10;
    return c - u'a' + 10;
}

// Leading and trailing characters of code 32 or below go.
QStringView trimToken(QStringView t) {
    qsizetype b = 0, e = t.size();
    while (b < e && t[b].unicode() <= 32)
        ++b;
    while (e > b && t[e - 1].unicode() <= 32)
        --e;
    return t.sliced(b, e - b);
}

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits]
bool isDecimalNumber(const char *s, size_t n) {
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

[[noreturn]] void raiseNoFloat(QStringView token) {
    throw EConvertError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(token));
}

// A whole number of up to 15 digits, which a double holds exactly.
bool readSmallInteger(QStringView token, double &out) {
    const qsizetype n = token.size();
    const bool negative = n > 0 && token[0] == u'-';
    qsizetype i = negative ? 1 : 0;
    if (i == n || n - i > 15)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = token[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    out = negative ? -double(v) : double(v);
    return true;
}

// Decimal text with "." to a 64-bit float; the platform's text-to-float conversion.
double tokenToDouble(QStringView token) {
    double whole = 0;
    if (readSmallInteger(token, whole))
        return whole;
    // Short numbers stay in the string's own small buffer.
    const qsizetype n = token.size();
    std::string ascii(size_t(n), '\0');
    char *buf = ascii.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = token[i].unicode();
        if (c > 127)
            raiseNoFloat(token);
        buf[i] = char(c);
    }
    if (!isDecimalNumber(buf, size_t(n)))
        raiseNoFloat(token);
    const char *first = buf[0] == '+' ? buf + 1 : buf;
    double value = 0;
    const auto r = std::from_chars(first, buf + n, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small gives zero or a denormal; too large is no number we can hold.
        value = std::strtod(buf, nullptr);
        if (std::isinf(value))
            raiseNoFloat(token);
    } else if (r.ec != std::errc() || r.ptr != buf + n) {
        raiseNoFloat(token);
    }
    return value;
}

// Text form of a value, as the member names and AsString use it.
QString textForm(const TdJSONValue &v) {
    switch (v.index()) {
    case 2:
        return std::get<bool>(v) ? QStringLiteral("True") : QStringLiteral("False");
    case 3: {
        const QString point = QLocale().decimalPoint();
        return TdJSON::FormatNumber(std::get<double>(v), point.isEmpty() ? u'.' : point.at(0));
    }
    case 4:
        return std::get<QString>(v);
    default:
        return QString(); // unassigned, null
    }
}

[[noreturn]] void raiseCast(const char *from, const char *to) {
    throw EConvertError(QStringLiteral("Variante des Typs (%1) konnte nicht in Typ (%2) "
                                       "konvertiert werden")
                            .arg(QLatin1StringView(from), QLatin1StringView(to)));
}

// A text read as a float in the user's locale (no group separators).
bool localeToDouble(const QString &text, double &out) {
    QLocale locale = QLocale();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    out = locale.toDouble(text.trimmed(), &ok);
    return ok;
}

// Rounded to the nearest integer, a tie to the even one.
qint64 roundToInt(double v, double lo, double hi, const char *to) {
    const double r = std::nearbyint(v);
    if (!(r >= lo && r <= hi))
        throw EConvertError(
            QStringLiteral("Überlauf bei der Konvertierung einer Variante des Typs (Double) in "
                           "Typ (%1)")
                .arg(QLatin1StringView(to)));
    return static_cast<qint64>(r);
}

qint64 valueToInt(const TdJSONValue &v, double lo, double hi, const char *to) {
    switch (v.index()) {
    case 0:
        return 0;
    case 1:
        raiseCast("Null", to);
    case 2:
        return std::get<bool>(v) ? 1 : 0;
    case 3:
        return roundToInt(std::get<double>(v), lo, hi, to);
    default: {
        const QString &text = std::get<QString>(v);
        qint64 i = 0;
        if (platform::TryStrToInt64(text, i) && double(i) >= lo && double(i) <= hi)
            return i;
        double d = 0;
        if (!localeToDouble(text, d))
            raiseCast("UnicodeString", to);
        return roundToInt(d, lo, hi, to);
    }
    }
}

} // namespace

// ---------------------------------------------------------------- members

struct TdJSONItems::Index {
    std::vector<size_t> Hashes; // parallel to the entries
    std::vector<quint32> Slots; // entry index + 1, 0 = free; at most half full
};

TdJSONItems::TdJSONItems() = default;
TdJSONItems::~TdJSONItems() = default;
TdJSONItems::TdJSONItems(TdJSONItems &&) noexcept = default;
TdJSONItems &TdJSONItems::operator=(TdJSONItems &&) noexcept = default;

qsizetype TdJSONItems::findIndex(QStringView name) const {
    if (!FIndex) {
        for (size_t i = 0; i < FEntries.size(); ++i)
            if (FEntries[i].Key == name)
                return qsizetype(i);
        return -1;
    }
    const size_t hash = hashName(name);
    const size_t mask = FIndex->Slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 at = FIndex->Slots[slot];
        if (at == 0)
            return -1;
        if (FIndex->Hashes[at - 1] == hash && FEntries[at - 1].Key == name)
            return qsizetype(at - 1);
    }
}

const TdJSON *TdJSONItems::Find(QStringView name) const {
    const qsizetype i = findIndex(name);
    return i < 0 ? nullptr : &FEntries[size_t(i)].Node;
}

void TdJSONItems::buildIndex() {
    if (qsizetype(FEntries.size()) <= kLinearLimit) {
        FIndex.reset();
        return;
    }
    if (!FIndex)
        FIndex = std::make_unique<Index>();
    Index &index = *FIndex;
    if (index.Hashes.size() > FEntries.size())
        index.Hashes.clear();
    index.Hashes.reserve(FEntries.size());
    for (size_t i = index.Hashes.size(); i < FEntries.size(); ++i)
        index.Hashes.push_back(hashName(FEntries[i].Key));
    size_t slotCount = 16;
    while (slotCount < FEntries.size() * 2)
        slotCount *= 2;
    index.Slots.assign(slotCount, 0);
    const size_t mask = slotCount - 1;
    for (size_t i = 0; i < FEntries.size(); ++i) {
        size_t slot = index.Hashes[i] & mask;
        while (index.Slots[slot] != 0)
            slot = (slot + 1) & mask;
        index.Slots[slot] = quint32(i + 1);
    }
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
        return TdJSONKey(Kind::Other, QStringLiteral("UInt64"));
    case QMetaType::Float:
        return TdJSONKey(Kind::Other, QStringLiteral("Single"));
    case QMetaType::Double:
        return TdJSONKey(Kind::Other, QStringLiteral("Double"));
    case QMetaType::Bool:
        return TdJSONKey(Kind::Other, QStringLiteral("Boolean"));
    case QMetaType::Nullptr:
        return TdJSONKey(Kind::Other, QStringLiteral("Null"));
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        return TdJSONKey(Kind::Other, QStringLiteral("Date"));
    default:
        return TdJSONKey(Kind::Other, QString::fromLatin1(value.metaType().name()));
    }
}

// ---------------------------------------------------------------- reading

class TdJSONReader {
public:
    explicit TdJSONReader(QStringView text) : FText(text), FTexts(text.size()) {}

    std::unique_ptr<TdJSON> Run() {
        const char16_t *s = FText.utf16();
        const qsizetype n = FText.size();
        qsizetype tokenStart = 0;
        char16_t prev = u' ';
        bool inString = false;
        bool escaped = false;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i];
            // Only an odd run of backslashes escapes the character after it.
            escaped = prev == u'\\' && !escaped;
            prev = c;
            if (c == u'"' && !escaped)
                inString = !inString;
            if (inString) {
                if (c != u'\\') {
                    // Plain string characters change nothing but the previous character.
                    qsizetype j = i + 1;
                    while (j < n && s[j] != u'"' && s[j] != u'\\')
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
            case u'{':
            case u'[':
                open(c == u'{', i);
                break;
            case u':':
                colon(token(tokenStart, i), i);
                break;
            case u',':
                comma(token(tokenStart, i));
                break;
            case u'}':
                closeObject(token(tokenStart, i), i);
                break;
            case u']':
                closeArray(token(tokenStart, i), i);
                break;
            default:
                continue; // part of the current token (blanks included)
            }
            tokenStart = i + 1;
        }
        closeAll();
        return std::move(FRoot);
    }

    // The value of a token: unassigned, null, boolean, number or decoded text.
    TdJSONValue readValue(QStringView token) {
        if (token.isEmpty())
            return TdJSONUnassigned{};
        if (token[0] != u'"') {
            if (token == u"null")
                return TdJSONNull{};
            if (token == u"false")
                return false;
            if (token == u"true")
                return true;
            return tokenToDouble(token);
        }
        if (token.size() == 2 && token[1] == u'"')
            return QString();
        return decode(token);
    }

private:
    QStringView token(qsizetype start, qsizetype end) const {
        return trimToken(FText.sliced(start, end - start));
    }

    [[noreturn]] void unexpected(char16_t c, qsizetype i) const {
        throw EJSONParseError(
            QStringLiteral("Unexpected '%1' at position %2").arg(QChar(c)).arg(i + 1));
    }

    void deeper(qsizetype i) {
        if (++FDepth > kMaxDepth)
            throw EJSONParseError(QStringLiteral("Nesting deeper than %1 levels at position %2")
                                      .arg(kMaxDepth)
                                      .arg(i + 1));
    }

    void open(bool isObject, qsizetype i) {
        TdJSON *node;
        if (FCurrent && FCurrent->FIsKeyValue) {
            node = FCurrent; // the member waiting for its value becomes the container
        } else {
            deeper(i);
            if (FCurrent && FCurrent->FIsList) {
                node = &FPending.push(QString(), FCurrent).Node;
            } else {
                auto fresh = std::make_unique<TdJSON>(FCurrent);
                node = fresh.get();
                if (!FRoot)
                    FRoot = std::move(fresh);
                else
                    FDropped.push_back(std::move(fresh)); // a second root, or a nameless member
            }
            FCurrent = node;
        }
        node->FIsKeyValue = false;
        if (isObject) {
            node->FIsDict = true;
            node->FContainer.emplace<TdJSONItems>();
        } else {
            node->FIsList = true;
            node->FContainer.emplace<TdJSONListItems>();
        }
        FFrames.push_back(Frame{node, FPending.size(), {}});
    }

    void colon(QStringView tok, qsizetype i) {
        if (!FCurrent)
            return; // no container open: nothing to name
        if (!FCurrent->FIsDict)
            unexpected(u':', i);
        deeper(i);
        QString name = memberName(tok);
        Frame &frame = FFrames.back();
        if (isTaken(frame, name))
            throw EListError(QStringLiteral("Duplikate nicht zulässig"));
        TdJSONItems::Entry &member = FPending.push(std::move(name), FCurrent);
        member.Node.FIsKeyValue = true;
        FCurrent = &member.Node;
        if (frame.Seen)
            frame.Seen->insert(QStringView(member.Key));
    }

    void comma(QStringView tok) {
        if (!FCurrent)
            return;
        if (FCurrent->FIsList)
            element(tok);
        else if (!FCurrent->FIsDict)
            finishMember(tok);
    }

    void closeObject(QStringView tok, qsizetype i) {
        if (!FCurrent)
            return;
        if (FCurrent->FIsList)
            unexpected(u'}', i);
        if (!FCurrent->FIsDict)
            finishMember(tok);
        leaveContainer();
    }

    void closeArray(QStringView tok, qsizetype i) {
        if (!FCurrent)
            return;
        if (FCurrent->FIsList)
            element(tok);
        else if (!FCurrent->FIsDict)
            unexpected(u']', i);
        leaveContainer();
    }

    void finishMember(QStringView tok) {
        FCurrent->FValue = readValue(tok);
        FCurrent = FCurrent->FParent;
        --FDepth;
    }

    void leaveContainer() {
        closeFrame();
        FCurrent = FCurrent->FParent;
        --FDepth;
    }

    // The children of the innermost open container move into it, sized exactly.
    void closeFrame() {
        Frame &frame = FFrames.back();
        const size_t count = FPending.size() - frame.Start;
        if (auto *items = std::get_if<TdJSONItems>(&frame.Node->FContainer)) {
            items->FEntries.reserve(count);
            for (size_t k = frame.Start; k < FPending.size(); ++k)
                items->FEntries.push_back(std::move(FPending.at(k)));
            items->buildIndex();
        } else {
            auto &list = std::get<TdJSONListItems>(frame.Node->FContainer);
            list.reserve(count);
            for (size_t k = frame.Start; k < FPending.size(); ++k)
                list.push_back(std::move(FPending.at(k).Node));
        }
        FPending.truncate(frame.Start);
        FFrames.pop_back();
    }

    void element(QStringView tok) {
        TdJSONValue value = readValue(tok);
        if (value.index() == 0)
            return; // an empty place, or a text that decodes to nothing
        FPending.push(QString(), FCurrent).Node.FValue = std::move(value);
    }

    // Children waiting for their container to close. Blocks never move, so a child can be
    // filled (and be the parent of others) while more are added. A slot is built when first
    // reached, so a short reply pays only for the slots it uses.
    class PendingStack {
    public:
        using Entry = TdJSONItems::Entry;

        PendingStack() = default;
        PendingStack(const PendingStack &) = delete;
        PendingStack &operator=(const PendingStack &) = delete;
        ~PendingStack() {
            for (size_t i = 0; i < FBuilt; ++i)
                std::destroy_at(&at(i));
        }

        Entry &push(QString key, TdJSON *parent) {
            if (FCount == FBuilt) {
                if (FBuilt == FBlocks.size() * kBlock)
                    FBlocks.push_back(std::make_unique_for_overwrite<Slot[]>(kBlock));
                Entry *fresh = slot(FBuilt);
                std::construct_at(fresh, Entry{std::move(key), TdJSON(parent)});
                ++FBuilt;
                ++FCount;
                return *fresh;
            }
            Entry &e = at(FCount++);
            e.Key = std::move(key);
            TdJSON &n = e.Node; // the slot holds what was moved out of it before
            n.FParent = parent;
            n.FIsList = n.FIsKeyValue = n.FIsDict = false;
            n.FValue = TdJSONUnassigned{};
            n.FContainer.emplace<std::monostate>();
            return e;
        }
        Entry &at(size_t i) { return *std::launder(slot(i)); }
        size_t size() const { return FCount; }
        void truncate(size_t count) { FCount = count; }

    private:
        struct alignas(Entry) Slot {
            std::byte Bytes[sizeof(Entry)];
        };
        Entry *slot(size_t i) {
            return reinterpret_cast<Entry *>(FBlocks[i / kBlock][i % kBlock].Bytes);
        }

        static constexpr size_t kBlock = 32;
        std::vector<std::unique_ptr<Slot[]>> FBlocks;
        size_t FCount = 0; // in use
        size_t FBuilt = 0; // constructed, in use or not
    };

    struct ViewHash {
        size_t operator()(QStringView v) const { return hashName(v); }
    };
    struct Frame {
        TdJSON *Node;
        size_t Start; // its children so far: FPending[Start..]
        std::unique_ptr<std::unordered_set<QStringView, ViewHash>> Seen; // names, once many
    };

    bool isTaken(Frame &frame, const QString &name) {
        const size_t count = FPending.size() - frame.Start;
        if (!frame.Seen) {
            for (size_t k = frame.Start; k < FPending.size(); ++k)
                if (FPending.at(k).Key == name)
                    return true;
            if (qsizetype(count) < kLinearLimit)
                return false;
            // Keys keep their characters where they are when entries move, so views stay valid.
            frame.Seen = std::make_unique<std::unordered_set<QStringView, ViewHash>>();
            for (size_t k = frame.Start; k < FPending.size(); ++k)
                frame.Seen->insert(QStringView(FPending.at(k).Key));
            return false;
        }
        return frame.Seen->contains(QStringView(name));
    }

    // Names repeat from object to object; in a longer text a plain quoted one is shared with its
    // last twin.
    QString memberName(QStringView tok) {
        const qsizetype n = tok.size();
        if (FText.size() >= kNameCacheFrom && n >= 2 && n <= 66 && tok[0] == u'"' &&
            tok[n - 1] == u'"') {
            const QStringView inner = tok.sliced(1, n - 2);
            size_t h = 2166136261u;
            for (QChar c : inner) {
                const char16_t u = c.unicode();
                if (u == u'"' || u == u'\\') {
                    h = 0;
                    break;
                }
                h = (h ^ u) * 16777619u;
            }
            if (h != 0 && !inner.isEmpty()) {
                if (!FNames)
                    FNames = std::make_unique<QString[]>(kNameCache);
                QString &slot = FNames[h % kNameCache];
                if (slot != inner)
                    slot = inner.toString();
                return slot;
            }
        }
        TdJSONValue value = readValue(tok);
        if (QString *text = std::get_if<QString>(&value))
            return std::move(*text); // the usual case, without a copy
        return textForm(value);
    }

    // Containers still open at the end keep what was read into them.
    void closeAll() {
        while (!FFrames.empty())
            closeFrame();
    }

    // Decoded texts share a few large blocks instead of taking one heap block each. A text is
    // a piece of its block that holds a reference to it, so the text stays valid however long
    // a caller keeps it, and the block goes with the last text cut from it (so one kept text
    // holds at most one block). Changing a piece detaches it, as with any shared QString.
    class TextPool {
    public:
        // No text is longer than the input, so small inputs get a small block.
        explicit TextPool(qsizetype inputSize) : FBlockSize(std::min(inputSize + 1, kBlock)) {}

        // Room for up to n characters and a terminating NUL.
        char16_t *room(qsizetype n) {
            if (FFree < n + 1) {
                FBlock = QString(std::max(n + 1, FBlockSize), Qt::Uninitialized);
                FNext = reinterpret_cast<char16_t *>(FBlock.data()); // not shared yet
                FFree = FBlock.size();
            }
            return FNext;
        }

        // The first len characters of the room given last, as a text of their own.
        QString take(qsizetype len) {
            // QString promises a terminated utf16().
            FNext[len] = 0;
            QString::DataPointer piece = FBlock.data_ptr(); // the copy references the block
            piece.ptr = FNext;
            piece.size = len;
            FNext += len + 1;
            FFree -= len + 1;
            return QString(std::move(piece));
        }

    private:
        static constexpr qsizetype kBlock = 32 * 1024;
        qsizetype FBlockSize;
        QString FBlock;
        char16_t *FNext = nullptr;
        qsizetype FFree = 0;
    };

    // A token that begins with a double quote. Quotes and lone backslashes outside escapes are
    // dropped, so text after a closing quote joins the value.
    TdJSONValue decode(QStringView t) {
        const qsizetype n = t.size();
        char16_t *d = FTexts.room(n); // the opening quote alone makes the text shorter than t
        // The plain run after the opening quote is copied as it stands; most texts are nothing
        // else.
        qsizetype i = 1;
        while (i < n && t[i] != u'"' && t[i] != u'\\') {
            d[i - 1] = t[i].unicode();
            ++i;
        }
        qsizetype len = i - 1;
        // The general walk goes on from there as if it had walked the run itself.
        char16_t prev = t[i - 1].unicode();
        char16_t before = i >= 2 ? t[i - 2].unicode() : 0;
        int skip = 0;
        for (; i < n; ++i) {
            if (skip > 0) {
                --skip;
                continue;
            }
            const char16_t c = t[i].unicode();
            const bool escaped = prev == u'\\' && before != u'\\';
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
                    const QStringView digits = t.sliced(i + 1, std::min<qsizetype>(4, n - i - 1));
                    char16_t unit = 0;
                    for (const QChar digit : digits) {
                        if (!isHexDigit(digit.unicode()))
                            throw EJSONParseError(QStringLiteral("Invalid unicode \\u") +
                                                  digits.toString());
                        unit = char16_t(unit << 4 | hexValue(digit.unicode()));
                    }
                    if (digits.isEmpty())
                        throw EJSONParseError(QStringLiteral("Invalid unicode \\u"));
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
            return TdJSONUnassigned{};
        return FTexts.take(len);
    }

    static constexpr size_t kNameCache = 256;
    // A short text has few names to share; its names are pooled like any other text.
    static constexpr qsizetype kNameCacheFrom = 4096;

    QStringView FText;
    std::unique_ptr<TdJSON> FRoot;
    // Containers read but not kept (a second root, an object inside an object without a name);
    // they hold the parser's place until the end and are released with it.
    std::vector<std::unique_ptr<TdJSON>> FDropped;
    // Children of the open containers, innermost last; each container takes its own on closing.
    PendingStack FPending;
    std::vector<Frame> FFrames;
    std::unique_ptr<QString[]> FNames; // only for longer texts
    TextPool FTexts;
    TdJSON *FCurrent = nullptr;
    int FDepth = 0;
};

// ---------------------------------------------------------------- node

TdJSON::TdJSON(TdJSON *AParent) : FParent(AParent) {}
TdJSON::~TdJSON() = default;

TdJSON::TdJSON(TdJSON &&other) noexcept
    : FParent(other.FParent), FIsList(other.FIsList), FIsKeyValue(other.FIsKeyValue),
      FIsDict(other.FIsDict), FValue(std::move(other.FValue)),
      FContainer(std::move(other.FContainer)) {
    adoptChildren();
}

TdJSON &TdJSON::operator=(TdJSON &&other) noexcept {
    if (this != &other) {
        FParent = other.FParent;
        FIsList = other.FIsList;
        FIsKeyValue = other.FIsKeyValue;
        FIsDict = other.FIsDict;
        FValue = std::move(other.FValue);
        FContainer = std::move(other.FContainer);
        adoptChildren();
    }
    return *this;
}

void TdJSON::adoptChildren() {
    if (auto *list = std::get_if<TdJSONListItems>(&FContainer)) {
        for (TdJSON &child : *list)
            child.FParent = this;
    } else if (auto *items = std::get_if<TdJSONItems>(&FContainer)) {
        for (TdJSONItems::Entry &member : items->FEntries)
            member.Node.FParent = this;
    }
}

std::unique_ptr<TdJSON> TdJSON::Parse(QStringView AJSON) {
    return TdJSONReader(AJSON).Run();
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
    switch (AData.kind()) {
    case TdJSONKey::Kind::Index: {
        const qint64 index = AData.index();
        const TdJSONListItems *list = ListItems();
        const qint64 count = list ? qint64(list->size()) : 0;
        if (index > count - 1)
            throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown index: %1").arg(index));
        if (index < 0)
            throw EArgumentOutOfRange(QStringLiteral("Argument außerhalb des Bereichs"));
        return (*list)[size_t(index)];
    }
    case TdJSONKey::Kind::Name: {
        const QString &path = AData.name();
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
    case TdJSONKey::Kind::Other:
        break;
    }
    throw EJSONUnknownFieldOrIndex(
        QStringLiteral("Unknown field variant type: %1.").arg(AData.name()));
}

TdJSON::Iterator TdJSON::begin() const {
    static const TdJSONListItems none;
    const TdJSONListItems *list = ListItems();
    return Iterator(list ? list->cbegin() : none.cbegin());
}

TdJSON::Iterator TdJSON::end() const {
    static const TdJSONListItems none;
    const TdJSONListItems *list = ListItems();
    return Iterator(list ? list->cend() : none.cend());
}

QString TdJSON::AsString() const {
    return textForm(FValue);
}

int TdJSON::AsInteger() const {
    return int(valueToInt(FValue, double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max()), "Integer"));
}

qint64 TdJSON::AsInt64() const {
    // 2^63 itself is no qint64; the largest double below it is.
    return valueToInt(FValue, -9223372036854775808.0, 9223372036854774784.0, "Int64");
}

double TdJSON::AsDouble() const {
    switch (FValue.index()) {
    case 0:
        return 0;
    case 1:
        raiseCast("Null", "Double");
    case 2:
        return std::get<bool>(FValue) ? 1 : 0;
    case 3:
        return std::get<double>(FValue);
    default: {
        double d = 0;
        if (!localeToDouble(std::get<QString>(FValue), d))
            raiseCast("UnicodeString", "Double");
        return d;
    }
    }
}

bool TdJSON::AsBoolean() const {
    switch (FValue.index()) {
    case 0:
        return false;
    case 1:
        raiseCast("Null", "Boolean");
    case 2:
        return std::get<bool>(FValue);
    case 3:
        return std::get<double>(FValue) != 0;
    default: {
        const QString text = std::get<QString>(FValue).trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (!localeToDouble(text, d))
            raiseCast("UnicodeString", "Boolean");
        return d != 0;
    }
    }
}

namespace {

// Three runs of digits separated by sep, nothing else.
bool splitNumbers(QStringView text, char16_t sep, int (&parts)[3]) {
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
        if (splitNumbers(text, u'-', p)) {
            const QDate d(p[0], p[1], p[2]);
            if (d.isValid())
                return QDateTime(d, QTime(0, 0));
        }
        throw EConvertError(QStringLiteral("'%1' ist kein gültiges Datum").arg(text));
    }
    if (text.size() == 8) {
        if (splitNumbers(text, u':', p)) {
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

void appendEscaped(QString &out, const QString &text) {
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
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

struct Writer {
    QString &out;
    bool fancy;
    QStringView space;

    void indent(int level) {
        if (fancy)
            for (int k = 0; k < level; ++k)
                out += space;
    }
    void lineBreak() {
        if (fancy)
            out += u"\r\n";
    }
    // Drops the "," before the line break just written.
    void dropLastComma() { out.remove(out.size() - (fancy ? 3 : 1), 1); }

    void write(const TdJSON &node, int level) {
        if (node.IsList()) {
            out += u'[';
            lineBreak();
            bool any = false;
            for (const TdJSON &element : node) {
                indent(level);
                if (fancy)
                    out += space;
                write(element, level + 1);
                out += u',';
                lineBreak();
                any = true;
            }
            if (any)
                dropLastComma();
            indent(level);
            out += u']';
        } else if (node.IsDict()) {
            out += u'{';
            lineBreak();
            bool any = false;
            for (const TdJSONItems::Entry &member : *node.Items()) {
                indent(level);
                if (fancy)
                    out += space;
                out += u'"';
                appendEscaped(out, member.Key);
                out += fancy ? QStringView(u"\": ") : QStringView(u"\":");
                write(member.Node, level + 1);
                out += u',';
                lineBreak();
                any = true;
            }
            if (any)
                dropLastComma();
            indent(level);
            out += u'}';
        } else {
            const TdJSONValue &v = node.Value();
            switch (v.index()) {
            case 1:
                out += u"null";
                break;
            case 2:
                out += std::get<bool>(v) ? QStringView(u"true") : QStringView(u"false");
                break;
            case 3:
                out += TdJSON::FormatNumber(std::get<double>(v), u'.');
                break;
            case 4:
                out += u'"';
                appendEscaped(out, std::get<QString>(v));
                out += u'"';
                break;
            default:
                out += u"ERROR";
                break;
            }
        }
    }
};

} // namespace

QString TdJSON::AsJSONString(bool FancyFormat, const QString &SpaceChar) const {
    QString out;
    Writer w{out, FancyFormat, FancyFormat ? QStringView(SpaceChar) : QStringView()};
    w.write(*this, 0);
    return out;
}
