#include "callmonitor/RouterNames.h"

#include "callmonitor/RouterNamesWorker.h"
#include "platform/Errors.h"
#include "platform/FileSafety.h"

#include <QFileInfo>
#include <QMetaObject>

const QString RouterNamesCacheFile = QStringLiteral("fritz_telefon_router.cache");
const QString RouterNamesStateFile = QStringLiteral("fritz_anrufe.state");

namespace {

constexpr qint64 FirstRunSecs = 24 * 3600;

QString kindKey(ETr64Error::Kind kind) {
    return QString::number(int(kind));
}

} // namespace

RouterNamesSettings RouterNamesSettings::InFolder(const QString &folder) {
    RouterNamesSettings s;
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    s.cachePath = dir + RouterNamesCacheFile;
    s.statePath = dir + RouterNamesStateFile;
    return s;
}

QString RouterLoginRefusal(const QString &configPath) {
    const QString who = platform::WhoElseCanRead(configPath);
    if (who.isEmpty())
        return {};
    const QString name = QFileInfo(configPath).fileName();
    return QStringLiteral("%1 ist %2: die Anmeldung am Router wird nicht benutzt. Abhilfe: "
                          "chmod 600 %1")
        .arg(name, who);
}

// ---- worker ----

RouterNamesWorker::RouterNamesWorker(Tr64Settings router, NumberNormalizer normalizer,
                                     QString cachePath)
    : FRouter(std::move(router)), FNormalizer(std::move(normalizer)),
      FCachePath(std::move(cachePath)) {}

void RouterNamesWorker::LoadCache() {
    auto result = std::make_shared<RouterNamesResult>();
    result->fromCache = true;
    const QList<RouterNumber> numbers = LoadRouterPhonebookCache(FCachePath);
    if (!numbers.isEmpty())
        result->book = std::make_shared<const RouterPhoneBook>(numbers, FNormalizer);
    emit done(result);
}

void RouterNamesWorker::Refresh(bool withCallList) {
    auto result = std::make_shared<RouterNamesResult>();
    const auto failed = [&result](const QString &key, const QString &text) {
        result->failureKey = key;
        result->failureText = text;
    };
    Tr64Client router(FRouter);
    QList<RouterNumber> numbers;
    try {
        for (const int id : router.PhonebookIds())
            numbers += ReadRouterPhonebook(router.FetchList(router.PhonebookUrl(id)));
        result->book = std::make_shared<const RouterPhoneBook>(numbers, FNormalizer);
    } catch (const ETr64Error &e) {
        failed(QStringLiteral("phonebook/") + kindKey(e.GetKind()),
               QStringLiteral("Telefonbuch des Routers nicht gelesen: %1").arg(e.Message()));
    } catch (const EXmlError &e) {
        failed(QStringLiteral("phonebook/xml"),
               QStringLiteral("Telefonbuch des Routers nicht gelesen: %1").arg(e.Message()));
    }
    if (result->book) {
        try {
            SaveRouterPhonebookCache(FCachePath, numbers);
        } catch (const EInOutError &e) {
            failed(QStringLiteral("cache"), e.Message());
        }
    }
    // The call list needs the same login: after a failed phone book it would fail the same way.
    if (result->book && withCallList) {
        try {
            result->calls = ReadRouterCallList(router.FetchList(router.CallListUrl()));
            result->callListRead = true;
        } catch (const ETr64Error &e) {
            failed(QStringLiteral("calllist/") + kindKey(e.GetKind()),
                   QStringLiteral("Anrufliste des Routers nicht gelesen: %1").arg(e.Message()));
        } catch (const EXmlError &e) {
            failed(QStringLiteral("calllist/xml"),
                   QStringLiteral("Anrufliste des Routers nicht gelesen: %1").arg(e.Message()));
        }
    }
    emit done(result);
}

// ---- user-interface side ----

