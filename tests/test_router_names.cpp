// Names from the router's phone books and the calls missed while away, as the hub will use them:
// a RouterNames object on this thread, the router simulator over real sockets, real files in a
// fresh folder, the real event loop.
#include "callmonitor/RouterNames.h"
#include "fakes/RouterData.h"
#include "fakes/RouterSimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

const QString Password = QStringLiteral("Pw-7f3c9b1e");

class RouterNamesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RouterSimProcess sim;

    RouterNamesSettings settings(const QString &password = Password) const {
        RouterNamesSettings s = RouterNamesSettings::InFolder(dir.path());
        s.router.host = sim.address;
        s.router.port = sim.port;
        s.router.user = QStringLiteral("admin");
        s.router.password = password;
        s.router.connectTimeoutMs = 2000;
        s.router.readTimeoutMs = 300;
        s.vorwahl = QStringLiteral("030");
        s.stateSaveIntervalMs = 200;
        return s;
    }
    // The state file as the next start reads it, once it shows what `done` asks (it is written
    // at most once per interval).
    MissedCallsState stateWhen(const std::function<bool(const MissedCallsState &)> &done) const {
        MissedCallsState state;
        (void)QTest::qWaitFor(
            [&] {
                state = MissedCallsState::Load(dir.filePath(RouterNamesStateFile));
                return done(state);
            },
            5000);
        return state;
    }
    QStringList login(const QString &password = Password) const {
        return {QStringLiteral("--tr64-user"), QStringLiteral("admin"),
                QStringLiteral("--tr64-password"), password};
    }
    QString write(const QString &name, const QByteArray &bytes) const {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    static bool waitFor(QSignalSpy &spy, int count = 1, int ms = 10000) {
        return QTest::qWaitFor([&] { return spy.count() >= count; }, ms);
    }
    static QString router(const QDateTime &t) {
        return t.toString(QStringLiteral("dd.MM.yy HH:mm:ss"));
    }
};

// The router's limits and intervals come from the program's time limits, each to its own setting.
TEST(RouterNamesSettingsTest, TakesTheRouterLimitsFromTheTimeLimits) {
    TimeLimits limits;
    limits.routerConnectMs = 11;
    limits.routerReadMs = 12;
    limits.routerTotalMs = 13;
    limits.routerRefreshMs = 14;
    limits.routerRunningMs = 15;
    const RouterNamesSettings s = RouterNamesSettings::InFolder(QStringLiteral("/p"), limits);
    EXPECT_EQ(s.router.connectTimeoutMs, 11);
    EXPECT_EQ(s.router.readTimeoutMs, 12);
    EXPECT_EQ(s.router.totalTimeoutMs, 13);
    EXPECT_EQ(s.refreshIntervalMs, 14);
    EXPECT_EQ(s.runningIntervalMs, 15);
    EXPECT_EQ(s.cachePath, QStringLiteral("/p/") + RouterNamesCacheFile);
    // Without limits, the production values.
    const RouterNamesSettings plain = RouterNamesSettings::InFolder(QStringLiteral("/p/"));
    EXPECT_EQ(plain.router.totalTimeoutMs, TimeLimits{}.routerTotalMs);
    EXPECT_EQ(plain.statePath, QStringLiteral("/p/") + RouterNamesStateFile);
}

TEST_F(RouterNamesTest, FiveThousandContactsWithUmlautsNamedInAnyWrittenForm) {
    // Larger than the 1 MiB that other replies may have: a phone book has a limit of its own.
    const QByteArray big = routerdata::BigPhonebook(5000);
    ASSERT_GT(big.size(), 1024 * 1024);
    ASSERT_TRUE(sim.Start(login() + QStringList{QStringLiteral("--phonebook"),
                                                write(QStringLiteral("big.xml"), big)}));
    RouterNames names(settings());
    QSignalSpy changed(&names, &RouterNames::namesChanged);
    QSignalSpy failure(&names, &RouterNames::failure);
    names.Start();
    EXPECT_TRUE(names.Lookup(u"0302004711").isEmpty()) << "nothing before the refresh arrives";
    ASSERT_TRUE(waitFor(changed)) << sim.Log().constData();
    EXPECT_EQ(changed.last().at(0).value<qsizetype>(), 15000);
    EXPECT_EQ(failure.count(), 0);

    const QString name = routerdata::BigName(4711);
    EXPECT_EQ(names.Lookup(u"0302004711"), name);     // "030 2004711" in the phone book
    EXPECT_EQ(names.Lookup(u"01713004711"), name);    // "+49 171 3004711"
    EXPECT_EQ(names.Lookup(u"+49 89 4004711"), name); // "+49 (0)89 4004711"
    EXPECT_EQ(names.Lookup(u"2004711"), name);        // local, without the area code
    EXPECT_EQ(names.Lookup(u"030 2004711"), name);    // exactly as written
    EXPECT_TRUE(names.Lookup(u"0307004711").isEmpty());

    struct stat st = {};
    const QByteArray cache = QFile::encodeName(dir.filePath(RouterNamesCacheFile));
    ASSERT_EQ(::stat(cache.constData(), &st), 0) << "the names are kept for the next start";
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "they are personal contacts";
}

