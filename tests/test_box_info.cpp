// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "status/BoxInfo.h"

#include "fakes/Loopback.h"
#include "fakes/RecordingHub.h"
#include "helpers/CaseName.h"
#include "platform/Errors.h"
#include "tools/common/MiniHttpServer.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace support;
using namespace status;

// ---------------------------------------------------------------- GetDelimitedField

struct TFieldCase {
    const char *text;
    const char *delimiter;
    // Counted from 0.
    int index;
    // Empty both for an empty field and for an index past the last one.
    const char *expected;
};

class GetDelimitedFieldTest : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(GetDelimitedFieldTest, Field) {
    const TFieldCase &c = GetParam();
    EXPECT_EQ(GetDelimitedField(c.text, c.delimiter, c.index), QString::fromUtf8(c.expected))
        << c.text << " [" << c.index << "]";
}

// "a::b::::c" splits into "a", "b", "" and "c", so index 2 is empty and index 3 is "c". In "a:::b"
// the first two colons are the delimiter and the third stays with the field, giving ":b".
INSTANTIATE_TEST_SUITE_P(
    Cases, GetDelimitedFieldTest,
    ::testing::Values(TFieldCase{"a-b-c", "-", 0, "a"}, TFieldCase{"a-b-c", "-", 1, "b"},
                      TFieldCase{"a-b-c", "-", 2, "c"}, TFieldCase{"a-b-c", "-", 3, ""},
                      TFieldCase{"abc", "-", 0, "abc"}, TFieldCase{"abc", "-", 1, ""},
                      TFieldCase{"a--c", "-", 1, ""}, TFieldCase{"a--c", "-", 2, "c"},
                      TFieldCase{"-a-", "-", 0, ""}, TFieldCase{"-a-", "-", 2, ""},
                      TFieldCase{"", "-", 0, ""},
                      // Longer delimiters do not overlap.
                      TFieldCase{"a::b::::c", "::", 2, ""}, TFieldCase{"a::b::::c", "::", 3, "c"},
                      TFieldCase{"a:::b", "::", 1, ":b"}),
    [](const auto &info) {
        // CaseName turns every sign into "_", so different rows could end up with the same name.
        // GoogleTest needs unique names, hence the row number at the end.
        return CaseName(std::string(info.param.text) + "_by_" + info.param.delimiter + "_" +
                        std::to_string(info.param.index)) +
               "_" + std::to_string(info.index);
    });

// ---------------------------------------------------------------- uptime

TEST(UptimeCaption, RunningTimeAndRestarts) {
    // Field 2, "040302", holds hours 04, days 03 and months 02. Field 3, "010012", holds years 01
    // and then four digits of restarts, 0012, shown without leading zeros. Whatever follows the
    // next "-" is ignored.
    EXPECT_EQ(UptimeCaption("x-y-040302-010012-more"),
              "Boxneustarts: 12 Laufzeit der Box 01 J. 02 Mon. 03 Tage 04 Std ");
    // 23 hours, 1 day, 0 months; 0 years and 5 restarts. One day takes the singular word.
    EXPECT_EQ(UptimeCaption("x-y-230100-000005"),
              "Boxneustarts: 5 Laufzeit der Box 00 J. 00 Mon. 01 Tag 23 Std ");
}

TEST(UptimeCaption, DayOrDays) {
    // The plural starts at 2; zero days still read "Tag".
    const std::pair<const char *, const char *> cases[] = {
        {"00", " Tag "}, {"01", " Tag "}, {"02", " Tage "}, {"31", " Tage "}};
    for (const auto &[days, word] : cases) {
        // Only the day digits vary: hours are 12, and "xx" sits in the place of the months, which
        // need not be digits.
        const QString caption = UptimeCaption(QStringLiteral("a-b-12%1xx-990000").arg(days));
        EXPECT_TRUE(caption.contains(days + QString::fromLatin1(word) + "12 Std "))
            << caption.toStdString();
    }
    // Hours and months are text only.
    EXPECT_EQ(UptimeCaption("a-b-h.01m!-990000"),
              "Boxneustarts: 0 Laufzeit der Box 99 J. m! Mon. 01 Tag h. Std ");
}

// Days, years and restarts must be digits and both groups complete; otherwise ShowUptime throws
// before it sets a caption.
TEST(UptimeCaption, MalformedGroupsRaiseTheConversionErrorAndKeepTheCaption) {
    TRecordingHub hub;
    TConfiguration config;
    TTimeLimits limits;
    TBoxInformation box{config, limits, hub};
    const char *cases[] = {
        "x-y-040302-0a0012", // years
        "x-y-04x302-010012", // days
        "x-y-040302-0100a2", // restarts
        "x-y-04 302-010012", // a blank is no digit either
        "x-y-040302-01-012", // field 3 cut short by a delimiter
        "x-y-04030-010012",  // field 2 too short
        "x-y-040302-01001",  // field 3 too short
        "x-y-040302",        // no field 3
        "",                  // nothing at all
    };
    for (const char *status : cases) {
        EXPECT_THROW(box.ShowUptime(status), EConvertError) << status;
        // The hub is shared by all rows, so the log has to stay empty over the whole loop.
        EXPECT_TRUE(hub.caption_log.isEmpty()) << status;
    }
}

