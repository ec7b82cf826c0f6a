// When boxes show: never while held work runs, afterwards from the event loop in order, and boxes
// that come up while one is open wait behind it.
#include "app/BoxPolicy.h"
#include "fakes/RecordingDesktop.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace app;

namespace {

struct BoxPolicyTest : ::testing::Test {
    TRecordingDesktop desktop;
    QObject context;
    TBoxPolicy boxes{desktop, &context};
};

TEST_F(BoxPolicyTest, HeldBoxesWaitForTheEventLoopAndComeInOrder) {
    bool ran = boxes.RunHeld([&] {
        boxes.ShowMessage("eins");
        boxes.ShowError("zwei");
        EXPECT_TRUE(desktop.events.isEmpty()); // nothing shows while the work runs
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(desktop.events.isEmpty()); // not from inside the released work either
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.events.size() == 2; }, 2000));
    EXPECT_EQ(desktop.events, (QStringList{"message:eins", "error:zwei"}));
}

TEST_F(BoxPolicyTest, NestedHoldsShowOnlyAfterTheOutermostRelease) {
    boxes.Hold();
    boxes.RunHeld([&] { boxes.ShowError("innen"); });
    QTest::qWait(20);
    EXPECT_TRUE(desktop.errors.isEmpty());
    boxes.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.errors.size() == 1; }, 2000));
}

TEST_F(BoxPolicyTest, AFailureBecomesAnErrorBoxAfterTheWork) {
    const struct {
        std::function<void()> handler;
        QString box;
    } cases[] = {
        {[] { throw std::runtime_error("kaputt"); }, "kaputt"},
        {[] { throw 42; }, "Unbekannter Fehler"},
    };
    for (const auto &c : cases) {
        desktop.errors.clear();
        EXPECT_FALSE(boxes.RunHeld(c.handler));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.errors.isEmpty(); }, 2000));
        EXPECT_EQ(desktop.errors, QStringList{c.box});
    }
}

TEST_F(BoxPolicyTest, NotHeldABoxShowsAtOnce) {
    EXPECT_FALSE(boxes.Guard([] { throw std::runtime_error("sofort"); }));
    EXPECT_EQ(desktop.errors, QStringList{"sofort"});
}

TEST_F(BoxPolicyTest, WorkDuringAnOpenBoxRunsAtOnceAndItsBoxesQueueBehind) {
    QStringList order;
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
    boxes.DropWaitingBoxes(1, 1);
    boxes.Release();
    boxes.ShowWaitingBoxes(); // as the start-up does at its end
    EXPECT_EQ(desktop.errors, (QStringList{"a", "c"}));
}

} // namespace