TEST_F(RouterNamesTest, AFailureIsSaidOnceUntilARefreshSucceeds) {
    ASSERT_TRUE(sim.Start(login()));
    RouterNames names(settings(QStringLiteral("falsch")));
    QSignalSpy failure(&names, &RouterNames::failure);
    QSignalSpy finished(&names, &RouterNames::refreshFinished);
    names.Start();
    ASSERT_TRUE(waitFor(finished));
    ASSERT_EQ(failure.count(), 1);
    EXPECT_EQ(failure.first().at(0).toString(),
              QStringLiteral("Telefonbuch des Routers nicht gelesen: Anmeldung am Router abgelehnt "
                             "(Benutzername oder Kennwort falsch)"));
    for (int refreshes = 2; refreshes <= 4; ++refreshes) {
        names.Refresh();
        ASSERT_TRUE(waitFor(finished, refreshes));
        EXPECT_FALSE(finished.last().at(0).toBool());
    }
    EXPECT_EQ(failure.count(), 1) << "the same failure repeated says nothing";
    EXPECT_EQ(sim.Log().count("GetPhonebookList -> 401"), 8) << "each refresh asked the router";

    // The router now takes that password: a success, and then the same failure is said again.
    ASSERT_TRUE(sim.Start(login(QStringLiteral("falsch"))));
    names.Refresh();
    ASSERT_TRUE(waitFor(finished, 5));
    EXPECT_TRUE(finished.last().at(0).toBool());
    EXPECT_EQ(failure.count(), 1);
    ASSERT_TRUE(sim.Start(login()));
    names.Refresh();
    ASSERT_TRUE(waitFor(finished, 6));
    ASSERT_EQ(failure.count(), 2);
    EXPECT_EQ(failure.last().at(0).toString(), failure.first().at(0).toString());
}