// ---------------------------------------------------------------- ShowBoxInfo

namespace {

// Nearly every value is a single letter of its own, so a mixed-up element shows at once in a
// caption. HW and Revision appear in none of the expected captions.
const QByteArray BoxInfoPage =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<j:BoxInfo xmlns:j=\"http://jason.avm.de/updatecheck/\">\n"
    "<j:Name>M</j:Name>\n<j:HW>185</j:HW>\n<j:Version>F</j:Version>\n"
    "<j:Revision>1</j:Revision>\n<j:Serial>S</j:Serial>\n<j:OEM>O</j:OEM>\n"
    "<j:Lang>L</j:Lang>\n<j:Annex>A</j:Annex>\n</j:BoxInfo>\n";

} // namespace

// Elements that are missing or carry another prefix give empty values, while the captions keep
// their fixed words. The malformed page lacks just its closing tag, yet even the elements read
// before the break must come out empty.
TEST(ParseBoxInfo, ElementsWithTheirPrefixOnly) {
    struct TCase {
        const char *name;
        QByteArray xml;
        const char *model, *firmware;
    } cases[] = {
        {"complete", BoxInfoPage, "Modell: M Seriennummer: S",
         "Firmware: F OEM: O Lang: L Annex: A"},
        {"missing elements",
         "<?xml version=\"1.0\"?>\n<j:BoxInfo xmlns:j=\"http://jason.avm.de/updatecheck/\">"
         "<j:Serial>S</j:Serial><j:Annex>A</j:Annex></j:BoxInfo>",
         "Modell:  Seriennummer: S", "Firmware:  OEM:  Lang:  Annex: A"},
        // Well-formed up to the break: nothing of it may be used.
        {"malformed", BoxInfoPage.left(BoxInfoPage.indexOf("</j:BoxInfo>")),
         "Modell:  Seriennummer: ", "Firmware:  OEM:  Lang:  Annex: "},
        {"other prefix", QByteArray(BoxInfoPage).replace("j:", "k:").replace("xmlns:j", "xmlns:k"),
         "Modell:  Seriennummer: ", "Firmware:  OEM:  Lang:  Annex: "},
    };
    for (const TCase &c : cases) {
        const TBoxInfo info = ParseBoxInfo(QString::fromUtf8(c.xml));
        EXPECT_EQ(ModelCaption(info), c.model) << c.name;
        EXPECT_EQ(FirmwareCaption(info), c.firmware) << c.name;
    }
}

// The router's web side on port 80 of a loopback address of its own.
class ShowBoxInfoTest : public ::testing::Test {
protected:
    TRecordingHub FHub;
    TConfiguration FConfig;
    TTimeLimits FLimits;
    // Built from the three members above, so it has to be declared after them. SetUp fills in
    // FConfig.ip only later, so the tests rely on the box reading the address when Show runs.
    TBoxInformation FBox{FConfig, FLimits, FHub};
    TMiniHttpServer FRouter;

    // FConfig.ip is set without a port, so the router has to be on port 80, which ordinary users
    // often may not open. A skip here also keeps the test body from running.
    void SetUp() override {
        const QString host = FreshLoopbackAddress();
        if (!FRouter.Listen(host, 80))
            GTEST_SKIP() << "cannot listen on " << host.toStdString()
                         << ":80 (run as root or in a private network namespace): "
                         << FRouter.ErrorString().toStdString();
        FConfig.ip = host;
    }
    // Tests that want one of the two requests to fail set up the routes themselves instead of
    // calling this.
    void Serve(const QByteArray &status, const QByteArray &boxInfo) {
        FRouter.RouteText("/cgi-bin/system_status", status, "text/plain");
        FRouter.RouteText("/jason_boxinfo.xml", boxInfo, "text/xml");
    }
    QString Caption(platform::TLabel label) const { return FHub.Caption(label); }
    // Looks for the label's key rather than an empty text: a caption set to "" would also count as
    // a change.
    void ExpectBoxLabelsUnchanged() {
        EXPECT_FALSE(FHub.captions.contains(platform::TLabel::model));
        EXPECT_FALSE(FHub.captions.contains(platform::TLabel::modellnumber));
        EXPECT_TRUE(FHub.balloons.isEmpty());
    }
};

