// The router's names as the window uses them: the whole start-up, the router simulator's TR-064
// side and a call monitor on the same loopback address, real files, the real event loop.
#include "app/TForm1.h"
#include "callmonitor/RouterNames.h"
#include "fakes/LocalCallMonitor.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RouterData.h"
#include "fakes/RouterSimProcess.h"
#include "fakes/TempDir.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QByteArray Password = "Pw-3d8e2a61";
const QFile::Permissions Private = QFile::ReadOwner | QFile::WriteOwner;

QStringList routerLogin() {
    return {QStringLiteral("--tr64-user"), QStringLiteral("admin"),
            QStringLiteral("--tr64-password"), QString::fromLatin1(Password)};
}

class RouterWindow : public ::testing::Test {
protected:
    TempExeDir dir;
    RecordingDesktop desktop;
    TForm1 form{desktop};
    RouterSimProcess sim;
    LocalCallMonitor monitor;

    // The simulator with these phone book and call list; the call monitor on its address.
    void startRouter(const QByteArray &phonebook, const QByteArray &callList) {
        dir.write("book.xml", phonebook);
        dir.write("calls.xml", callList);
        ASSERT_TRUE(sim.Start(routerLogin() +
                              QStringList{QStringLiteral("--phonebook"), dir.file("book.xml"),
                                          QStringLiteral("--calllist"), dir.file("calls.xml")}));
        ASSERT_TRUE(monitor.listen(QHostAddress(sim.address)));
    }

    // fritz_config.cfg with these extra lines and file mode; nothing leaves the machine.
    void writeConfig(const QByteArray &extra, QFile::Permissions mode) {
        dir.write("fritz_config.cfg",
                  "[MAIN]\r\nIP=" + sim.address.toLatin1() +
                      "\r\nport=" + QByteArray::number(monitor.port()) +
                      "\r\nipinfo_host=127.0.0.1:9\r\ntellows_host=127.0.0.1:9\r\n"
                      "vorwahl=030\r\nanrufen=https://example.invalid/?q=%s\r\n" +
                      extra);
        ASSERT_TRUE(QFile::setPermissions(dir.file("fritz_config.cfg"), mode));
    }
    void startUp() {
        // The traffic producer is a stand-in whose reply is already there; short limits.
        dir.write("Verdanic.exe", "#!/bin/sh\n");
        dir.write("fritz_test.txt", "<r><NewTotalBytesSent>1</NewTotalBytesSent></r>");
        dir.write("fritz_telefon.cfg", "[NUMMNERN]\r\n030123456=Oma Erna\r\n"
                                       "0171 5550000=N/A\r\n");
        form.limits.http = HttpTimeouts{1000, 400, 1000};
        form.limits.routerReadMs = 5000;
        form.FormCreate();
        ASSERT_TRUE(monitor.ensurePeer());
    }

    QStringList memoLines() const { return form.Memo1->toPlainText().split(u'\n'); }
    bool tr64Asked() { return sim.Log().contains("tr64:"); }
};

const QString Day = QStringLiteral("dd.MM.yy HH:mm");