TEST_F(RouterNamesTest, FailedRefreshKeepsTheNamesItHad) {
    ASSERT_TRUE(sim.Start(login()));
    RouterNames names(settings());
    QSignalSpy changed(&names, &RouterNames::namesChanged);
    QSignalSpy failure(&names, &RouterNames::failure);
    QSignalSpy finished(&names, &RouterNames::refreshFinished);
    names.Start();
    ASSERT_TRUE(waitFor(finished));
    EXPECT_EQ(names.Lookup(u"01761234567"), QStringLiteral("Jürgen Weiß"));

    // Bad XML, then a reply that never comes, then no TR-064 at all: each said once, and the
    // names stay.
    struct Fault {
        QStringList options;
        QString says;
    };
    const QList<Fault> faults = {
        {{QStringLiteral("--tr64-malformed"), QStringLiteral("phonebook")},
         QStringLiteral("kein gültiges XML")},
        {{QStringLiteral("--tr64-stall"), QStringLiteral("phonebook")},
         QStringLiteral("Zeitüberschreitung: 300 ms ohne Daten")},
        {{QStringLiteral("--upnp-port"), QString::number(sim.port), QStringLiteral("--tr64-port"),
          QStringLiteral("0")},
         QStringLiteral("Der Router bietet kein TR-064 an")},
    };
    for (const Fault &f : faults) {
        const int before = failure.count();
        ASSERT_TRUE(sim.Start(login() + f.options));
        names.Refresh();
        ASSERT_TRUE(waitFor(finished, int(finished.count()) + 1));
        ASSERT_EQ(failure.count(), before + 1) << f.says.toStdString();
        EXPECT_TRUE(failure.last().at(0).toString().contains(f.says))
            << failure.last().at(0).toString().toStdString();
        EXPECT_EQ(names.Lookup(u"01761234567"), QStringLiteral("Jürgen Weiß"));
    }
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(RouterNamesTest, CacheNamesAtOnceWhileTheRouterCannotBeReached) {
    ASSERT_TRUE(sim.Start(login()));
    {
        RouterNames first(settings());
        QSignalSpy changed(&first, &RouterNames::namesChanged);
        first.Start();
        ASSERT_TRUE(waitFor(changed));
    }
    sim.Stop();

    RouterNames names(settings());
    QSignalSpy changed(&names, &RouterNames::namesChanged);
    QSignalSpy failure(&names, &RouterNames::failure);
    ASSERT_TRUE(waitFor(changed, 1, 2000)) << "the cache is read before Start";
    EXPECT_EQ(names.Lookup(u"0221998877"), QStringLiteral("Hausarztpraxis Dr. Özdemir"));
    names.Start();
    ASSERT_TRUE(waitFor(failure));
    EXPECT_TRUE(failure.first().at(0).toString().startsWith(
        QStringLiteral("Telefonbuch des Routers nicht gelesen: HTTP-Abruf von http://")));
    EXPECT_EQ(names.Lookup(u"0221998877"), QStringLiteral("Hausarztpraxis Dr. Özdemir"));
}

TEST_F(RouterNamesTest, MissedCallsOnTheFirstRunAreTheLast24Hours) {
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(sim.Start(
        login() + QStringList{QStringLiteral("--phonebook"),
                              write(QStringLiteral("book.xml"),
                                    routerdata::Phonebook({{QStringLiteral("Änne Groß"),
                                                            {QStringLiteral("+49 40 1234567")}}})),
                              QStringLiteral("--calllist"),
                              write(QStringLiteral("calls.xml"),
                                    routerdata::CallList({
                                        {2, QStringLiteral("0401234567"), now.addSecs(-2 * 3600)},
                                        {1, QStringLiteral("0405555555"), now.addSecs(-3 * 3600)},
                                        {2, QStringLiteral("017612345"), now.addSecs(-23 * 3600)},
                                        {2, QStringLiteral("0409999999"), now.addSecs(-25 * 3600)},
                                    }))}));
    RouterNames names(settings());
    QSignalSpy missed(&names, &RouterNames::missedCalls);
    names.Start();
    ASSERT_TRUE(waitFor(missed)) << sim.Log().constData();
    const QString day = QStringLiteral("dd.MM.yy HH:mm");
    EXPECT_EQ(
        missed.first().at(0).toStringList(),
        (QStringList{
            QStringLiteral("Verpasst: %1 017612345").arg(now.addSecs(-23 * 3600).toString(day)),
            QStringLiteral("Verpasst: %1 0401234567 Änne Groß")
                .arg(now.addSecs(-2 * 3600).toString(day))}));
    EXPECT_EQ(missed.first().at(1).toString(), QStringLiteral("2 Anrufe in Abwesenheit"));
    EXPECT_EQ(missed.first().at(2).toString(), QStringLiteral("Änne Groß\r\n017612345"));

    // Asked once: a refresh later does not ask again.
    const MissedCallsState state =
        stateWhen([](const MissedCallsState &s) { return !s.uncheckedSince.isValid(); });
    EXPECT_FALSE(state.uncheckedSince.isValid());
    EXPECT_LE(qAbs(state.lastRunning.secsTo(now)), 60);
}

TEST_F(RouterNamesTest, LaterRunOnlyNewerCallsAndNeverACallSeenLive) {
    const QDateTime now = QDateTime::currentDateTime();
    MissedCallsState earlier;
    earlier.lastRunning = now.addSecs(-3 * 3600);
    earlier.Save(dir.filePath(RouterNamesStateFile));
    ASSERT_TRUE(sim.Start(
        login() + QStringList{QStringLiteral("--calllist"),
                              write(QStringLiteral("calls.xml"),
                                    routerdata::CallList({
                                        {2, QStringLiteral("0301111111"), now.addSecs(-30 * 60)},
                                        {2, QStringLiteral("0302222222"), now.addSecs(-2 * 3600)},
                                        {2, QStringLiteral("0303333333"), now.addSecs(-4 * 3600)},
                                    }))}));
    const QString seen = QStringLiteral("dd.MM.yy HH:mm");
    {
        RouterNames names(settings());
        QSignalSpy missed(&names, &RouterNames::missedCalls);
        // The first call rang while the program was starting: the call monitor saw it.
        names.NoteLiveCall(router(now.addSecs(-30 * 60 + 5)), QStringLiteral("0301111111"));
        names.Start();
        ASSERT_TRUE(waitFor(missed));
        EXPECT_EQ(missed.first().at(0).toStringList(),
                  QStringList{QStringLiteral("Verpasst: %1 0302222222")
                                  .arg(now.addSecs(-2 * 3600).toString(seen))});
        EXPECT_EQ(missed.first().at(1).toString(), QStringLiteral("1 Anrufe in Abwesenheit"));
    }
    // The next start asks again and finds nothing new.
    RouterNames again(settings());
    QSignalSpy changed(&again, &RouterNames::namesChanged);
    QSignalSpy missed(&again, &RouterNames::missedCalls);
    again.Start();
    ASSERT_TRUE(waitFor(changed, 2)); // the cache, then the refresh with the call list
    EXPECT_EQ(missed.count(), 0);
    EXPECT_FALSE(stateWhen([](const MissedCallsState &s) {
                     return !s.uncheckedSince.isValid();
                 }).uncheckedSince.isValid());
}

TEST_F(RouterNamesTest, ThePasswordIsInNoOutput) {
    QStringList output;
    static QStringList *sink = nullptr;
    sink = &output;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { sink->append(text); });
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));

    ASSERT_TRUE(sim.Start(login()));
    {
        RouterNames wrong(settings(Password + QStringLiteral("x")));
        QSignalSpy failure(&wrong, &RouterNames::failure);
        wrong.Start();
        ASSERT_TRUE(waitFor(failure));
        output += failure.first().at(0).toString();
    }
    {
        RouterNames right(settings());
        QSignalSpy missed(&right, &RouterNames::missedCalls);
        right.Start();
        ASSERT_TRUE(waitFor(missed));
        output += missed.first().at(0).toStringList();
        output += missed.first().at(1).toString() + missed.first().at(2).toString();
    }
    sim.Stop();
    {
        RouterNames unreachable(settings());
        QSignalSpy failure(&unreachable, &RouterNames::failure);
        unreachable.Start();
        ASSERT_TRUE(waitFor(failure));
        output += failure.first().at(0).toString();
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    for (const QString &text : output)
        EXPECT_FALSE(text.contains(Password)) << text.toStdString();
    const QByteArray secret = Password.toUtf8();
    EXPECT_FALSE(sim.Log().contains(secret));
    for (const QString &file : QDir(dir.path()).entryList(QDir::Files))
        if (!file.endsWith(QLatin1String(".xml"))) {
            QFile f(dir.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_FALSE(f.readAll().contains(secret)) << file.toStdString();
        }
}

TEST_F(RouterNamesTest, EndingDuringAStalledRefreshDoesNotWaitForIt) {
    ASSERT_TRUE(sim.Start(login() +
                          QStringList{QStringLiteral("--tr64-stall"), QStringLiteral("control")}));
    RouterNamesSettings s = settings();
    s.router.readTimeoutMs = 60000;
    auto names = std::make_unique<RouterNames>(s);
    names->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Log().contains("(no answer)"); }, 5000));
    QElapsedTimer clock;
    clock.start();
    names.reset();
    EXPECT_LT(clock.elapsed(), 3000);
}

