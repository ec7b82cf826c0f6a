// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TdJSON.h"

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

using namespace platform;
using namespace support;

// Lets gtest print a QString as text in its failure messages. It is found by argument dependent
// lookup in the global namespace, where QString lives; inside the unnamed namespace below it would
// not be found.
static void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Switches the user's locale for one test.
class TLocaleScope {
public:
    // FOld is a default constructed QLocale, which takes the default locale of that moment.
    // Members are initialised before the constructor's body runs, so it holds the old locale by
    // the time setDefault() changes it.
    explicit TLocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

QString Compact(const QString &json) {
    const auto root = TdJSON::Parse(json);
    return root ? root->AsJSONString(false, QString()) : QStringLiteral("<none>");
}

struct TReadCase {
    const char *name;
    const char16_t *input;
    const char16_t *compact; // "<none>" for no root
};

// The root is the first object or array, and a text without one gives none. The rows pin a lenient
// reading: [1,,2] loses its empty place, {"x"} loses the name, but {"a":} keeps a member that is
// written as ERROR. Unquoted names take the text form of their value, so true becomes "True" and
// null becomes empty. Numbers are written with at most 15 significant digits, which turns
// 1234567890123456789 into 1.23456789012346E18.
const TReadCase ReadCases[] = {
    {"OnlyNumber", u"42", u"<none>"},
    {"OnlyString", u"\"abc\"", u"<none>"},
    {"Empty", u"", u"<none>"},
    {"BracesOnlyInString", u"\"{[\" \"]}\"", u"<none>"},
    {"TextAroundRoot", u"reply: {\"a\":1} done", u"{\"a\":1}"},
    {"SecondObjectDropped", u"{\"a\":1} {\"b\":2}", u"{\"a\":1}"},
    {"SecondArrayDropped", u"[1] [2,3]", u"[1]"},
    {"EmptyPlaceInArray", u"[1,,2]", u"[1,2]"},
    {"TrailingCommaInArray", u"[1,2,]", u"[1,2]"},
    {"TrailingCommaInObject", u"{\"a\":1,}", u"{\"a\":1}"},
    {"NameWithoutValue", u"{\"x\"}", u"{}"},
    {"NothingAfterColon", u"{\"a\":}", u"{\"a\":ERROR}"},
    {"QuotedTextThenMore", u"{\"a\":\"x\" y}", u"{\"a\":\"x y\"}"},
    {"ShortUnicodeAtTokenEnd", u"[\"x\"\\u41]", u"[\"xA\"]"},
    {"UnknownEscapeOnlyNotAdded", u"[\"\\q\", 1]", u"[1]"},
    {"EmptyTextIsAdded", u"[\"\", \"\" ]", u"[\"\",\"\"]"},
    {"Escapes", u"[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"]", u"[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"]"},
    {"BackslashPairThenEscapedQuote", u"[\"a\\\\\\\"b\"]", u"[\"a\\\\\\\"b\"]"},
    {"TwoEscapedBackslashes", u"[\"\\\\\\\\\"]", u"[\"\\\\\\\\\"]"},
    {"StructureInsideString", u"{\"a\":\"{[,:]}\"}", u"{\"a\":\"{[,:]}\"}"},
    {"BlanksAndLineBreaks", u" {\r\n\t\"a\" : [ 1 , 2 ] ,\n \"b\" : true }\r\n",
     u"{\"a\":[1,2],\"b\":true}"},
    {"Nested", u"[[1,[2]],{\"k\":[true,false,null]}]", u"[[1,[2]],{\"k\":[true,false,null]}]"},
    {"Numbers", u"[1.5,-0.25,100,2e20,0.000001,0.0001,1E15,123456789012345,1.0e-3]",
     u"[1.5,-0.25,100,2E20,1E-6,0.0001,1E15,123456789012345,0.001]"},
    {"SixteenDigitsRounded", u"[1234567890123456789]", u"[1.23456789012346E18]"},
    {"UnquotedNames", u"{1:\"one\",true:2,null:3}", u"{\"1\":\"one\",\"True\":2,\"\":3}"},
    {"UnclosedMemberKeepsNoValue", u"{\"a\":1", u"{\"a\":ERROR}"},
    {"ContainerReplacesWaitingToken", u"{\"a\":1 {\"b\":2}}", u"{\"a\":{\"b\":2}}"},
    {"ArrayCloserEndsObject", u"[{\"a\":1,]]", u"[{\"a\":1}]"},
    {"NamelessObjectDropped", u"{{\"a\":1},\"b\":2}", u"{\"b\":2}"},
    // Structure while no container is open is ignored.
    {"StrayBeforeRoot", u"],}:,{\"a\":1}", u"{\"a\":1}"},
    {"StrayAfterRoot", u"{\"a\":1}}]:,", u"{\"a\":1}"},
    {"StrayAfterArrayRoot", u"[{}]]]", u"[{}]"},
};

class TdJSONRead : public ::testing::TestWithParam<TReadCase> {};

TEST_P(TdJSONRead, GivesTree) {
    // Text forms of numbers follow the default locale, so it is fixed here and the table does not
    // depend on the machine's settings.
    const TLocaleScope english{QLocale(QLocale::English)};
    EXPECT_EQ(Compact(QString::fromUtf16(GetParam().input)),
              QString::fromUtf16(GetParam().compact));
}

INSTANTIATE_TEST_SUITE_P(Cases, TdJSONRead, ::testing::ValuesIn(ReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct TFailCase {
    const char *name;
    const char16_t *input;
    // Chooses the exception: Parse is EJSONParseError, Convert is EConvertError, Duplicate is
    // EListError.
    enum { Parse, Convert, Duplicate } kind;
    const char16_t *message; // nullptr: any
};

// Positions count from 1: in [1:2] the colon is the third character, in {"a":[1} the brace is the
// eighth. Convert rows are tokens that are no number, literal or quoted text; a blank inside a
// token does not end it, so [1 2] fails on '1 2' as a whole.
const TFailCase FailCases[] = {
    {"TwoWordsAreOneToken", u"[1 2]", TFailCase::Convert,
     u"'1 2' ist kein gültiger Gleitkommawert"},
    {"Word", u"{\"a\":abc}", TFailCase::Convert, u"'abc' ist kein gültiger Gleitkommawert"},
    {"LetterCaseCounts", u"[True]", TFailCase::Convert, nullptr},
    {"UnquotedWordAsName", u"{abc:1}", TFailCase::Convert, nullptr},
    {"TextBeforeQuote", u"[x\"y\"]", TFailCase::Convert, nullptr},
    {"HugeNumber", u"[1e999]", TFailCase::Convert, nullptr},
    {"HexNumber", u"[0x10]", TFailCase::Convert, nullptr},
    {"BadUnicode", u"[\"\\uzzzz\"]", TFailCase::Parse, u"Invalid unicode \\uzzzz"},
    {"ShortUnicode", u"[\"\\u12\"]", TFailCase::Parse, u"Invalid unicode \\u12\""},
    {"UnicodeAtEnd", u"[\"x\\u\"]", TFailCase::Parse, u"Invalid unicode \\u\""},
    {"DuplicateName", u"{\"a\":1,\"a\":2}", TFailCase::Duplicate, nullptr},
    // Structure in the wrong place inside an open container.
    {"ColonInArray", u"[1:2]", TFailCase::Parse, u"Unexpected ':' at position 3"},
    {"ColonAfterColon", u"{\"a\"::1}", TFailCase::Parse, nullptr},
    {"SecondColonAfterValue", u"{\"a\":\"b\":\"c\"}", TFailCase::Parse, nullptr},
    {"ObjectCloserInArray", u"{\"a\":[1}", TFailCase::Parse, u"Unexpected '}' at position 8"},
    {"ArrayCloserWhileMemberWaits", u"{\"a\":1]", TFailCase::Parse, nullptr},
    {"ArrayCloserInInnerMember", u"{\"a\":{\"b\":1]}", TFailCase::Parse, nullptr},
    {"ErrorAfterNamelessObject", u"{{\"a\":[}", TFailCase::Parse, nullptr},
    {"ErrorInSecondRoot", u"{} [1:2]", TFailCase::Parse, nullptr},
};

class TdJSONReadFails : public ::testing::TestWithParam<TFailCase> {};

TEST_P(TdJSONReadFails, Throws) {
    const TFailCase &c = GetParam();
    const QString input = QString::fromUtf16(c.input);
    // Each handler compares the expected kind with its own class, so the wrong one of the three
    // fails with its message shown. An exception of another class leaves the test and is reported
    // by gtest.
    try {
        (void)TdJSON::Parse(input);
        FAIL() << "no error";
    } catch (const EJSONParseError &e) {
        EXPECT_EQ(c.kind, TFailCase::Parse) << e.what();
        if (c.message) {
            EXPECT_EQ(e.Message(), QString::fromUtf16(c.message));
        }
    } catch (const EConvertError &e) {
        EXPECT_EQ(c.kind, TFailCase::Convert) << e.what();
        if (c.message) {
            EXPECT_EQ(e.Message(), QString::fromUtf16(c.message));
        }
    } catch (const EListError &e) {
        EXPECT_EQ(c.kind, TFailCase::Duplicate) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TdJSONReadFails, ::testing::ValuesIn(FailCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TdJSONDecode, UnicodeEscapesAndSurrogatePairs) {
    const auto root = TdJSON::Parse(QStringLiteral(R"(["caf\u00e9 \uD83D\uDE00!"])"));
    ASSERT_TRUE(root);
    const QString text = (*root)[0].AsString();
    // Five units for the word and the blank, two for the surrogate pair, one for the exclamation
    // mark: 5 + 2 + 1 = 8. The pair therefore stands at 5 and 6.
    ASSERT_EQ(text.size(), 8);
    EXPECT_EQ(text, QString::fromUtf8("café 😀!"));
    EXPECT_EQ(text.at(5).unicode(), 0xD83D);
    EXPECT_EQ(text.at(6).unicode(), 0xDE00);
}

TEST(TdJSONDecode, BackslashPairThenEscapedQuote) {
    // Of the three backslashes the first two make one, and the third escapes the quote. Pairing
    // them wrongly would end the text too early.
    const auto root = TdJSON::Parse(QStringLiteral(R"({"v":"a\\\"b"})"));
    EXPECT_EQ((*root)["v"].AsString(), QStringLiteral(R"(a\"b)"));
}

TEST(TdJSONDecode, ControlCharactersKept) {
    // Here the compiler turns \t and \x01 into real control characters, which strict JSON forbids
    // inside a text; this reader keeps them.
    const auto root = TdJSON::Parse(QStringLiteral("[\"a\tb\x01\"]"));
    EXPECT_EQ((*root)[0].AsString(), QStringLiteral("a\tb\x01"));
}

// Texts share their storage with other texts of the same tree; each must still behave as a text
// of its own, before and after the tree is gone.
TEST(TdJSONDecode, TextsOutliveTheTreeAndStayIndependent) {
    QString a, b;
    {
        const auto root = TdJSON::Parse(QStringLiteral(R"({"a":"first","b":"sec\nond"})"));
        a = (*root)["a"].AsString();
        b = (*root)["b"].AsString();
    }
    // utf16() promises a closing zero after the text, so texts that lie side by side in shared
    // storage still need one apiece.
    EXPECT_EQ(a.utf16()[a.size()], 0);
    // The append grows `a` past its old end and the next line writes into it. The checks on `b`
    // show that neither change reached the neighbour's characters.
    a.append(QStringLiteral("-and-a-long-tail"));
    a[0] = u'F';
    EXPECT_EQ(a, QStringLiteral("First-and-a-long-tail"));
    EXPECT_EQ(b, QStringLiteral("sec\nond"));
    EXPECT_EQ(b.utf16()[b.size()], 0);
}

// A short text stores its member names with the other texts, a longer one shares repeated
// names between objects; either way each name is a text of its own that outlives the tree.
TEST(TdJSONDecode, MemberNamesOutliveTheTree) {
    for (const int objects : {1, 200}) {
        SCOPED_TRACE(objects);
        // The four names cover a plain one, one with an escape, an empty one and an unquoted
        // number. The comma left after the last object needs no removal, as the reader drops it.
        QString json = QStringLiteral("[");
        for (int i = 0; i < objects; ++i)
            json += QStringLiteral("{\"name\":%1,\"sec\\\"ond\":\"v\",\"\":0,7:1},").arg(i);
        json += u']';
        QStringList names;
        {
            const auto root = TdJSON::Parse(json);
            ASSERT_EQ(root->ListItems()->size(), size_t(objects));
            for (const TdJSON &object : *root)
                for (const TdJSONItems::Entry &member : *object.Items())
                    names << member.key;
        }
        // Four names per object, so 200 objects give 800 and the loop below walks them in steps of
        // 4.
        ASSERT_EQ(names.size(), 4 * objects);
        for (qsizetype i = 0; i < names.size(); i += 4) {
            EXPECT_EQ(names[i], QStringLiteral("name"));
            EXPECT_EQ(names[i + 1], QStringLiteral("sec\"ond"));
            EXPECT_EQ(names[i + 2], QString());
            EXPECT_EQ(names[i + 3], QStringLiteral("7"));
        }
        // "name" has 4 units, so index 4 is the closing zero. It is read after the tree has gone,
        // and before the write below gives this name other content.
        EXPECT_EQ(names[0].utf16()[4], 0);
        names[0][0] = u'N';
        EXPECT_EQ(names[0], QStringLiteral("Name"));
        // Its twins in the other objects keep their text.
        for (qsizetype i = 4; i < names.size(); i += 4)
            EXPECT_EQ(names[i], QStringLiteral("name"));
    }
}

TEST(TdJSONDecode, ManyTextsAcrossStorageBlocks) {
    QString json = QStringLiteral("[");
    for (int i = 0; i < 5000; ++i)
        json += QStringLiteral("\"text number %1 with some length\",").arg(i);
    // One text of 40000 characters follows the many short ones, so a single long text has to find
    // room as well.
    json += QStringLiteral("\"") + QString(40000, u'x') + QStringLiteral("\"]");
    const auto root = TdJSON::Parse(json);
    ASSERT_EQ(root->ListItems()->size(), 5001u);
    // Samples every 499th text, from 0 to 4990, which spreads the checks over the whole array.
    for (int i = 0; i < 5000; i += 499)
        EXPECT_EQ((*root)[i].AsString(), QStringLiteral("text number %1 with some length").arg(i));
    EXPECT_EQ((*root)[5000].AsString(), QString(40000, u'x'));
}

TEST(TdJSONDecode, WholeNumbers) {
    const auto root = TdJSON::Parse(QStringLiteral("[-0, 007, -42, 999999999999999, +5]"));
    // -0.0 == 0.0 holds, so a plain comparison would not notice a lost sign; signbit() does.
    EXPECT_TRUE(std::signbit((*root)[0].AsDouble()));
    EXPECT_EQ((*root)[1].AsDouble(), 7.0);
    EXPECT_EQ((*root)[2].AsDouble(), -42.0);
    EXPECT_EQ((*root)[3].AsDouble(), 999999999999999.0);
    EXPECT_EQ((*root)[4].AsDouble(), 5.0);
}

TEST(TdJSONDecode, TwentyDigitIntegerIsNearestFloat) {
    // 9007199254740993 is 2^53 + 1 and has no double of its own. It lies halfway between two
    // neighbours and goes to the even one, 2^53. AsInt64() gives the same value, so the last digit
    // is lost there too.
    const auto root = TdJSON::Parse(QStringLiteral("[12345678901234567890, 9007199254740993]"));
    EXPECT_EQ((*root)[0].AsDouble(), 12345678901234567890.0);
    EXPECT_EQ((*root)[1].AsDouble(), 9007199254740992.0);
    EXPECT_EQ((*root)[1].AsInt64(), 9007199254740992LL);
}

// ---------------------------------------------------------------- UTF-8 bytes

// What a read gives, as one text: the tree written compactly, "<none>", or the error's class and
// message.
template <typename Read> QString Outcome(Read read) {
    // The class name goes in front of the message, so comparing two outcomes compares both at
    // once. An exception outside these three is not turned into text and fails the test.
    try {
        const auto root = read();
        return root ? root->AsJSONString(false, QString()) : QStringLiteral("<none>");
    } catch (const EJSONParseError &e) {
        return QStringLiteral("EJSONParseError: ") + e.Message();
    } catch (const EConvertError &e) {
        return QStringLiteral("EConvertError: ") + e.Message();
    } catch (const EListError &e) {
        return QStringLiteral("EListError: ") + e.Message();
    }
}

struct TUtf8Case {
    const char *name;
    // A literal is split where a hex digit follows an \x escape: "\x9f" and "e" written together
    // would be read as the single escape \x9fe.
    const char *bytes;
    // In the row PositionAfterWideCharacters the bracket is 1, the quote 2, the umlaut 3, the
    // emoji 4 and 5, the second quote 6 and the colon 7. Counting bytes would give a higher
    // number.
    const char16_t *expected; // what both reads give
};

// Bytes are walked one by one, but characters, escapes, positions and error texts are those of
// the UTF-16 text.
const TUtf8Case Utf8Cases[] = {
    {"Umlauts",
     "{\"n\xc3\xa4me\":\"Gr\xc3\xbc\xc3\x9f"
     "e\"}",
     u"{\"näme\":\"Grüße\"}"},
    {"OutsideTheBasicPlane", "[\"a\xf0\x9f\x98\x80z\"]", u"[\"a\U0001F600z\"]"},
    // An escaped character goes with its backslash; of a pair of UTF-16 units only the first.
    {"EscapedUmlautDropped", "[\"x\\\xc3\xa4y\"]", u"[\"xy\"]"},
    {"EscapedPairLosesFirstUnit", "[\"\\\xf0\x9f\x98\x80\"]", u"[\"\xDE00\"]"},
    {"BackslashPairBeforeUmlaut", "[\"\\\\\xc3\xa4\"]", u"[\"\\\\ä\"]"},
    {"UnicodeEscapeThenUmlaut", "[\"\\u00e4\xc3\xa4\"]", u"[\"ää\"]"},
    // Qt gives one replacement character per byte that is no part of a character.
    {"InvalidBytesReplaced",
     "[\"a\xff\xfe"
     "b\xe2\x82\"]",
     u"[\"a\xFFFD\xFFFD"
     "b\xFFFD\xFFFD\"]"},
    {"LeadingByteOrderMarkDropped", "\xef\xbb\xbf[1]", u"[1]"},
    {"ByteOrderMarkInsideTextKept",
     "[\"\xef\xbb\xbf"
     "a\"]",
     u"[\"\xFEFF"
     "a\"]"},
    {"ByteOrderMarkStartsToken", "[\xef\xbb\xbf\"a\"]",
     u"EConvertError: '\xFEFF\"a\"' ist kein gültiger Gleitkommawert"},
    {"NumberWithUmlaut", "[1\xc3\xa4]", u"EConvertError: '1ä' ist kein gültiger Gleitkommawert"},
    {"UnicodeEscapeWithUmlaut",
     "[\"\\u1\xc3\xa4"
     "23\"]",
     u"EJSONParseError: Invalid unicode \\u1ä23"},
    {"UnicodeEscapeShortAtEnd", "[\"x\"\\u4\xc3\xa4]", u"EJSONParseError: Invalid unicode \\u4ä"},
    // Positions count UTF-16 characters: ä is one, the emoji two.
    {"PositionAfterWideCharacters", "[\"\xc3\xa4\xf0\x9f\x98\x80\":1]",
     u"EJSONParseError: Unexpected ':' at position 7"},
    {"NameFromWideText", "{\"\xf0\x9f\x98\x80\":1,\"\xf0\x9f\x98\x80\":2}",
     u"EListError: Duplikate nicht zulässig"},
};

class TdJSONReadUtf8 : public ::testing::TestWithParam<TUtf8Case> {};

TEST_P(TdJSONReadUtf8, GivesWhatItsTextGives) {
    const TLocaleScope english{QLocale(QLocale::English)};
    const QByteArray bytes(GetParam().bytes);
    const QString fromText = Outcome([&] { return TdJSON::Parse(QString::fromUtf8(bytes)); });
    // The text reader is held against the table first and the byte reader against the text reader,
    // so a failure shows which of the two went wrong.
    EXPECT_EQ(fromText, QString::fromUtf16(GetParam().expected));
    EXPECT_EQ(Outcome([&] { return TdJSON::ParseUtf8(bytes); }), fromText);
}

INSTANTIATE_TEST_SUITE_P(Cases, TdJSONReadUtf8, ::testing::ValuesIn(Utf8Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every case of the UTF-16 table reads the same from its UTF-8 bytes.
TEST(TdJSONReadUtf8Table, ReadCasesAndFailuresAlike) {
    const TLocaleScope english{QLocale(QLocale::English)};
    for (const TReadCase &c : ReadCases) {
        const QString text = QString::fromUtf16(c.input);
        EXPECT_EQ(Outcome([&] { return TdJSON::ParseUtf8(text.toUtf8()); }),
                  Outcome([&] { return TdJSON::Parse(text); }))
            << c.name;
    }
    // The messages are part of the outcome, so rows that leave their message open in the table
    // still need the same one from both readers.
    for (const TFailCase &c : FailCases) {
        const QString text = QString::fromUtf16(c.input);
        EXPECT_EQ(Outcome([&] { return TdJSON::ParseUtf8(text.toUtf8()); }),
                  Outcome([&] { return TdJSON::Parse(text); }))
            << c.name;
    }
}

// A long text's tree is mapped in large pages: texts and names are still whole, in order, with
// their parents, and what a caller keeps outlives the tree.
TEST(TdJSONLargeTree, MappedTreeKeepsEverything) {
    // The text of 700000 characters stands before the items, so the tree holds one very long text
    // as well as very many small nodes.
    QByteArray json = "{\"long\":\"" + QByteArray(700000, 'L') + "\",\"items\":[";
    constexpr int ItemCount = 40000; // about 3 MB of text, past one large page of tree
    for (int i = 0; i < ItemCount; ++i)
        json += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"N\xc3\xa4me " +
                QByteArray::number(i) + "\",\"k" + QByteArray::number(i % 50) + "\":[true]},";
    json += "]}";
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8);
        // Declared outside the inner block, so the comparisons at the end run after the tree has
        // been released.
        QString kept, keptName, longText;
        {
            const auto root =
                utf8 ? TdJSON::ParseUtf8(json) : TdJSON::Parse(QString::fromUtf8(json));
            ASSERT_TRUE(root);
            const TdJSON &items = (*root)["items"];
            ASSERT_EQ(items.ListItems()->size(), size_t(ItemCount));
            // 997 does not divide evenly into blocks of round size, so the 41 samples fall on
            // varying places in storage.
            for (int i = 0; i < ItemCount; i += 997) {
                const TdJSON &item = items[i];
                EXPECT_EQ(item["id"].AsInteger(), i);
                EXPECT_EQ(item["name"].AsString(), QStringLiteral("Näme %1").arg(i));
                EXPECT_TRUE(item[QStringLiteral("k%1").arg(i % 50)][0].AsBoolean());
                // Compares addresses, not content: a parent pointer that still named a node's
                // place before a move would fail here.
                EXPECT_EQ(item.Parent(), &items);
                EXPECT_EQ(item["name"].Parent(), &item);
            }
            kept = items[ItemCount - 1]["name"].AsString();
            // Members keep the order of the input, so the one before end() is the k member: 39999
            // % 50 = 49 makes it k49.
            keptName = std::prev(items[ItemCount - 1].Items()->end())->key;
            longText = (*root)["long"].AsString();
        }
        EXPECT_EQ(kept, QStringLiteral("Näme %1").arg(ItemCount - 1));
        EXPECT_EQ(keptName, QStringLiteral("k%1").arg((ItemCount - 1) % 50));
        EXPECT_EQ(longText, QString(700000, u'L'));
    }
}

// ---------------------------------------------------------------- lookup

class TdJSONLookup : public ::testing::Test {
protected:
    // gtest builds a fresh fixture for each test, so each one works on a tree of its own.
    std::unique_ptr<TdJSON> FRoot = TdJSON::Parse(
        QStringLiteral(R"({"a":{"b":5,"c":{"d":"deep"}},"list":[10,20],"7":"seven"})"));

    // Catches the one class that the caller names and lets others out to fail the test. When
    // nothing is thrown, "<no error>" makes the comparison fail visibly.
    template <class E> static QString MessageOf(const std::function<void()> &f) {
        try {
            f();
        } catch (const E &e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }
};

TEST_F(TdJSONLookup, PathsWalkLevels) {
    // The bar separates levels, so "a|b" reaches the same node as two lookups in a row.
    EXPECT_EQ((*FRoot)["a|b"].AsInteger(), 5);
    EXPECT_EQ((*FRoot)[QStringLiteral("a|c|d")].AsString(), QStringLiteral("deep"));
    EXPECT_EQ((*FRoot)["a"]["c"]["d"].AsString(), QStringLiteral("deep"));
    EXPECT_EQ((*FRoot)["list"][1].AsInteger(), 20);
    EXPECT_TRUE((*FRoot)["a"].IsDict());
    EXPECT_EQ((*FRoot)["a"].Parent(), FRoot.get());
    // Parents stay right after children moved into their containers.
    EXPECT_EQ((*FRoot)["a|c"].Parent(), &(*FRoot)["a"]);
    EXPECT_EQ((*FRoot)["a|c|d"].Parent(), &(*FRoot)["a|c"]);
    EXPECT_EQ((*FRoot)["list"][1].Parent(), &(*FRoot)["list"]);
    const auto nested = TdJSON::Parse(QStringLiteral(R"([[{"x":[1]}],[2]])"));
    // Four steps up from the number: the array of x, its object, the inner array, the root.
    EXPECT_EQ((*nested)[0][0]["x"][0].Parent()->Parent()->Parent()->Parent(), nested.get());
}

TEST_F(TdJSONLookup, ErrorsNameWhatWasLookedUp) {
    using E = EJSONUnknownFieldOrIndex;
    // The error names the rest of the path from the level that failed: "a|x" finds a and reports
    // x, while "q|x" fails at once and reports q|x.
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)["a|x"]; }), QStringLiteral("Unknown field: x"));
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)["q|x"]; }), QStringLiteral("Unknown field: q|x"));
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)["a|c|z"]; }), QStringLiteral("Unknown field: z"));
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)["missing"]; }),
              QStringLiteral("Unknown field: missing"));
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)["list"][2]; }), QStringLiteral("Unknown index: 2"));
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)["list"]["x"]; }),
              QStringLiteral("Unknown field: x"));
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)[0]; }), QStringLiteral("Unknown index: 0"));
    // 2^40 does not fit in 32 bits. The full number in the message shows that the index was not
    // cut down on its way.
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)[qint64(1) << 40]; }),
              QStringLiteral("Unknown index: 1099511627776"));
    // A negative index is an error of another class than one past the end.
    EXPECT_EQ(MessageOf<EArgumentOutOfRange>([&] { (void)(*FRoot)["list"][-1]; }),
              QStringLiteral("Argument außerhalb des Bereichs"));
}