TEST_F(RouterWindow, CallersNamedFromTheRouterInEntryBalloonAndCallLog) {
    startRouter(routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}},
                                       {QStringLiteral("Router Oma"), {"030 123456"}},
                                       {QStringLiteral("N/A"), {"0221 1"}}}),
                routerdata::CallList({}));
    writeConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
    startUp();
    ASSERT_NE(form.Router(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Router()->NumberCount() == 3; }, 10000))
        << sim.Log().constData();

    monitor.send("t1;RING;0;0401234567;888;SIP0;\r\n"  // the router's, written otherwise
                 "t2;RING;0;030123456;888;SIP0;\r\n"   // the file wins over the router
                 "t3;RING;0;02211;888;SIP0;\r\n"       // the router's "N/A" is only a name
                 "t4;RING;0;01715550000;888;SIP0;\r\n" // the file's "N/A", in normal form
                 "t5;CALL;0;0;888;+49 40 1234567;SIP0;\r\n");
    ASSERT_TRUE(desktop.waitForBalloons(5, 10000));
    const QStringList titles = {desktop.balloons[0].title, desktop.balloons[1].title,
                                desktop.balloons[2].title, desktop.balloons[3].title};
    EXPECT_EQ(titles,
              (QStringList{"Änne Groß Rufnummer: 0401234567", "Oma Erna Rufnummer: 030123456",
                           "N/A Rufnummer: 02211", "N/A Rufnummer: 01715550000"}));
    EXPECT_EQ(desktop.balloons[4].text, "+49 40 1234567\nÄnne Groß");
    const QString memo = form.Memo1->toPlainText();
    EXPECT_TRUE(memo.contains("Änne Groß\nRufnummer: 0401234567 Ruft an für: 888"))
        << memo.toStdString();
    EXPECT_TRUE(memo.contains("Ausgehender Anruf: +49 40 1234567 Änne Groß")) << memo.toStdString();
    EXPECT_EQ(dir.read("fritzcalls.txt"),
              platform::ToSystemEncoding("t1  Anruf von: Änne Groß 0401234567 an: 888\r\n"
                                         "t2  Anruf von: Oma Erna 030123456 an: 888\r\n"
                                         "t3  Anruf von: N/A 02211 an: 888\r\n"
                                         "t4  Anruf von: N/A 01715550000 an: 888\r\n"));
    QStringList commands; // the traffic query at start-up opened its program too
    for (const RecordingDesktop::Open &open : desktop.opens)
        if (open.file.startsWith("https://example.invalid/"))
            commands << open.file;
    EXPECT_EQ(commands, QStringList{"https://example.invalid/?q=01715550000"})
        << "only the file's N/A opens the command";

    EXPECT_FALSE(memo.contains(QString::fromLatin1(Password)));
    for (const QString &event : desktop.events)
        EXPECT_FALSE(event.contains(QString::fromLatin1(Password))) << event.toStdString();
    EXPECT_FALSE(dir.read(RouterNamesCacheFile).contains(Password));
}

TEST_F(RouterWindow, CallsMissedWhileAwayAtStartUp) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime first = now.addSecs(-5 * 3600), second = now.addSecs(-3600);
    startRouter(routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}}}),
                routerdata::CallList({{2, "0401234567", second},
                                      {1, "0309999999", now.addSecs(-2 * 3600)},
                                      {2, "030123456", first},
                                      {2, "0307777777", now.addSecs(-30 * 3600)}}));
    writeConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
    startUp();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !desktop.balloons.isEmpty() &&
                   desktop.balloons.last().title == "2 Anrufe in Abwesenheit";
        },
        10000))
        << sim.Log().constData();
    EXPECT_EQ(desktop.balloons.last().text, "Änne Groß\nOma Erna");
    const QStringList missed = memoLines().filter(QStringLiteral("Verpasst:"));
    EXPECT_EQ(missed,
              (QStringList{
                  QStringLiteral("Verpasst: %1 030123456 Oma Erna").arg(first.toString(Day)),
                  QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(second.toString(Day))}));
    EXPECT_FALSE(dir.exists("fritzcalls.txt")) << "it keeps the rings the program saw itself";
}

