// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// When boxes show: never while held work runs, afterwards from the event loop in order, and boxes
// that come up while one is open wait behind it. A service that is down shows one box until it
// has worked again, and the diagnostics say which boxes were shown, dropped or folded.
#include "app/BoxPolicy.h"
#include "fakes/RecordingDesktop.h"
#include "helpers/UiDiagnostics.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace platform;
using namespace app;

namespace {

// The policy shows its boxes on a desktop that records them instead of opening windows: events
// keeps kind and text in order ("error:zwei"), errors just the texts of error boxes. The policy is
// built on the desktop and the context object, so it stays declared after both and is destroyed
// before them.
struct BoxPolicyTest : ::testing::Test {
    TRecordingDesktop desktop;
    QObject context;
    TBoxPolicy boxes{desktop, &context};
};

TEST_F(BoxPolicyTest, HeldBoxesWaitForTheEventLoopAndComeInOrder) {
    // RunHeld runs the work before it returns, and its result tells whether the work ended without
    // an exception.
    bool ran = boxes.RunHeld([&] {
        boxes.ShowMessage("eins");
        boxes.ShowError("zwei");
        EXPECT_TRUE(desktop.events.isEmpty()); // nothing shows while the work runs
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(desktop.events.isEmpty()); // not from inside the released work either
    // qWaitFor runs the event loop until the condition holds or 2000 ms have passed. The boxes can
    // come up only here, since nothing ran the loop before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.events.size() == 2; }, 2000));
    EXPECT_EQ(desktop.events, (QStringList{"message:eins", "error:zwei"}));
}

TEST_F(BoxPolicyTest, NestedHoldsShowOnlyAfterTheOutermostRelease) {
    // This hold is the outer one. RunHeld adds and releases its own inside it, so one hold is
    // still left when the work is done.
    boxes.Hold();
    boxes.RunHeld([&] { boxes.ShowError("innen"); });
    // The loop must turn once before the check; without it the list would be empty simply because
    // no queued box had a chance to show.
    QTest::qWait(20);
    EXPECT_TRUE(desktop.errors.isEmpty());
    boxes.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.errors.size() == 1; }, 2000));
}

TEST_F(BoxPolicyTest, AFailureBecomesAnErrorBoxAfterTheWork) {
    // A standard exception gives the box its what() text. A thrown int carries no text, so the box
    // gets a fixed one.
    const struct {
        std::function<void()> handler;
        QString box;
    } cases[] = {
        {[] { throw std::runtime_error("kaputt"); }, "kaputt"},
        {[] { throw 42; }, "Unbekannter Fehler"},
    };
    for (const auto &c : cases) {
        // Both cases share the fixture's desktop. A box left from the first case would end the
        // next wait before the second box is there.
        desktop.errors.clear();
        EXPECT_FALSE(boxes.RunHeld(c.handler));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.errors.isEmpty(); }, 2000));
        EXPECT_EQ(desktop.errors, QStringList{c.box});
    }
}

TEST_F(BoxPolicyTest, NotHeldABoxShowsAtOnce) {
    // With no hold in force the box has to be there when Guard returns, so the check below runs no
    // event loop.
    EXPECT_FALSE(boxes.Guard([] { throw std::runtime_error("sofort"); }));
    EXPECT_EQ(desktop.errors, QStringList{"sofort"});
}

TEST_F(BoxPolicyTest, WorkDuringAnOpenBoxRunsAtOnceAndItsBoxesQueueBehind) {
    QStringList order;
    // The desktop calls on_modal while a box is open, and the last event is that box. The order
    // list has one entry only at the first box: it then grows to two with "work done", to three
    // with "zwei" and to four with "drei", so the inner work runs once.
    desktop.on_modal = [&] {
        order << desktop.events.last();
        if (order.size() == 1) { // the first box is open: more work comes in and runs now
            boxes.RunHeld([&] { boxes.ShowError("zwei"); });
            boxes.ShowMessage("drei");
            order << QStringLiteral("work done");
        }
    };
    boxes.ShowError("eins");
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, 2000));
    EXPECT_EQ(order, (QStringList{"error:eins", "work done", "error:zwei", "message:drei"}));
}

