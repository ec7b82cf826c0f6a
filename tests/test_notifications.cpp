// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Notifications.h"
#include "fakes/PrivateBus.h"
#include "helpers/Scripts.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace app;

namespace {

const QString Name = QStringLiteral("<b>x</b> & y");
const QString EscapedName = QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y");

QImage OneColour(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(0x11, 0x22, 0x33, 0x44));
    return image;
}

} // namespace

// What one Notify call carries, for the services' different abilities.
TEST(NotifyArguments, OutsideTextNeverActsAsMarkup) {
    struct TRow {
        const char *name;
        QStringList capabilities;
        QString body;
        QStringList actions;
    } rows[] = {
        {"plain service", {QStringLiteral("body")}, Name + "\n030", {}},
        {"markup service",
         {QStringLiteral("body"), QStringLiteral("body-markup")},
         EscapedName + "\n030",
         {}},
        {"markup and actions",
         {QStringLiteral("body-markup"), QStringLiteral("actions")},
         EscapedName + "\n030",
         {QStringLiteral("default"), QStringLiteral("Anzeigen")}},
    };
    for (const TRow &row : rows) {
        const QVariantList args =
            NotifyArguments(Name + " Rufnummer: 030", Name + "\n030", 5000, row.capabilities, {});
        ASSERT_EQ(args.size(), 8) << row.name;
        EXPECT_EQ(args[0].toString(), "Lumora") << row.name;
        EXPECT_EQ(args[1].toUInt(), 0u) << row.name;
        // The summary is plain text by the protocol itself: escaping it would show the entities.
        EXPECT_EQ(args[3].toString(), Name + " Rufnummer: 030") << row.name;
        EXPECT_EQ(args[4].toString(), row.body) << row.name;
        EXPECT_EQ(args[5].toStringList(), row.actions) << row.name;
        EXPECT_EQ(args[6].toMap().value("desktop-entry").toString(), "lumora") << row.name;
        EXPECT_FALSE(args[6].toMap().contains("image-data")) << row.name;
        EXPECT_EQ(args[7].toInt(), 5000) << row.name;
    }
}

TEST(NotifyArguments, ExtrasBringTheirCategoryAndActionsWhereActionsAreShown) {
    platform::TBalloonExtras extras;
    extras.category = QStringLiteral("call.unanswered");
    extras.actions.append({QStringLiteral("calllist"), QStringLiteral("Anrufliste"), [] {}});
    const QVariantList withActions =
        NotifyArguments("t", "b", 5000, {QStringLiteral("actions")}, {}, extras);
    EXPECT_EQ(withActions[5].toStringList(),
              QStringList({"default", "Anzeigen", "calllist", "Anrufliste"}));
    EXPECT_EQ(withActions[6].toMap().value("category").toString(), "call.unanswered");
    const QVariantList without = NotifyArguments("t", "b", 5000, {}, {}, extras);
    EXPECT_TRUE(without[5].toStringList().isEmpty());
    EXPECT_EQ(without[6].toMap().value("category").toString(), "call.unanswered");
    EXPECT_FALSE(NotifyArguments("t", "b", 5000, {}, {})[6].toMap().contains("category"));
}

TEST(NotifyArguments, ThePictureTravelsAsRgbaRows) {
    const QVariantList args = NotifyArguments("t", "b", 5000, {}, OneColour(3));
    const TNotificationImage image =
        args[6].toMap().value("image-data").value<TNotificationImage>();
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.row_stride, 12);
    EXPECT_TRUE(image.has_alpha);
    EXPECT_EQ(image.bits_per_sample, 8);
    EXPECT_EQ(image.channels, 4);
    ASSERT_EQ(image.data.size(), 36);
    EXPECT_EQ(image.data.left(4), QByteArray("\x11\x22\x33\x44"));
    EXPECT_EQ(image.data.right(4), QByteArray("\x11\x22\x33\x44"));
}

class Notifications : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = FBus.Start();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    TPrivateBus FBus;
};

TEST_F(Notifications, ARunningServiceGetsTheCallWithTextPictureAndEntry) {
    TFakeNotificationService service({"body", "body-markup", "actions"});
    ASSERT_TRUE(service.Register(FBus));
    TDesktopNotifications notifications(FBus.Connect("program"));
    notifications.SetImage(OneColour(64));

    EXPECT_EQ(notifications.Show("Ausgehender Anruf: ", "030\n" + Name, 5000),
              TDesktopNotifications::TOutcome::Shown);
    const QList<TFakeNotificationService::TCall> calls = service.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].app_name, "Lumora");
    EXPECT_EQ(calls[0].summary, "Ausgehender Anruf: ");
    EXPECT_EQ(calls[0].body, "030\n" + EscapedName);
    EXPECT_EQ(calls[0].actions, QStringList({"default", "Anzeigen"}));
    EXPECT_EQ(calls[0].hints.value("desktop-entry").toString(), "lumora");
    EXPECT_EQ(calls[0].image.width, 64);
    EXPECT_EQ(calls[0].image.data.size(), 64 * 64 * 4);
    EXPECT_EQ(calls[0].timeout_ms, 5000);
}