// ---- bounded as data ----

TEST_F(RouterNamesTest, AnAmplifyingPhoneBookKeepsEachNameOnceInMemoryAndCache) {
    // One contact with a 16 KiB name and 20,000 numbers: the cache of earlier versions wrote
    // the name once per number.
    QStringList numbers;
    for (int i = 0; i < 20000; ++i)
        numbers.append(QStringLiteral("030 %1").arg(5000000 + i));
    const QString longName = QString(16 * 1024, u'N');
    const QByteArray xml = routerdata::Phonebook({{longName, numbers}});
    ASSERT_TRUE(sim.Start(login() + QStringList{QStringLiteral("--phonebook"),
                                                write(QStringLiteral("wide.xml"), xml)}));
    RouterNames names(settings());
    QSignalSpy finished(&names, &RouterNames::refreshFinished);
    QSignalSpy failure(&names, &RouterNames::failure);
    names.Start();
    ASSERT_TRUE(waitFor(finished)) << sim.Log().constData();
    EXPECT_TRUE(finished.first().at(0).toBool());
    EXPECT_EQ(failure.count(), 0);
    EXPECT_EQ(names.NumberCount(), 20000);
    const QString cut = QString(RouterNamesLimits().maxNameLength - 1, u'N') + u'…';
    EXPECT_EQ(names.Lookup(u"0305019999"), cut);

    QFile cache(dir.filePath(RouterNamesCacheFile));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray cached = cache.readAll();
    EXPECT_EQ(cached.count(cut.toUtf8()), 1);
    EXPECT_LT(cached.size(), xml.size() / 2) << "the cache is smaller than what it holds";
}

