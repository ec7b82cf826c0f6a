// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "status/TrafficDisplay.h"

#include "fakes/RecordingHub.h"
#include "fakes/TempDir.h"
#include "helpers/CaseName.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace platform;
using namespace status;

// ---------------------------------------------------------------- ExtractTagValue

TEST(ExtractTagValue, ContentUpTo48CharactersIsReturnedWhole) {
    // The limit counts the content without its tags. One character more gives an empty text, not
    // the first 48.
    const QString c48(48, u'7');
    EXPECT_EQ(ExtractTagValue("<a><T>" + c48 + "</T></a>", "<T>"), c48);
    const QString c49(49, u'7');
    EXPECT_EQ(ExtractTagValue("<a><T>" + c49 + "</T></a>", "<T>"), QString());
}

TEST(ExtractTagValue, MissingTagOrEndGivesEmptyText) {
    // Qt compares a null and an empty QString as equal, so these checks do not tell the two apart.
    EXPECT_EQ(ExtractTagValue("<a><T>1</T></a>", "<X>"), QString());
    EXPECT_EQ(ExtractTagValue("<a><T>1</T></a>", "<t>"), QString()); // case matters
    EXPECT_EQ(ExtractTagValue("<T>123", "<T>"), QString());          // text ends first
    EXPECT_EQ(ExtractTagValue(QString(), "<T>"), QString());
}

TEST(ExtractTagValue, FirstOccurrenceAsItStands) {
    // Blanks are not trimmed and &amp; is not decoded: the result is the raw text between the
    // tags, and the second T is ignored.
    EXPECT_EQ(ExtractTagValue("<T> a&amp;b </T><T>2</T>", "<T>"), " a&amp;b ");
    EXPECT_EQ(ExtractTagValue("<T></T>", "<T>"), QString());
    // The content may hold other markup; the search runs on to the closing tag of T instead of
    // stopping at the first <.
    EXPECT_EQ(ExtractTagValue("<T>x<y/></T>", "<T>"), "x<y/>");
}

// ---------------------------------------------------------------- FormatByteSize

struct TSizeCase {
    quint64 count;
    const char *german;
    const char *english;
};

class FormatByteSizeTest : public ::testing::TestWithParam<TSizeCase> {};

// Class 0 lets the function choose the unit from the size; the numbers from 1 up fix it, as the
// test after the table shows.
TEST_P(FormatByteSizeTest, GermanAndEnglish) {
    EXPECT_EQ(FormatByteSize(GetParam().count, 0, QLocale(QLocale::German)),
              QString::fromUtf8(GetParam().german));
    EXPECT_EQ(FormatByteSize(GetParam().count, 0, QLocale(QLocale::English)),
              QString::fromUtf8(GetParam().english));
}

// The pairs sit on both sides of each power of 1024. The unit is chosen before rounding, so
// 1048575 stays in KB: 1023.999 rounds to 1,024.0. The mixed case adds 700 GB to 1234 TB, and 700
// / 1024 = 0.68 gives the .7. TB is the last unit, so the largest count shows 2^64 / 2^40 =
// 16,777,216. Test names may hold letters and digits only, hence "Count" and the number.
INSTANTIATE_TEST_SUITE_P(
    ClassBoundaries, FormatByteSizeTest,
    ::testing::Values(
        TSizeCase{0, "0 bytes", "0 bytes"}, TSizeCase{1023, "1023 bytes", "1023 bytes"},
        TSizeCase{1024, "1,0 KB", "1.0 KB"}, TSizeCase{1048575, "1.024,0 KB", "1,024.0 KB"},
        TSizeCase{1048576, "1,0 MB", "1.0 MB"}, TSizeCase{1073741823, "1.024,0 MB", "1,024.0 MB"},
        TSizeCase{1073741824, "1,0 GB", "1.0 GB"},
        TSizeCase{1099511627775ULL, "1.024,0 GB", "1,024.0 GB"},
        TSizeCase{1099511627776ULL, "1,0 TB", "1.0 TB"},
        TSizeCase{1234ULL * 1099511627776ULL + 700ULL * 1073741824ULL, "1.234,7 TB", "1,234.7 TB"},
        TSizeCase{UINT64_MAX, "16.777.216,0 TB", "16,777,216.0 TB"}),
    [](const auto &info) { return "Count" + std::to_string(info.param.count); });

