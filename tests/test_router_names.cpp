// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Names from the router's phone books and the calls missed while away, as the hub will use them:
// a TRouterNames object on this thread, the router simulator over real sockets, real files in a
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

using namespace platform;
using namespace support;
using namespace callmonitor;

namespace {

// Both Settings and Login use this by default, so a test that passes no password gets a matching
// pair. ThePasswordIsInNoOutput searches logs, messages and files for exactly these characters.
const QString Password = QStringLiteral("Pw-7f3c9b1e");

// Each test gets a fresh folder and a simulator of its own. FSim is declared after FDir and is
// therefore destroyed first, while the folder with the files handed to it still exists.
class RouterNamesTest : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    TRouterSimProcess FSim;

    // Address and port are copied at the moment of the call, so the tests start the simulator
    // before they call this. Several tests restart the simulator under a living TRouterNames and
    // rely on it being reachable at the same place afterwards.
    TRouterNamesSettings Settings(const QString &password = Password) const {
        TRouterNamesSettings s = TRouterNamesSettings::InFolder(FDir.path());
        s.router.host = FSim.address;
        s.router.port = FSim.port;
        s.router.user = QStringLiteral("admin");
        s.router.password = password;
        s.router.connect_timeout_ms = 2000;
        // Short, so that a stalled reply ends a refresh quickly. FailedRefreshKeepsTheNamesItHad
        // expects this 300 in the failure text, so the two have to change together.
        s.router.read_timeout_ms = 300;
        s.vorwahl = QStringLiteral("030");
        s.state_save_interval_ms = 200;
        return s;
    }
    // The state file as the next start reads it, once it shows what `done` asks (it is written
    // at most once per interval).
    TMissedCallsState StateWhen(const std::function<bool(const TMissedCallsState &)> &done) const {
        // Each poll loads the file anew. After 5 seconds without success the last state read is
        // returned all the same, which is why the callers check their condition again on the
        // result.
        TMissedCallsState state;
        (void)QTest::qWaitFor(
            [&] {
                state = TMissedCallsState::Load(FDir.filePath(RouterNamesStateFile));
                return done(state);
            },
            5000);
        return state;
    }
    // Simulator options for the login that it accepts, the counterpart of Settings. Giving the two
    // different passwords is how a test gets a refused login.
    QStringList Login(const QString &password = Password) const {
        return {QStringLiteral("--tr64-user"), QStringLiteral("admin"),
                QStringLiteral("--tr64-password"), password};
    }
    // Returns the full path, so that a call can stand directly as the value of a simulator option.
    // The local QFile is closed on return, so the bytes are written out before the simulator is
    // started with that path. An existing file of the same name is replaced.
    QString Write(const QString &name, const QByteArray &bytes) const {
        const QString path = FDir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    // `count` is the total since the spy was created, not the number of new signals: a second
    // refresh is awaited with 2, a third with 3. Waiting runs the event loop, without which the
    // results of the background work would not arrive here.
    static bool WaitFor(QSignalSpy &spy, int count = 1, int ms = 10000) {
        return QTest::qWaitFor([&] { return spy.count() >= count; }, ms);
    }
    // The form in which NoteLiveCall gets the time of a ring, with seconds. The missed call
    // entries show the same form without them.
    static QString Router(const QDateTime &t) {
        return t.toString(QStringLiteral("dd.MM.yy HH:mm:ss"));
    }
};

// The router's limits and intervals come from the program's time limits, each to its own setting.
TEST(RouterNamesSettingsTest, TakesTheRouterLimitsFromTheTimeLimits) {
    // Six different values, so that two settings swapped with each other cannot go unnoticed.
    TTimeLimits limits;
    limits.router_connect_ms = 11;
    limits.router_read_ms = 12;
    limits.router_total_ms = 13;
    limits.router_refresh_ms = 14;
    limits.router_running_ms = 15;
    limits.router_state_save_ms = 16;
    const TRouterNamesSettings s = TRouterNamesSettings::InFolder(QStringLiteral("/p"), limits);
    EXPECT_EQ(s.router.connect_timeout_ms, 11);
    EXPECT_EQ(s.router.read_timeout_ms, 12);
    EXPECT_EQ(s.router.total_timeout_ms, 13);
    EXPECT_EQ(s.refresh_interval_ms, 14);
    EXPECT_EQ(s.running_interval_ms, 15);
    EXPECT_EQ(s.state_save_interval_ms, 16);
    EXPECT_EQ(s.cache_path, QStringLiteral("/p/") + RouterNamesCacheFile);
    // Without limits, the production values.
    const TRouterNamesSettings plain = TRouterNamesSettings::InFolder(QStringLiteral("/p/"));
    // The folder ends in a slash here and has none above; both have to give exactly one slash
    // before the file name.
    EXPECT_EQ(plain.router.total_timeout_ms, TTimeLimits{}.router_total_ms);
    EXPECT_EQ(plain.state_path, QStringLiteral("/p/") + RouterNamesStateFile);
}

TEST_F(RouterNamesTest, FiveThousandContactsWithUmlautsNamedInAnyWrittenForm) {
    // Larger than the 1 MiB that other replies may have: a phone book has a limit of its own.
    const QByteArray big = routerdata::BigPhonebook(5000);
    // Guards the premise of the test: with a smaller phone book the refresh would succeed without
    // needing the larger limit.
    ASSERT_GT(big.size(), 1024 * 1024);
    ASSERT_TRUE(FSim.Start(Login() + QStringList{QStringLiteral("--phonebook"),
                                                 Write(QStringLiteral("big.xml"), big)}));
    TRouterNames names(Settings());
    QSignalSpy changed(&names, &TRouterNames::NamesChanged);
    QSignalSpy failure(&names, &TRouterNames::Failure);
    names.Start();
    // Start only sets the refresh going. No turn of the event loop lies between it and this line,
    // so no result can have been delivered yet.
    EXPECT_TRUE(names.Lookup(u"0302004711").isEmpty()) << "nothing before the refresh arrives";
    ASSERT_TRUE(WaitFor(changed)) << FSim.Log().constData();
    // The signal counts numbers, not contacts: 5000 contacts with 3 numbers each make 15000.
    EXPECT_EQ(changed.last().at(0).value<qsizetype>(), 15000);
    EXPECT_EQ(failure.count(), 0);

    const QString name = routerdata::BigName(4711);
    // Book and query are brought to one normal form before they are compared. "+49" becomes the
    // leading 0 and a bracketed (0) is dropped, so "+49 (0)89 4004711" and "+49 89 4004711" both
    // mean 0894004711. A number without a leading 0 gets the area code from the settings: 2004711
    // becomes 0302004711.
    EXPECT_EQ(names.Lookup(u"0302004711"), name);     // "030 2004711" in the phone book
    EXPECT_EQ(names.Lookup(u"01713004711"), name);    // "+49 171 3004711"
    EXPECT_EQ(names.Lookup(u"+49 89 4004711"), name); // "+49 (0)89 4004711"
    EXPECT_EQ(names.Lookup(u"2004711"), name);        // local, without the area code
    EXPECT_EQ(names.Lookup(u"030 2004711"), name);    // exactly as written
    // Differs from the contact's first number in a single digit, 7 instead of 2. A match on the
    // area code or on the last digits alone would wrongly find a name here.
    EXPECT_TRUE(names.Lookup(u"0307004711").isEmpty());

    struct stat st = {};
    // There is no further wait before the file is looked at: the cache has to be on disk by the
    // time NamesChanged arrives.
    const QByteArray cache = QFile::encodeName(FDir.filePath(RouterNamesCacheFile));
    ASSERT_EQ(::stat(cache.constData(), &st), 0) << "the names are kept for the next start";
    // The mask removes the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "they are personal contacts";
}

TEST_F(RouterNamesTest, AFailureIsSaidOnceUntilARefreshSucceeds) {
    ASSERT_TRUE(FSim.Start(Login()));
    TRouterNames names(Settings(QStringLiteral("falsch")));
    QSignalSpy failure(&names, &TRouterNames::Failure);
    QSignalSpy finished(&names, &TRouterNames::RefreshFinished);
    names.Start();
    ASSERT_TRUE(WaitFor(finished));
    ASSERT_EQ(failure.count(), 1);
    EXPECT_EQ(failure.first().at(0).toString(),
              QStringLiteral("Telefonbuch des Routers nicht gelesen: Anmeldung am Router abgelehnt "
                             "(Benutzername oder Kennwort falsch)"));
    // Start made the first refresh, so the totals awaited here run from 2 to 4. RefreshFinished
    // comes for a failed refresh too, with false as its argument.
    for (int refreshes = 2; refreshes <= 4; ++refreshes) {
        names.Refresh();
        ASSERT_TRUE(WaitFor(finished, refreshes));
        EXPECT_FALSE(finished.last().at(0).toBool());
    }
    EXPECT_EQ(failure.count(), 1) << "the same failure repeated says nothing";
    // Four refreshes so far, one by Start and three by the loop, with two refused requests each: 4
    // * 2 = 8. The count shows that silence about a repeated failure does not come from no longer
    // asking.
    EXPECT_EQ(FSim.Log().count("GetPhonebookList -> 401"), 8) << "each refresh asked the router";

    // The router now takes that password: a success, and then the same failure is said again.
    ASSERT_TRUE(FSim.Start(Login(QStringLiteral("falsch"))));
    names.Refresh();
    ASSERT_TRUE(WaitFor(finished, 5));
    EXPECT_TRUE(finished.last().at(0).toBool());
    EXPECT_EQ(failure.count(), 1);
    // The simulator expects the default password again, so the login with the old settings fails
    // once more. The success in between has ended the silence, and the count rises from 1 to 2
    // with an identical text.
    ASSERT_TRUE(FSim.Start(Login()));
    names.Refresh();
    ASSERT_TRUE(WaitFor(finished, 6));
    ASSERT_EQ(failure.count(), 2);
    EXPECT_EQ(failure.last().at(0).toString(), failure.first().at(0).toString());
}

TEST_F(RouterNamesTest, FailedRefreshKeepsTheNamesItHad) {
    ASSERT_TRUE(FSim.Start(Login()));
    TRouterNames names(Settings());
    QSignalSpy changed(&names, &TRouterNames::NamesChanged);
    QSignalSpy failure(&names, &TRouterNames::Failure);
    QSignalSpy finished(&names, &TRouterNames::RefreshFinished);
    names.Start();
    ASSERT_TRUE(WaitFor(finished));
    // No phone book file was given, so this name comes from the simulator's own data. It is the
    // one looked up again after each fault.
    EXPECT_EQ(names.Lookup(u"01761234567"), QStringLiteral("Jürgen Weiß"));

    // Bad XML, then a reply that never comes, then no TR-064 at all: each said once, and the
    // names stay.
    struct TFault {
        QStringList options;
        QString says;
    };
    // The three texts have to differ, since a failure equal to the one before is not said again
    // and the count would not rise. In the last case a server still answers at the port from the
    // settings, but it offers no TR-064.
    const QList<TFault> faults = {
        {{QStringLiteral("--tr64-malformed"), QStringLiteral("phonebook")},
         QStringLiteral("kein gültiges XML")},
        {{QStringLiteral("--tr64-stall"), QStringLiteral("phonebook")},
         QStringLiteral("Zeitüberschreitung: 300 ms ohne Daten")},
        {{QStringLiteral("--upnp-port"), QString::number(FSim.port), QStringLiteral("--tr64-port"),
          QStringLiteral("0")},
         QStringLiteral("Der Router bietet kein TR-064 an")},
    };
    for (const TFault &f : faults) {
        const int before = failure.count();
        ASSERT_TRUE(FSim.Start(Login() + f.options));
        names.Refresh();
        // The number of refreshes so far is read from the spy, plus one for the refresh just asked
        // for.
        ASSERT_TRUE(WaitFor(finished, int(finished.count()) + 1));
        ASSERT_EQ(failure.count(), before + 1) << f.says.toStdString();
        EXPECT_TRUE(failure.last().at(0).toString().contains(f.says))
            << failure.last().at(0).toString().toStdString();
        EXPECT_EQ(names.Lookup(u"01761234567"), QStringLiteral("Jürgen Weiß"));
    }
    // Only the first refresh changed the names. A failed one must not send NamesChanged, or
    // listeners would update for nothing.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(RouterNamesTest, CacheNamesAtOnceWhileTheRouterCannotBeReached) {
    ASSERT_TRUE(FSim.Start(Login()));
    {
        // This first object exists only to fill the cache. It is gone before the second one opens
        // the same folder.
        TRouterNames first(Settings());
        QSignalSpy changed(&first, &TRouterNames::NamesChanged);
        first.Start();
        ASSERT_TRUE(WaitFor(changed));
    }
    // FSim keeps its address and port after the stop, so the settings made below point to a place
    // where nobody answers any more.
    FSim.Stop();

    TRouterNames names(Settings());
    QSignalSpy changed(&names, &TRouterNames::NamesChanged);
    QSignalSpy failure(&names, &TRouterNames::Failure);
    // The constructor alone begins reading the cache, and the names arrive through the event loop
    // with a NamesChanged of their own. That is why this waits although Start has not been called.
    ASSERT_TRUE(WaitFor(changed, 1, 2000)) << "the cache is read before Start";
    EXPECT_EQ(names.Lookup(u"0221998877"), QStringLiteral("Hausarztpraxis Dr. Özdemir"));
    names.Start();
    ASSERT_TRUE(WaitFor(failure));
    // Only the beginning is compared, because the address that follows belongs to the simulator.
    EXPECT_TRUE(failure.first().at(0).toString().startsWith(
        QStringLiteral("Telefonbuch des Routers nicht gelesen: HTTP-Abruf von http://")));
    EXPECT_EQ(names.Lookup(u"0221998877"), QStringLiteral("Hausarztpraxis Dr. Özdemir"));
}

TEST_F(RouterNamesTest, MissedCallsOnTheFirstRunAreTheLast24Hours) {
    // One point in time for the call list and for the expected texts. Asking the clock again later
    // could give another minute and a false mismatch.
    const QDateTime now = QDateTime::currentDateTime();
    // Without a state file there is no earlier run to count from, so the span is one day. Type 2
    // is a missed call, type 1 is not. Of the four calls, those 2 and 23 hours ago are reported;
    // the one 3 hours ago has the wrong type and the one 25 hours ago is too old.
    ASSERT_TRUE(FSim.Start(
        Login() + QStringList{QStringLiteral("--phonebook"),
                              Write(QStringLiteral("book.xml"),
                                    routerdata::Phonebook({{QStringLiteral("Änne Groß"),
                                                            {QStringLiteral("+49 40 1234567")}}})),
                              QStringLiteral("--calllist"),
                              Write(QStringLiteral("calls.xml"),
                                    routerdata::CallList({
                                        {2, QStringLiteral("0401234567"), now.addSecs(-2 * 3600)},
                                        {1, QStringLiteral("0405555555"), now.addSecs(-3 * 3600)},
                                        {2, QStringLiteral("017612345"), now.addSecs(-23 * 3600)},
                                        {2, QStringLiteral("0409999999"), now.addSecs(-25 * 3600)},
                                    }))}));
    TRouterNames names(Settings());
    QSignalSpy missed(&names, &TRouterNames::MissedCalls);
    names.Start();
    ASSERT_TRUE(WaitFor(missed)) << FSim.Log().constData();
    const QString day = QStringLiteral("dd.MM.yy HH:mm");
    // The entries run from oldest to newest, while the third argument below has the newest first
    // and shows the name in place of the number where there is one. 0401234567 gets its name from
    // the "+49 40 1234567" in the phone book.
    EXPECT_EQ(
        missed.first().at(0).toStringList(),
        (QStringList{
            QStringLiteral("Verpasst: %1 017612345").arg(now.addSecs(-23 * 3600).toString(day)),
            QStringLiteral("Verpasst: %1 0401234567 Änne Groß")
                .arg(now.addSecs(-2 * 3600).toString(day))}));
    EXPECT_EQ(missed.first().at(1).toString(), QStringLiteral("2 Anrufe in Abwesenheit"));
    EXPECT_EQ(missed.first().at(2).toString(), QStringLiteral("Änne Groß\r\n017612345"));

    // Asked once: a refresh later does not ask again.
    const TMissedCallsState state =
        StateWhen([](const TMissedCallsState &s) { return !s.unchecked_since.isValid(); });
    // An invalid unchecked_since means that no span is left to ask the router about.
    EXPECT_FALSE(state.unchecked_since.isValid());
    EXPECT_LE(qAbs(state.last_running.secsTo(now)), 60);
}

TEST_F(RouterNamesTest, LaterRunOnlyNewerCallsAndNeverACallSeenLive) {
    const QDateTime now = QDateTime::currentDateTime();
    // A state file as an earlier run leaves it. The program last ran 3 hours ago, so the call 4
    // hours ago is outside the span and those 2 hours and 30 minutes ago are inside.
    TMissedCallsState earlier;
    earlier.last_running = now.addSecs(-3 * 3600);
    earlier.Save(FDir.filePath(RouterNamesStateFile));
    ASSERT_TRUE(FSim.Start(
        Login() + QStringList{QStringLiteral("--calllist"),
                              Write(QStringLiteral("calls.xml"),
                                    routerdata::CallList({
                                        {2, QStringLiteral("0301111111"), now.addSecs(-30 * 60)},
                                        {2, QStringLiteral("0302222222"), now.addSecs(-2 * 3600)},
                                        {2, QStringLiteral("0303333333"), now.addSecs(-4 * 3600)},
                                    }))}));
    const QString seen = QStringLiteral("dd.MM.yy HH:mm");
    {
        TRouterNames names(Settings());
        QSignalSpy missed(&names, &TRouterNames::MissedCalls);
        // The first call rang while the program was starting: the call monitor saw it.
        names.NoteLiveCall(Router(now.addSecs(-30 * 60 + 5)), QStringLiteral("0301111111"));
        names.Start();
        ASSERT_TRUE(WaitFor(missed));
        EXPECT_EQ(missed.first().at(0).toStringList(),
                  QStringList{QStringLiteral("Verpasst: %1 0302222222")
                                  .arg(now.addSecs(-2 * 3600).toString(seen))});
        EXPECT_EQ(missed.first().at(1).toString(), QStringLiteral("1 Anrufe in Abwesenheit"));
    }
    // The next start asks again and finds nothing new.
    TRouterNames again(Settings());
    QSignalSpy changed(&again, &TRouterNames::NamesChanged);
    QSignalSpy missed(&again, &TRouterNames::MissedCalls);
    again.Start();
    ASSERT_TRUE(WaitFor(changed, 2)); // the cache, then the refresh with the call list
    EXPECT_EQ(missed.count(), 0);
    EXPECT_FALSE(StateWhen([](const TMissedCallsState &s) {
                     return !s.unchecked_since.isValid();
                 }).unchecked_since.isValid());
}

TEST_F(RouterNamesTest, ThePasswordIsInNoOutput) {
    QStringList output;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything. It
    // reaches the local list through this static pointer.
    static QStringList *sink = nullptr;
    sink = &output;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { sink->append(text); });
    // Switches on the debug output of the logging categories, so that it is searched as well.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));

