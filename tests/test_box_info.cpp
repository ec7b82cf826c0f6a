#include "status/BoxInfo.h"

#include "app/TForm1.h"
#include "fakes/Loopback.h"
#include "fakes/RecordingDesktop.h"
#include "platform/Errors.h"
#include "tools/common/MiniHttpServer.h"

#include <gtest/gtest.h>

// ---------------------------------------------------------------- GetDelimitedField

struct FieldCase {
    const char *text;
    const char *delimiter;
    int index;
    const char *expected;
};

class GetDelimitedFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(GetDelimitedFieldTest, Field) {
    const FieldCase &c = GetParam();
    EXPECT_EQ(GetDelimitedField(c.text, c.delimiter, c.index), QString::fromUtf8(c.expected))
        << c.text << " [" << c.index << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetDelimitedFieldTest,
    ::testing::Values(FieldCase{"a-b-c", "-", 0, "a"}, FieldCase{"a-b-c", "-", 1, "b"},
                      FieldCase{"a-b-c", "-", 2, "c"}, FieldCase{"a-b-c", "-", 3, ""},
                      FieldCase{"abc", "-", 0, "abc"}, FieldCase{"abc", "-", 1, ""},
                      FieldCase{"a--c", "-", 1, ""}, FieldCase{"a--c", "-", 2, "c"},
                      FieldCase{"-a-", "-", 0, ""}, FieldCase{"-a-", "-", 2, ""},
                      FieldCase{"", "-", 0, ""},
                      // Longer delimiters do not overlap.
                      FieldCase{"a::b::::c", "::", 2, ""}, FieldCase{"a::b::::c", "::", 3, "c"},
                      FieldCase{"a:::b", "::", 1, ":b"}));

// ---------------------------------------------------------------- ShowUptime

class ShowUptimeTest : public ::testing::Test {
protected:
    RecordingDesktop desktop;
    TForm1 form{desktop};
};

TEST_F(ShowUptimeTest, RunningTimeAndRestarts) {
    form.ShowUptime("x-y-040302-010012-more");
    EXPECT_EQ(form.boxstarts->text(),
              "Boxneustarts: 12 Laufzeit der Box 01 J. 02 Mon. 03 Tage 04 Std ");
    form.ShowUptime("x-y-230100-000005");
    EXPECT_EQ(form.boxstarts->text(),
              "Boxneustarts: 5 Laufzeit der Box 00 J. 00 Mon. 01 Tag 23 Std ");
}

TEST_F(ShowUptimeTest, DayOrDays) {
    const std::pair<const char *, const char *> cases[] = {
        {"00", " Tag "}, {"01", " Tag "}, {"02", " Tage "}, {"31", " Tage "}};
    for (const auto &[days, word] : cases) {
        form.ShowUptime(QStringLiteral("a-b-12%1xx-990000").arg(days));
        EXPECT_TRUE(form.boxstarts->text().contains(days + QString::fromLatin1(word) + "12 Std "))
            << form.boxstarts->text().toStdString();
    }
    // Hours and months are text only.
    form.ShowUptime("a-b-h.01m!-990000");
    EXPECT_EQ(form.boxstarts->text(),
              "Boxneustarts: 0 Laufzeit der Box 99 J. m! Mon. 01 Tag h. Std ");
}

TEST_F(ShowUptimeTest, MalformedGroupsRaiseTheConversionErrorAndKeepTheCaption) {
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
        EXPECT_THROW(form.ShowUptime(status), EConvertError) << status;
        EXPECT_EQ(form.boxstarts->text(), "boxstarts") << status;
    }
}

// ---------------------------------------------------------------- ShowBoxInfo

namespace {

const QByteArray kBoxInfo = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<j:BoxInfo xmlns:j=\"http://jason.avm.de/updatecheck/\">\n"
                            "<j:Name>M</j:Name>\n<j:HW>185</j:HW>\n<j:Version>F</j:Version>\n"
                            "<j:Revision>1</j:Revision>\n<j:Serial>S</j:Serial>\n<j:OEM>O</j:OEM>\n"
                            "<j:Lang>L</j:Lang>\n<j:Annex>A</j:Annex>\n</j:BoxInfo>\n";

} // namespace

// The router's web side on port 80 of a loopback address of its own.
class ShowBoxInfoTest : public ::testing::Test {
protected:
    RecordingDesktop desktop;
    TForm1 form{desktop};
    MiniHttpServer router;

    void SetUp() override {
        const QString host = FreshLoopbackAddress();
        if (!router.Listen(host, 80))
            GTEST_SKIP() << "cannot listen on " << host.toStdString()
                         << ":80 (run as root or in a private network namespace): "
                         << router.ErrorString().toStdString();
        form.ip = host;
    }
    void serve(const QByteArray &status, const QByteArray &boxInfo) {
        router.RouteText("/cgi-bin/system_status", status, "text/plain");
        router.RouteText("/jason_boxinfo.xml", boxInfo, "text/xml");
    }
    void expectBoxLabelsUnchanged() {
        EXPECT_EQ(form.model->text(), "Modell:");
        EXPECT_EQ(form.modellnumber->text(), "modellnumber");
        EXPECT_TRUE(desktop.balloons.isEmpty());
    }
};

