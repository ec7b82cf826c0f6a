// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// A call back through the router's dialling help: against the router simulator's TR-064 side
// (which then plays the call on its call monitor), and from a ringing call's notification in the
// whole program.
#include "app/Features.h"
#include "app/Program.h"
#include "app/TForm1.h"
#include "callmonitor/RouterDial.h"
#include "fakes/Loopback.h"
#include "fakes/ProgramWithCallMonitor.h"
#include "fakes/RouterData.h"
#include "fakes/RouterSimProcess.h"

#include <QDateTime>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using namespace support;
using namespace callmonitor;
using namespace app;

namespace {

const QString Password = QStringLiteral("Pw-7c21d4e9");
constexpr quint16 MonitorPort = 1012; // on a loopback address of the test's own

// The simulator is started with the same user and password that RouterAt gives the client by
// default, so a login fails only where a test passes another password.
QStringList RouterLogin() {
    return {QStringLiteral("--tr64-user"), QStringLiteral("admin"),
            QStringLiteral("--tr64-password"), Password};
}

// Settings for a client of this simulator. The total limit of 5 s lies below the 10 s that
// DialAndWait allows, so a router that does not answer can still end as a finished attempt and not
// as a test that ran out of time.
TTr64Settings RouterAt(const TRouterSimProcess &sim, const QString &password = Password) {
    TTr64Settings s;
    s.host = sim.address;
    s.port = sim.port;
    s.user = QStringLiteral("admin");
    s.password = password;
    s.connect_timeout_ms = 2000;
    s.read_timeout_ms = 5000;
    s.total_timeout_ms = 5000;
    return s;
}

// One call back to its end.
TDialOutcome DialAndWait(TRouterDial &dial, const QString &number) {
    // The spy is connected before the call starts. Its wait counts only a signal that comes while
    // it runs the event loop, so the outcome has to arrive after Dial has returned.
    QSignalSpy finished(&dial, &TRouterDial::Finished);
    dial.Dial(number);
    // After 10 s without an outcome the caller gets a default one, and its checks on the number
    // and texts fail.
    if (!finished.wait(10000))
        return {};
    return finished.first().first().value<TDialOutcome>();
}

} // namespace