RouterNames::RouterNames(RouterNamesSettings settings, QObject *parent)
    : QObject(parent), FSettings(std::move(settings)),
      FNormalizer(FSettings.landesvorwahl, FSettings.vorwahl) {
    FState = MissedCallsState::Load(FSettings.statePath);
    Tr64Settings router = FSettings.router;
    router.cancel = &FCancel;
    FWorker = std::make_unique<RouterNamesWorker>(router, FNormalizer, FSettings.cachePath);
    FWorker->moveToThread(&FThread);
    connect(FWorker.get(), &RouterNamesWorker::done, this, &RouterNames::onResult,
            Qt::QueuedConnection);
    FThread.setObjectName(QStringLiteral("RouterNames"));
    FThread.start();
    QMetaObject::invokeMethod(FWorker.get(), &RouterNamesWorker::LoadCache, Qt::QueuedConnection);

    FRefreshTimer.setInterval(FSettings.refreshIntervalMs);
    connect(&FRefreshTimer, &QTimer::timeout, this, &RouterNames::Refresh);
    FRunningTimer.setInterval(FSettings.runningIntervalMs);
    connect(&FRunningTimer, &QTimer::timeout, this, &RouterNames::RecordRunning);
}

RouterNames::~RouterNames() {
    if (FStarted)
        RecordRunning();
    FCancel = true; // a transfer in flight ends within a moment
    FThread.quit();
    FThread.wait();
    FWorker.reset(); // its thread has ended
}

void RouterNames::Start() {
    if (FStarted)
        return;
    FStarted = true;
    // The span to ask about: from the last run (or a span left from a run that could not ask),
    // on the very first run the last 24 hours.
    const QDateTime now = QDateTime::currentDateTime();
    if (!FState.uncheckedSince.isValid())
        FState.uncheckedSince =
            FState.lastRunning.isValid() ? FState.lastRunning : now.addSecs(-FirstRunSecs);
    FState.lastRunning = now;
    saveState();
    refresh(true);
    FRefreshTimer.start();
    FRunningTimer.start();
}

void RouterNames::Refresh() {
    refresh(FState.uncheckedSince.isValid());
}

void RouterNames::refresh(bool withCallList) {
    if (FRefreshing)
        return; // the one in flight will do
    FRefreshing = true;
    QMetaObject::invokeMethod(
        FWorker.get(), [worker = FWorker.get(), withCallList] { worker->Refresh(withCallList); },
        Qt::QueuedConnection);
}

QString RouterNames::Lookup(QStringView number) const {
    return FBook ? FBook->Lookup(number) : QString();
}

qsizetype RouterNames::NumberCount() const {
    return FBook ? FBook->NumberCount() : 0;
}

void RouterNames::NoteLiveCall(const QString &date, const QString &number) {
    FState.AddLive(ReadRouterDate(date), number);
    saveState();
}

void RouterNames::SetNamer(std::function<QString(const QString &)> namer) {
    FNamer = std::move(namer);
}

void RouterNames::RecordRunning() {
    FState.lastRunning = QDateTime::currentDateTime();
    saveState();
}

void RouterNames::saveState() {
    try {
        FState.Save(FSettings.statePath);
    } catch (const EInOutError &e) {
        report(QStringLiteral("state"), e.Message());
    }
}

void RouterNames::report(const QString &key, const QString &text) {
    if (key == FLastFailure)
        return;
    FLastFailure = key;
    emit failure(text);
}

void RouterNames::onResult(const std::shared_ptr<const RouterNamesResult> &result) {
    // A cache file read after a refresh has already brought newer names is not used.
    if (result->book && !(result->fromCache && FBook)) {
        FBook = result->book;
        emit namesChanged(FBook->NumberCount());
    }
    if (result->fromCache)
        return;
    FRefreshing = false;
    if (!result->failureKey.isEmpty())
        report(result->failureKey, result->failureText);
    else
        FLastFailure.clear();
    if (result->callListRead && FState.uncheckedSince.isValid())
        reportMissedCalls(result->calls);
    emit refreshFinished(result->failureKey.isEmpty());
}

void RouterNames::reportMissedCalls(const QList<RouterCall> &calls) {
    const QList<RouterCall> missed =
        SelectMissedCalls(calls, FState.uncheckedSince, FState.live, FNormalizer);
    FState.uncheckedSince = QDateTime();
    saveState();
    if (missed.isEmpty())
        return;
    QStringList entries, names;
    for (const RouterCall &call : missed) {
        const QString name = FNamer ? FNamer(call.caller) : Lookup(call.caller);
        names.append(name);
        entries.append(MissedCallEntry(call, name));
    }
    const MissedCallsBalloon balloon = MissedCallsBalloonOf(missed, names);
    emit missedCalls(entries, balloon.title, balloon.text);
}