TEST_F(ShowBoxInfoTest, LabelsAndBalloon) {
    serve("FRITZ!Box-x-040302-010012-y", kBoxInfo);
    form.ShowBoxInfo();

    EXPECT_EQ(form.boxstarts->text(),
              "Boxneustarts: 12 Laufzeit der Box 01 J. 02 Mon. 03 Tage 04 Std ");
    EXPECT_EQ(form.model->text(), "Modell: M Seriennummer: S");
    EXPECT_EQ(form.modellnumber->text(), "Firmware: F OEM: O Lang: L Annex: A");
    ASSERT_EQ(desktop.balloons.size(), 1);
    EXPECT_EQ(desktop.balloons[0].title, "Fritzbox Infos");
    // The line break reaches the desktop as a plain line feed.
    EXPECT_EQ(desktop.balloons[0].text, "Modell: M S/N: S\nFirmware: F OEM: O Lang: L Annex: A");
    EXPECT_EQ(desktop.balloons[0].timeoutMs, 5000);

    const auto requests = router.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, "/cgi-bin/system_status");
    EXPECT_EQ(requests[1].path, "/jason_boxinfo.xml");
}

TEST_F(ShowBoxInfoTest, MissingElementsLeaveEmptyPlaces) {
    serve("a-b-230100-000005", "<?xml version=\"1.0\"?>\n"
                               "<j:BoxInfo xmlns:j=\"http://jason.avm.de/updatecheck/\">"
                               "<j:Serial>S</j:Serial><j:Annex>A</j:Annex></j:BoxInfo>");
    form.ShowBoxInfo();
    EXPECT_EQ(form.model->text(), "Modell:  Seriennummer: S");
    EXPECT_EQ(form.modellnumber->text(), "Firmware:  OEM:  Lang:  Annex: A");
    ASSERT_EQ(desktop.balloons.size(), 1);
    EXPECT_EQ(desktop.balloons[0].text, "Modell:  S/N: S\nFirmware:  OEM:  Lang:  Annex: A");
}

TEST_F(ShowBoxInfoTest, MalformedBoxInfoIsNoError) {
    // Well-formed up to the break: nothing of it may be used.
    serve("a-b-230100-000005", kBoxInfo.left(kBoxInfo.indexOf("</j:BoxInfo>")));
    form.ShowBoxInfo();
    EXPECT_EQ(form.model->text(), "Modell:  Seriennummer: ");
    EXPECT_EQ(form.modellnumber->text(), "Firmware:  OEM:  Lang:  Annex: ");
    EXPECT_EQ(desktop.balloons.size(), 1);
}

TEST_F(ShowBoxInfoTest, OtherPrefixDoesNotMatch) {
    QByteArray other = kBoxInfo;
    other.replace("j:", "k:").replace("xmlns:j", "xmlns:k");
    serve("a-b-230100-000005", other);
    form.ShowBoxInfo();
    EXPECT_EQ(form.model->text(), "Modell:  Seriennummer: ");
}

TEST_F(ShowBoxInfoTest, FailedStatusRequestShowsNothing) {
    router.RouteText("/jason_boxinfo.xml", kBoxInfo, "text/xml"); // status page answers 404
    EXPECT_THROW(form.ShowBoxInfo(), EHttpError);
    EXPECT_EQ(form.boxstarts->text(), "boxstarts");
    expectBoxLabelsUnchanged();
}

TEST_F(ShowBoxInfoTest, MalformedStatusStopsBeforeTheBoxInfo) {
    serve("a-b-230100-00000x", kBoxInfo);
    EXPECT_THROW(form.ShowBoxInfo(), EConvertError);
    EXPECT_EQ(form.boxstarts->text(), "boxstarts");
    expectBoxLabelsUnchanged();
    EXPECT_EQ(router.RequestCount(), 1);
}

TEST_F(ShowBoxInfoTest, FailedBoxInfoRequestKeepsTheUptime) {
    router.RouteText("/cgi-bin/system_status", "a-b-230100-000005", "text/plain");
    router.Route("/jason_boxinfo.xml", [](const MiniHttpServer::Request &) {
        return MiniHttpServer::Response::Status(500);
    });
    EXPECT_THROW(form.ShowBoxInfo(), EHttpError);
    EXPECT_EQ(form.boxstarts->text(),
              "Boxneustarts: 5 Laufzeit der Box 00 J. 00 Mon. 01 Tag 23 Std ");
    expectBoxLabelsUnchanged();
}

TEST(ShowBoxInfoUnreachable, NoRouterShowsNothing) {
    RecordingDesktop desktop;
    TForm1 form{desktop};
    form.ip = FreshLoopbackAddress() + ":1"; // nothing listens there
    EXPECT_THROW(form.ShowBoxInfo(), EHttpError);
    EXPECT_EQ(form.boxstarts->text(), "boxstarts");
    EXPECT_TRUE(desktop.balloons.isEmpty());
}