// Spaces, slashes, hyphens, dots, brackets and a line end are left out, while a leading plus and
// the stars of an internal number stay. A character that has no place in a number empties the
// whole result: "030;RING" must not become 030, which would dial somebody else. A plus without
// digits is empty too.
TEST(DialableNumber, KeepsWhatTheRouterDials) {
    const struct {
        const char *in, *out;
    } rows[] = {
        {"030123456", "030123456"},
        {"+49 30 123456", "+4930123456"},
        {"0171/555-00 00", "01715550000"},
        {"(030) 12.34", "0301234"},
        {"**610", "**610"},
        {"", ""},
        {"+", ""},
        {"030;RING", ""},
        {"0301\r\n", "0301"},
        {"unbekannt", ""},
        {"03０1", ""}, // a full-width digit is no digit to dial
    };
    // Reading the rows as UTF-8 makes the full-width digit one character, as it would arrive from
    // a real text.
    for (const auto &row : rows)
        EXPECT_EQ(DialableNumber(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
}

// The router's three answers, and a password it refuses: each attempt comes back once, with an
// entry and, when it did not work, a balloon that says where to put it right.
TEST(RouterDialSim, TheRouterDialsOrSaysWhyNot) {
    const struct {
        const char *name;
        // These go to the simulator on top of the login, while the password below goes to the
        // client. That is how a row can make the two disagree.
        QStringList options;
        QString password;
        bool dialled;
        const char *balloon; // a piece of the balloon's text; empty: no balloon
        const char *log;     // what the simulator logged
    } rows[] = {
        {"dialling help on", {}, Password, true, "", "tr64: dial 030123456"},
        {"dialling help off",
         {QStringLiteral("--dial-help"), QStringLiteral("off")},
         Password,
         false,
         "Wählhilfe ist aus. Einschalten in der Benutzeroberfläche des Routers unter „Telefonie > "
         "Telefoniegeräte > Wählhilfe“",
         "the dialling help is off"},
        {"no right",
         {QStringLiteral("--dial-help"), QStringLiteral("forbidden")},
         Password,
         false,
         "darf nicht wählen",
         "the user lacks the right"},
        {"wrong password", {}, QStringLiteral("wrong"), false, "darf nicht wählen", "-> 401"},
    };
    for (const auto &row : rows) {
        // Each row has its own simulator, since the options are fixed at its start and its log
        // must hold only this row's requests.
        TRouterSimProcess sim;
        ASSERT_TRUE(sim.Start(RouterLogin() + row.options)) << row.name;
        TRouterDial dial(RouterAt(sim, row.password));
        // The number is given with a space. The outcome, the entry and the simulator's log all
        // have it without.
        const TDialOutcome outcome = DialAndWait(dial, QStringLiteral("030 123456"));
        EXPECT_EQ(outcome.number, "030123456") << row.name;
        EXPECT_EQ(outcome.dialled, row.dialled) << row.name;
        if (row.dialled) {
            EXPECT_EQ(outcome.entry, "Rückruf an 030123456 über den Router: Ihr Telefon klingelt, "
                                     "nach dem Abheben wählt der Router die Nummer")
                << row.name;
            EXPECT_TRUE(outcome.balloon_title.isEmpty()) << row.name;
        } else {
            EXPECT_TRUE(outcome.entry.startsWith("Rückruf an 030123456 über den Router nicht "
                                                 "möglich: "))
                << row.name << outcome.entry.toStdString();
            EXPECT_EQ(outcome.balloon_title, "Rückruf nicht möglich") << row.name;
            // Only a piece is compared here, because the texts differ with the router's answer.
            // The full wording for the switched-off dialling help is checked in
            // ARefusalGivesOneBalloonPerAttempt.
            EXPECT_TRUE(outcome.balloon_text.contains(QString::fromUtf8(row.balloon)))
                << row.name << outcome.balloon_text.toStdString();
        }
        // The simulator's log shows that the answer came from the router's side and was not made
        // up by the client.
        EXPECT_TRUE(sim.Log().contains(row.log)) << row.name << sim.Log().constData();
        // Entry and balloon are shown to the user, so the login's password must appear in neither,
        // whatever the outcome.
        EXPECT_FALSE(outcome.entry.contains(Password)) << row.name;
        EXPECT_FALSE(outcome.balloon_text.contains(Password)) << row.name;
    }
}

// The simulator closes the loop as the router does: the call dialled shows on its call monitor.
TEST(RouterDialSim, TheDialledCallPlaysOnTheCallMonitor) {
    TRouterSimProcess sim;
    // A script whose one line tells the client that the simulator has taken its connection.
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("hello.txt")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("hello;\n");
    // Closing writes the line out to the file before the simulator reads it.
    script.close();
    ASSERT_TRUE(
        sim.Start(RouterLogin() + QStringList{QStringLiteral("--callmonitor-port"),
                                              QString::number(MonitorPort),
                                              QStringLiteral("--script"), script.fileName()}));
    QTcpSocket monitor;
    monitor.connectToHost(sim.address, MonitorPort);
    QByteArray lines;
    // Waits until the text collected so far holds this many complete lines. It counts line ends,
    // so a line that has arrived in part does not count, and the pieces of several reads add up in
    // the same buffer.
    const auto read = [&](int count) {
        return QTest::qWaitFor(
            [&] {
                lines += monitor.readAll();
                return lines.count("\r\n") >= count;
            },
            15000);
    };
    // Dialling has to wait for the greeting: a call played before the simulator had taken the
    // connection could be missed. The greeting is then cleared, so that the three lines counted
    // next are the call's own.
    ASSERT_TRUE(read(1));
    lines.clear();
    TRouterDial dial(RouterAt(sim));
    ASSERT_TRUE(DialAndWait(dial, QStringLiteral("0171 5550000")).dialled);
    ASSERT_TRUE(read(3)) << lines.constData();
    // Trimming takes off the last line end, which would otherwise give a fourth, empty part. The
    // first two parts keep their carriage return, which the checks with contains allow.
    const QList<QByteArray> split = lines.trimmed().split('\n');
    ASSERT_EQ(split.size(), 3) << lines.constData();
    // The three lines belong together by the connection number 20. The number is the one dialled,
    // without the space it was given with.
    EXPECT_TRUE(split[0].contains(";CALL;20;0;888888;01715550000;SIP0;")) << split[0].constData();
    EXPECT_TRUE(split[1].contains(";CONNECT;20;0;01715550000;")) << split[1].constData();
    EXPECT_TRUE(split[2].contains(";DISCONNECT;20;3;")) << split[2].constData();
}

namespace {

// The whole program with the router login and the simulator as its router.
class CallBackWindow : public ::testing::Test, public TProgramWithCallMonitor {
protected:
    TRouterSimProcess FSim;

    // Without missed calls (calls) the balloons are the test's own.
    void StartUp(const QStringList &simOptions, bool login = true,
                 const QByteArray &calls = routerdata::CallList({})) {
        // The list has to be on disk before the simulator starts, as its path is one of the start
        // options.
        FDir.Write("calls.xml", calls);
        ASSERT_TRUE(FSim.Start(RouterLogin() + simOptions +
                               QStringList{QStringLiteral("--calllist"), FDir.File("calls.xml")}));
        // The call monitor listens on the simulator's address, so the ringing calls and the
        // dialling come from one router host.
        ASSERT_TRUE(StartMonitor(QHostAddress(FSim.address)));
        // The configuration must be written before FormCreate. The two lookup hosts point to the
        // local machine, so no test asks a service outside, and without a login the user and
        // password lines are left out entirely.
        FDir.Write("fritz_config.cfg",
                   "[MAIN]\r\n" + MonitorConfigLines() +
                       "ipinfo_host=127.0.0.1:9\r\ntellows_host=127.0.0.1:9\r\n" +
                       (login ? "fritz_user=admin\r\nfritz_password=" + Password.toLatin1() + "\r\n"
                              : QByteArray()));
        // The file can hold the router's password, so it is readable and writable by its owner
        // only.
        ASSERT_TRUE(QFile::setPermissions(FDir.File("fritz_config.cfg"),
                                          QFile::ReadOwner | QFile::WriteOwner));
        FDir.Write("Verdanic.exe", "#!/bin/sh\n");
        FDir.Write("fritz_test.txt", "<r><NewTotalBytesSent>1</NewTotalBytesSent></r>");
        FSettings.limits.http = THttpTimeouts{1000, 400, 1000};
        FSettings.limits.router_read_ms = 5000;
        // The program starts here, so the files and time limits above must be in place. EnsurePeer
        // then makes sure that the call monitor has its client before a test sends a line.
        FForm.FormCreate();
        ASSERT_TRUE(FMonitor.EnsurePeer());
        if (login) { // the start-up's question to the router is answered
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return FSim.Log().contains("calllist.lua"); }, 10000));
        }
    }

    // The ringing call's notification: its extras.
    platform::TBalloonExtras Ring(const QByteArray &number) {
        // The position of the next balloon is noted before the line goes out. With two balloons
        // there, the wait is for three and the extras come from index 2.
        const qsizetype before = FDesktop.balloons.size();
        SendLine("t1;RING;0;" + number + ";888;SIP0;");
        if (!FDesktop.WaitForBalloons(int(before) + 1, 10000))
            return {};
        return FDesktop.balloons[before].extras;
    }
};

