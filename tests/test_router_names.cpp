// Names from the router's phone books and the calls missed while away, as the hub will use them:
// a RouterNames object on this thread, the router simulator over real sockets, real files in a
// fresh folder, the real event loop.
#include "callmonitor/RouterNames.h"
#include "fakes/RouterData.h"
#include "fakes/RouterSimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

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
        return s;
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
    const MissedCallsState state = MissedCallsState::Load(dir.filePath(RouterNamesStateFile));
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
    EXPECT_FALSE(
        MissedCallsState::Load(dir.filePath(RouterNamesStateFile)).uncheckedSince.isValid());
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

} // namespace
