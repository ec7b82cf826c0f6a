#include "callmonitor/RouterNames.h"

#include "callmonitor/RouterNamesWorker.h"
#include "platform/Errors.h"
#include "platform/FileSafety.h"

#include <QFileInfo>
#include <QMetaObject>

#include <openssl/crypto.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <set>

const QString RouterNamesCacheFile = QStringLiteral("fritz_telefon_router.cache");
const QString RouterNamesStateFile = QStringLiteral("fritz_anrufe.state");

namespace {

constexpr qint64 FirstRunSecs = 24 * 3600;
constexpr int WorkerNice = 10;

QString kindKey(ETr64Error::Kind kind) {
    return QString::number(int(kind));
}

// The limit's failure; the names stay as they were.
QString overLimit(const QString &what) {
    return QStringLiteral("Telefonbücher des Routers nicht übernommen: %1 (Grenze von Lumora); "
                          "die bisherigen Namen bleiben")
        .arg(what);
}

} // namespace

RouterNamesSettings RouterNamesSettings::InFolder(const QString &folder, const TimeLimits &limits) {
    RouterNamesSettings s;
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    s.cachePath = dir + RouterNamesCacheFile;
    s.statePath = dir + RouterNamesStateFile;
    s.router.connectTimeoutMs = limits.routerConnectMs;
    s.router.readTimeoutMs = limits.routerReadMs;
    s.router.totalTimeoutMs = limits.routerTotalMs;
    s.refreshIntervalMs = limits.routerRefreshMs;
    s.runningIntervalMs = limits.routerRunningMs;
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
                                     QString cachePath, RouterNamesLimits limits,
                                     const std::atomic<bool> *cancel)
    : FRouter(std::move(router)), FNormalizer(std::move(normalizer)),
      FCachePath(std::move(cachePath)), FLimits(limits), FCancel(cancel) {}

void RouterNamesWorker::LoadCache() {
    auto result = std::make_shared<RouterNamesResult>();
    result->fromCache = true;
    // Only this thread writes the cache: what a replace left when an earlier run ended during
    // it is no longer anybody's.
    RemoveLeftTempFiles(FCachePath);
    try {
        auto book = std::make_shared<RouterPhoneBook>(
            LoadRouterPhonebookCache(FCachePath, FNormalizer, FLimits, FCancel));
        if (!book->IsEmpty())
            result->book = std::move(book);
    } catch (const ETr64Error &) { // cancelled: the program ends
    }
    emit done(result);
}

std::shared_ptr<const RouterPhoneBook> RouterNamesWorker::readPhoneBooks(Tr64Client &router) {
    // Each id once, however often the router names it.
    QList<int> ids;
    std::set<int> seen;
    for (const int id : router.PhonebookIds())
        if (seen.insert(id).second)
            ids.append(id);
    if (ids.size() > FLimits.maxPhonebooks)
        throw ERouterNamesLimit(
            QStringLiteral("mehr als %1 Telefonbücher").arg(FLimits.maxPhonebooks));
    auto book = std::make_shared<RouterPhoneBook>(FNormalizer);
    qsizetype bytes = 0, numbers = 0;
    const QString tooLarge = QStringLiteral("zusammen mehr als %1 Bytes").arg(FLimits.maxBytes);
    for (const int id : ids) {
        // The books of one refresh share one size limit: each may take what the others left.
        Tr64Settings settings = FRouter;
        settings.maxListBytes = FLimits.maxBytes - bytes;
        if (settings.maxListBytes <= 0)
            throw ERouterNamesLimit(tooLarge);
        QByteArray xml;
        try {
            xml = Tr64Client(settings).FetchList(router.PhonebookUrl(id));
        } catch (const ETr64Error &e) {
            if (e.GetKind() == ETr64Error::Kind::TooLarge)
                throw ERouterNamesLimit(tooLarge);
            throw;
        }
        bytes += xml.size();
        ReadRouterPhonebook(
            xml,
            [&book](const QString &name, const QStringList &contactNumbers) {
                book->AddContact(name, contactNumbers);
            },
            FLimits, numbers, FCancel);
    }
    book->Finish();
    return book;
}

