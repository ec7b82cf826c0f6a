// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo's notification service, lumora-fake-notifier, as the program's own notification code
// meets it on a private session bus.

#include "app/Notifications.h"
#include "fakes/PrivateBus.h"

#include <QDBusMessage>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace app;

namespace {

// The macro must expand to a string literal, because it is joined with the file name at compile
// time.
const QString Notifier = QStringLiteral(LUMORA_BINARY_DIR "/lumora-fake-notifier");

} // namespace

class FakeNotifier : public ::testing::Test {
protected:
    // An empty text from Start means success. Otherwise it is the reason, and skipping here keeps
    // the test body from running.
    void SetUp() override {
        const QString why = FBus.Start();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    // Runs after a failed assertion too, and before the members are destroyed, so the notifiers
    // end while their bus is still there.
    void TearDown() override {
        for (QProcess *p : {&FNotifier, &FSecond})
            if (p->state() != QProcess::NotRunning) {
                p->kill(); // ours, by its process id
                p->waitForFinished(5000);
            }
    }

    // Starts a notifier on the bus with these options; true once it owns the name.
    bool Start(QProcess &p, const QStringList &options) {
        p.start(Notifier, QStringList{QStringLiteral("--bus"), FBus.Address()} + options);
        // A started process does not yet own the name, so calls sent before "ready" could find no
        // service.
        return p.waitForStarted(5000) && WaitForLine(p, "ready");
    }

    // Waits until the notifier has printed line; what it printed so far stays in FOut.
    bool WaitForLine(QProcess &p, const QByteArray &line) {
        // qWaitFor keeps the event loop running meanwhile. It also stops when the process ends,
        // hence the second look for the line: an early exit must not count as success. Since FOut
        // is kept, a line printed before this call is found as well.
        return QTest::qWaitFor(
                   [&] {
                       FOut += p.readAllStandardOutput();
                       return FOut.split('\n').contains(line) || p.state() == QProcess::NotRunning;
                   },
                   10000) &&
               FOut.split('\n').contains(line);
    }

    TPrivateBus FBus;
    QProcess FNotifier, FSecond;
    QByteArray FOut;
};

TEST_F(FakeNotifier, ClicksTheActionOnceOnTheFirstNotificationThatOffersIt) {
    ASSERT_TRUE(Start(FNotifier, {"--invoke", "callback", "--after", "50"}));
    TDesktopNotifications notifications(FBus.Connect("program"));
    QStringList calledBack;
    // The number is captured by value because the action runs long after this lambda has returned;
    // the list is captured by reference to collect the results.
    const auto ringing = [&calledBack](const QString &number) {
        platform::TBalloonExtras extras;
        extras.category = QStringLiteral("call.incoming");
        extras.actions.append({QStringLiteral("callback"), QStringLiteral("Zurückrufen"),
                               [&calledBack, number] { calledBack << number; }});
        return extras;
    };
    // Shown first and without the callback action, so a click on notification 2 proves that the
    // action's key decides and not the order.
    platform::TBalloonExtras missed;
    missed.category = QStringLiteral("call.unanswered");
    missed.actions.append({QStringLiteral("calllist"), QStringLiteral("Anrufliste"), [] {}});

    // A caller's name from outside: its escape sequence never reaches the terminal.
    ASSERT_EQ(notifications.Show("1 Anrufe in Abwesenheit", "Weiß\x1b[2J", 5000, missed),
              TDesktopNotifications::TOutcome::Shown);
    ASSERT_EQ(notifications.Show("Anna Rufnummer: 0171", "Ruft an\r\nD1", 5000, ringing("0171")),
              TDesktopNotifications::TOutcome::Shown);
    ASSERT_EQ(notifications.Show("Rufnummer: 040", "Ruft an", 5000, ringing("040")),
              TDesktopNotifications::TOutcome::Shown);
    ASSERT_TRUE(WaitForLine(FNotifier, "invoked 2 callback (Zurückrufen)")) << FOut.constData();
    // The notifier's output and the signal to the program travel separately, so the printed click
    // does not mean that the action has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calledBack.isEmpty(); }, 5000));

    // Skips "ready" at index 0 and takes the next three lines. The click must therefore come after
    // notification 3, for which the pause of 50 leaves time. The bytes EF BF BD are U+FFFD, put in
    // place of the escape character, and the line break in "Ruft an\r\nD1" becomes " / ".
    EXPECT_EQ(FOut.split('\n').mid(1, 3),
              QList<QByteArray>({
                  "notification 1: 1 Anrufe in Abwesenheit | Weiß\xEF\xBF\xBD[2J [actions: "
                  "default=Anzeigen, calllist=Anrufliste] [category: call.unanswered]",
                  "notification 2: Anna Rufnummer: 0171 | Ruft an / D1 [actions: "
                  "default=Anzeigen, callback=Zurückrufen] [category: call.incoming]",
                  "notification 3: Rufnummer: 040 | Ruft an [actions: default=Anzeigen, "
                  "callback=Zurückrufen] [category: call.incoming]",
              }));
    // One click for the run: the later notification that offers it too stays untouched.
    ASSERT_EQ(notifications.Show("t", "b", 5000), TDesktopNotifications::TOutcome::Shown);
    // Waiting for this line also brings FOut up to date before the clicks are counted.
    ASSERT_TRUE(WaitForLine(FNotifier, "notification 4: t | b [actions: default=Anzeigen]"));
    EXPECT_EQ(calledBack, QStringList{"0171"});
    EXPECT_EQ(FOut.count("invoked"), 1);

    // Asked over a connection of its own, past the program's notification code. The notification
    // standard defines four strings as the answer, the server's name first.
    const QDBusMessage info = FBus.Connect("asker").call(QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetServerInformation"));
    ASSERT_EQ(info.type(), QDBusMessage::ReplyMessage) << info.errorMessage().toStdString();
    EXPECT_EQ(info.arguments().size(), 4);
    EXPECT_EQ(info.arguments().value(0).toString(), "lumora-fake-notifier");
}

TEST_F(FakeNotifier, RefusesWithoutItsOwnBusOrWhenTheNameIsTaken) {
    struct TRow {
        const char *name;
        QStringList args;
    } rows[] = {
        {"no bus", {}},
        {"bus not there", {"--bus", "unix:path=" + FBus.Folder() + "/none"}},
        {"pause not a number", {"--bus", FBus.Address(), "--after", "soon"}},
    };
    // Each row must end by itself with code 2 and leave standard output empty, so "ready" is not
    // printed for a notifier that cannot serve.
    for (const TRow &row : rows) {
        QProcess p;
        p.start(Notifier, row.args);
        ASSERT_TRUE(p.waitForFinished(10000)) << row.name;
        EXPECT_EQ(p.exitCode(), 2) << row.name;
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << row.name;
    }
    ASSERT_TRUE(Start(FNotifier, {}));
    // Started directly, since Start would wait for a "ready" that is not expected here.
    FSecond.start(Notifier, {"--bus", FBus.Address()});
    ASSERT_TRUE(FSecond.waitForFinished(10000));
    EXPECT_EQ(FSecond.exitCode(), 2);
    // Exit code 2 is shared with the rows above; this text shows that the name was the reason.
    EXPECT_TRUE(FSecond.readAllStandardError().contains("not taken"));
}