struct LimitCase {
    const char *name;
    int copies;                                     // the same phone book under this many ids
    std::function<void(RouterNamesLimits &)> limit; // made small for the test
    const char *says;
};

class RouterNamesLimit : public RouterNamesTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RouterNamesLimit, ARefreshBeyondItKeepsTheNamesAndSaysSoOnce) {
    const LimitCase &c = GetParam();
    const QString small =
        write(QStringLiteral("small.xml"),
              routerdata::Phonebook({{QStringLiteral("Anna Alt"), {QStringLiteral("030 111")}}}));
    ASSERT_TRUE(sim.Start(login() + QStringList{QStringLiteral("--phonebook"), small}));
    RouterNamesSettings s = settings();
    s.limits.maxPhonebooks = 3;
    s.limits.maxNumbers = 1000;
    s.limits.maxBytes = 1 << 20;
    c.limit(s.limits);
    RouterNames names(s);
    QSignalSpy finished(&names, &RouterNames::refreshFinished);
    QSignalSpy failure(&names, &RouterNames::failure);
    names.Start();
    ASSERT_TRUE(waitFor(finished));
    ASSERT_EQ(names.Lookup(u"030111"), QStringLiteral("Anna Alt"));

    // Now the router offers more than the limit: 600 contacts of 3 numbers each (about 150 KB)
    // under as many ids as the case says.
    QStringList options = login();
    const QString big = write(QStringLiteral("big.xml"), routerdata::BigPhonebook(600));
    for (int i = 0; i < c.copies; ++i)
        options << QStringLiteral("--phonebook") << big;
    ASSERT_TRUE(sim.Start(options));
    for (int refreshes = 2; refreshes <= 3; ++refreshes) {
        names.Refresh();
        ASSERT_TRUE(waitFor(finished, refreshes));
        EXPECT_FALSE(finished.last().at(0).toBool());
    }
    ASSERT_EQ(failure.count(), 1) << "said once";
    const QString says = *c.says
                             ? QString::fromUtf8(c.says)
                             : QStringLiteral("zusammen mehr als %1 Bytes").arg(s.limits.maxBytes);
    EXPECT_EQ(failure.first().at(0).toString(),
              QStringLiteral("Telefonbücher des Routers nicht übernommen: %1 (Grenze von Lumora); "
                             "die bisherigen Namen bleiben")
                  .arg(says));
    EXPECT_EQ(names.Lookup(u"030111"), QStringLiteral("Anna Alt"));
    EXPECT_EQ(names.Lookup(u"0302000001"), QString());
    // The cache still holds the names in use.
    EXPECT_EQ(LoadRouterPhonebookCache(dir.filePath(RouterNamesCacheFile), names.Normalizer())
                  .Lookup(u"030111"),
              QStringLiteral("Anna Alt"));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RouterNamesLimit,
    ::testing::Values(
        LimitCase{"PhoneBooks", 4, [](RouterNamesLimits &) {}, "mehr als 3 Telefonbücher"},
        LimitCase{"BytesOfAllBooksTogether", 3,
                  [](RouterNamesLimits &l) {
                      l.maxBytes = qsizetype(routerdata::BigPhonebook(600).size()) * 2 + 100;
                      l.maxNumbers = 100000;
                  },
                  ""},
        LimitCase{"Numbers", 1, [](RouterNamesLimits &) {}, "mehr als 1000 Rufnummern"},
        LimitCase{"NumbersOfAllBooksTogether", 3, [](RouterNamesLimits &l) { l.maxNumbers = 5000; },
                  "mehr als 5000 Rufnummern"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RouterNamesTest, EndingDuringAHugeRefreshTakesUnderASecond) {
    // 33,000 contacts of 3 numbers each (about 9 MB): parsing, indexing and writing the cache
    // take longer than a second on a slow machine, and each of them is cancelled.
    ASSERT_TRUE(sim.Start(
        login() + QStringList{QStringLiteral("--phonebook"),
                              write(QStringLiteral("huge.xml"), routerdata::BigPhonebook(33000))}));
    for (const int delayMs : {0, 100, 300}) {
        const QByteArray before = sim.Log();
        auto names = std::make_unique<RouterNames>(settings());
        names->Start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sim.Log().count("/phonebook.lua") > before.count("/phonebook.lua"); },
            10000));
        QTest::qWait(delayMs);
        QElapsedTimer clock;
        clock.start();
        names.reset();
        EXPECT_LT(clock.elapsed(), 1000) << "after " << delayMs << " ms";
    }
    // No temporary file is left beside the cache, whenever the end came.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.tmp*")}, QDir::Files), QStringList());
}

