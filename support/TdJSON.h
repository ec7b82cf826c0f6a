#pragma once

#include "platform/Errors.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <memory>
#include <variant>
#include <vector>

// A malformed unicode escape, or structure the reader cannot place.
LUMORA_EXCEPTION(EJSONParseError, Exception)
// A name, index or kind of key that a node cannot serve.
LUMORA_EXCEPTION(EJSONUnknownFieldOrIndex, Exception)

class TdJSON;

// The scalar value of a node. Every number is held as a 64-bit float.
struct TdJSONUnassigned {
    bool operator==(const TdJSONUnassigned &) const = default;
};
struct TdJSONNull {
    bool operator==(const TdJSONNull &) const = default;
};
using TdJSONValue = std::variant<TdJSONUnassigned, TdJSONNull, bool, double, QString>;

// Object members: name (exact, case-sensitive) to node; owns its nodes, which it holds in one
// block. Small objects are searched linearly; larger ones get an open-addressing index over the
// entries. Enumerates in the order the members were read.
class TdJSONItems {
public:
    struct Entry; // { QString Key; TdJSON Node; }, defined after TdJSON

    TdJSONItems();
    ~TdJSONItems();
    TdJSONItems(TdJSONItems &&) noexcept;
    TdJSONItems &operator=(TdJSONItems &&) noexcept;

    qsizetype Count() const; // defined with Entry: clang needs the complete type here
    const TdJSON *Find(QStringView name) const;
    bool ContainsKey(QStringView name) const { return Find(name) != nullptr; }

    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

private:
    friend class TdJSONReader;
    friend class TdJSON;
    struct Index;
    qsizetype findIndex(QStringView name) const;
    void buildIndex();

    std::vector<Entry> FEntries;
    std::unique_ptr<Index> FIndex; // only past a handful of members
};

// Array elements in the order of the text; owns its nodes, held in one block.
using TdJSONListItems = std::vector<TdJSON>;

// The key of a lookup. Signed integers of 8 to 64 bits and unsigned 8-bit ones are indexes;
// texts and unsigned 16/32-bit integers (as their decimal text) are names or "a|b" paths; any
// other kind is refused by the lookup, naming its type.
class TdJSONKey {
public:
    enum class Kind { Index, Name, Other };

    TdJSONKey(signed char v) : FKind(Kind::Index), FIndex(v) {}
    TdJSONKey(short v) : FKind(Kind::Index), FIndex(v) {}
    TdJSONKey(int v) : FKind(Kind::Index), FIndex(v) {}
    TdJSONKey(long v) : FKind(Kind::Index), FIndex(v) {}
    TdJSONKey(long long v) : FKind(Kind::Index), FIndex(v) {}
    TdJSONKey(unsigned char v) : FKind(Kind::Index), FIndex(v) {}
    TdJSONKey(unsigned short v) : FKind(Kind::Name), FName(QString::number(v)) {}
    TdJSONKey(unsigned int v) : FKind(Kind::Name), FName(QString::number(v)) {}
    TdJSONKey(unsigned long) : FKind(Kind::Other), FName(QStringLiteral("UInt64")) {}
    TdJSONKey(unsigned long long) : FKind(Kind::Other), FName(QStringLiteral("UInt64")) {}
    TdJSONKey(const QString &name) : FKind(Kind::Name), FName(name) {}
    TdJSONKey(QStringView name) : FKind(Kind::Name), FName(name.toString()) {}
    TdJSONKey(const char *utf8) : FKind(Kind::Name), FName(QString::fromUtf8(utf8)) {}
    TdJSONKey(float) : FKind(Kind::Other), FName(QStringLiteral("Single")) {}
    TdJSONKey(double) : FKind(Kind::Other), FName(QStringLiteral("Double")) {}
    TdJSONKey(bool) : FKind(Kind::Other), FName(QStringLiteral("Boolean")) {}
    TdJSONKey(std::nullptr_t) : FKind(Kind::Other), FName(QStringLiteral("Null")) {}
    TdJSONKey(TdJSONUnassigned) : FKind(Kind::Other), FName(QStringLiteral("Empty")) {}
    TdJSONKey(const QDate &) : FKind(Kind::Other), FName(QStringLiteral("Date")) {}
    TdJSONKey(const QDateTime &) : FKind(Kind::Other), FName(QStringLiteral("Date")) {}
    // A QVariant by the kind of value it holds; an invalid one is unassigned.
    static TdJSONKey FromVariant(const QVariant &value);