    ASSERT_TRUE(FSim.Start(Login()));
    {
        // The wrong password contains the right one, so the single search for Password also finds
        // a leak of the wrong one.
        TRouterNames wrong(Settings(Password + QStringLiteral("x")));
        QSignalSpy failure(&wrong, &TRouterNames::Failure);
        wrong.Start();
        ASSERT_TRUE(WaitFor(failure));
        output += failure.first().at(0).toString();
    }
    {
        TRouterNames right(Settings());
        QSignalSpy missed(&right, &TRouterNames::MissedCalls);
        right.Start();
        ASSERT_TRUE(WaitFor(missed));
        output += missed.first().at(0).toStringList();
        output += missed.first().at(1).toString() + missed.first().at(2).toString();
    }
    FSim.Stop();
    {
        // The third way a refresh can go: after a refused login and a success, now a connection
        // that fails. Its failure text holds the address that was called, a place where login data
        // could slip in.
        TRouterNames unreachable(Settings());
        QSignalSpy failure(&unreachable, &TRouterNames::Failure);
        unreachable.Start();
        ASSERT_TRUE(WaitFor(failure));
        output += failure.first().at(0).toString();
    }
    // The handler goes back before the list is searched, so that no late message is appended while
    // the loop below runs over it.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    for (const QString &text : output)
        EXPECT_FALSE(text.contains(Password)) << text.toStdString();
    // The simulator's log and the files are raw bytes, so the search there uses the UTF-8 form of
    // the password.
    const QByteArray secret = Password.toUtf8();
    EXPECT_FALSE(FSim.Log().contains(secret));
    for (const QString &file : QDir(FDir.path()).entryList(QDir::Files))
        if (!file.endsWith(QLatin1String(".xml"))) {
            QFile f(FDir.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_FALSE(f.readAll().contains(secret)) << file.toStdString();
        }
}

TEST_F(RouterNamesTest, EndingDuringAStalledRefreshDoesNotWaitForIt) {
    ASSERT_TRUE(FSim.Start(Login() +
                           QStringList{QStringLiteral("--tr64-stall"), QStringLiteral("control")}));
    TRouterNamesSettings s = Settings();
    // Far above the limit of 3 seconds below. If the destructor sat out the read timeout, the test
    // could not pass by luck.
    s.router.read_timeout_ms = 60000;
    auto names = std::make_unique<TRouterNames>(s);
    names->Start();
    // The log line shows that the request has reached the simulator and is hanging. Ending earlier
    // would test only an object with nothing under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FSim.Log().contains("(no answer)"); }, 5000));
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
    // The numbers run from 5000000 to 5019999; the last one is looked up below as 0305019999, with
    // the area code in front.
    for (int i = 0; i < 20000; ++i)
        numbers.append(QStringLiteral("030 %1").arg(5000000 + i));
    const QString longName = QString(16 * 1024, u'N');
    const QByteArray xml = routerdata::Phonebook({{longName, numbers}});
    ASSERT_TRUE(FSim.Start(Login() + QStringList{QStringLiteral("--phonebook"),
                                                 Write(QStringLiteral("wide.xml"), xml)}));
    TRouterNames names(Settings());
    QSignalSpy finished(&names, &TRouterNames::RefreshFinished);
    QSignalSpy failure(&names, &TRouterNames::Failure);
    names.Start();
    ASSERT_TRUE(WaitFor(finished)) << FSim.Log().constData();
    EXPECT_TRUE(finished.first().at(0).toBool());
    EXPECT_EQ(failure.count(), 0);
    EXPECT_EQ(names.NumberCount(), 20000);
    // A name that is too long keeps max_name_length characters in all, the last of them being the
    // ellipsis that marks the cut.
    const QString cut = QString(TRouterNamesLimits().max_name_length - 1, u'N') + u'…';
    EXPECT_EQ(names.Lookup(u"0305019999"), cut);

    QFile cache(FDir.filePath(RouterNamesCacheFile));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray cached = cache.readAll();
    // The cache is searched for the UTF-8 form, as it is stored in bytes. One hit for 20,000
    // numbers means that the numbers refer to the name instead of repeating it.
    EXPECT_EQ(cached.count(cut.toUtf8()), 1);
    EXPECT_LT(cached.size(), xml.size() / 2) << "the cache is smaller than what it holds";
}

// One row of the table further down. `copies` decides how much the router offers, `limit` adjusts
// the limits for the case, and `says` is the part of the failure text that names the limit.
struct TLimitCase {
    const char *name;
    int copies;                                      // the same phone book under this many ids
    std::function<void(TRouterNamesLimits &)> limit; // made small for the test
    // Empty where the text holds a number that is worked out at run time; the test then builds the
    // sentence from max_bytes.
    const char *says;
};

class RouterNamesLimit : public RouterNamesTest,
                         public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(RouterNamesLimit, ARefreshBeyondItKeepsTheNamesAndSaysSoOnce) {
    const TLimitCase &c = GetParam();
    const QString small =
        Write(QStringLiteral("small.xml"),
              routerdata::Phonebook({{QStringLiteral("Anna Alt"), {QStringLiteral("030 111")}}}));
    ASSERT_TRUE(FSim.Start(Login() + QStringList{QStringLiteral("--phonebook"), small}));
    TRouterNamesSettings s = Settings();
    // Common limits for every case, roomy enough for the small phone book with its single number.
    // The case's own change comes after them and so wins.
    s.limits.max_phonebooks = 3;
    s.limits.max_numbers = 1000;
    s.limits.max_bytes = 1 << 20;
    c.limit(s.limits);
    TRouterNames names(s);
    QSignalSpy finished(&names, &TRouterNames::RefreshFinished);
    QSignalSpy failure(&names, &TRouterNames::Failure);
    names.Start();
    ASSERT_TRUE(WaitFor(finished));
    ASSERT_EQ(names.Lookup(u"030111"), QStringLiteral("Anna Alt"));

    // Now the router offers more than the limit: 600 contacts of 3 numbers each (about 150 KB)
    // under as many ids as the case says.
    QStringList options = Login();
    const QString big = Write(QStringLiteral("big.xml"), routerdata::BigPhonebook(600));
    // The same file given several times counts as several phone books, each with an id of its own.
    for (int i = 0; i < c.copies; ++i)
        options << QStringLiteral("--phonebook") << big;
    ASSERT_TRUE(FSim.Start(options));
    // The first, successful refresh has used up the 1, so the totals go on with 2 and 3. Both
    // refreshes fail for the same reason, yet only one message is expected.
    for (int refreshes = 2; refreshes <= 3; ++refreshes) {
        names.Refresh();
        ASSERT_TRUE(WaitFor(finished, refreshes));
        EXPECT_FALSE(finished.last().at(0).toBool());
    }
    ASSERT_EQ(failure.count(), 1) << "said once";
    const QString says = *c.says
                             ? QString::fromUtf8(c.says)
                             : QStringLiteral("zusammen mehr als %1 Bytes").arg(s.limits.max_bytes);
    EXPECT_EQ(failure.first().at(0).toString(),
              QStringLiteral("Telefonbücher des Routers nicht übernommen: %1 (Grenze von Lumora); "
                             "die bisherigen Namen bleiben")
                  .arg(says));
    EXPECT_EQ(names.Lookup(u"030111"), QStringLiteral("Anna Alt"));
    // This number stands in the big phone book. Finding it would mean that part of a refused
    // refresh had been taken over.
    EXPECT_EQ(names.Lookup(u"0302000001"), QString());
    // The cache still holds the names in use.
    EXPECT_EQ(LoadRouterPhonebookCache(FDir.filePath(RouterNamesCacheFile), names.Normalizer())
                  .Lookup(u"030111"),
              QStringLiteral("Anna Alt"));
}

// Each copy of the big phone book has 1800 numbers. Four copies are also over 1000 numbers, but
// the message expected is the one about phone books, so that limit has to be noticed first. Three
// books are still allowed. One copy breaks the limit of 1000 numbers by itself; for 5000 it takes
// three, as 3600 still fits and 5400 does not.
INSTANTIATE_TEST_SUITE_P(
    Limits, RouterNamesLimit,
    ::testing::Values(
        TLimitCase{"PhoneBooks", 4, [](TRouterNamesLimits &) {}, "mehr als 3 Telefonbücher"},
        TLimitCase{"BytesOfAllBooksTogether", 3,
                   [](TRouterNamesLimits &l) {
                       // Room for two copies and 100 bytes more, so no single book is too large
                       // and only the third takes the sum over the limit.
                       l.max_bytes = qsizetype(routerdata::BigPhonebook(600).size()) * 2 + 100;
                       // Raised out of the way: three copies hold 5400 numbers and would otherwise
                       // break the common limit of 1000 first.
                       l.max_numbers = 100000;
                   },
                   ""},
        TLimitCase{"Numbers", 1, [](TRouterNamesLimits &) {}, "mehr als 1000 Rufnummern"},
        TLimitCase{"NumbersOfAllBooksTogether", 3,
                   [](TRouterNamesLimits &l) { l.max_numbers = 5000; },
                   "mehr als 5000 Rufnummern"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RouterNamesTest, EndingDuringAHugeRefreshTakesUnderASecond) {
    // 33,000 contacts of 3 numbers each (about 9 MB): parsing, indexing and writing the cache
    // take longer than a second on a slow machine, and each of them is cancelled.
    ASSERT_TRUE(FSim.Start(
        Login() + QStringList{QStringLiteral("--phonebook"),
                              Write(QStringLiteral("huge.xml"), routerdata::BigPhonebook(33000))}));
    // Different delays, so that the end falls into different stages of the work. All three runs
    // share one folder and one simulator.
    for (const int delayMs : {0, 100, 300}) {
        // The log goes on from run to run, so a run has to see one more request for the phone book
        // than there was before it, not just any.
        const QByteArray before = FSim.Log();
        auto names = std::make_unique<TRouterNames>(Settings());
        names->Start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return FSim.Log().count("/phonebook.lua") > before.count("/phonebook.lua"); },
            10000));
        QTest::qWait(delayMs);
        QElapsedTimer clock;
        clock.start();
        names.reset();
        EXPECT_LT(clock.elapsed(), 1000) << "after " << delayMs << " ms";
    }
    // No temporary file is left beside the cache, whenever the end came.
    EXPECT_EQ(QDir(FDir.path()).entryList({QStringLiteral("*.tmp*")}, QDir::Files), QStringList());
}