TEST_F(Notifications, ABusWithoutAnyServiceSaysSo) {
    TDesktopNotifications notifications(FBus.Connect("program"));
    EXPECT_EQ(notifications.Show("t", "b", 5000), TDesktopNotifications::TOutcome::NoService);
}

// Desktops that start their daemon on demand: the call must ask the bus to start it rather than
// take the bus for one without a service.
TEST_F(Notifications, AnActivatableServiceIsStartedNotPassedOver) {
    const QString marker = FBus.Folder() + "/started";
    WriteScript(FBus.Folder() + "/daemon.sh", "touch '" + marker.toUtf8() + "'\nexit 1\n");
    WriteScript(FBus.ServicesDir() + "/org.freedesktop.Notifications.service",
                "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" +
                    FBus.Folder().toUtf8() + "/daemon.sh\n",
                false);
    TDesktopNotifications notifications(FBus.Connect("program"));
    // This stand-in daemon ends without taking the name: started, yet nothing shown.
    EXPECT_EQ(notifications.Show("t", "b", 5000), TDesktopNotifications::TOutcome::Failed);
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(Notifications, OnlyTheDefaultActionOfOurOwnNotificationCountsAsAClick) {
    // The service comes onto the bus after the program is listening, as one started by
    // activation does.
    TDesktopNotifications notifications(FBus.Connect("program"));
    TFakeNotificationService service({"actions"});
    ASSERT_TRUE(service.Register(FBus));
    QSignalSpy clicked(&notifications, &TDesktopNotifications::Clicked);
    ASSERT_EQ(notifications.Show("t", "b", 5000), TDesktopNotifications::TOutcome::Shown);
    ASSERT_EQ(service.Calls().size(), 1); // our notification has id 1

    // Someone else on the bus sending the daemon's signal for our id is not the daemon.
    QDBusConnection stranger = FBus.Connect("stranger");
    QDBusMessage forged = QDBusMessage::createSignal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    forged << 1u << QStringLiteral("default");
    stranger.send(forged);
    stranger.interface()->isServiceRegistered("org.freedesktop.Notifications"); // bus has it
    service.InvokeAction(7, "default"); // another program's notification
    service.InvokeAction(1, "snooze");  // not the click on the notification itself
    // The daemon's answer to a later call comes after everything it sent before, and so after
    // the forged signal that went out first.
    ASSERT_EQ(notifications.Show("t", "b", 5000), TDesktopNotifications::TOutcome::Shown);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked.size(), 0);

    service.InvokeAction(1, "default"); // the click
    ASSERT_TRUE(clicked.wait(5000));
    EXPECT_EQ(clicked.size(), 1);
}

// A ringing call's Zurückrufen: the service shows the action beside the click and sorts the
// notification by its category; the user's pick runs the action of that notification only.
TEST_F(Notifications, AnActionOfOurNotificationRunsItsOwnHandler) {
    TDesktopNotifications notifications(FBus.Connect("program"));
    TFakeNotificationService service({"actions"});
    ASSERT_TRUE(service.Register(FBus));
    QStringList ran;
    const auto extrasFor = [&ran](const QString &number) {
        platform::TBalloonExtras extras;
        extras.category = QStringLiteral("call.incoming");
        extras.actions.append({QStringLiteral("callback"), QStringLiteral("Zurückrufen"),
                               [&ran, number] { ran << number; }});
        return extras;
    };
    QSignalSpy clicked(&notifications, &TDesktopNotifications::Clicked);
    ASSERT_EQ(notifications.Show("Oma Rufnummer: 030", "b", 5000, extrasFor("030")),
              TDesktopNotifications::TOutcome::Shown);
    ASSERT_EQ(notifications.Show("Rufnummer: 040", "b", 5000, extrasFor("040")),
              TDesktopNotifications::TOutcome::Shown);
    const QList<TFakeNotificationService::TCall> calls = service.Calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].actions, QStringList({"default", "Anzeigen", "callback", "Zurückrufen"}));
    EXPECT_EQ(calls[0].hints.value("category").toString(), "call.incoming");

    service.InvokeAction(1, "calllist"); // not one this notification offers
    service.InvokeAction(1, "callback");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }, 5000));
    service.InvokeAction(2, "default");
    ASSERT_TRUE(clicked.wait(5000));
    EXPECT_EQ(ran, QStringList{"030"});
    EXPECT_EQ(clicked.size(), 1);
}