TEST_F(RouterNamesTest, WhatAnEarlierRunLeftAndOddFilesDoNotHoldTheStart) {
    const QString cacheTemp = RouterNamesCacheFile + QStringLiteral(".tmp5eed1e55");
    const QString stateTemp = RouterNamesStateFile + QStringLiteral(".tmpabc");
    write(cacheTemp, QByteArray(1 << 20, 'x'));
    write(stateTemp, "running=1\n");
    // Named pipes where the cache and the state file belong: nobody writes them, a read waits.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(RouterNamesCacheFile)).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(RouterNamesStateFile)).constData(), 0600), 0);
    ASSERT_TRUE(sim.Start(login()));

    QElapsedTimer clock;
    clock.start();
    RouterNames names(settings());
    EXPECT_LT(clock.elapsed(), 1000);
    QSignalSpy finished(&names, &RouterNames::refreshFinished);
    QSignalSpy failure(&names, &RouterNames::failure);
    names.Start();
    ASSERT_TRUE(waitFor(finished));
    EXPECT_FALSE(QFile::exists(dir.filePath(cacheTemp)));
    EXPECT_FALSE(QFile::exists(dir.filePath(stateTemp)));
    ASSERT_GE(failure.count(), 1);
    EXPECT_EQ(failure.first().at(0).toString(),
              QStringLiteral("%1 nicht gelesen: keine gewöhnliche Datei")
                  .arg(dir.filePath(RouterNamesStateFile)));
    // Both are replaced by regular files of the program's own.
    EXPECT_EQ(names.Lookup(u"01761234567"), QStringLiteral("Jürgen Weiß"));
    EXPECT_TRUE(QFileInfo(dir.filePath(RouterNamesCacheFile)).isFile());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo(dir.filePath(RouterNamesStateFile)).isFile(); }, 5000));
}

// ---- the state file ----

TEST_F(RouterNamesTest, RingsCostNoFileWriteEachAndOnlyNormalFormsAreKept) {
    ASSERT_TRUE(sim.Start(login()));
    RouterNamesSettings s = settings();
    s.stateSaveIntervalMs = 400;
    auto names = std::make_unique<RouterNames>(s);
    names->Start(); // writes the start at once
    const QString path = dir.filePath(RouterNamesStateFile);
    ASSERT_TRUE(QFileInfo::exists(path));
    const QString longDigits(100000, u'4');
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 60; ++i)
        names->NoteLiveCall(router(now.addSecs(-i)),
                            QStringLiteral("+49 %1 %2").arg(100 + i).arg(longDigits));
    // The rings were noted on this thread without a turn of its loop: nothing written yet.
    EXPECT_TRUE(MissedCallsState::Load(path).live.isEmpty());
    const MissedCallsState state =
        stateWhen([](const MissedCallsState &st) { return st.live.size() == 60; });
    ASSERT_EQ(state.live.size(), 60);
    for (const LiveCall &ring : state.live)
        EXPECT_EQ(ring.number.size(), MaxStoredDigits) << ring.number.toStdString();
    EXPECT_TRUE(state.live.first().number.startsWith(QStringLiteral("0100444")));
    EXPECT_LT(QFileInfo(path).size(), 8 * 1024);

    // The last ring is written at the end, without waiting for the interval.
    names->NoteLiveCall(router(now), QStringLiteral("0309999"));
    names.reset();
    EXPECT_EQ(MissedCallsState::Load(path).live.last().number, QStringLiteral("0309999"));
}