TEST(FormatByteSize, FixedClassAndUndefinedClass) {
    const QLocale de(QLocale::German);
    // A fixed class divides by its own unit whatever the size: 3 * 1048576 / 1024 = 3072 KB, while
    // 1024 bytes are 0.001 MB and show as 0,0.
    EXPECT_EQ(FormatByteSize(3 * 1048576, 2, de), "3.072,0 KB");
    EXPECT_EQ(FormatByteSize(1024, 3, de), "0,0 MB");
    // Bytes are written without a thousands separator, unlike the larger units.
    EXPECT_EQ(FormatByteSize(5000, 1, de), "5000 bytes");
    // A class outside the known ones gives an empty text and no error.
    EXPECT_EQ(FormatByteSize(5000, 6, de), QString());
}

// ---------------------------------------------------------------- log timestamp

TEST(FormatLogTimestamp, TwoDigitFieldsAndTheLocaleTimeSeparator) {
    // Day, month and all time fields but the year have one digit in part, so a missing leading
    // zero would show.
    const QDateTime t(QDate(2025, 12, 3), QTime(8, 5, 7));
    EXPECT_EQ(FormatLogTimestamp(t, QLocale(QLocale::German)), "03.12.2025, 08:05:07");
    EXPECT_EQ(FormatLogTimestamp(t, QLocale(QLocale::English)), "03.12.2025, 08:05:07");
    // Finnish writes times with a dot. Just that separator follows the locale; the date keeps its
    // form in all three.
    EXPECT_EQ(FormatLogTimestamp(QDateTime(QDate(2025, 12, 13), QTime(18, 50, 7)),
                                 QLocale(QLocale::Finnish)),
              "13.12.2025, 18.50.07");
}

// ---------------------------------------------------------------- the traffic half

namespace {

QByteArray Reply(const QByteArray &elements) {
    return "<?xml version=\"1.0\"?>\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n<s:Body>\n"
           "<u:GetAddonInfosResponse "
           "xmlns:u=\"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1\">\n" +
           elements + "</u:GetAddonInfosResponse>\n</s:Body>\n</s:Envelope>\n";
}

// Name and content go in as they are, so a test can pass an empty or overlong value.
QByteArray Element(const QByteArray &name, const QByteArray &content) {
    return "<" + name + ">" + content + "</" + name + ">\n";
}

// The ULL keeps the shift and products such as 7 * GiB in 64 bits; they do not fit into 32.
const quint64 GiB = 1ULL << 30;

// Expected captions come from the same function with its default class and locale, so the tests
// hold under whatever locale the machine has.
QString Size(quint64 count) {
    return FormatByteSize(count);
} // in the user's locale

} // namespace

TEST(LogField, ControlCharactersBecomeBlanksEverythingElseStays) {
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    controls += QChar(0x7F);
    // The next line, the line and paragraph separators, the direction embeddings, overrides
    // and isolates: each ends a line or shows the rest of it backwards somewhere.
    for (const char16_t c : {0x85, 0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,
                             0x2067, 0x2068, 0x2069})
        controls += QChar(c);
    // 32 controls below the blank, 0x7F and the 12 listed characters make 45. Each becomes a blank
    // of its own; runs are not merged.
    EXPECT_EQ(platform::LogField(controls), QString(45, u' '));
    // Their neighbours, and what a name is written with, stay.
    const QString kept = QStringLiteral("Grüße 0301 ~ \u0080 \u0084 \u0086 \u2027 \u202F \u2065 "
                                        "\u206A \u200E \u200F € \U0001F600 אבג");
    // The list holds the direct neighbours of the replaced ranges, to catch a range that is one
    // too wide, and a surrogate pair, which must not be taken apart.
    EXPECT_EQ(platform::LogField(kept), kept);
}

