// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Errors.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <memory>
#include <new>
#include <variant>
#include <vector>

namespace support {

// A malformed unicode escape, or structure the reader cannot place.
LUMORA_EXCEPTION(EJSONParseError, platform::Exception)
// A name, index or kind of key that a node cannot serve.
LUMORA_EXCEPTION(EJSONUnknownFieldOrIndex, platform::Exception)

class TdJSON;

// The scalar value of a node. Every number is held as a 64-bit float.
struct TdJSONUnassigned {
    bool operator==(const TdJSONUnassigned &) const = default;
};
struct TdJSONNull {
    bool operator==(const TdJSONNull &) const = default;
};
using TdJSONValue = std::variant<TdJSONUnassigned, TdJSONNull, bool, double, QString>;

// Object members: name (exact, case-sensitive) to node, in the order they were read. The entries
// live in one block of their tree; objects of more than a handful of members carry an index.
class TdJSONItems {
public:
    struct Entry; // { QString Key; TdJSON Node; }, defined after TdJSON

    qsizetype Count() const { return qsizetype(FCount); }
    const TdJSON *Find(QStringView name) const;
    bool ContainsKey(QStringView name) const { return Find(name) != nullptr; }

    const Entry *begin() const { return FEntries; }
    const Entry *end() const; // defined with Entry

private:
    friend class TdJSON;
    template <typename Char> friend class TdJSONReader;
    struct Index;
    qsizetype FindIndex(QStringView name) const;

    // The first three fields are those of every form a node's contents take (see TdJSON).
    quint32 FCount;
    quint8 FKind;
    quint8 FFlags;
    Entry *FEntries;
    Index *FIndex; // only past a handful of members
};

// Array elements in the order of the text, held in one block of their tree.
class TdJSONListItems {
public:
    using const_iterator = const TdJSON *;

    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    const TdJSON &operator[](size_t i) const; // defined with TdJSON
    const TdJSON *begin() const { return FElements; }
    const TdJSON *end() const;
    const TdJSON *Cbegin() const { return begin(); }
    const TdJSON *Cend() const { return end(); }

private:
    friend class TdJSON;
    template <typename Char> friend class TdJSONReader;

    quint32 FCount;
    quint8 FKind;
    quint8 FFlags;
    TdJSON *FElements;
    void *FUnused;
};

// The key of a lookup. Signed integers of 8 to 64 bits and unsigned 8-bit ones are indexes;
// texts and unsigned 16/32-bit integers (as their decimal text) are names or "a|b" paths; any
// other kind is refused by the lookup, naming its type.
class TdJSONKey {
public:
    enum class TKind { Index, Name, Other };

    TdJSONKey(signed char v) : FKind(TKind::Index), FIndex(v) {}
    TdJSONKey(short v) : FKind(TKind::Index), FIndex(v) {}
    TdJSONKey(int v) : FKind(TKind::Index), FIndex(v) {}
    TdJSONKey(long v) : FKind(TKind::Index), FIndex(v) {}
    TdJSONKey(long long v) : FKind(TKind::Index), FIndex(v) {}
    TdJSONKey(unsigned char v) : FKind(TKind::Index), FIndex(v) {}
    TdJSONKey(unsigned short v) : FKind(TKind::Name), FName(QString::number(v)) {}
    TdJSONKey(unsigned int v) : FKind(TKind::Name), FName(QString::number(v)) {}
    TdJSONKey(unsigned long) : FKind(TKind::Other), FName(QStringLiteral("UInt64")) {}
    TdJSONKey(unsigned long long) : FKind(TKind::Other), FName(QStringLiteral("UInt64")) {}
    TdJSONKey(const QString &name) : FKind(TKind::Name), FName(name) {}
    TdJSONKey(QStringView name) : FKind(TKind::Name), FName(name.toString()) {}
    TdJSONKey(const char *utf8) : FKind(TKind::Name), FName(QString::fromUtf8(utf8)) {}
    TdJSONKey(float) : FKind(TKind::Other), FName(QStringLiteral("Single")) {}
    TdJSONKey(double) : FKind(TKind::Other), FName(QStringLiteral("Double")) {}
    TdJSONKey(bool) : FKind(TKind::Other), FName(QStringLiteral("Boolean")) {}
    TdJSONKey(std::nullptr_t) : FKind(TKind::Other), FName(QStringLiteral("Null")) {}
    TdJSONKey(TdJSONUnassigned) : FKind(TKind::Other), FName(QStringLiteral("Empty")) {}
    TdJSONKey(const QDate &) : FKind(TKind::Other), FName(QStringLiteral("Date")) {}
    TdJSONKey(const QDateTime &) : FKind(TKind::Other), FName(QStringLiteral("Date")) {}
    // A QVariant by the kind of value it holds; an invalid one is unassigned.
    static TdJSONKey FromVariant(const QVariant &value);