TEST_F(RouterNamesTest, WhatAnEarlierRunLeftAndOddFilesDoNotHoldTheStart) {
    const QString cacheTemp = RouterNamesCacheFile + QStringLiteral(".tmp5eed1e55");
    const QString stateTemp = RouterNamesStateFile + QStringLiteral(".tmpabc");
    Write(cacheTemp, QByteArray(1 << 20, 'x'));
    Write(stateTemp, "running=1\n");
    // Named pipes where the cache and the state file belong: nobody writes them, a read waits.
    ASSERT_EQ(::mkfifo(QFile::encodeName(FDir.filePath(RouterNamesCacheFile)).constData(), 0600),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(FDir.filePath(RouterNamesStateFile)).constData(), 0600),
              0);
    ASSERT_TRUE(FSim.Start(Login()));

    QElapsedTimer clock;
    clock.start();
    TRouterNames names(Settings());
    // Timed around the constructor alone, as that is where the cache and the state file are first
    // touched.
    EXPECT_LT(clock.elapsed(), 1000);
    QSignalSpy finished(&names, &TRouterNames::RefreshFinished);
    QSignalSpy failure(&names, &TRouterNames::Failure);
    names.Start();
    ASSERT_TRUE(WaitFor(finished));
    EXPECT_FALSE(QFile::exists(FDir.filePath(cacheTemp)));
    EXPECT_FALSE(QFile::exists(FDir.filePath(stateTemp)));
    // At least one, since the pipe in place of the cache may be reported too; the state file's
    // message has to be the first.
    ASSERT_GE(failure.count(), 1);
    EXPECT_EQ(failure.first().at(0).toString(),
              QStringLiteral("%1 nicht gelesen: keine gewöhnliche Datei")
                  .arg(FDir.filePath(RouterNamesStateFile)));
    // Both are replaced by regular files of the program's own.
    EXPECT_EQ(names.Lookup(u"01761234567"), QStringLiteral("Jürgen Weiß"));
    EXPECT_TRUE(QFileInfo(FDir.filePath(RouterNamesCacheFile)).isFile());
    // The state is written at most once per interval, so its file may come later than the end of
    // the refresh. The cache needs no such wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo(FDir.filePath(RouterNamesStateFile)).isFile(); }, 5000));
}