void RouterNamesWorker::Run(const RouterNamesJob &job) {
    auto result = std::make_shared<RouterNamesResult>();
    result->phoneBooks = job.phoneBooks;
    result->generation = job.generation;
    // The first failure is the one said: a call list that fails after a broken phone book would
    // hide why the names are missing.
    const auto failed = [&result](const QString &key, const QString &text) {
        if (!result->failureKey.isEmpty())
            return;
        result->failureKey = key;
        result->failureText = text;
    };
    Tr64Client router(FRouter);
    bool loggedIn = !job.phoneBooks;
    if (job.phoneBooks) {
        try {
            result->book = readPhoneBooks(router);
            loggedIn = true;
        } catch (const ERouterNamesLimit &e) {
            loggedIn = true;
            failed(QStringLiteral("phonebook/limit/") + e.Message(), overLimit(e.Message()));
        } catch (const ETr64Error &e) {
            failed(QStringLiteral("phonebook/") + kindKey(e.GetKind()),
                   QStringLiteral("Telefonbuch des Routers nicht gelesen: %1").arg(e.Message()));
        } catch (const EXmlError &e) {
            loggedIn = true;
            failed(QStringLiteral("phonebook/xml"),
                   QStringLiteral("Telefonbuch des Routers nicht gelesen: %1").arg(e.Message()));
        }
        if (result->book) {
            try {
                SaveRouterPhonebookCache(FCachePath, *result->book, FCancel);
            } catch (const EInOutError &e) {
                failed(QStringLiteral("cache"), e.Message());
            } catch (const ETr64Error &) { // cancelled: the program ends
            }
        }
    }
    // The call list needs the same login: after a refused or unreachable phone book it would
    // fail the same way.
    if (job.callList && loggedIn && !(FCancel && FCancel->load())) {
        try {
            const TMissedCallFilter filter(job.since, job.live, job.reported, FNormalizer);
            result->missed = FindMissedCalls(router.FetchList(router.CallListUrl()), filter,
                                             MissedCallsKept, FCancel);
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
    // This thread alone writes the state file, and not before this line.
    RemoveLeftTempFiles(FSettings.statePath);
    FState = MissedCallsState::Load(FSettings.statePath, &FStateError);
    Tr64Settings router = FSettings.router;
    router.cancel = &FCancel;
    FWorker = std::make_unique<RouterNamesWorker>(router, FNormalizer, FSettings.cachePath,
                                                  FSettings.limits, &FCancel);
    FWorker->moveToThread(&FThread);
    connect(FWorker.get(), &RouterNamesWorker::done, this, &RouterNames::onResult,
            Qt::QueuedConnection);
    // The worker's parsing must not take the processor from the window's thread on a machine
    // with few cores: it runs at a lower priority (Linux sets a thread's nice value alone).
    connect(
        &FThread, &QThread::started, &FThread,
        [] { (void)::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), WorkerNice); },
        Qt::DirectConnection);
    // OpenSSL keeps state per thread (its random generator) that only the thread can free.
    connect(
        &FThread, &QThread::finished, &FThread, [] { OPENSSL_thread_stop(); },
        Qt::DirectConnection);
    FThread.setObjectName(QStringLiteral("RouterNames"));
    FThread.start();
    QMetaObject::invokeMethod(FWorker.get(), &RouterNamesWorker::LoadCache, Qt::QueuedConnection);

    FRefreshTimer.setInterval(FSettings.refreshIntervalMs);
    connect(&FRefreshTimer, &QTimer::timeout, this, &RouterNames::Refresh);
    FRunningTimer.setInterval(FSettings.runningIntervalMs);
    connect(&FRunningTimer, &QTimer::timeout, this, &RouterNames::RecordRunning);
    FSaveTimer.setSingleShot(true);
    connect(&FSaveTimer, &QTimer::timeout, this, &RouterNames::saveState);
}

RouterNames::~RouterNames() {
    FCancel = true; // a transfer, a parse or the cache in flight ends within a moment
    if (FStarted)
        FState.lastRunning = QDateTime::currentDateTime();
    if (FStarted || FStateDirty)
        saveState();
    FThread.quit();
    FThread.wait();
    FWorker.reset(); // its thread has ended
}

void RouterNames::Start() {
    if (FStarted)
        return;
    FStarted = true;
    if (!FStateError.isEmpty())
        report(QStringLiteral("state/read"), FStateError);
    // The span to ask about: from the last run (or a span left from a run that could not ask),
    // on the very first run the last 24 hours.
    const QDateTime now = QDateTime::currentDateTime();
    if (!FState.uncheckedSince.isValid())
        FState.uncheckedSince =
            FState.lastRunning.isValid() ? FState.lastRunning : now.addSecs(-FirstRunSecs);
    ++FGeneration;
    FState.lastRunning = now;
    saveStateSoon();
    run(true, true);
    FRefreshTimer.start();
    FRunningTimer.start();
}

void RouterNames::Refresh() {
    run(true, FState.uncheckedSince.isValid());
}