    TKind Kind() const { return FKind; }
    qint64 Index() const { return FIndex; }
    // The name for Kind::Name, the type name for Kind::Other.
    const QString &Name() const { return FName; }

private:
    TdJSONKey(TKind kind, QString name) : FKind(kind), FName(std::move(name)) {}
    TKind FKind;
    qint64 FIndex = 0;
    QString FName;
};

// One node of a JSON tree. The reader is lenient: one pass, reacting only to the structural
// characters outside strings; whatever lies between two of them is one token.
class TdJSON {
public:
    explicit TdJSON(TdJSON *AParent = nullptr);
    ~TdJSON() = default;
    TdJSON(const TdJSON &) = delete;
    TdJSON &operator=(const TdJSON &) = delete;
    // A tree's nodes live in the blocks of its root; deleting the root releases them all.
    static void operator delete(TdJSON *node, std::destroying_delete_t);

    // The root of the tree read from AJSON, or null when the text holds no "{" or "[" outside
    // strings. Throws EJSONParseError, EConvertError (a token that is no value) or EListError
    // (a repeated member name); nothing built is kept then.
    static std::unique_ptr<TdJSON> Parse(QStringView AJSON);
    static std::unique_ptr<TdJSON> Parse(const QString &AJSON) { return Parse(QStringView(AJSON)); }
    // The same for text that arrives as UTF-8 bytes: the tree (or error) that Parse gives for
    // QString::fromUtf8(AUtf8), without the UTF-16 copy of the whole text.
    static std::unique_ptr<TdJSON> ParseUtf8(QByteArrayView AUtf8);
    // Reads the file in the locale's 8-bit encoding, drops its line breaks and parses the rest.
    // Throws EInOutError when the file cannot be read.
    static std::unique_ptr<TdJSON> ParseFile(const QString &APath);

    // The member (name, or "a|b|c" path) or element (index) named by AData. Throws
    // EJSONUnknownFieldOrIndex, or EArgumentOutOfRange for a negative index.
    const TdJSON &GetJSONByNameOrIndex(const TdJSONKey &AData) const;
    const TdJSON &operator[](const TdJSONKey &AData) const { return GetJSONByNameOrIndex(AData); }

    // The node and its subtree as JSON text. Without FancyFormat there are no blanks or line
    // breaks at all, and SpaceChar is not used.
    QString AsJSONString(bool fancyFormat = true,
                         const QString &spaceChar = QStringLiteral(" ")) const;

    TdJSON *Parent() const { return FParent; }
    bool IsList() const { return FBody.h.kind == KArray; }
    bool IsDict() const { return FBody.h.kind == KObject; }
    const TdJSONItems *Items() const { return IsDict() ? &FBody.items : nullptr; }
    const TdJSONListItems *ListItems() const { return IsList() ? &FBody.list : nullptr; }
    // The scalar value; unassigned for an object or array. A text shares its characters with
    // the tree and stays valid after it.
    TdJSONValue Value() const;
    bool IsNull() const { return FBody.h.kind == KNull; }

    QString AsString() const;
    int AsInteger() const;
    qint64 AsInt64() const;
    double AsDouble() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;

    // Walks the elements of an array; any other node has none.
    class TIterator {
    public:
        using Base = TdJSONListItems::const_iterator;
        explicit TIterator(Base it) : FIt(it) {}
        const TdJSON &operator*() const { return *FIt; }
        const TdJSON *operator->() const { return &*FIt; }
        TIterator &operator++() {
            ++FIt;
            return *this;
        }
        bool operator==(const TIterator &other) const = default;

    private:
        Base FIt;
    };
    TIterator begin() const;
    TIterator end() const;

    // General decimal text of a number: up to 15 significant digits, trailing zeros dropped,
    // exponent form (1E20, 1.5E-7) outside the fixed range.
    static QString FormatNumber(double value, QChar decimalPoint);

private:
    template <typename Char> friend class TdJSONReader;
    friend struct TdJSONWriter;
    friend class TdJSONItems;
    using TextData = QTypedArrayData<char16_t>;

    enum TKind : quint8 { KUnassigned, KNull, KFalse, KTrue, KNumber, KText, KObject, KArray };
    enum TFlag : quint8 { OwnsTree = 1 }; // the root that Parse returned
    // Every form begins with the same three fields, so the kind can be read through any of them.
    struct THead {
        quint32 count;
        quint8 kind;
        quint8 flags;
    };
    struct TScalar {
        quint32 length; // of a text
        quint8 kind;
        quint8 flags;
        union {
            double number;
            const char16_t *chars; // a text: NUL-terminated, inside Block
        };
        TextData *block;
    };
    // A node is a scalar, an object or an array, so the three forms share their place; 32 bytes
    // in all keep a large tree near the size of its text.
    union Body {
        THead h;
        TScalar s;
        TdJSONItems items;
        TdJSONListItems list;
    };

    QStringView TextView() const { return QStringView(FBody.s.chars, FBody.s.length); }
    QString Text() const;
    void SetParentOfChildren();

    TdJSON *FParent;
    Body FBody;
};

struct TdJSONItems::Entry {
    QString key;
    TdJSON node;
};

inline const TdJSONItems::Entry *TdJSONItems::end() const {
    return FEntries + FCount;
}
inline const TdJSON &TdJSONListItems::operator[](size_t i) const {
    return FElements[i];
}
inline const TdJSON *TdJSONListItems::end() const {
    return FElements + FCount;
}

} // namespace support