TEST_F(TdJSONLookup, KindOfKeyDecides) {
    using E = EJSONUnknownFieldOrIndex;
    // The C++ type of the key decides, not its value: unsigned 16 and 32 bit numbers look up the
    // name "7", while signed ones and quint8 are positions in an array.
    EXPECT_EQ((*FRoot)[quint16(7)].AsString(), QStringLiteral("seven")); // unsigned: a name
    EXPECT_EQ((*FRoot)[quint32(7)].AsString(), QStringLiteral("seven"));
    EXPECT_EQ((*FRoot)["list"][quint8(0)].AsInteger(), 10); // unsigned 8-bit: index
    EXPECT_EQ((*FRoot)["list"][qint8(1)].AsInteger(), 20);
    EXPECT_EQ((*FRoot)["list"][short(1)].AsInteger(), 20);
    EXPECT_EQ((*FRoot)["list"][qint64(1)].AsInteger(), 20);
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)[true]; }),
              QStringLiteral("Unknown field variant type: Boolean."));
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)[1.0]; }),
              QStringLiteral("Unknown field variant type: Double."));
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)[quint64(1)]; }),
              QStringLiteral("Unknown field variant type: UInt64."));
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)[nullptr]; }),
              QStringLiteral("Unknown field variant type: Null."));
    // An invalid QVariant is reported as Empty, whereas nullptr above is Null; the two must not be
    // merged.
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)[TdJSONKey::FromVariant(QVariant())]; }),
              QStringLiteral("Unknown field variant type: Empty."));
    EXPECT_EQ((*FRoot)[TdJSONKey::FromVariant(QVariant(QStringLiteral("a|b")))].AsInteger(), 5);
    EXPECT_EQ((*FRoot)["list"][TdJSONKey::FromVariant(QVariant(1))].AsInteger(), 20);
    EXPECT_EQ(MessageOf<E>([&] { (void)(*FRoot)[TdJSONKey::FromVariant(QVariant(2.5))]; }),
              QStringLiteral("Unknown field variant type: Double."));
}

