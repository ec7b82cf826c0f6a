// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The router's phone book XML, the index that names numbers from it, and its cache file.
#include "callmonitor/RouterPhoneBook.h"
#include "fakes/RouterData.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace platform;
using namespace callmonitor;

namespace {

// The first book holds three contacts: one with two numbers, one whose name is empty, and one with
// a line end and a tab in its name and a blank first number. The second book adds one more
// contact. That gives 2 + 0 + 1 + 1 = 4 usable numbers, in document order, and the tests below
// index by that order.
QByteArray TwoBooks() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<phonebooks>\n"
           "<phonebook owner=\"1\" name=\"Telefonbuch\"><contact><category>0</category>"
           "<person><realName>Jürgen Weiß</realName></person><telephony nid=\"2\">"
           "<number type=\"home\" prio=\"1\" id=\"0\">030 1234567</number>"
           "<number type=\"mobile\" id=\"1\">+49 171 2345678</number></telephony></contact>"
           "<contact><person><realName></realName></person><telephony>"
           "<number type=\"home\">0401111111</number></telephony></contact>"
           "<contact><person><realName>Zeile\neins\tzwei</realName></person><telephony>"
           "<number type=\"home\"> </number><number type=\"work\">0402222222</number>"
           "</telephony></contact></phonebook>\n"
           "<phonebook owner=\"0\" name=\"Verein\"><contact><person><realName>Bäckerei "
           "Köhler</realName></person><telephony><number type=\"work\">+49 (0)89 "
           "12345678</number></telephony></contact></phonebook>\n</phonebooks>\n";
}

TEST(RouterPhonebookXml, EveryNumberOfEveryContactInEveryBook) {
    const QList<TRouterNumber> numbers = ReadRouterPhonebook(TwoBooks());
    // Stops the test here on a wrong count, because the subscripts below would otherwise reach
    // past the end of the list.
    ASSERT_EQ(numbers.size(), 4);
    EXPECT_EQ(numbers[0].number, QStringLiteral("030 1234567"));
    EXPECT_EQ(numbers[0].name, QStringLiteral("Jürgen Weiß"));
    EXPECT_EQ(numbers[1].number, QStringLiteral("+49 171 2345678"));
    EXPECT_EQ(numbers[1].name, QStringLiteral("Jürgen Weiß"));
    // A contact without a name and an empty number are left out; a line end or tab in a name
    // from outside becomes a blank, so it cannot start a second log line.
    EXPECT_EQ(numbers[2].number, QStringLiteral("0402222222"));
    // Each control character becomes one blank, so the line end and the tab give two separate
    // blanks and the words stay apart.
    EXPECT_EQ(numbers[2].name, QStringLiteral("Zeile eins zwei"));
    EXPECT_EQ(numbers[3].name, QStringLiteral("Bäckerei Köhler"));
}

// The name becomes the suffix of the generated test's name, so it must be unique within the suite
// and made of letters and digits.
struct TBadBook {
    const char *name;
    const char *xml;
};

class RouterPhonebookBadXml : public ::testing::TestWithParam<TBadBook> {};

TEST_P(RouterPhonebookBadXml, IsAnXmlError) {
    EXPECT_THROW(ReadRouterPhonebook(GetParam().xml), EXmlError);
}

// The inputs fail for different reasons: elements left open, a second root, well-formed XML with a
// foreign root, and input with no element at all. The caller sees the same exception type for
// each, so an HTML login page is an error and not a phone book without entries.
INSTANTIATE_TEST_SUITE_P(
    Faults, RouterPhonebookBadXml,
    ::testing::Values(TBadBook{"CutOff",
                               "<phonebooks><phonebook><contact><person><realName>A</realName>"},
                      TBadBook{"TwoRoots", "<phonebooks></phonebooks><phonebooks></phonebooks>"},
                      TBadBook{"NotAPhonebook", "<html><body>Anmeldung</body></html>"},
                      TBadBook{"Empty", ""}, TBadBook{"Text", "404 Not Found"}),
    [](const ::testing::TestParamInfo<TBadBook> &info) { return info.param.name; });