// ---- missed calls ----

TEST_F(RouterNamesTest, ManyMissedCallsOneEntryEachUpToTheLimitThenOneForTheRest) {
    const QDateTime now = QDateTime::currentDateTime();
    QList<routerdata::Call> calls;
    for (int i = 0; i < 250; ++i)
        calls.append({2, QStringLiteral("040%1").arg(100000 + i), now.addSecs(-60 * (i + 1))});
    ASSERT_TRUE(sim.Start(
        login() + QStringList{QStringLiteral("--calllist"),
                              write(QStringLiteral("calls.xml"), routerdata::CallList(calls))}));
    RouterNames names(settings());
    QSignalSpy missed(&names, &RouterNames::missedCalls);
    names.Start();
    ASSERT_TRUE(waitFor(missed));
    const QStringList entries = missed.first().at(0).toStringList();
    ASSERT_EQ(entries.size(), 101);
    const QString day = QStringLiteral("dd.MM.yy HH:mm");
    EXPECT_EQ(entries.first(),
              QStringLiteral("Verpasst: %1 040100099").arg(now.addSecs(-60 * 100).toString(day)))
        << "the newest 100, oldest first";
    EXPECT_EQ(entries[99],
              QStringLiteral("Verpasst: %1 040100000").arg(now.addSecs(-60).toString(day)));
    EXPECT_EQ(entries.last(), QStringLiteral("… und 150 weitere"));
    EXPECT_EQ(missed.first().at(1).toString(), QStringLiteral("250 Anrufe in Abwesenheit"));
    EXPECT_EQ(missed.first().at(2).toString(),
              QStringLiteral("040100000\r\n040100001\r\n040100002"));
}

