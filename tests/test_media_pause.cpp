// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The music pause against media players on a private session bus.
#include "app/MediaPause.h"
#include "fakes/MediaPlayer.h"
#include "fakes/PrivateBus.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace app;

namespace {

const QString Playing = QStringLiteral("Playing");
const QString Paused = QStringLiteral("Paused");
const QString Stopped = QStringLiteral("Stopped");

class MediaPause : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = FBus.Start();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        FMusic = std::make_unique<TFakeMediaPlayer>(Playing);
        FPodcast = std::make_unique<TFakeMediaPlayer>(Paused);
        ASSERT_TRUE(FMusic->Register(FBus, QStringLiteral("music")));
        ASSERT_TRUE(FPodcast->Register(FBus, QStringLiteral("podcast")));
        FPause = std::make_unique<TMediaPause>(FBus.Connect(QStringLiteral("program")), 5000);
    }

    // Runs fn and waits until every call it made to the bus has its answer.
    bool Settled(const std::function<void()> &fn) {
        QSignalSpy idle(FPause.get(), &TMediaPause::Idle);
        fn();
        return idle.wait(5000);
    }

    TPrivateBus FBus;
    std::unique_ptr<TFakeMediaPlayer> FMusic, FPodcast;
    std::unique_ptr<TMediaPause> FPause;
};

} // namespace

TEST_F(MediaPause, ThePlayingPlayerPausesAndPlaysAgainThePausedOneIsLeftAlone) {
    ASSERT_TRUE(Settled([&] { FPause->OnRing(QStringLiteral("3")); }));
    EXPECT_EQ(FMusic->Status(), Paused);
    EXPECT_EQ(FPause->Paused(), QStringList{"org.mpris.MediaPlayer2.music"});
    ASSERT_TRUE(Settled([&] { FPause->OnCallEnded(QStringLiteral("3")); }));
    EXPECT_EQ(FMusic->Status(), Playing);
    EXPECT_EQ(FMusic->calls, (QStringList{"Pause", "Play"}));
    EXPECT_EQ(FPodcast->Status(), Paused);
    EXPECT_TRUE(FPodcast->calls.isEmpty());
}

// What the user did at the player while the phone rang is what stays.
TEST_F(MediaPause, APlayerTheUserStartedOrStoppedMeanwhileIsLeftAlone) {
    for (const QString &meanwhile : {Playing, Stopped}) {
        FMusic->SetStatus(Playing);
        FMusic->calls.clear();
        ASSERT_TRUE(Settled([&] { FPause->OnRing(QStringLiteral("1")); }));
        ASSERT_EQ(FMusic->Status(), Paused);
        FMusic->SetStatus(meanwhile);
        ASSERT_TRUE(Settled([&] { FPause->OnCallEnded(QStringLiteral("1")); }));
        EXPECT_EQ(FMusic->calls, QStringList{"Pause"}) << meanwhile.toStdString();
        EXPECT_EQ(FMusic->Status(), meanwhile);
    }
}

// A second call rings while the first is under way: the music comes back when the last ends,
// not in the middle of the second.
TEST_F(MediaPause, OverlappingCallsKeepTheMusicPausedUntilTheLastEnds) {
    ASSERT_TRUE(Settled([&] { FPause->OnRing(QStringLiteral("0")); }));
    ASSERT_TRUE(Settled([&] { FPause->OnRing(QStringLiteral("1")); }));
    FPause->OnCallEnded(QStringLiteral("0"));
    FPause->OnCallEnded(QStringLiteral("7")); // a call whose ringing was not seen
    // Resuming would be asked for asynchronously; that the player is still held says it was not.
    EXPECT_EQ(FPause->Paused(), QStringList{"org.mpris.MediaPlayer2.music"});
    EXPECT_EQ(FMusic->Status(), Paused);
    ASSERT_TRUE(Settled([&] { FPause->OnCallEnded(QStringLiteral("1")); }));
    EXPECT_EQ(FMusic->calls, (QStringList{"Pause", "Play"}));
    EXPECT_EQ(FMusic->Status(), Playing);
    EXPECT_TRUE(FPodcast->calls.isEmpty());
}

TEST_F(MediaPause, WithoutPlayersOrBusNothingHappens) {
    FMusic.reset();
    FPodcast.reset();
    ASSERT_TRUE(Settled([&] { FPause->OnRing(QStringLiteral("0")); }));
    EXPECT_TRUE(FPause->Paused().isEmpty());
    FPause->OnCallEnded(QStringLiteral("0"));

    TMediaPause noBus(QDBusConnection(QStringLiteral("no such bus")), 5000);
    noBus.OnRing(QStringLiteral("0"));
    noBus.OnRing(QStringLiteral("1"));
    noBus.OnCallEnded(QStringLiteral("0"));
    EXPECT_TRUE(noBus.Paused().isEmpty());
}