// ---- the state file ----

TEST_F(RouterNamesTest, RingsCostNoFileWriteEachAndOnlyNormalFormsAreKept) {
    ASSERT_TRUE(FSim.Start(Login()));
    TRouterNamesSettings s = Settings();
    // Longer than in the other tests, which leaves more time between the noted rings and the next
    // write.
    s.state_save_interval_ms = 400;
    auto names = std::make_unique<TRouterNames>(s);
    names->Start(); // writes the start at once
    const QString path = FDir.filePath(RouterNamesStateFile);
    ASSERT_TRUE(QFileInfo::exists(path));
    const QString longDigits(100000, u'4');
    const QDateTime now = QDateTime::currentDateTime();
    // "+49 100" and the 100,000 digits become 0100444… and are cut to MaxStoredDigits. Ring 0 is
    // noted first and stays first in the list, although its time is the newest.
    for (int i = 0; i < 60; ++i)
        names->NoteLiveCall(Router(now.addSecs(-i)),
                            QStringLiteral("+49 %1 %2").arg(100 + i).arg(longDigits));
    // The rings were noted on this thread without a turn of its loop: nothing written yet.
    EXPECT_TRUE(TMissedCallsState::Load(path).live.isEmpty());
    const TMissedCallsState state =
        StateWhen([](const TMissedCallsState &st) { return st.live.size() == 60; });
    ASSERT_EQ(state.live.size(), 60);
    for (const TLiveCall &ring : state.live)
        EXPECT_EQ(ring.number.size(), MaxStoredDigits) << ring.number.toStdString();
    EXPECT_TRUE(state.live.first().number.startsWith(QStringLiteral("0100444")));
    // 60 rings in 8192 bytes leave about 136 bytes for each. Uncut, the numbers alone would take
    // about 6 MB.
    EXPECT_LT(QFileInfo(path).size(), 8 * 1024);

    // The last ring is written at the end, without waiting for the interval.
    names->NoteLiveCall(Router(now), QStringLiteral("0309999"));
    // The destructor has to write what is still pending. The file is read directly afterwards,
    // with no wait that could hide a late write.
    names.reset();
    EXPECT_EQ(TMissedCallsState::Load(path).live.last().number, QStringLiteral("0309999"));
}