TEST_F(RouterWindow, CallsMissedDuringAnOutageAreCaughtUpOnce) {
    const QDateTime now = QDateTime::currentDateTime();
    startRouter(routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}}}),
                routerdata::CallList({}));
    writeConfig("fritz_user=admin\r\nfritz_password=" + Password + "\r\n", Private);
    startUp();
    ASSERT_NE(form.Router(), nullptr);
    QSignalSpy finished(form.Router(), &RouterNames::refreshFinished);
    QSignalSpy caughtUp(form.Router(), &RouterNames::catchUpFinished);
    ASSERT_TRUE(finished.wait(10000));

    // The call monitor was away for ten minutes; the router listed what rang meanwhile.
    const QDateTime since = now.addSecs(-10 * 60), missedAt = now.addSecs(-5 * 60);
    dir.write("calls.xml", routerdata::CallList({{2, "0401234567", missedAt}}));
    ASSERT_TRUE(sim.Start(routerLogin() +
                          QStringList{QStringLiteral("--phonebook"), dir.file("book.xml"),
                                      QStringLiteral("--calllist"), dir.file("calls.xml")}));
    const qsizetype balloons = desktop.balloons.size();
    form.Router()->CatchUp(since);
    ASSERT_TRUE(caughtUp.wait(10000));
    ASSERT_EQ(desktop.balloons.size(), balloons + 1);
    EXPECT_EQ(desktop.balloons.last().title, "1 Anrufe in Abwesenheit");
    EXPECT_EQ(desktop.balloons.last().text, "Änne Groß");
    EXPECT_EQ(memoLines().filter(QStringLiteral("Verpasst:")),
              QStringList{
                  QStringLiteral("Verpasst: %1 0401234567 Änne Groß").arg(missedAt.toString(Day))});
    form.Router()->CatchUp(since);
    ASSERT_TRUE(caughtUp.wait(10000));
    EXPECT_EQ(desktop.balloons.size(), balloons + 1) << "never twice";
    EXPECT_EQ(memoLines().filter(QStringLiteral("Verpasst:")).size(), 1);
    EXPECT_FALSE(dir.exists("fritzcalls.txt")) << "it keeps the rings the program saw itself";
}

struct NoLoginCase {
    const char *name;
    const char *extra;       // more lines of fritz_config.cfg
    QFile::Permissions mode; // of fritz_config.cfg
    const char *entry;       // the one event-log line about it; empty: none
};

void PrintTo(const NoLoginCase &c, std::ostream *os) {
    *os << c.name;
}

class RouterWindowWithoutLogin : public RouterWindow,
                                 public ::testing::WithParamInterface<NoLoginCase> {};

TEST_P(RouterWindowWithoutLogin, NotOneRequestAndLookupsStayExact) {
    const NoLoginCase &c = GetParam();
    startRouter(routerdata::Phonebook({{QStringLiteral("Änne Groß"), {"+49 40 1234567"}}}),
                routerdata::CallList({{2, "0401234567", QDateTime::currentDateTime()}}));
    writeConfig(c.extra, c.mode);
    startUp();
    EXPECT_EQ(form.Router(), nullptr);
    monitor.send("t1;RING;0;0401234567;888;SIP0;\r\nt2;RING;0;+49 30 123456;888;SIP0;\r\n");
    ASSERT_TRUE(desktop.waitForBalloons(2));
    EXPECT_EQ(desktop.balloons[0].title, " Rufnummer: 0401234567");
    EXPECT_EQ(desktop.balloons[1].title, " Rufnummer: +49 30 123456");
    EXPECT_FALSE(QTest::qWaitFor([&] { return tr64Asked(); }, 1000)) << sim.Log().constData();
    EXPECT_FALSE(dir.exists(RouterNamesCacheFile));
    EXPECT_FALSE(dir.exists(RouterNamesStateFile));
    const QStringList about = memoLines().filter(QStringLiteral("Anmeldung am Router"));
    EXPECT_EQ(about, *c.entry ? QStringList{QString::fromUtf8(c.entry)} : QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterWindowWithoutLogin,
    ::testing::Values(
        NoLoginCase{"NoPassword", "fritz_user=admin\r\n", Private, ""},
        NoLoginCase{"ConfigReadableByAll", "fritz_user=admin\r\nfritz_password=Pw-3d8e2a61\r\n",
                    Private | QFile::ReadGroup | QFile::ReadOther,
                    "fritz_config.cfg ist für alle lesbar: die Anmeldung am Router wird nicht "
                    "benutzt. Abhilfe: chmod 600 fritz_config.cfg"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