    Kind kind() const { return FKind; }
    qint64 index() const { return FIndex; }
    // The name for Kind::Name, the type name for Kind::Other.
    const QString &name() const { return FName; }

private:
    TdJSONKey(Kind kind, QString name) : FKind(kind), FName(std::move(name)) {}
    Kind FKind;
    qint64 FIndex = 0;
    QString FName;
};

// One node of a JSON tree. The reader is lenient: one pass, reacting only to the structural
// characters outside strings; whatever lies between two of them is one token.
class TdJSON {
public:
    explicit TdJSON(TdJSON *AParent = nullptr);
    ~TdJSON();
    TdJSON(const TdJSON &) = delete;
    TdJSON &operator=(const TdJSON &) = delete;
    // Moving keeps the children's parent pointing at the node's new place.
    TdJSON(TdJSON &&other) noexcept;
    TdJSON &operator=(TdJSON &&other) noexcept;

    // The root of the tree read from AJSON, or null when the text holds no "{" or "[" outside
    // strings. Throws EJSONParseError, EConvertError (a token that is no value) or EListError
    // (a repeated member name); nothing built is kept then.
    static std::unique_ptr<TdJSON> Parse(QStringView AJSON);
    static std::unique_ptr<TdJSON> Parse(const QString &AJSON) { return Parse(QStringView(AJSON)); }
    // Reads the file in the locale's 8-bit encoding, drops its line breaks and parses the rest.
    // Throws EInOutError when the file cannot be read.
    static std::unique_ptr<TdJSON> ParseFile(const QString &APath);

    // The member (name, or "a|b|c" path) or element (index) named by AData. Throws
    // EJSONUnknownFieldOrIndex, or EArgumentOutOfRange for a negative index.
    const TdJSON &GetJSONByNameOrIndex(const TdJSONKey &AData) const;
    const TdJSON &operator[](const TdJSONKey &AData) const { return GetJSONByNameOrIndex(AData); }

    // The node and its subtree as JSON text. Without FancyFormat there are no blanks or line
    // breaks at all, and SpaceChar is not used.
    QString AsJSONString(bool FancyFormat = true,
                         const QString &SpaceChar = QStringLiteral(" ")) const;

    TdJSON *Parent() const { return FParent; }
    bool IsList() const { return FIsList; }
    bool IsDict() const { return FIsDict; }
    const TdJSONItems *Items() const { return std::get_if<TdJSONItems>(&FContainer); }
    const TdJSONListItems *ListItems() const { return std::get_if<TdJSONListItems>(&FContainer); }
    const TdJSONValue &Value() const { return FValue; }
    bool IsNull() const { return std::holds_alternative<TdJSONNull>(FValue); }

    QString AsString() const;
    int AsInteger() const;
    qint64 AsInt64() const;
    double AsDouble() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;

    // Walks the elements of an array; any other node has none.
    class Iterator {
    public:
        using Base = TdJSONListItems::const_iterator;
        explicit Iterator(Base it) : FIt(it) {}
        const TdJSON &operator*() const { return *FIt; }
        const TdJSON *operator->() const { return &*FIt; }
        Iterator &operator++() {
            ++FIt;
            return *this;
        }
        bool operator==(const Iterator &other) const = default;

    private:
        Base FIt;
    };
    Iterator begin() const;
    Iterator end() const;

    // General decimal text of a number: up to 15 significant digits, trailing zeros dropped,
    // exponent form (1E20, 1.5E-7) outside the fixed range.
    static QString FormatNumber(double value, QChar decimalPoint);

private:
    friend class TdJSONReader;
    void adoptChildren();

    TdJSON *FParent;
    bool FIsList = false;
    bool FIsKeyValue = false;
    bool FIsDict = false;
    TdJSONValue FValue;
    // FItems for an object, FListItems for an array, nothing for a scalar: a node is at most one
    // of them, so they share their place.
    std::variant<std::monostate, TdJSONItems, TdJSONListItems> FContainer;
};

struct TdJSONItems::Entry {
    QString Key;
    TdJSON Node;
};

inline qsizetype TdJSONItems::Count() const {
    return qsizetype(FEntries.size());
}

inline std::vector<TdJSONItems::Entry>::const_iterator TdJSONItems::begin() const {
    return FEntries.cbegin();
}
inline std::vector<TdJSONItems::Entry>::const_iterator TdJSONItems::end() const {
    return FEntries.cend();
}