TEST(ShortLine, OnePlainLineCutWithAnEllipsis) {
    EXPECT_EQ(platform::ShortLine(QStringLiteral("  Fehler\r\n\u2028713  ")),
              QStringLiteral("Fehler   713"));
    EXPECT_EQ(platform::ShortLine(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
    // The limit includes the ellipsis: seven characters become five and the sign. In the next case
    // the fifth place would hold the first half of a surrogate pair, so the cut moves back to
    // four.
    EXPECT_EQ(platform::ShortLine(QStringLiteral("abcdefg"), 6), QStringLiteral("abcde…"));
    // Never half of a character beyond the basic plane.
    EXPECT_EQ(platform::ShortLine(QStringLiteral("abcd\U0001F600xyz"), 6), QStringLiteral("abcd…"));
    const QString huge = QString(1 << 20, u'x');
    EXPECT_EQ(platform::ShortLine(huge).size(), platform::ShortLineChars);
}

TEST(UsageLogLine, FieldsAsTheyAreOrWithBlanksForControls) {
    // Mind the argument order: sent before received for the first pair, but received64 before
    // sent64 for the second.
    EXPECT_EQ(UsageLogLine("13.12.2025, 18:50:07", "1,2 GB", "3,4 GB", "12,3 GB", "5,1 GB"),
              "13.12.2025, 18:50:07 NewTotalBytesSent: 1,2 GB NewTotalBytesReceived: 3,4 GB "
              "TotalBytesReceived64: 12,3 GB TotalBytesSent64: 5,1 GB");
    // The line writer keeps a line with controls in its fields one line.
    TTempExeDir dir;
    platform::AppendLine(dir.File("verbrauch.txt"),
                         UsageLogLine("t\r\n", "1\n", "2\x7f", "3\x1f", "4\t"));
    // CR and LF after the t turn into two blanks, and the one before the field name makes three.
    // The line end is added by AppendLine.
    EXPECT_EQ(dir.Read("verbrauch.txt"),
              "t   NewTotalBytesSent: 1  NewTotalBytesReceived: 2  TotalBytesReceived64: 3  "
              "TotalBytesSent64: 4 \r\n");
}

TEST(TrafficReplyText, DeepReplyAtTheSizeLimitStaysNearItsSize) {
    // 255 levels, then as many empty elements as fit into 1 MiB: written out with an indent
    // per level this grew to 135 million characters.
    const QByteArray head = QByteArray("<a>").repeated(255);
    const QByteArray tail = QByteArray("</a>").repeated(255);
    // Each empty element takes four bytes. With 765 bytes of opening and 1020 of closing tags that
    // leaves room for 261697, so the input just fits the limit.
    const qsizetype count = (1024 * 1024 - head.size() - tail.size()) / 4;
    const QString reply =
        TrafficReplyText(head + QByteArray("<b/>").repeated(count) + tail, "fritz_test.txt");
    // The serialiser writes the elements with a blank before the slash; the count shows that none
    // was lost.
    EXPECT_EQ(reply.count(QStringLiteral("<b />")), count);
    // The elements alone come to about 1.3 million characters, so 3 MiB leaves room for line ends.
    // One blank per level before each of them would add some 66 million.
    EXPECT_LT(reply.size(), 3 * 1024 * 1024);
}

TEST(ParseTrafficReply, TagsOfTheSerialisedReply) {
    const QString reply = QStringLiteral(
        "<s:Envelope>\r\n<NewTotalBytesSent>12</NewTotalBytesSent>\r\n"
        "<NewTotalBytesReceived>34</NewTotalBytesReceived>\r\n"
        "<NewX_AVM_DE_TotalBytesSent64>56</NewX_AVM_DE_TotalBytesSent64>\r\n"
        "<NewX_AVM_DE_TotalBytesReceived64>78</NewX_AVM_DE_TotalBytesReceived64>\r\n"
        "<NewDNSServer1>a</NewDNSServer1><NewDNSServer2>b</NewDNSServer2>\r\n"
        "<NewX_AVM_DE_WANAccessType>Cable</NewX_AVM_DE_WANAccessType></s:Envelope>\r\n");
    // The values stay texts here; a bad number is noticed later, when the display converts it. The
    // brackets in the searched tags keep the plain counters apart from their 64-bit namesakes.
    const TTrafficReply r = ParseTrafficReply(reply);
    EXPECT_EQ(r.sent, "12");
    EXPECT_EQ(r.received, "34");
    EXPECT_EQ(r.sent64, "56");
    EXPECT_EQ(r.received64, "78");
    EXPECT_EQ(r.dns1, "a");
    EXPECT_EQ(r.dns2, "b");
    EXPECT_EQ(r.wan_type, "Cable");
    EXPECT_EQ(UsageLogLine("T", "s", "r", "r64", "s64"),
              "T NewTotalBytesSent: s NewTotalBytesReceived: r TotalBytesReceived64: r64 "
              "TotalBytesSent64: s64");
}

class ShowTrafficTest : public ::testing::Test {
protected:
    TTempExeDir FDir; // executable's and current folder
    TRecordingHub FHub;
    // Members are set up in the order they are declared, so FDir must stand before FFolders, and
    // both FFolders and FHub before FTraffic.
    platform::TFolders FFolders = FDir.Folders();
    // FTraffic works on FFolders itself and not on a copy: tests change FFolders.program
    // afterwards and the log goes to the new folder.
    TTrafficDisplay FTraffic{FFolders, FHub};

    // The display of the reply file as the start-up reads it.
    void Show() { FTraffic.Show(ReadTrafficReply(FDir.File("fritz_test.txt"))); }

    QString Caption(platform::TLabel label) const { return FHub.Caption(label); }

    // The order is received, sent, received64, sent64. The four defaults differ (3, 1, 7 and 5
    // GiB), so swapped counters show up in a caption.
    QByteArray FullReply(const QByteArray &received = QByteArray::number(3 * GiB),
                         const QByteArray &sent = QByteArray::number(GiB),
                         const QByteArray &received64 = QByteArray::number(7 * GiB),
                         const QByteArray &sent64 = QByteArray::number(5 * GiB)) {
        return Reply(
            Element("NewByteSendRate", "0") + Element("NewTotalBytesSent", sent) +
            Element("NewTotalBytesReceived", received) + Element("NewDNSServer1", "192.168.178.1") +
            Element("NewDNSServer2", "8.8.8.8") + Element("NewX_AVM_DE_WANAccessType", "DSL") +
            Element("NewX_AVM_DE_TotalBytesSent64", sent64) +
            Element("NewX_AVM_DE_TotalBytesReceived64", received64));
    }
    // The hub records captions as they are set; an empty record means that no label was touched.
    void ExpectDesignCaptions() { EXPECT_TRUE(FHub.captions.isEmpty()); }
};

TEST_F(ShowTrafficTest, LabelsAndUsageLine) {
    FDir.Write("fritz_test.txt", FullReply());
    Show();

    // Each label has two lines, the plain counter above and the 64-bit one below.
    EXPECT_EQ(Caption(platform::TLabel::Empfangen), Size(3 * GiB) + "\r\n" + Size(7 * GiB));
    EXPECT_EQ(Caption(platform::TLabel::Gesendet), Size(GiB) + "\r\n" + Size(5 * GiB));
    EXPECT_EQ(Caption(platform::TLabel::dns1), "DNS1: 192.168.178.1");
    EXPECT_EQ(Caption(platform::TLabel::DNS2), "DNS2: 8.8.8.8");
    EXPECT_EQ(Caption(platform::TLabel::WAN), "WANType: DSL");

    const QByteArray log = FDir.Read("verbrauch.txt");
    // The time separator depends on the locale, so the first is captured and \1 asks for the same
    // one again. The sizes contain dots and are escaped to match literally.
    const QRegularExpression line(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d(.)\\d\\d\\1\\d\\d"
                       " NewTotalBytesSent: %1 NewTotalBytesReceived: %2"
                       " TotalBytesReceived64: %3 TotalBytesSent64: %4\r\n$")
            .arg(QRegularExpression::escape(Size(GiB)), QRegularExpression::escape(Size(3 * GiB)),
                 QRegularExpression::escape(Size(7 * GiB)),
                 QRegularExpression::escape(Size(5 * GiB))));
    EXPECT_TRUE(line.match(QString::fromUtf8(log)).hasMatch()) << log.toStdString();
}

// The display shows the reply it is handed and logs into the folder it is handed: no file of
// the current folder is read, and the process's own folders are not used.
TEST_F(ShowTrafficTest, ShowsTheHandedReplyAndLogsInTheHandedFolder) {
    TTempExeDir other;
    // The folder has to end in a slash, because the file name is put directly behind it.
    FFolders.program = other.Path() + u'/';
    FTraffic.Show(TrafficReplyText(FullReply(), QStringLiteral("Antwort")));
    EXPECT_EQ(Caption(platform::TLabel::WAN), "WANType: DSL");
    EXPECT_FALSE(FDir.Exists("fritz_test.txt"));
    EXPECT_FALSE(FDir.Exists("verbrauch.txt"));
    EXPECT_TRUE(other.Read("verbrauch.txt").contains(" NewTotalBytesSent: "));
    // Malformed bytes fail naming their source, before any label changes.
    FHub.captions.clear();
    try {
        // The text is checked while it is read, so a broken reply fails here and Show never gets
        // it.
        TrafficReplyText("<s:Envelope>", QStringLiteral("Antwort"));
        FAIL() << "no XML error";
    } catch (const EXmlError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Antwort"))) << e.what();
    }
}

TEST_F(ShowTrafficTest, SecondRunAppendsASecondLine) {
    FDir.Write("fritz_test.txt", FullReply());
    FDir.Write("verbrauch.txt", "earlier line\r\n");
    Show();
    Show();
    // Splitting at LF leaves the CR at the end of each line, which the comparisons below include.
    const QList<QByteArray> lines = FDir.Read("verbrauch.txt").split('\n');
    // The fourth part must be there: without it the last line would lack its end, and the next run
    // would write on in the same line.
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last line end
    EXPECT_EQ(lines[0], "earlier line\r");
    EXPECT_TRUE(lines[1].contains(" NewTotalBytesSent: "));
    EXPECT_TRUE(lines[2].endsWith(" TotalBytesSent64: " + Size(5 * GiB).toUtf8() + "\r"));
}

TEST_F(ShowTrafficTest, MissingElementsShowZeroAndBarePrefixes) {
    // No 64-bit counters, no WAN type, a DNS server of 49 characters, an empty counter.
    FDir.Write("fritz_test.txt",
               Reply(Element("NewTotalBytesSent", "") + Element("NewTotalBytesReceived", "1023") +
                     Element("NewDNSServer1", QByteArray(49, 'a')) +
                     Element("NewDNSServer2", QByteArray(48, 'b'))));
    Show();
    // A missing counter and an empty one both count as 0 and raise no error, unlike a counter with
    // a wrong text.
    EXPECT_EQ(Caption(platform::TLabel::Empfangen), "1023 bytes\r\n0 bytes");
    EXPECT_EQ(Caption(platform::TLabel::Gesendet), "0 bytes\r\n0 bytes");
    // 49 characters exceed the limit of ExtractTagValue, so just the prefix remains; the 48 of the
    // second server still fit.
    EXPECT_EQ(Caption(platform::TLabel::dns1), "DNS1: ");
    EXPECT_EQ(Caption(platform::TLabel::DNS2), "DNS2: " + QString(48, u'b'));
    EXPECT_EQ(Caption(platform::TLabel::WAN), "WANType: ");
    EXPECT_TRUE(FDir.Read("verbrauch.txt").contains(" NewTotalBytesSent: 0 bytes "));
}

TEST_F(ShowTrafficTest, MissingOrMalformedReplyChangesNothing) {
    // No reply file exists yet. That is reported as an XML error too, so a caller has one type to
    // catch for all four cases.
    EXPECT_THROW(Show(), EXmlError);
    FDir.Write("fritz_test.txt", QByteArray());
    EXPECT_THROW(Show(), EXmlError);
    FDir.Write("fritz_test.txt", "<s:Envelope><NewTotalBytesSent>5</NewTotalBytesSent>");
    EXPECT_THROW(Show(), EXmlError);
    // Read up to 1 MiB; a larger reply counts as malformed.
    FDir.Write("fritz_test.txt", FullReply() + QByteArray(1024 * 1024, ' '));
    // The reply itself is well-formed and the added blanks would be harmless; the size alone makes
    // it fail.
    EXPECT_THROW(Show(), EXmlError);
    ExpectDesignCaptions();
    // The usage line is written after the reply has been read, so a failed run leaves no log file
    // behind.
    EXPECT_FALSE(FDir.Exists("verbrauch.txt"));
}

// A counter that is no decimal number stops the step after the labels set before it.
struct TBadCounterCase {
    const char *name;
    int position; // 0 received, 1 sent, 2 sent64, 3 received64: the order they are shown in
    // The text as it stands in the reply; the error message must quote it in single quotes.
    const char *text;
    // Lines each label holds after the stop; 0 means that it was not set at all.
    int empfangen_lines, gesendet_lines;
};

class ShowTrafficBadCounter : public ShowTrafficTest,
                              public ::testing::WithParamInterface<TBadCounterCase> {};

TEST_P(ShowTrafficBadCounter, StopsWithTheConversionError) {
    // The array follows the order of display, so position serves as its index.
    QByteArray c[4] = {"1", "2", "3", "4"};
    c[GetParam().position] = GetParam().text;
    // The last two are swapped on purpose: FullReply takes received64 before sent64, but sent64 is
    // shown first and has index 2.
    FDir.Write("fritz_test.txt", FullReply(c[0], c[1], c[3], c[2]));
    try {
        Show();
        FAIL() << "no conversion error";
    } catch (const EConvertError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("'%1'").arg(GetParam().text))) << e.what();
    }
    // Lines are counted by their separators. The check for the label comes first, as an unset one
    // would otherwise count as one line.
    auto lines = [this](platform::TLabel l) {
        return FHub.captions.contains(l) ? int(Caption(l).count("\r\n")) + 1 : 0;
    };
    EXPECT_EQ(lines(platform::TLabel::Empfangen), GetParam().empfangen_lines);
    EXPECT_EQ(lines(platform::TLabel::Gesendet), GetParam().gesendet_lines);
    // The DNS labels and the log come after the counters, so neither may appear.
    EXPECT_FALSE(FHub.captions.contains(platform::TLabel::dns1));
    EXPECT_FALSE(FDir.Exists("verbrauch.txt"));
}

// A bad received stops at once: 0 and 0. A bad sent leaves one line of received; a bad sent64
// leaves one line in each. A bad received64 comes last, with both lines of sent done: 1 and 2. Hex
// forms and a leading blank count as bad numbers.
INSTANTIATE_TEST_SUITE_P(Order, ShowTrafficBadCounter,
                         ::testing::Values(TBadCounterCase{"Received", 0, "12a", 0, 0},
                                           TBadCounterCase{"Sent", 1, "0x10", 1, 0},
                                           TBadCounterCase{"Sent64", 2, " 7", 1, 1},
                                           TBadCounterCase{"Received64", 3, "$FF", 1, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ShowTrafficTest, UnwritableUsageLogRaisesTheFileError) {
    FDir.Write("fritz_test.txt", FullReply());
    // The parent folder does not exist, so the log file cannot be created.
    FFolders.program = FDir.File("missing-folder/");
    EXPECT_THROW(Show(), EInOutError);
    // The labels are set before the log is written, so the display is complete although the step
    // ends in an error.
    EXPECT_EQ(Caption(platform::TLabel::WAN), "WANType: DSL");
}
