// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The normal form in which numbers written in any way are compared: a table of written forms
// with the own country 49 and the area code 030.
#include "callmonitor/NumberForm.h"

#include <gtest/gtest.h>

using namespace callmonitor;

namespace {

// Each row pairs one written form with the normal form expected for it, and the parameterised test
// builds a fresh normalizer per row, so no row can influence another. The row's first field
// becomes the test's name through the generator at the end of the table. A separate test then
// varies the settings that the table holds fixed: the country code, the area code and the
// defaults.
struct TWrittenForm {
    const char *name;
    // UTF-16 text, because the test body turns it into a QString with fromUtf16.
    const char16_t *written;
    const char *normal;
};

class NumberFormTable : public ::testing::TestWithParam<TWrittenForm> {};

// The result is compared as a std::string, so a failing row prints readable text on both sides.
TEST_P(NumberFormTable, BecomesItsNormalForm) {
    const TNumberNormalizer normal(QStringLiteral("49"), QStringLiteral("030"));
    EXPECT_EQ(normal.Normal(QString::fromUtf16(GetParam().written)).toStdString(),
              GetParam().normal);
}

// Names must be unique and made of letters, digits or underscores, since googletest builds test
// names from them. Own-country numbers end in national form: "+49 (0)30 1234567" loses 49 and the
// bracketed zero, and one leading 0 gives 0301234567. Other countries keep 00 and their code, also
// without the bracketed zero. Digits with no leading 0 count as local and get 030 in front.
INSTANTIATE_TEST_SUITE_P(
    Germany030, NumberFormTable,
    ::testing::Values(
        TWrittenForm{"AsTheCallMonitorSendsIt", u"0301234567", "0301234567"},
        TWrittenForm{"Blanks", u"030 123 4567", "0301234567"},
        TWrittenForm{"SlashAndDash", u"030/123-45 67", "0301234567"},
        TWrittenForm{"AreaCodeInBrackets", u"(030) 1234567", "0301234567"},
        TWrittenForm{"PlusOwnCountry", u"+49 30 1234567", "0301234567"},
        TWrittenForm{"PlusOwnCountryTrunkZero", u"+49 (0)30 1234567", "0301234567"},
        TWrittenForm{"DoubleZeroOwnCountry", u"0049 30 1234567", "0301234567"},
        TWrittenForm{"DoubleZeroOwnCountryTogether", u"0049301234567", "0301234567"},
        TWrittenForm{"PlusOwnCountryThenTrunkZero", u"+49 030 1234567", "0301234567"},
        TWrittenForm{"DoubleZeroOwnCountryThenTrunkZero", u"0049 030 1234567", "0301234567"},
        TWrittenForm{"OwnCountryOnly", u"+49", "0"},
        TWrittenForm{"PlusOwnCountryMobile", u"+49 171 2345678", "01712345678"},
        TWrittenForm{"PlusOtherCountry", u"+44 20 7946 0018", "00442079460018"},
        TWrittenForm{"PlusOtherCountryTrunkZero", u"+44 (0)20 7946 0018", "00442079460018"},
        TWrittenForm{"DoubleZeroOtherCountry", u"0044 20 7946 0018", "00442079460018"},
        TWrittenForm{"LocalGetsAreaCode", u"1234567", "0301234567"},
        TWrittenForm{"LocalWithBlanksGetsAreaCode", u"123 45 67", "0301234567"},
        TWrittenForm{"LeadingAndTrailingBlanks", u"  +49 30 1234567 ", "0301234567"},
        TWrittenForm{"PlusNotInFrontIsDropped", u"030+1234567", "0301234567"},
        TWrittenForm{"NoDigits", u"unbekannt", ""}, TWrittenForm{"Empty", u"", ""}),
    [](const ::testing::TestParamInfo<TWrittenForm> &info) { return info.param.name; });

TEST(NumberForm, OwnCountryAndAreaCodeAreSettings) {
    // Austria, Vienna: "+43", "0043" and "43" name the same country.
    for (const QString &country :
         {QStringLiteral("43"), QStringLiteral("+43"), QStringLiteral("0043")}) {
        // The area code carries its trunk zero, 01, just as 030 does in the table.
        const TNumberNormalizer vienna(country, QStringLiteral("01"));
        EXPECT_EQ(vienna.Normal(u"+43 1 2345678"), QStringLiteral("012345678"));
        EXPECT_EQ(vienna.Normal(u"0043 1 2345678"), QStringLiteral("012345678"));
        // With 43 as the own country, 49 is foreign and stays in its 00 form.
        EXPECT_EQ(vienna.Normal(u"+49 30 1234567"), QStringLiteral("0049301234567"));
        // A local number gets the area code: 01 and 2345678 give 012345678.
        EXPECT_EQ(vienna.Normal(u"2345678"), QStringLiteral("012345678"));
    }
    // No area code set: nothing goes in front.
    EXPECT_EQ(NormalNumber(u"1234567", QStringLiteral("49"), QString()), QStringLiteral("1234567"));
    // The number brings its own area code, so the result depends on the default country alone.
    EXPECT_EQ(TNumberNormalizer().Normal(u"+49 30 1234567"), QStringLiteral("0301234567"))
        << "the own country is 49 by default";
}

} // namespace