// The result points into the extras passed in, so the caller keeps them in a variable for as long
// as it uses the action. Without such an action it is null.
const platform::TBalloonAction *ActionOf(const platform::TBalloonExtras &extras,
                                         const QString &key) {
    for (const platform::TBalloonAction &a : extras.actions)
        if (a.key == key)
            return &a;
    return nullptr;
}

} // namespace

TEST_F(CallBackWindow, TheRingingCallsZurueckrufenDialsThroughTheRouter) {
    StartUp({});
    ASSERT_TRUE(FProgram.Features().CanCallBack());
    const platform::TBalloonExtras extras = Ring("030123456");
    EXPECT_EQ(extras.category, "call.incoming");
    const platform::TBalloonAction *callBack = ActionOf(extras, "callback");
    ASSERT_NE(callBack, nullptr);
    EXPECT_EQ(callBack->label, "Zurückrufen");

    const qsizetype balloons = FDesktop.balloons.size();
    // The action only starts the call back. Its outcome arrives through the event loop, which is
    // why the test waits for the entry in the window.
    callBack->run();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return FForm.Memo1->toPlainText().contains("Rückruf an 030123456 über den Router"); },
        10000))
        << FSim.Log().constData();
    EXPECT_TRUE(FSim.Log().contains("tr64: dial 030123456"));
    EXPECT_EQ(FDesktop.balloons.size(), balloons) << "a call back that works needs no balloon";
}