// The full run: the uptime caption is set first, then the model and firmware captions, and one
// balloon sums up the box.
TEST_F(ShowBoxInfoTest, LabelsAndBalloon) {
    Serve("FRITZ!Box-x-040302-010012-y", BoxInfoPage);
    FBox.Show();

    // Each log entry is the label's number, "=" and the caption, so this checks the order as well
    // as the texts.
    EXPECT_EQ(
        FHub.caption_log,
        QStringList({QString::number(int(platform::TLabel::boxstarts)) +
                         "=Boxneustarts: 12 Laufzeit der Box 01 J. 02 Mon. 03 Tage 04 Std ",
                     QString::number(int(platform::TLabel::model)) + "=Modell: M Seriennummer: S",
                     QString::number(int(platform::TLabel::modellnumber)) +
                         "=Firmware: F OEM: O Lang: L Annex: A"}));
    ASSERT_EQ(FHub.balloons.size(), 1);
    EXPECT_EQ(FHub.balloons[0].title, "Fritzbox Infos");
    // The balloon shortens the serial number's label to "S/N", unlike the caption.
    EXPECT_EQ(FHub.balloons[0].text, "Modell: M S/N: S\r\nFirmware: F OEM: O Lang: L Annex: A");

    const auto requests = FRouter.Requests();
    // Exactly two requests, the status page first.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, "/cgi-bin/system_status");
    EXPECT_EQ(requests[1].path, "/jason_boxinfo.xml");
}

// The box info page is served all the same, so a Show that carried on after the failed status
// request would change the labels and be caught.
TEST_F(ShowBoxInfoTest, FailedStatusRequestShowsNothing) {
    FRouter.RouteText("/jason_boxinfo.xml", BoxInfoPage, "text/xml"); // status page answers 404
    EXPECT_THROW(FBox.Show(), EHttpError);
    EXPECT_FALSE(FHub.captions.contains(platform::TLabel::boxstarts));
    ExpectBoxLabelsUnchanged();
}

// The last restart digit is an "x", so the conversion fails after the first answer.
TEST_F(ShowBoxInfoTest, MalformedStatusStopsBeforeTheBoxInfo) {
    Serve("a-b-230100-00000x", BoxInfoPage);
    EXPECT_THROW(FBox.Show(), EConvertError);
    EXPECT_FALSE(FHub.captions.contains(platform::TLabel::boxstarts));
    ExpectBoxLabelsUnchanged();
    // The box info page was never asked for.
    EXPECT_EQ(FRouter.RequestCount(), 1);
}

// The uptime is shown before the second request goes out, so a failure there leaves it standing.
// The error still reaches the caller.
TEST_F(ShowBoxInfoTest, FailedBoxInfoRequestKeepsTheUptime) {
    FRouter.RouteText("/cgi-bin/system_status", "a-b-230100-000005", "text/plain");
    FRouter.Route("/jason_boxinfo.xml", [](const TMiniHttpServer::TRequest &) {
        return TMiniHttpServer::TResponse::Status(500);
    });
    EXPECT_THROW(FBox.Show(), EHttpError);
    EXPECT_EQ(Caption(platform::TLabel::boxstarts),
              "Boxneustarts: 5 Laufzeit der Box 00 J. 00 Mon. 01 Tag 23 Std ");
    ExpectBoxLabelsUnchanged();
}

// A malformed page is not an error for Show, unlike a failed request: nothing is thrown, the
// captions are set with empty values and the balloon still appears.
TEST_F(ShowBoxInfoTest, DeeplyNestedBoxInfoIsMalformedNotACrash) {
    // The model name 100,000 elements deep: once a stack overflow, now a malformed page.
    const QByteArray deep =
        QByteArray("<a>").repeated(100000) + "M" + QByteArray("</a>").repeated(100000);
    Serve("FRITZ!Box-x-040302-010012-y",
          QByteArray(BoxInfoPage).replace("<j:Name>M</j:Name>", "<j:Name>" + deep + "</j:Name>"));
    FBox.Show();
    EXPECT_EQ(Caption(platform::TLabel::model), "Modell:  Seriennummer: ");
    EXPECT_EQ(Caption(platform::TLabel::modellnumber), "Firmware:  OEM:  Lang:  Annex: ");
    ASSERT_EQ(FHub.balloons.size(), 1);
}

// Does without the fixture because nothing has to listen on port 80, so this test also runs
// without special rights.
TEST(ShowBoxInfoUnreachable, NoRouterShowsNothing) {
    TRecordingHub hub;
    TConfiguration config;
    TTimeLimits limits;
    TBoxInformation box{config, limits, hub};
    // The address may carry a port of its own, here 1, where the connection fails.
    config.ip = FreshLoopbackAddress() + ":1"; // nothing listens there
    EXPECT_THROW(box.Show(), EHttpError);
    EXPECT_FALSE(hub.captions.contains(platform::TLabel::boxstarts));
    EXPECT_TRUE(hub.balloons.isEmpty());
}