// The first two entries share one normal form but differ in spelling, and so do the two mobile
// numbers. A lookup tries the spelling as given before the normal form. "0301234567" therefore
// finds the second contact, while "+49301234567", which no entry spells that way, falls back to
// the normal form and finds the first.
TEST(RouterPhonebookIndex, ExactFormFirstThenNormalFormFirstContactWins) {
    const QList<TRouterNumber> numbers = {
        {QStringLiteral("030 1234567"), QStringLiteral("Erste Weiß")},
        {QStringLiteral("0301234567"), QStringLiteral("Zweite Groß")},
        {QStringLiteral("+49 171 2345678"), QStringLiteral("Mobil Müller")},
        {QStringLiteral("0171/2345678"), QStringLiteral("Später Mobil")},
        {QStringLiteral("1112223"), QStringLiteral("Ortsnetz Öz")},
    };
    // 49 is the country code and 030 the area code. With them "1112223" and "0301112223" reach the
    // same normal form, and "+49 171 2345678" meets "01712345678".
    const TRouterPhoneBook book(numbers,
                                TNumberNormalizer(QStringLiteral("49"), QStringLiteral("030")));
    struct TRow {
        const char16_t *number;
        const char16_t *name;
    };
    const TRow rows[] = {
        {u"0301234567", u"Zweite Groß"},   // written exactly so: the exact form wins
        {u"030 1234567", u"Erste Weiß"},   // exactly as the first contact writes it
        {u"+49301234567", u"Erste Weiß"},  // only the normal form: the first contact
        {u"01712345678", u"Mobil Müller"}, // as the call monitor sends it
        {u"0301112223", u"Ortsnetz Öz"},   // the local number got the area code on both sides
        {u"1112223", u"Ortsnetz Öz"},      {u"0309999999", u""}, {u"", u""},
    };
    // An unknown number and an empty one both give an empty name, so callers need no separate
    // check before asking.
    for (const TRow &row : rows)
        EXPECT_EQ(book.Lookup(QString::fromUtf16(row.number)), QString::fromUtf16(row.name))
            << QString::fromUtf16(row.number).toStdString();
    // Entries that share a normal form are still counted one by one: five spellings give five,
    // although they have only three normal forms.
    EXPECT_EQ(book.NumberCount(), 5);
}

TEST(RouterPhonebookIndex, FiveThousandContactsWithUmlautsAndThreeNumbersEach) {
    const QList<TRouterNumber> numbers = ReadRouterPhonebook(routerdata::BigPhonebook(5000));
    ASSERT_EQ(numbers.size(), 15000);
    const TRouterPhoneBook book(numbers,
                                TNumberNormalizer(QStringLiteral("49"), QStringLiteral("030")));
    // Samples both ends of the list and its middle. For i = 2499 the numbers asked for are
    // 0302002499, 01713002499 and 0894002499.
    for (const int i : {0, 1, 2499, 4999}) {
        const QString name = routerdata::BigName(i);
        EXPECT_EQ(book.Lookup(QStringLiteral("030%1").arg(2000000 + i)), name);
        EXPECT_EQ(book.Lookup(QStringLiteral("0171%1").arg(3000000 + i)), name);
        EXPECT_EQ(book.Lookup(QStringLiteral("089%1").arg(4000000 + i)), name);
        // The same Munich number in international spelling with the bracketed trunk zero must lead
        // to the same contact as the 089 form above.
        EXPECT_EQ(book.Lookup(QStringLiteral("+49 (0)89 %1").arg(4000000 + i)), name);
    }
    // The highest 030 number asked for above is 0302004999, so this one lies well outside that
    // range and must not match by a partial comparison.
    EXPECT_TRUE(book.Lookup(u"0305000000").isEmpty());
}

TEST(RouterPhonebookCache, RoundTripPrivateEachNameOnceAndOnlyOurOwnFormat) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fritz_telefon_router.cache"));
    // An older copy that others could read is replaced by a private one.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // Sets the mode explicitly, since the mode a new file gets depends on the umask of whoever
    // runs the tests.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);

    const TNumberNormalizer normalizer(QStringLiteral("49"), QStringLiteral("030"));
    const QList<TRouterNumber> numbers = ReadRouterPhonebook(TwoBooks());
    const TRouterPhoneBook book(numbers, normalizer);
    SaveRouterPhonebookCache(path, book);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // This contact has two numbers, so a format that repeated the name for each number would give
    // 2 here. The search is in UTF-8 bytes, as the file stores them.
    EXPECT_EQ(written.readAll().count(QStringLiteral("Jürgen Weiß").toUtf8()), 1)
        << "a name is written once, however many numbers it has";

    const TRouterPhoneBook loaded = LoadRouterPhonebookCache(path, normalizer);
    EXPECT_EQ(loaded.NumberCount(), book.NumberCount());
    for (const TRouterNumber &n : numbers)
        EXPECT_EQ(loaded.Lookup(n.number), n.name) << n.number.toStdString();
    // None of the saved numbers is spelled this way, so the hit shows that a loaded book also
    // answers by normal form, with the normalizer passed to the load.
    EXPECT_EQ(loaded.Lookup(u"01712345678"), QStringLiteral("Jürgen Weiß"));

    // Any other file there gives no names rather than wrong ones, and so does the repeating
    // form of earlier versions.
    for (const QByteArray &foreign :
         {QByteArray("0301234567\tMallory\n"),
          QByteArray("# lumora: Namen aus den Telefonbüchern des Routers, Version 1\n"
                     "0301234567\tMallory\n")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(foreign);
        // Closing writes out QFile's buffer. Without it the load could see an empty file and the
        // check would pass without testing the foreign content.
        f.close();
        EXPECT_TRUE(LoadRouterPhonebookCache(path, normalizer).IsEmpty());
    }
    // A missing file gives an empty book as well and does not throw, so a first start needs no
    // special case.
    EXPECT_TRUE(
        LoadRouterPhonebookCache(dir.filePath(QStringLiteral("missing")), normalizer).IsEmpty());
}