TEST(TdJSONLookupLarge, ManyMembersFoundAndDuplicatesRefused) {
    QString json = QStringLiteral("{");
    for (int i = 0; i < 500; ++i)
        json += QStringLiteral("\"k%1\":%1,").arg(i);
    json += u'}';
    const auto root = TdJSON::Parse(json);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Items()->Count(), 500);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ((*root)[QStringLiteral("k%1").arg(i)].AsInteger(), i);
    EXPECT_THROW((void)(*root)["k500"], EJSONUnknownFieldOrIndex);
    // Takes off the closing brace and leaves the comma after k499, so the repeated member can be
    // appended directly. k321 lies in the middle, away from both ends.
    json.chop(1);
    json += QStringLiteral("\"k321\":1}");
    EXPECT_THROW((void)TdJSON::Parse(json), EListError);
}

// Small objects are checked and searched by comparing names one by one, larger ones by hash;
// both ways must find every member and refuse a repeated name, also right at the switch.
TEST(TdJSONLookupLarge, EverySizeFindsMembersAndRefusesDuplicates) {
    // The run from 15 to 18 goes over the switch one size at a time; the other sizes lie clearly
    // on either side.
    for (const int count : {1, 2, 9, 15, 16, 17, 18, 40}) {
        SCOPED_TRACE(count);
        // Left without its closing brace so that it can be finished in three ways below: as it is,
        // with the first name repeated and with the last name repeated.
        QString json = QStringLiteral("{");
        for (int i = 0; i < count; ++i)
            json += QStringLiteral("\"m%1\":%1,").arg(i);
        const auto root = TdJSON::Parse(json + u'}');
        ASSERT_TRUE(root);
        EXPECT_EQ(root->Items()->Count(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ((*root)[QStringLiteral("m%1").arg(i)].AsInteger(), i);
        EXPECT_FALSE(root->Items()->ContainsKey(QStringLiteral("m%1").arg(count)));
        // "m" is the beginning of all the names but none of them, so a comparison that stopped at
        // the shorter length would be caught.
        EXPECT_FALSE(root->Items()->ContainsKey(u"m"));
        EXPECT_THROW((void)TdJSON::Parse(json + QStringLiteral("\"m0\":0}")), EListError);
        EXPECT_THROW((void)TdJSON::Parse(json + QStringLiteral("\"m%1\":0}").arg(count - 1)),
                     EListError);
    }
}

// Children wait in blocks until their container closes; the places freed then are used again
// by the next containers, which must start out empty.
TEST(TdJSONLookupLarge, WaitingChildrenAcrossBlocksAndReused) {
    QString numbers;
    for (int i = 0; i < 40; ++i)
        numbers += QString::number(i) + u',';
    numbers.chop(1);
    // Both %1 take the same 40 numbers. The text has no blanks or spare commas, so it must come
    // back unchanged, and children left over from the first array would show up in the later or
    // empty containers.
    const QString json =
        QStringLiteral("{\"a\":[%1],\"b\":[[%1],{\"x\":[]}],\"c\":{\"y\":{}}}").arg(numbers);
    EXPECT_EQ(Compact(json), json);
}

TEST(TdJSONLookupLarge, ElementsEnumerateInOrder) {
    const auto root = TdJSON::Parse(QStringLiteral("[3,1,2]"));
    QList<int> seen;
    for (const TdJSON &e : *root)
        seen << e.AsInteger();
    EXPECT_EQ(seen, QList<int>({3, 1, 2}));
    int none = 0;
    // A number has no elements, so the loop over it must end without a round instead of failing.
    for ([[maybe_unused]] const TdJSON &e : (*root)[0])
        ++none;
    EXPECT_EQ(none, 0);
}

// ---------------------------------------------------------------- accessors

TEST(TdJSONAccessors, TextForms) {
    // The member u has nothing after its colon. It is unassigned, which differs from null:
    // IsNull() is false, though both give an empty text.
    const auto root =
        TdJSON::Parse(QStringLiteral(R"({"n":null,"t":true,"f":false,"x":1.5,"s":"hi","u":})"));
    {
        // The same parsed number gives "1,5" here and "1.5" below, so the locale counts when
        // AsString() is called and not when the text is read.
        const TLocaleScope german{QLocale(QLocale::German)};
        EXPECT_EQ((*root)["x"].AsString(), QStringLiteral("1,5"));
    }
    {
        const TLocaleScope english{QLocale(QLocale::English)};
        EXPECT_EQ((*root)["x"].AsString(), QStringLiteral("1.5"));
    }
    EXPECT_EQ((*root)["n"].AsString(), QString());
    EXPECT_TRUE((*root)["n"].IsNull());
    EXPECT_FALSE((*root)["u"].IsNull());
    EXPECT_EQ((*root)["u"].AsString(), QString());
    EXPECT_EQ((*root)["t"].AsString(), QStringLiteral("True"));
    EXPECT_EQ((*root)["f"].AsString(), QStringLiteral("False"));
    EXPECT_EQ((*root)["s"].AsString(), QStringLiteral("hi"));
}

TEST(TdJSONAccessors, NumberNamesFollowLocale) {
    const TLocaleScope german{QLocale(QLocale::German)};
    // A name is turned into text while reading, so the German comma becomes part of the key and
    // "1,5" has to be used to find it.
    const auto root = TdJSON::Parse(QStringLiteral("{1.5:1}"));
    EXPECT_EQ((*root)["1,5"].AsInteger(), 1);
}

TEST(TdJSONAccessors, IntegerConversionRoundsHalfToEven) {
    const TLocaleScope english{QLocale(QLocale::English)};
    const auto root = TdJSON::Parse(
        QStringLiteral(R"([2.5,3.5,-2.5,2.6,"12","2.5","abc",null,"",1e10,true,"$1F"])"));
    const TdJSON &r = *root;
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. 2.6 is no half
    // and goes to the nearer 3. The text "2.5" further down is converted first and then rounded
    // the same way.
    EXPECT_EQ(r[0].AsInteger(), 2);
    EXPECT_EQ(r[1].AsInteger(), 4);
    EXPECT_EQ(r[2].AsInteger(), -2);
    EXPECT_EQ(r[3].AsInteger(), 3);
    EXPECT_EQ(r[4].AsInteger(), 12);
    EXPECT_EQ(r[5].AsInteger(), 2);
    EXPECT_THROW((void)r[6].AsInteger(), EConvertError);
    EXPECT_THROW((void)r[7].AsInteger(), EConvertError);
    EXPECT_EQ(r[8].AsString(), QString()); // "" is an empty text, not unassigned
    EXPECT_THROW((void)r[8].AsInteger(), EConvertError);
    EXPECT_THROW((void)r[9].AsInteger(), EConvertError); // outside 32 bits
    EXPECT_EQ(r[9].AsInt64(), 10000000000LL);
    EXPECT_EQ(r[10].AsInteger(), 1);
    // The dollar sign marks a hexadecimal number: 1 * 16 + 15 = 31.
    EXPECT_EQ(r[11].AsInteger(), 31);
}

TEST(TdJSONAccessors, UnassignedAndNull) {
    const auto root = TdJSON::Parse(QStringLiteral(R"({"u":,"n":null})"));
    // An unassigned value reads as zero or false, whereas null is refused by the same accessors.
    EXPECT_EQ((*root)["u"].AsInteger(), 0);
    EXPECT_EQ((*root)["u"].AsInt64(), 0);
    EXPECT_EQ((*root)["u"].AsDouble(), 0.0);
    EXPECT_FALSE((*root)["u"].AsBoolean());
    EXPECT_THROW((void)(*root)["n"].AsBoolean(), EConvertError);
    EXPECT_THROW((void)(*root)["n"].AsDouble(), EConvertError);
    EXPECT_THROW((void)(*root)["n"].AsInt64(), EConvertError);
}

TEST(TdJSONAccessors, DoubleAndBoolean) {
    const TLocaleScope german{QLocale(QLocale::German)};
    const auto root = TdJSON::Parse(QStringLiteral(R"(["1,5",0,-3,"TRUE","false","0","x"])"));
    const TdJSON &r = *root;
    // The quoted number is read with the decimal comma of the German locale set above.
    EXPECT_EQ(r[0].AsDouble(), 1.5);
    EXPECT_FALSE(r[1].AsBoolean());
    // Any number other than 0 is true, negative ones included. For texts the letter case does not
    // count and "0" is false, but a text that is neither number nor truth value throws.
    EXPECT_TRUE(r[2].AsBoolean());
    EXPECT_TRUE(r[3].AsBoolean());
    EXPECT_FALSE(r[4].AsBoolean());
    EXPECT_FALSE(r[5].AsBoolean());
    EXPECT_THROW((void)r[6].AsBoolean(), EConvertError);
    EXPECT_THROW((void)r[6].AsDouble(), EConvertError);
}

TEST(TdJSONAccessors, DateTimes) {
    const auto root = TdJSON::Parse(QStringLiteral(
        R"(["2020-05-17","14:03:09","2020-05-17T14:03:00","2020-05-17T14:03:00.250Z",)"
        R"("2020-05-17T14:03:00+02:00","2020-13-01","25:00:00","yesterday"])"));
    const TdJSON &r = *root;
    EXPECT_EQ(r[0].AsDateTime(), QDateTime(QDate(2020, 5, 17), QTime(0, 0)));
    // A time without a date falls on 30 December 1899, the zero day of Delphi's TDateTime.
    EXPECT_EQ(r[1].AsDateTime(), QDateTime(QDate(1899, 12, 30), QTime(14, 3, 9)));
    EXPECT_EQ(r[2].AsDateTime(), QDateTime(QDate(2020, 5, 17), QTime(14, 3)));
    EXPECT_EQ(r[3].AsDateTime().toUTC(),
              QDateTime(QDate(2020, 5, 17), QTime(14, 3, 0, 250), Qt::UTC));
    // The offset is taken off: 14:03 at +02:00 is 12:03 in UTC. Comparing in UTC keeps the test
    // independent of the machine's time zone.
    EXPECT_EQ(r[4].AsDateTime().toUTC(), QDateTime(QDate(2020, 5, 17), QTime(12, 3), Qt::UTC));
    EXPECT_THROW((void)r[5].AsDateTime(), EConvertError);
    EXPECT_THROW((void)r[6].AsDateTime(), EConvertError);
    EXPECT_THROW((void)r[7].AsDateTime(), EConvertError);
}

// ---------------------------------------------------------------- writing

TEST(TdJSONWrite, FancyFormat) {
    const auto root = TdJSON::Parse(QStringLiteral(R"({"a":[1,[],{}],"b":"x/y"})"));
    // The indent is repeated once per level and lines end in CR LF. Empty containers still spread
    // over two lines, and the slash is written with a backslash.
    EXPECT_EQ(root->AsJSONString(true, QStringLiteral(" ")), QStringLiteral("{\r\n"
                                                                            " \"a\": [\r\n"
                                                                            "  1,\r\n"
                                                                            "  [\r\n"
                                                                            "  ],\r\n"
                                                                            "  {\r\n"
                                                                            "  }\r\n"
                                                                            " ],\r\n"
                                                                            " \"b\": \"x\\/y\"\r\n"
                                                                            "}"));
    EXPECT_EQ(TdJSON::Parse(QStringLiteral("[]"))->AsJSONString(true, QStringLiteral("\t")),
              QStringLiteral("[\r\n]"));
}

TEST(TdJSONWrite, CompactKeepsDotAndEscapesLineFeed) {
    const TLocaleScope german{QLocale(QLocale::German)};
    const auto root = TdJSON::Parse(QStringLiteral("{\"t\":\"a\\nb\",\"n\":1.5,\"q\\\"\":null}"));
    // The German locale must not reach the output, where 1.5 keeps its dot. The indent of two
    // blanks has no effect in the compact form.
    EXPECT_EQ(root->AsJSONString(false, QStringLiteral("  ")),
              QStringLiteral("{\"t\":\"a\\nb\",\"n\":1.5,\"q\\\"\":null}"));
    EXPECT_EQ((*root)["t"].AsJSONString(false, QString()), QStringLiteral("\"a\\nb\""));
}

TEST(TdJSONWrite, NumberTexts) {
    // The second argument is the decimal sign, so no locale is needed here. 0.1 + 0.2 is slightly
    // more than 0.3 as a double and the rounding to 15 digits hides it; negative zero loses its
    // sign. 1e14 is written out in full, while 1e20 gets an exponent.
    EXPECT_EQ(TdJSON::FormatNumber(1e20, u'.'), QStringLiteral("1E20"));
    EXPECT_EQ(TdJSON::FormatNumber(1e-6, u'.'), QStringLiteral("1E-6"));
    EXPECT_EQ(TdJSON::FormatNumber(-1.5e-7, u','), QStringLiteral("-1,5E-7"));
    EXPECT_EQ(TdJSON::FormatNumber(0.1 + 0.2, u'.'), QStringLiteral("0.3"));
    EXPECT_EQ(TdJSON::FormatNumber(1e14, u'.'), QStringLiteral("100000000000000"));
    EXPECT_EQ(TdJSON::FormatNumber(-0.0, u'.'), QStringLiteral("0"));
    EXPECT_EQ(TdJSON::FormatNumber(1234.5, u','), QStringLiteral("1234,5"));
}

// ---------------------------------------------------------------- files

TEST(TdJSONFile, LinesJoinedWithNothingBetween) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/reply.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Breaks a quoted value in the middle and mixes CR LF with LF. The two halves must meet with
    // no character between them, so the line ends vanish inside texts as well.
    f.write("{\"ip\":\r\n\"1.2.\r\n3.4\",\n\"n\":\"\xc3\xa4\"}\r\n");
    // Closing writes out what QFile still holds in its buffer, before the file is opened again for
    // reading.
    f.close();
    const auto root = TdJSON::ParseFile(path);
    ASSERT_TRUE(root);
    EXPECT_EQ((*root)["ip"].AsString(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ((*root)["n"].AsString(), QString::fromUtf8("ä"));
}

TEST(TdJSONFile, MissingFileIsAnInOutError) {
    QTemporaryDir dir;
    EXPECT_THROW((void)TdJSON::ParseFile(dir.path() + QStringLiteral("/none.json")), EInOutError);
}

// ---------------------------------------------------------------- hostile input

TEST(TdJSONHostile, DeepNestingRefusedNotCrashing) {
    const QString deep = QString(100000, u'[') + QString(100000, u']');
    EXPECT_THROW((void)TdJSON::Parse(deep), EJSONParseError);
    // Each x becomes an opened object with a member, 3000 levels in all, so the limit is tested
    // for objects as well as for arrays.
    const QString deepObjects = QString(3000, u'x').replace(u'x', QStringLiteral("{\"a\":"));
    EXPECT_THROW((void)TdJSON::Parse(deepObjects), EJSONParseError);
    const QString fine = QString(1000, u'[') + u'1' + QString(1000, u']');
    const auto root = TdJSON::Parse(fine);
    ASSERT_TRUE(root);
    // 1000 opening brackets, one digit and 1000 closing brackets make 2001.
    EXPECT_EQ(root->AsJSONString(false).size(), 2001);
}

TEST(TdJSONHostile, NestingAtTheLimitIsReadWrittenAndReleased) {
    // Reading holds no recursion; writing and releasing a tree go one call per level, which the
    // limit of 2048 keeps small.
    const QString atLimit = QString(2048, u'[') + u'1' + QString(2048, u']');
    auto root = TdJSON::Parse(atLimit);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->AsJSONString(false), atLimit);
    EXPECT_FALSE(root->AsJSONString(true, QStringLiteral(" ")).isEmpty());
    // Released here on purpose, so that taking down a tree of full depth is part of the test
    // before the next one is parsed.
    root.reset();
    // One level more than the limit, which fixes the border exactly: 2048 is read, 2049 is
    // refused.
    const QString over = QString(2049, u'[') + u'1' + QString(2049, u']');
    EXPECT_THROW((void)TdJSON::Parse(over), EJSONParseError);
}

TEST(TdJSONHostile, ManyDroppedRootsAndUnclosedStrings) {
    // All 2000 objects are complete roots; the first one is kept and the others are read and
    // dropped.
    QString many;
    for (int i = 0; i < 2000; ++i)
        many += QStringLiteral("{\"a\":[{}]}");
    EXPECT_EQ(Compact(many), QStringLiteral("{\"a\":[{}]}"));
    // The text is never finished, so the member stays without a value and is written as ERROR. The
    // array below ends on a lone backslash and stays empty.
    EXPECT_EQ(Compact(QStringLiteral("{\"a\":\"never closed")), QStringLiteral("{\"a\":ERROR}"));
    EXPECT_EQ(Compact(QStringLiteral("[\"\\")), QStringLiteral("[]"));
}

// Random structure: every input ends with a tree or one of the reader's errors.
TEST(TdJSONHostile, RandomInputEndsControlled) {
    // Structure characters, quotes, blanks and the letters of true, false and null, so that random
    // draws often come close to real JSON. std::size counts the closing zero as well, and the - 1
    // in the draw keeps it out.
    static const char16_t alphabet[] = u"{}[]:,\"\\ \n1.e-atrunlfx";
    // The seed is fixed, so each run draws the same texts and a failure can be repeated.
    QRandomGenerator rng(20240517);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // The upper bound is exclusive: lengths run from 1 to 39.
        const int len = int(rng.bounded(1, 40));
        for (int k = 0; k < len; ++k)
            text += QChar(alphabet[rng.bounded(int(std::size(alphabet) - 1))]);
        try {
            const auto root = TdJSON::Parse(text);
            // A tree that was read is also written in both forms, so odd shapes reach the writer
            // too. The empty handlers accept the reader's three errors; another exception fails
            // the test.
            if (root) {
                (void)root->AsJSONString(true, QStringLiteral("  "));
                (void)root->AsJSONString(false);
            }
        } catch (const EJSONParseError &) {
        } catch (const EConvertError &) {
        } catch (const EListError &) {
        }
    }
}

} // namespace