TEST_F(BoxPolicyTest, DroppedBoxesAreNeverShown) {
    boxes.Hold();
    boxes.ShowError("a");
    boxes.ShowError("b");
    boxes.ShowError("c");
    EXPECT_EQ(boxes.WaitingBoxes(), 3);
    // The arguments are a position counted from 0 and a number of boxes: (1, 1) takes b out of a,
    // b, c.
    boxes.DropWaitingBoxes(1, 1);
    boxes.Release();
    // ShowWaitingBoxes shows the queue before it returns, so the order can be checked without
    // waiting for the event loop.
    boxes.ShowWaitingBoxes(); // as the start-up does at its end
    EXPECT_EQ(desktop.errors, (QStringList{"a", "c"}));
}

// ---------------------------------------------------------------- failures of a service

struct TStep {
    enum TKind { ServiceError, Worked, Error } kind;
    TService service;
    QString text;
};
TStep Down(TService service, const char *text) {
    return {TStep::ServiceError, service, text};
}
// The text stays empty because Apply passes on only the service for this kind.
TStep Up(TService service) {
    return {TStep::Worked, service, {}};
}
// A plain error belongs to no service. The one named here merely fills the field, and Apply does
// not read it.
TStep Plain(const char *text) {
    return {TStep::Error, TService::CallerRating, text};
}

void Apply(TBoxPolicy &boxes, const TStep &step) {
    switch (step.kind) {
    case TStep::ServiceError:
        boxes.ShowServiceError(step.service, step.text);
        break;
    case TStep::Worked:
        boxes.ServiceWorked(step.service);
        break;
    case TStep::Error:
        boxes.ShowError(step.text);
        break;
    }
}

TEST_F(BoxPolicyTest, AServiceThatStaysDownShowsOneBoxUntilItWorksAgain) {
    constexpr TService R = TService::CallerRating;
    constexpr TService P = TService::PublicAddress;
    constexpr TService G = TService::RouterPages;
    const struct {
        const char *name;
        QList<TStep> steps;
        // The boxes expected in order. In "worked in between" a shows, b shows because the service
        // worked before it, c folds into b, and d shows after the next success. In "each service
        // on its own" d and e fold, f shows because that service worked, and g folds.
        QStringList boxes;
    } cases[] = {
        {"down all the time", {Down(R, "a"), Down(R, "b"), Down(R, "c")}, {"a"}},
        {"worked in between",
         {Down(R, "a"), Up(R), Down(R, "b"), Down(R, "c"), Up(R), Down(R, "d")},
         {"a", "b", "d"}},
        {"worked before it failed", {Up(R), Down(R, "a"), Down(R, "b")}, {"a"}},
        {"each service on its own",
         {Down(R, "a"), Down(P, "b"), Down(G, "c"), Down(R, "d"), Down(P, "e"), Up(P), Down(P, "f"),
          Down(G, "g"), Up(R)},
         {"a", "b", "c", "f"}},
        {"failures of no service never fold",
         {Plain("x"), Plain("x"), Down(R, "a"), Plain("x"), Down(R, "b")},
         {"x", "x", "a", "x"}},
    };
    for (const auto &c : cases) {
        // Each row runs both ways, because what is folded must not depend on whether the boxes
        // show at once or wait for a release.
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (held ? ", held" : ", shown at once"));
            // A new policy for each run starts with no service known to be down; a shared one
            // would fold the first failure of the next row.
            TRecordingDesktop shown;
            TBoxPolicy policy{shown, &context};
            if (held)
                policy.Hold();
            for (const TStep &step : c.steps)
                Apply(policy, step);
            if (held) {
                EXPECT_TRUE(shown.errors.isEmpty());
                policy.Release();
                // Waiting for an empty queue, not for a number of boxes, lets a box too many reach
                // the comparison below.
                ASSERT_TRUE(QTest::qWaitFor([&] { return policy.WaitingBoxes() == 0; }, 2000));
            }
            EXPECT_EQ(shown.errors, c.boxes);
        }
    }
}