// ---- missed calls ----

TEST_F(RouterNamesTest, ManyMissedCallsOneEntryEachUpToTheLimitThenOneForTheRest) {
    const QDateTime now = QDateTime::currentDateTime();
    QList<routerdata::TCall> calls;
    // Call i was i + 1 minutes ago, so call 0 is the newest and call 249, a good four hours ago,
    // is still within the first run's day.
    for (int i = 0; i < 250; ++i)
        calls.append({2, QStringLiteral("040%1").arg(100000 + i), now.addSecs(-60 * (i + 1))});
    ASSERT_TRUE(FSim.Start(
        Login() + QStringList{QStringLiteral("--calllist"),
                              Write(QStringLiteral("calls.xml"), routerdata::CallList(calls))}));
    TRouterNames names(Settings());
    QSignalSpy missed(&names, &TRouterNames::MissedCalls);
    names.Start();
    ASSERT_TRUE(WaitFor(missed));
    const QStringList entries = missed.first().at(0).toStringList();
    // 100 calls and one line for the remaining 250 - 100 = 150. Of the newest 100, calls 0 to 99,
    // the oldest is call 99 with 040100099, and it comes first; call 0 is the last before the
    // closing line.
    ASSERT_EQ(entries.size(), 101);
    const QString day = QStringLiteral("dd.MM.yy HH:mm");
    EXPECT_EQ(entries.first(),
              QStringLiteral("Verpasst: %1 040100099").arg(now.addSecs(-60 * 100).toString(day)))
        << "the newest 100, oldest first";
    EXPECT_EQ(entries[99],
              QStringLiteral("Verpasst: %1 040100000").arg(now.addSecs(-60).toString(day)));
    EXPECT_EQ(entries.last(), QStringLiteral("… und 150 weitere"));
    EXPECT_EQ(missed.first().at(1).toString(), QStringLiteral("250 Anrufe in Abwesenheit"));
    // The short text names only the three newest calls, newest first, however many there were.
    EXPECT_EQ(missed.first().at(2).toString(),
              QStringLiteral("040100000\r\n040100001\r\n040100002"));
}