void RouterNames::CatchUp(const QDateTime &since) {
    if (!FStarted || !since.isValid())
        return; // the start-up's question reaches back to the last run
    if (!FState.uncheckedSince.isValid() || since < FState.uncheckedSince)
        FState.uncheckedSince = since;
    ++FGeneration;
    saveStateSoon();
    run(false, true);
}

void RouterNames::run(bool phoneBooks, bool callList) {
    if (FBusy) {
        // The job under way asked with an older span, or not at all: one more turn after it;
        // and the phone books after a catch-up that did not read them.
        FCallsPending = FCallsPending || callList;
        FBooksPending = FBooksPending || (phoneBooks && !FBusyBooks);
        return;
    }
    FBusy = true;
    FBusyBooks = phoneBooks;
    RouterNamesJob job;
    job.phoneBooks = phoneBooks;
    job.callList = callList;
    job.generation = FGeneration;
    job.since = FState.uncheckedSince;
    job.live = FState.live;
    job.reported = FState.reported;
    QMetaObject::invokeMethod(
        FWorker.get(), [worker = FWorker.get(), job = std::move(job)] { worker->Run(job); },
        Qt::QueuedConnection);
}

QString RouterNames::Lookup(QStringView number) const {
    return FBook ? FBook->Lookup(number) : QString();
}

qsizetype RouterNames::NumberCount() const {
    return FBook ? FBook->NumberCount() : 0;
}

void RouterNames::NoteLiveCall(const QString &date, const QString &number) {
    FState.AddLive(ReadRouterDate(date), StoredNumber(FNormalizer, number));
    saveStateSoon();
}

void RouterNames::SetNamer(std::function<QString(const QString &)> namer) {
    FNamer = std::move(namer);
}

void RouterNames::RecordRunning() {
    FState.lastRunning = QDateTime::currentDateTime();
    saveStateSoon();
}

void RouterNames::saveStateSoon() {
    // A ring must not cost a file write each: at most one write per interval, the last change
    // written when it ends (and at the end of the program).
    FStateDirty = true;
    if (FSaveTimer.isActive())
        return;
    const qint64 wait =
        FLastSave.isValid() ? FSettings.stateSaveIntervalMs - FLastSave.elapsed() : 0;
    if (wait <= 0)
        saveState();
    else
        FSaveTimer.start(int(wait));
}

void RouterNames::saveState() {
    FSaveTimer.stop();
    FLastSave.start();
    FStateDirty = false;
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
    FBusy = false;
    const bool succeeded = result->failureKey.isEmpty();
    if (!succeeded)
        report(result->failureKey, result->failureText);
    else
        FLastFailure.clear();
    if (result->callListRead && FState.uncheckedSince.isValid()) {
        reportMissedCalls(result->missed);
        // A span added while the list was read is asked about in one more turn.
        if (result->generation == FGeneration)
            FState.uncheckedSince = QDateTime();
        saveStateSoon();
    }
    if (result->phoneBooks)
        emit refreshFinished(succeeded);
    else
        emit catchUpFinished(succeeded);
    const bool books = FBooksPending;
    const bool calls = FCallsPending && FState.uncheckedSince.isValid();
    FBooksPending = FCallsPending = false;
    if ((books || calls) && !FCancel)
        run(books, calls);
}

void RouterNames::reportMissedCalls(MissedCallsFound found) {
    // Rings noted and calls reported since the job was sent count as well.
    const TMissedCallFilter filter(QDateTime::fromSecsSinceEpoch(0), FState.live, FState.reported,
                                   FNormalizer);
    const qsizetype before = found.newest.size();
    found.newest.removeIf([&filter](const RouterCall &call) { return !filter.Counts(call); });
    found.total -= before - found.newest.size();
    for (const RouterCall &call : found.newest)
        FState.AddReported(WallTime(call.wallSecs), StoredNumber(FNormalizer, call.caller));
    if (found.total <= 0)
        return;
    const qsizetype shown =
        std::min<qsizetype>(found.newest.size(), std::max(FSettings.limits.maxMissedEntries, 1));
    const QList<RouterCall> listed = found.newest.sliced(found.newest.size() - shown);
    QStringList entries, names;
    for (const RouterCall &call : listed) {
        const QString name = FNamer ? FNamer(call.caller) : Lookup(call.caller);
        names.append(name);
        entries.append(MissedCallEntry(call, name));
    }
    if (found.total > shown)
        entries.append(MoreMissedCallsEntry(found.total - shown));
    const MissedCallsBalloon balloon = MissedCallsBalloonOf(listed, names, found.total);
    emit missedCalls(entries, balloon.title, balloon.text);
}