TEST_F(CallBackWindow, ARefusalGivesOneBalloonPerAttempt) {
    StartUp({QStringLiteral("--dial-help"), QStringLiteral("off")});
    const platform::TBalloonAction *callBack = nullptr;
    const platform::TBalloonExtras extras = Ring("030123456");
    callBack = ActionOf(extras, "callback");
    ASSERT_NE(callBack, nullptr);
    const int before = int(FDesktop.balloons.size());
    // The same action is run twice. Each run must add one balloon, so the first wait is for one
    // more than before and the second for two more.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        callBack->run();
        ASSERT_TRUE(FDesktop.WaitForBalloons(before + attempt, 10000)) << attempt;
        const TRecordingDesktop::TBalloon &b = FDesktop.balloons.last();
        EXPECT_EQ(b.title, "Rückruf nicht möglich");
        EXPECT_EQ(b.text, "Der Router hat den Rückruf an 030123456 abgelehnt: seine Wählhilfe ist "
                          "aus. Einschalten in der Benutzeroberfläche des Routers unter „Telefonie "
                          "> Telefoniegeräte > Wählhilfe“ (ein Telefon dafür wählen).");
    }
    // The exact total catches a second balloon for the same attempt, which the waits in the loop
    // would let pass.
    EXPECT_EQ(FDesktop.balloons.size(), before + 2);
    EXPECT_EQ(
        FForm.Memo1->toPlainText().count("Rückruf an 030123456 über den Router nicht möglich"), 2);
}

TEST_F(CallBackWindow, WithoutTheLoginOrANumberNoCallBackIsOffered) {
    StartUp({}, false);
    EXPECT_FALSE(FProgram.Features().CanCallBack());
    const platform::TBalloonExtras extras = Ring("030123456");
    EXPECT_EQ(extras.category, "call.incoming");
    // The notification itself still comes, but without a login it offers no action at all.
    EXPECT_TRUE(extras.actions.isEmpty());
    // Calling the feature directly goes past the missing button, so the feature itself has to
    // refuse. One turn of the event loop follows, and the log must then show no dialling request.
    FProgram.Features().CallBack(QStringLiteral("030123456")); // nothing goes out
    QTest::qWait(0);
    EXPECT_FALSE(FSim.Log().contains("x_voip"));
}

TEST_F(CallBackWindow, AWithheldNumberIsNotOfferedForACallBack) {
    StartUp({});
    // The login is there this time, so the empty number alone has to take the action away.
    const platform::TBalloonExtras extras = Ring("");
    EXPECT_EQ(extras.category, "call.incoming");
    EXPECT_EQ(ActionOf(extras, "callback"), nullptr);
}

TEST_F(CallBackWindow, TheMissedCallsNotificationOpensTheCallList) {
    // The one call listed is a missed one from ten minutes ago, which the start-up reports in a
    // balloon.
    StartUp({}, true,
            routerdata::CallList({{2, "0401234567", QDateTime::currentDateTime().addSecs(-600)}}));
    QSignalSpy wanted(&FForm, &TForm1::CallListWanted);
    // The search is by category and not by position, so other balloons may come before or after
    // it. The find_if below cannot come up empty, as this wait has already seen the balloon.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(FDesktop.balloons.cbegin(), FDesktop.balloons.cend(),
                               [](const TRecordingDesktop::TBalloon &b) {
                                   return b.extras.category == "call.unanswered";
                               });
        },
        10000));
    const auto missed = std::find_if(FDesktop.balloons.cbegin(), FDesktop.balloons.cend(),
                                     [](const TRecordingDesktop::TBalloon &b) {
                                         return b.extras.category == "call.unanswered";
                                     });
    const platform::TBalloonAction *list = ActionOf(missed->extras, "calllist");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->label, "Anrufliste");
    // Showing the notification must not ask for the call list yet; only running its action does.
    EXPECT_EQ(wanted.size(), 0);
    list->run();
    EXPECT_EQ(wanted.size(), 1);
}