TEST_F(RouterNamesTest, CatchUpReportsTheOutageOnceAndNeverARingSeen) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime since = now.addSecs(-30 * 60); // the outage began here
    const routerdata::TCall before{2, QStringLiteral("0401111111"), now.addSecs(-2 * 3600)};
    ASSERT_TRUE(FSim.Start(
        Login() + QStringList{QStringLiteral("--calllist"),
                              Write(QStringLiteral("calls.xml"), routerdata::CallList({before}))}));
    // Held by pointer, so that the program's end can be played in the middle of the test.
    auto names = std::make_unique<TRouterNames>(Settings());
    QSignalSpy missed(names.get(), &TRouterNames::MissedCalls);
    QSignalSpy caughtUp(names.get(), &TRouterNames::CatchUpFinished);
    names->Start();
    ASSERT_TRUE(WaitFor(missed));
    ASSERT_EQ(missed.first().at(1).toString(), QStringLiteral("1 Anrufe in Abwesenheit"));

    // During the outage: one call missed, one that the call monitor saw ringing just after it
    // came back, and one before the outage that the start-up did not see.
    const routerdata::TCall inOutage{2, QStringLiteral("0402222222"), now.addSecs(-20 * 60)};
    const routerdata::TCall seen{2, QStringLiteral("0403333333"), now.addSecs(-60)};
    const routerdata::TCall earlier{2, QStringLiteral("0404444444"), now.addSecs(-40 * 60)};
    // Written with +49 and 10 seconds off the time in the call list; it still has to be recognised
    // as the call from 0403333333.
    names->NoteLiveCall(Router(now.addSecs(-50)), QStringLiteral("+49 40 3333333"));
    // The file is replaced under the same name and the simulator restarted with it, while the
    // TRouterNames object lives on and notices only the new answers.
    Write(QStringLiteral("calls.xml"), routerdata::CallList({seen, inOutage, earlier, before}));
    ASSERT_TRUE(FSim.Start(Login() + QStringList{QStringLiteral("--calllist"),
                                                 FDir.filePath(QStringLiteral("calls.xml"))}));
    const QByteArray logBefore = FSim.Log();
    names->CatchUp(since);
    ASSERT_TRUE(WaitFor(caughtUp));
    EXPECT_TRUE(caughtUp.first().at(0).toBool());
    ASSERT_EQ(missed.count(), 2);
    const QString day = QStringLiteral("dd.MM.yy HH:mm");
    EXPECT_EQ(
        missed.last().at(0).toStringList(),
        QStringList{QStringLiteral("Verpasst: %1 0402222222").arg(inOutage.when.toString(day))});
    EXPECT_EQ(missed.last().at(1).toString(), QStringLiteral("1 Anrufe in Abwesenheit"));
    EXPECT_EQ(missed.last().at(2).toString(), QStringLiteral("0402222222"));
    // The log only grows, so cutting off its earlier length leaves just the requests of the
    // catch-up.
    const QByteArray asked = FSim.Log().mid(logBefore.size());
    EXPECT_TRUE(asked.contains("/calllist.lua"));
    EXPECT_FALSE(asked.contains("/phonebook.lua")) << "a catch-up reads the call list alone";

    // Never twice: not in a second catch-up over the same span, nor in one reaching back over
    // the start-up's (which finds only the call before the outage), nor at the next start.
    names->CatchUp(since);
    ASSERT_TRUE(WaitFor(caughtUp, 2));
    EXPECT_EQ(missed.count(), 2);
    // This span holds all four calls. Two have been reported, one was seen ringing, and so only
    // the one 40 minutes ago is left, which the earlier catch-ups had to skip because their span
    // began 30 minutes ago.
    names->CatchUp(now.addSecs(-3 * 3600));
    ASSERT_TRUE(WaitFor(caughtUp, 3));
    ASSERT_EQ(missed.count(), 3);
    EXPECT_EQ(
        missed.last().at(0).toStringList(),
        QStringList{QStringLiteral("Verpasst: %1 0404444444").arg(earlier.when.toString(day))});
    missed.clear();
    names.reset(); // the program ends and starts again
    TRouterNames next(Settings());
    QSignalSpy nextMissed(&next, &TRouterNames::MissedCalls);
    QSignalSpy nextFinished(&next, &TRouterNames::RefreshFinished);
    // A new object knows the reported calls only from the state file. Asking for the same 3 hours
    // once more shows that they survive a restart.
    next.CatchUp(now.addSecs(-3 * 3600));
    next.Start();
    ASSERT_TRUE(WaitFor(nextFinished));
    EXPECT_EQ(nextMissed.count(), 0);
}