TEST_F(RouterNamesTest, CatchUpReportsTheOutageOnceAndNeverARingSeen) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime since = now.addSecs(-30 * 60); // the outage began here
    const routerdata::Call before{2, QStringLiteral("0401111111"), now.addSecs(-2 * 3600)};
    ASSERT_TRUE(sim.Start(
        login() + QStringList{QStringLiteral("--calllist"),
                              write(QStringLiteral("calls.xml"), routerdata::CallList({before}))}));
    auto names = std::make_unique<RouterNames>(settings());
    QSignalSpy missed(names.get(), &RouterNames::missedCalls);
    QSignalSpy caughtUp(names.get(), &RouterNames::catchUpFinished);
    names->Start();
    ASSERT_TRUE(waitFor(missed));
    ASSERT_EQ(missed.first().at(1).toString(), QStringLiteral("1 Anrufe in Abwesenheit"));

    // During the outage: one call missed, one that the call monitor saw ringing just after it
    // came back, and one before the outage that the start-up did not see.
    const routerdata::Call inOutage{2, QStringLiteral("0402222222"), now.addSecs(-20 * 60)};
    const routerdata::Call seen{2, QStringLiteral("0403333333"), now.addSecs(-60)};
    const routerdata::Call earlier{2, QStringLiteral("0404444444"), now.addSecs(-40 * 60)};
    names->NoteLiveCall(router(now.addSecs(-50)), QStringLiteral("+49 40 3333333"));
    write(QStringLiteral("calls.xml"), routerdata::CallList({seen, inOutage, earlier, before}));
    ASSERT_TRUE(sim.Start(login() + QStringList{QStringLiteral("--calllist"),
                                                dir.filePath(QStringLiteral("calls.xml"))}));
    const QByteArray logBefore = sim.Log();
    names->CatchUp(since);
    ASSERT_TRUE(waitFor(caughtUp));
    EXPECT_TRUE(caughtUp.first().at(0).toBool());
    ASSERT_EQ(missed.count(), 2);
    const QString day = QStringLiteral("dd.MM.yy HH:mm");
    EXPECT_EQ(
        missed.last().at(0).toStringList(),
        QStringList{QStringLiteral("Verpasst: %1 0402222222").arg(inOutage.when.toString(day))});
    EXPECT_EQ(missed.last().at(1).toString(), QStringLiteral("1 Anrufe in Abwesenheit"));
    EXPECT_EQ(missed.last().at(2).toString(), QStringLiteral("0402222222"));
    const QByteArray asked = sim.Log().mid(logBefore.size());
    EXPECT_TRUE(asked.contains("/calllist.lua"));
    EXPECT_FALSE(asked.contains("/phonebook.lua")) << "a catch-up reads the call list alone";

    // Never twice: not in a second catch-up over the same span, nor in one reaching back over
    // the start-up's (which finds only the call before the outage), nor at the next start.
    names->CatchUp(since);
    ASSERT_TRUE(waitFor(caughtUp, 2));
    EXPECT_EQ(missed.count(), 2);
    names->CatchUp(now.addSecs(-3 * 3600));
    ASSERT_TRUE(waitFor(caughtUp, 3));
    ASSERT_EQ(missed.count(), 3);
    EXPECT_EQ(
        missed.last().at(0).toStringList(),
        QStringList{QStringLiteral("Verpasst: %1 0404444444").arg(earlier.when.toString(day))});
    missed.clear();
    names.reset(); // the program ends and starts again
    RouterNames next(settings());
    QSignalSpy nextMissed(&next, &RouterNames::missedCalls);
    QSignalSpy nextFinished(&next, &RouterNames::refreshFinished);
    next.CatchUp(now.addSecs(-3 * 3600));
    next.Start();
    ASSERT_TRUE(waitFor(nextFinished));
    EXPECT_EQ(nextMissed.count(), 0);
}

TEST_F(RouterNamesTest, CatchUpBeforeStartAndDuringARefreshAsksOnceMore) {
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(sim.Start(login() +
                          QStringList{QStringLiteral("--calllist"),
                                      write(QStringLiteral("calls.xml"),
                                            routerdata::CallList({{2, QStringLiteral("0405555555"),
                                                                   now.addSecs(-5 * 60)}}))}));
    RouterNames names(settings());
    QSignalSpy missed(&names, &RouterNames::missedCalls);
    QSignalSpy finished(&names, &RouterNames::refreshFinished);
    QSignalSpy caughtUp(&names, &RouterNames::catchUpFinished);
    names.CatchUp(now.addSecs(-600)); // before Start: the start-up's question covers it
    names.Start();
    names.CatchUp(now.addSecs(-10 * 60)); // while the start-up's refresh is under way
    ASSERT_TRUE(waitFor(finished));
    ASSERT_TRUE(waitFor(caughtUp)) << "one more turn for the span added meanwhile";
    EXPECT_TRUE(caughtUp.first().at(0).toBool());
    ASSERT_EQ(missed.count(), 1);
    EXPECT_EQ(missed.first().at(1).toString(), QStringLiteral("1 Anrufe in Abwesenheit"));
    EXPECT_FALSE(stateWhen([](const MissedCallsState &st) {
                     return !st.uncheckedSince.isValid();
                 }).uncheckedSince.isValid());
}

TEST_F(RouterNamesTest, ARefreshAskedForDuringACatchUpFollowsIt) {
    ASSERT_TRUE(sim.Start(login()));
    RouterNames names(settings());
    QSignalSpy finished(&names, &RouterNames::refreshFinished);
    QSignalSpy caughtUp(&names, &RouterNames::catchUpFinished);
    names.Start();
    ASSERT_TRUE(waitFor(finished));
    const QByteArray before = sim.Log();
    names.CatchUp(QDateTime::currentDateTime().addSecs(-60));
    names.Refresh(); // the refresh interval ran out meanwhile
    ASSERT_TRUE(waitFor(caughtUp));
    ASSERT_TRUE(waitFor(finished, 2)) << "the phone books are read after the catch-up";
    EXPECT_EQ(sim.Log().mid(before.size()).count("/phonebook.lua"), 1);
}

} // namespace