// What a hostile router sends, read within the limits.
TEST(RouterPhonebookLimits, LongNamesAreCutLongNumbersLeftOutTooManyNumbersRefused) {
    const QString longName = QString(16 * 1024, u'Ä');
    // One number is a single character too long and is dropped without taking its contact along;
    // the other is exactly at the limit and stays. Two numbers remain, one for each contact.
    const QByteArray xml = routerdata::Phonebook(
        {{longName, {QStringLiteral("030 111"), QString(MaxRouterNumberLength + 1, u'1')}},
         {QStringLiteral("Kurz"), {QString(MaxRouterNumberLength, u'2')}}});
    const QList<TRouterNumber> numbers = ReadRouterPhonebook(xml);
    ASSERT_EQ(numbers.size(), 2);
    const TRouterNamesLimits limits;
    // The ellipsis counts towards the limit: one character fewer than the maximum is kept, and the
    // result is exactly max_name_length long.
    EXPECT_EQ(numbers[0].name, QString(limits.max_name_length - 1, u'Ä') + u'…');
    EXPECT_EQ(numbers[0].number, QStringLiteral("030 111"));
    EXPECT_EQ(numbers[1].name, QStringLiteral("Kurz")) << "a number of the longest length stays";

    // The count runs over all phone books of a refresh: the second book goes beyond it.
    TRouterNamesLimits few;
    few.max_numbers = 3;
    // The caller owns the running count and passes it by reference; a read adds to it and does not
    // reset it. The first pass takes it from 0 to 2, and the second would reach 4, beyond the 3
    // allowed.
    qsizetype count = 0;
    const auto ignore = [](const QString &, const QStringList &) {};
    ReadRouterPhonebook(xml, ignore, few, count);
    EXPECT_EQ(count, 2);
    EXPECT_THROW(ReadRouterPhonebook(xml, ignore, few, count), ERouterNamesLimit);

    // A name exactly at the limit stays whole; a character beyond the BMP is never halved.
    EXPECT_EQ(RouterNameText(QString(80, u'x'), 80), QString(80, u'x'));
    // Each emoji takes two UTF-16 units, so the text is 78 + 4 = 82 units long. Keeping 79 units
    // before the ellipsis would split the first emoji's surrogate pair, so the cut moves back to
    // 78 and the result has 79 units.
    const QString astral = QString(78, u'x') + QString::fromUtf8("😀😀");
    EXPECT_EQ(RouterNameText(astral, 80), QString(78, u'x') + u'…');
}

struct TFloodShape {
    const char *name;
    QByteArray xml;
};

class RouterPhonebookFlood : public ::testing::TestWithParam<TFloodShape> {};

// Shapes that would make a tree of the document many times its size fail as XML, in bounded
// memory (the sanitizer run and the benchmark check the memory).
TEST_P(RouterPhonebookFlood, FailsCleanly) {
    EXPECT_THROW(ReadRouterPhonebook(GetParam().xml), EXmlError);
}

// The long name in the limits test, 16384 characters, is cut and its contact kept; the 1 MiB text
// and comment here are refused outright. The entity case would expand to only 40 characters, so
// its refusal does not depend on size. The 200000 blanks put the second root far from the first,
// so the reader has to go on to the end of the input.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RouterPhonebookFlood,
    ::testing::Values(
        TFloodShape{"OneHugeText", "<phonebooks><phonebook><contact><person><realName>" +
                                       QByteArray(1 << 20, 'x') +
                                       "</realName></person></contact></phonebook>"
                                       "</phonebooks>"},
        TFloodShape{"HugeComment",
                    "<phonebooks><!--" + QByteArray(1 << 20, 'x') + "--></phonebooks>"},
        TFloodShape{"DeepNesting", "<phonebooks>" + QByteArray("<a>").repeated(100000)},
        TFloodShape{"EntityDefinitions",
                    "<!DOCTYPE phonebooks [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">"
                    "]><phonebooks><phonebook><contact><person><realName>&b;</realName>"
                    "</person></contact></phonebook></phonebooks>"},
        TFloodShape{"SecondRootFarBehind",
                    "<phonebooks/>" + QByteArray(200000, ' ') + "<phonebooks/>"}),
    [](const ::testing::TestParamInfo<TFloodShape> &info) { return info.param.name; });