TEST_F(RouterNamesTest, CatchUpBeforeStartAndDuringARefreshAsksOnceMore) {
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(FSim.Start(Login() +
                           QStringList{QStringLiteral("--calllist"),
                                       Write(QStringLiteral("calls.xml"),
                                             routerdata::CallList({{2, QStringLiteral("0405555555"),
                                                                    now.addSecs(-5 * 60)}}))}));
    TRouterNames names(Settings());
    QSignalSpy missed(&names, &TRouterNames::MissedCalls);
    QSignalSpy finished(&names, &TRouterNames::RefreshFinished);
    QSignalSpy caughtUp(&names, &TRouterNames::CatchUpFinished);
    // Nothing is asked yet; the span is only remembered. Start then puts a single question for it
    // and for its own span.
    names.CatchUp(now.addSecs(-600)); // before Start: the start-up's question covers it
    names.Start();
    names.CatchUp(now.addSecs(-10 * 60)); // while the start-up's refresh is under way
    ASSERT_TRUE(WaitFor(finished));
    ASSERT_TRUE(WaitFor(caughtUp)) << "one more turn for the span added meanwhile";
    EXPECT_TRUE(caughtUp.first().at(0).toBool());
    // The call 5 minutes ago lies in the spans of the start-up and of both catch-ups, but it is
    // reported only once.
    ASSERT_EQ(missed.count(), 1);
    EXPECT_EQ(missed.first().at(1).toString(), QStringLiteral("1 Anrufe in Abwesenheit"));
    // The mark may be cleared only when the span added during the refresh has been asked about as
    // well.
    EXPECT_FALSE(StateWhen([](const TMissedCallsState &st) {
                     return !st.unchecked_since.isValid();
                 }).unchecked_since.isValid());
}

TEST_F(RouterNamesTest, ARefreshAskedForDuringACatchUpFollowsIt) {
    ASSERT_TRUE(FSim.Start(Login()));
    TRouterNames names(Settings());
    QSignalSpy finished(&names, &TRouterNames::RefreshFinished);
    QSignalSpy caughtUp(&names, &TRouterNames::CatchUpFinished);
    names.Start();
    ASSERT_TRUE(WaitFor(finished));
    // Taken after the start-up's refresh, so that its own reading of the phone book is not counted
    // below.
    const QByteArray before = FSim.Log();
    names.CatchUp(QDateTime::currentDateTime().addSecs(-60));
    // The catch-up is still under way, because no turn of the event loop lies in between. The
    // refresh must neither be dropped nor be taken as done by it, since a catch-up does not read
    // the phone books.
    names.Refresh(); // the refresh interval ran out meanwhile
    ASSERT_TRUE(WaitFor(caughtUp));
    ASSERT_TRUE(WaitFor(finished, 2)) << "the phone books are read after the catch-up";
    EXPECT_EQ(FSim.Log().mid(before.size()).count("/phonebook.lua"), 1);
}

} // namespace
