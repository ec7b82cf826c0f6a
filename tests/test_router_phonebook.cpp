// The router's phone book XML, the index that names numbers from it, and its cache file.
#include "callmonitor/RouterPhoneBook.h"
#include "fakes/RouterData.h"
#include "platform/Errors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray twoBooks() {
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
    const QList<RouterNumber> numbers = ReadRouterPhonebook(twoBooks());
    ASSERT_EQ(numbers.size(), 4);
    EXPECT_EQ(numbers[0].number, QStringLiteral("030 1234567"));
    EXPECT_EQ(numbers[0].name, QStringLiteral("Jürgen Weiß"));
    EXPECT_EQ(numbers[1].number, QStringLiteral("+49 171 2345678"));
    EXPECT_EQ(numbers[1].name, QStringLiteral("Jürgen Weiß"));
    // A contact without a name and an empty number are left out; a line end or tab in a name
    // from outside becomes a blank, so it cannot start a second log line.
    EXPECT_EQ(numbers[2].number, QStringLiteral("0402222222"));
    EXPECT_EQ(numbers[2].name, QStringLiteral("Zeile eins zwei"));
    EXPECT_EQ(numbers[3].name, QStringLiteral("Bäckerei Köhler"));
}

struct BadBook {
    const char *name;
    const char *xml;
};

class RouterPhonebookBadXml : public ::testing::TestWithParam<BadBook> {};

TEST_P(RouterPhonebookBadXml, IsAnXmlError) {
    EXPECT_THROW(ReadRouterPhonebook(GetParam().xml), EXmlError);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RouterPhonebookBadXml,
    ::testing::Values(BadBook{"CutOff",
                              "<phonebooks><phonebook><contact><person><realName>A</realName>"},
                      BadBook{"TwoRoots", "<phonebooks></phonebooks><phonebooks></phonebooks>"},
                      BadBook{"NotAPhonebook", "<html><body>Anmeldung</body></html>"},
                      BadBook{"Empty", ""}, BadBook{"Text", "404 Not Found"}),
    [](const ::testing::TestParamInfo<BadBook> &info) { return info.param.name; });

TEST(RouterPhonebookIndex, ExactFormFirstThenNormalFormFirstContactWins) {
    const QList<RouterNumber> numbers = {
        {QStringLiteral("030 1234567"), QStringLiteral("Erste Weiß")},
        {QStringLiteral("0301234567"), QStringLiteral("Zweite Groß")},
        {QStringLiteral("+49 171 2345678"), QStringLiteral("Mobil Müller")},
        {QStringLiteral("0171/2345678"), QStringLiteral("Später Mobil")},
        {QStringLiteral("1112223"), QStringLiteral("Ortsnetz Öz")},
    };
    const RouterPhoneBook book(numbers,
                               NumberNormalizer(QStringLiteral("49"), QStringLiteral("030")));
    struct Row {
        const char16_t *number;
        const char16_t *name;
    };
    const Row rows[] = {
        {u"0301234567", u"Zweite Groß"},   // written exactly so: the exact form wins
        {u"030 1234567", u"Erste Weiß"},   // exactly as the first contact writes it
        {u"+49301234567", u"Erste Weiß"},  // only the normal form: the first contact
        {u"01712345678", u"Mobil Müller"}, // as the call monitor sends it
        {u"0301112223", u"Ortsnetz Öz"},   // the local number got the area code on both sides
        {u"1112223", u"Ortsnetz Öz"},      {u"0309999999", u""}, {u"", u""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(book.Lookup(QString::fromUtf16(row.number)), QString::fromUtf16(row.name))
            << QString::fromUtf16(row.number).toStdString();
    EXPECT_EQ(book.NumberCount(), 5);
}

TEST(RouterPhonebookIndex, FiveThousandContactsWithUmlautsAndThreeNumbersEach) {
    const QList<RouterNumber> numbers = ReadRouterPhonebook(routerdata::BigPhonebook(5000));
    ASSERT_EQ(numbers.size(), 15000);
    const RouterPhoneBook book(numbers,
                               NumberNormalizer(QStringLiteral("49"), QStringLiteral("030")));
    for (const int i : {0, 1, 2499, 4999}) {
        const QString name = routerdata::BigName(i);
        EXPECT_EQ(book.Lookup(QStringLiteral("030%1").arg(2000000 + i)), name);
        EXPECT_EQ(book.Lookup(QStringLiteral("0171%1").arg(3000000 + i)), name);
        EXPECT_EQ(book.Lookup(QStringLiteral("089%1").arg(4000000 + i)), name);
        EXPECT_EQ(book.Lookup(QStringLiteral("+49 (0)89 %1").arg(4000000 + i)), name);
    }
    EXPECT_TRUE(book.Lookup(u"0305000000").isEmpty());
}

TEST(RouterPhonebookCache, RoundTripPrivateAndOnlyOurOwnFormat) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fritz_telefon_router.cache"));
    // An older copy that others could read is replaced by a private one.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);

    const QList<RouterNumber> numbers = ReadRouterPhonebook(twoBooks());
    SaveRouterPhonebookCache(path, numbers);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QList<RouterNumber> loaded = LoadRouterPhonebookCache(path);
    ASSERT_EQ(loaded.size(), numbers.size());
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(loaded[i].number, numbers[i].number);
        EXPECT_EQ(loaded[i].name, numbers[i].name);
    }

    // Any other file there gives no names rather than wrong ones.
    QFile foreign(path);
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly | QIODevice::Truncate));
    foreign.write("0301234567\tMallory\n");
    foreign.close();
    EXPECT_TRUE(LoadRouterPhonebookCache(path).isEmpty());
    EXPECT_TRUE(LoadRouterPhonebookCache(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

} // namespace