TEST(RouterDataFiles, OnlyRegularFilesReadWithoutWaitingAndWithinTheirSize) {
    QTemporaryDir dir;
    const TNumberNormalizer normalizer;
    const QString cache = dir.filePath(QStringLiteral("fritz_telefon_router.cache"));
    SaveRouterPhonebookCache(
        cache, QList<TRouterNumber>{{QStringLiteral("030 1"), QStringLiteral("Anna")}});
    // Establishes that the file loads under the default limits, so the empty results below come
    // from the tightened limit alone.
    ASSERT_FALSE(LoadRouterPhonebookCache(cache, normalizer).IsEmpty());

    TRouterNamesLimits small;
    small.max_bytes = 16; // shorter than the file: it was not written by this program
    EXPECT_TRUE(LoadRouterPhonebookCache(cache, normalizer, small).IsEmpty());
    // A cache beyond the number limit is no cache of this program either: nothing of it is kept.
    SaveRouterPhonebookCache(cache,
                             QList<TRouterNumber>{{QStringLiteral("030 1"), QStringLiteral("A")},
                                                  {QStringLiteral("030 2"), QStringLiteral("B")},
                                                  {QStringLiteral("030 3"), QStringLiteral("C")}});
    TRouterNamesLimits few;
    few.max_numbers = 2;
    EXPECT_TRUE(LoadRouterPhonebookCache(cache, normalizer, few).IsEmpty());
    // The same file with the default limits still gives all three, so the refusal above neither
    // changed nor removed it.
    EXPECT_EQ(LoadRouterPhonebookCache(cache, normalizer).NumberCount(), 3);
    bool cut = false;
    // An overlong file is not an error for this call: it returns the first 5 bytes and reports the
    // cut through the flag. The cache loader above gives an empty book in its own size case.
    EXPECT_EQ(platform::ReadRegularFile(cache, 5, platform::TLinks::Refuse, &cut)->size(), 5);
    EXPECT_TRUE(cut);

    struct TOdd {
        const char *name;
        std::function<bool(const QByteArray &)> make;
    };
    // Opening a fifo for reading normally blocks until a writer appears, which would hang the
    // test. /dev/zero has no end, and a folder can be opened but not read as a file.
    const TOdd odd[] = {
        {"fifo", [](const QByteArray &p) { return ::mkfifo(p.constData(), 0600) == 0; }},
        {"link to a device",
         [](const QByteArray &p) { return ::symlink("/dev/zero", p.constData()) == 0; }},
        {"folder", [](const QByteArray &p) { return ::mkdir(p.constData(), 0700) == 0; }},
    };
    for (const TOdd &o : odd) {
        const QString path = dir.filePath(QString::fromLatin1(o.name));
        ASSERT_TRUE(o.make(QFile::encodeName(path))) << o.name;
        EXPECT_THROW(platform::ReadRegularFile(path, 1 << 20, platform::TLinks::Refuse),
                     EInOutError)
            << o.name;
        // The loader turns the exception seen above into an empty book, so its callers do not have
        // to catch it.
        EXPECT_TRUE(LoadRouterPhonebookCache(path, normalizer).IsEmpty()) << o.name;
    }
}

TEST(RouterDataFiles, TempFilesOfAnInterruptedReplaceAreRemoved) {
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("fritz_telefon_router.cache"));
    // Leftovers are recognised by the cache's own file name, then ".tmp" and hexadecimal digits;
    // the number of digits may vary, here eight and four.
    const QStringList left = {QStringLiteral("fritz_telefon_router.cache.tmp1a2b3c4d"),
                              QStringLiteral("fritz_telefon_router.cache.tmpffff")};
    // Near misses that must survive: a suffix that is not hexadecimal, the cache itself, and the
    // temporary file of another cache.
    const QStringList kept = {QStringLiteral("fritz_telefon_router.cache.tmp-mine"),
                              QStringLiteral("fritz_telefon_router.cache"),
                              QStringLiteral("other.cache.tmp1a2b")};
    for (const QString &name : left + kept) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    RemoveLeftTempFiles(cache);
    QStringList present = QDir(dir.path()).entryList(QDir::Files);
    // Both lists are sorted by the same rule, because entryList orders names in its own way.
    // Comparing whole lists catches a file wrongly removed as well as one left behind.
    present.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(present, expected);
}

} // namespace