TEST_F(BoxPolicyTest, FailuresOfAServiceWhileItsBoxIsOpenShowNoMoreBoxes) {
    // The handler runs again for the "Telefonbuch" box. The check on the count keeps it from
    // starting the same work a second time.
    desktop.on_modal = [&] {
        if (desktop.errors.size() != 1)
            return;
        // Calls go on while the first box is open; the service still fails.
        EXPECT_FALSE(boxes.RunHeld(
            [] { throw EServiceFailure(TService::CallerRating, QStringLiteral("wieder")); }));
        // A service failure reaches the policy in two ways, thrown out of the work or reported by
        // a call. Both fold while the first box is open.
        boxes.RunHeld([&] { boxes.ShowServiceError(TService::CallerRating, "und wieder"); });
        // This error belongs to no service, so it must still get its box behind the open one.
        boxes.RunHeld([&] { boxes.ShowError("Telefonbuch"); });
    };
    EXPECT_FALSE(boxes.Guard([] {
        throw EServiceFailure(TService::CallerRating, QStringLiteral("Bewertung fehlgeschlagen"));
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.errors.size() == 2; }, 2000));
    // The wait is meant to fail: for 50 ms the loop may bring a third box, and none may come.
    EXPECT_FALSE(QTest::qWaitFor([&] { return desktop.errors.size() > 2; }, 50));
    EXPECT_EQ(desktop.errors, (QStringList{"Bewertung fehlgeschlagen", "Telefonbuch"}));
}

TEST_F(BoxPolicyTest, AFailureWhoseBoxWasDroppedIsStillNews) {
    boxes.Hold();
    boxes.ShowServiceError(TService::CallerRating, "a"); // 0
    boxes.ShowServiceError(TService::RouterPages, "b");  // 1
    // A success does not take the waiting box b away. It only makes the next failure news again,
    // so c gets a place of its own and four boxes wait.
    boxes.ServiceWorked(TService::RouterPages);
    boxes.ShowServiceError(TService::RouterPages, "c");   // 2
    boxes.ShowServiceError(TService::PublicAddress, "d"); // 3
    ASSERT_EQ(boxes.WaitingBoxes(), 4);
    // What is left is c and d, now at 0 and 1. The next call adds e at 2, f and g fold, and the
    // later drop at 1 therefore takes d.
    boxes.DropWaitingBoxes(0, 2);                         // a and b: never seen
    boxes.ShowServiceError(TService::CallerRating, "e");  // a was dropped: shown
    boxes.ShowServiceError(TService::RouterPages, "f");   // c still waits: folded
    boxes.ShowServiceError(TService::PublicAddress, "g"); // folded
    boxes.DropWaitingBoxes(1, 1);                         // d
    boxes.ShowServiceError(TService::PublicAddress, "h"); // d was dropped: shown
    boxes.Release();
    boxes.ShowWaitingBoxes();
    EXPECT_EQ(desktop.errors, (QStringList{"c", "e", "h"}));
}

// The diagnostics tell what the user saw: a box when the desktop shows it, and the boxes that
// were dropped or folded, each as such.
TEST_F(BoxPolicyTest, DiagnosticsTellShownDroppedAndFoldedBoxesApart) {
    TUiDiagnostics diagnostics;
    QStringList lastLineAtEachBox;
    // Taking the last line while the box is open shows that the diagnostics name a box by the time
    // the user sees it, not after it is closed.
    desktop.on_modal = [&] { lastLineAtEachBox << diagnostics.Lines().last(); };
    boxes.Hold();
    boxes.ShowMessage("m1");
    // The line break comes out as a written \n in the diagnostics, so one box stays one line.
    boxes.ShowError("e1\nzweite Zeile");
    boxes.ShowServiceError(TService::PublicAddress, "p1");
    boxes.ShowServiceError(TService::PublicAddress, "p2");
    boxes.ShowMessage("m2");
    boxes.ShowError("e2");
    EXPECT_EQ(diagnostics.Lines(), QStringList{"error folded: p2"}); // nothing shown yet
    // The queue is m1, e1, p1, m2, e2, as the folded p2 took no place. Two boxes from position 3
    // are m2 and e2.
    boxes.DropWaitingBoxes(3, 2);
    boxes.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.events.size() == 3; }, 2000));
    EXPECT_EQ(diagnostics.Lines(),
              (QStringList{"error folded: p2", "message dropped: m2", "error dropped: e2",
                           "message: m1", "error: e1\\nzweite Zeile", "error: p1"}));
    EXPECT_EQ(lastLineAtEachBox,
              (QStringList{"message: m1", "error: e1\\nzweite Zeile", "error: p1"}));
    // Boxes that were dropped or folded do not count as kind "error": only e1 and p1 were shown.
    EXPECT_EQ(diagnostics.Kind("error").size(), 2);
}

} // namespace
