// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/RouterNames.h"

#include "callmonitor/RouterNamesWorker.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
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
#include <utility>

using namespace platform;
using namespace support;

namespace callmonitor {

const QString RouterNamesCacheFile = QStringLiteral("fritz_telefon_router.cache");
const QString RouterNamesStateFile = QStringLiteral("fritz_anrufe.state");

namespace {

constexpr qint64 FirstRunSecs = 24 * 3600;
constexpr int WorkerNice = 10;

QString KindKey(ETr64Error::TKind kind) {
    return QString::number(int(kind));
}

// The limit's failure; the names stay as they were.
QString OverLimit(const QString &what) {
    return QStringLiteral("Telefonbücher des Routers nicht übernommen: %1 (Grenze von Lumora); "
                          "die bisherigen Namen bleiben")
        .arg(what);
}

} // namespace

TRouterNamesSettings TRouterNamesSettings::InFolder(const QString &folder,
                                                    const TTimeLimits &limits) {
    return InFolders(folder, folder, limits);
}

TRouterNamesSettings TRouterNamesSettings::InFolders(const QString &cacheFolder,
                                                     const QString &stateFolder,
                                                     const TTimeLimits &limits) {
    TRouterNamesSettings s;
    const auto dir = [](const QString &folder) {
        return folder.endsWith(u'/') ? folder : folder + u'/';
    };
    s.cache_path = dir(cacheFolder) + RouterNamesCacheFile;
    s.state_path = dir(stateFolder) + RouterNamesStateFile;
    s.router.connect_timeout_ms = limits.router_connect_ms;
    s.router.read_timeout_ms = limits.router_read_ms;
    s.router.total_timeout_ms = limits.router_total_ms;
    s.refresh_interval_ms = limits.router_refresh_ms;
    s.running_interval_ms = limits.router_running_ms;
    s.state_save_interval_ms = limits.router_state_save_ms;
    s.recheck_ms = limits.catch_up_recheck_ms;
    s.unknown_call_check_ms = limits.unknown_call_check_ms;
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

TRouterNamesWorker::TRouterNamesWorker(TTr64Settings router, TNumberNormalizer normalizer,
                                       QString cachePath, TRouterNamesLimits limits,
                                       const std::atomic<bool> *cancel)
    : FRouter(std::move(router)), FNormalizer(std::move(normalizer)),
      FCachePath(std::move(cachePath)), FLimits(limits), FCancel(cancel) {}

void TRouterNamesWorker::LoadCache() {
    auto result = std::make_shared<TRouterNamesResult>();
    result->from_cache = true;
    // Only this thread writes the cache: what a replace left when an earlier run ended during
    // it is no longer anybody's.
    RemoveLeftTempFiles(FCachePath);
    try {
        auto book = std::make_shared<TRouterPhoneBook>(
            LoadRouterPhonebookCache(FCachePath, FNormalizer, FLimits, FCancel));
        if (!book->IsEmpty())
            result->book = std::move(book);
    } catch (const ETr64Error &) { // cancelled: the program ends
    }
    emit Done(result);
}

std::shared_ptr<const TRouterPhoneBook> TRouterNamesWorker::ReadPhoneBooks(TTr64Client &router) {
    // Each id once, however often the router names it.
    QList<int> ids;
    std::set<int> seen;
    for (const int id : router.PhonebookIds())
        if (seen.insert(id).second)
            ids.append(id);
    if (ids.size() > FLimits.max_phonebooks)
        throw ERouterNamesLimit(
            QStringLiteral("mehr als %1 Telefonbücher").arg(FLimits.max_phonebooks));
    auto book = std::make_shared<TRouterPhoneBook>(FNormalizer);
    qsizetype bytes = 0, numbers = 0;
    const QString tooLarge = QStringLiteral("zusammen mehr als %1 Bytes").arg(FLimits.max_bytes);
    for (const int id : ids) {
        // The books of one refresh share one size limit: each may take what the others left.
        TTr64Settings settings = FRouter;
        settings.max_list_bytes = FLimits.max_bytes - bytes;
        if (settings.max_list_bytes <= 0)
            throw ERouterNamesLimit(tooLarge);
        QByteArray xml;
        try {
            xml = TTr64Client(settings).FetchList(router.PhonebookUrl(id));
        } catch (const ETr64Error &e) {
            if (e.GetKind() == ETr64Error::TKind::TooLarge)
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

void TRouterNamesWorker::Run(const TRouterNamesJob &job) {
    auto result = std::make_shared<TRouterNamesResult>();
    result->phone_books = job.phone_books;
    result->generation = job.generation;
    // The first failure is the one said: a call list that fails after a broken phone book would
    // hide why the names are missing.
    const auto failed = [&result](const QString &key, const QString &text) {
        if (!result->failure_key.isEmpty())
            return;
        result->failure_key = key;
        result->failure_text = text;
    };
    TTr64Client router(FRouter);
    bool loggedIn = !job.phone_books;
    if (job.phone_books) {
        try {
            result->book = ReadPhoneBooks(router);
            loggedIn = true;
        } catch (const ERouterNamesLimit &e) {
            loggedIn = true;
            failed(QStringLiteral("phonebook/limit/") + e.Message(), OverLimit(e.Message()));
        } catch (const ETr64Error &e) {
            failed(QStringLiteral("phonebook/") + KindKey(e.GetKind()),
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
    if (job.call_list && loggedIn && !(FCancel && FCancel->load())) {
        try {
            const TMissedCallFilter filter(job.since, job.live, job.reported, FNormalizer);
            result->missed =
                FindMissedCalls(router.FetchList(router.CallListUrl()), filter, MissedCallsKept,
                                FCancel, &result->calls, RouterCallsKept);
            result->call_list_read = true;
        } catch (const ETr64Error &e) {
            failed(QStringLiteral("calllist/") + KindKey(e.GetKind()),
                   QStringLiteral("Anrufliste des Routers nicht gelesen: %1").arg(e.Message()));
        } catch (const EXmlError &e) {
            failed(QStringLiteral("calllist/xml"),
                   QStringLiteral("Anrufliste des Routers nicht gelesen: %1").arg(e.Message()));
        }
    }
    emit Done(result);
}

// ---- user-interface side ----

TRouterNames::TRouterNames(TRouterNamesSettings settings, QObject *parent)
    : QObject(parent), FSettings(std::move(settings)),
      FNormalizer(FSettings.landesvorwahl, FSettings.vorwahl) {
    // This thread alone writes the state file, and not before this line.
    RemoveLeftTempFiles(FSettings.state_path);
    FState = TMissedCallsState::Load(FSettings.state_path, &FStateError);
    TTr64Settings router = FSettings.router;
    router.cancel = &FCancel;
    FWorker = std::make_unique<TRouterNamesWorker>(router, FNormalizer, FSettings.cache_path,
                                                   FSettings.limits, &FCancel);
    FWorker->moveToThread(&FThread);
    connect(FWorker.get(), &TRouterNamesWorker::Done, this, &TRouterNames::OnResult,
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
    QMetaObject::invokeMethod(FWorker.get(), &TRouterNamesWorker::LoadCache, Qt::QueuedConnection);

    // Never early, like every wait of the program.
    for (QTimer *timer : {&FRefreshTimer, &FRunningTimer, &FSaveTimer})
        timer->setTimerType(Qt::PreciseTimer);
    FRefreshTimer.setInterval(FSettings.refresh_interval_ms);
    connect(&FRefreshTimer, &QTimer::timeout, this, &TRouterNames::Refresh);
    FRunningTimer.setInterval(FSettings.running_interval_ms);
    connect(&FRunningTimer, &QTimer::timeout, this, &TRouterNames::RecordRunning);
    FSaveTimer.setSingleShot(true);
    connect(&FSaveTimer, &QTimer::timeout, this, &TRouterNames::SaveState);
    for (QTimer *timer : {&FRecheckTimer, &FUnknownCallTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this] { AskAgain(); });
    }
    FRecheckTimer.setInterval(FSettings.recheck_ms);
    FUnknownCallTimer.setInterval(FSettings.unknown_call_check_ms);
}

TRouterNames::~TRouterNames() {
    FCancel = true; // a transfer, a parse or the cache in flight ends within a moment
    if (FStarted)
        FState.last_running = platform::Now();
    if (FStarted || FStateDirty)
        SaveState();
    FThread.quit();
    FThread.wait();
    FWorker.reset(); // its thread has ended
}

void TRouterNames::Start() {
    if (FStarted)
        return;
    FStarted = true;
    if (!FStateError.isEmpty())
        Report(QStringLiteral("state/read"), FStateError);
    // The span to ask about: from the last run (or a span left from a run that could not ask),
    // on the very first run the last 24 hours.
    const QDateTime now = platform::Now();
    if (!FState.unchecked_since.isValid())
        FState.unchecked_since =
            FState.last_running.isValid() ? FState.last_running : now.addSecs(-FirstRunSecs);
    FLastSpanSince = FState.unchecked_since;
    ++FGeneration;
    FState.last_running = now;
    SaveStateSoon();
    Run(true, true);
    FRefreshTimer.start();
    FRunningTimer.start();
}

void TRouterNames::Refresh() {
    Run(true, FState.unchecked_since.isValid());
}

void TRouterNames::CatchUp(const QDateTime &since) {
    if (!FStarted || !since.isValid())
        return; // the start-up's question reaches back to the last run
    FLastSpanSince = since;
    Ask(since);
    FRecheckTimer.start();
}

void TRouterNames::OnUnknownCallEnded() {
    // The router lists a call once it has ended: give it a moment.
    if (FStarted && FLastSpanSince.isValid())
        FUnknownCallTimer.start();
}

void TRouterNames::AskAgain() {
    if (FLastSpanSince.isValid())
        Ask(FLastSpanSince);
}

void TRouterNames::Ask(const QDateTime &since) {
    if (!FState.unchecked_since.isValid() || since < FState.unchecked_since)
        FState.unchecked_since = since;
    ++FGeneration;
    SaveStateSoon();
    // The names of the calls caught up come from the phone books: read them too when the last
    // reading failed.
    Run(FBooksFailed, true);
}

void TRouterNames::RetryFailedRefresh() {
    if (!FStarted)
        return;
    // The reading under way may be the one that fails: then once more after it.
    if (FBusy && FBusyBooks)
        FRetryIfBooksFail = true;
    else if (FBooksFailed)
        Refresh();
}

void TRouterNames::Run(bool phoneBooks, bool callList) {
    if (FBusy) {
        // The job under way asked with an older span, or not at all: one more turn after it;
        // and the phone books after a catch-up that did not read them.
        FCallsPending = FCallsPending || callList;
        FBooksPending = FBooksPending || (phoneBooks && !FBusyBooks);
        return;
    }
    FBusy = true;
    FBusyBooks = phoneBooks;
    TRouterNamesJob job;
    job.phone_books = phoneBooks;
    job.call_list = callList;
    job.generation = FGeneration;
    job.since = FState.unchecked_since;
    job.live = FState.live;
    job.reported = FState.reported;
    QMetaObject::invokeMethod(
        FWorker.get(), [worker = FWorker.get(), job = std::move(job)] { worker->Run(job); },
        Qt::QueuedConnection);
}

QString TRouterNames::Lookup(QStringView number) const {
    return FBook ? FBook->Lookup(number) : QString();
}

qsizetype TRouterNames::NumberCount() const {
    return FBook ? FBook->NumberCount() : 0;
}

void TRouterNames::NoteLiveCall(const QString &date, const QString &number, const QString &own) {
    FState.AddLive(ReadRouterDate(date), StoredNumber(FNormalizer, number),
                   StoredNumber(FNormalizer, own));
    SaveStateSoon();
}

void TRouterNames::SetNamer(std::function<QString(const QString &)> namer) {
    FNamer = std::move(namer);
}

void TRouterNames::RecordRunning() {
    FState.last_running = platform::Now();
    SaveStateSoon();
}

void TRouterNames::SaveStateSoon() {
    // A ring must not cost a file write each: at most one write per interval, the last change
    // written when it ends (and at the end of the program).
    FStateDirty = true;
    if (FSaveTimer.isActive())
        return;
    const qint64 wait =
        FLastSave.isValid() ? FSettings.state_save_interval_ms - FLastSave.elapsed() : 0;
    if (wait <= 0)
        SaveState();
    else
        FSaveTimer.start(int(wait));
}

void TRouterNames::SaveState() {
    FSaveTimer.stop();
    FLastSave.start();
    FStateDirty = false;
    try {
        FState.Save(FSettings.state_path);
    } catch (const EInOutError &e) {
        Report(QStringLiteral("state"), e.Message());
    }
}

void TRouterNames::Report(const QString &key, const QString &text) {
    if (key == FLastFailure)
        return;
    FLastFailure = key;
    emit Failure(text);
}

void TRouterNames::OnResult(const std::shared_ptr<const TRouterNamesResult> &result) {
    // A cache file read after a refresh has already brought newer names is not used.
    if (result->book && !(result->from_cache && FBook)) {
        FBook = result->book;
        emit NamesChanged(FBook->NumberCount());
    }
    if (result->from_cache)
        return;
    FBusy = false;
    const bool succeeded = result->failure_key.isEmpty();
    if (!succeeded)
        Report(result->failure_key, result->failure_text);
    else
        FLastFailure.clear();
    if (result->phone_books)
        // Over a limit it would fail the same way again.
        FBooksFailed = !result->book && !result->failure_key.startsWith(u"phonebook/limit/");
    if (result->phone_books && std::exchange(FRetryIfBooksFail, false) && FBooksFailed)
        FBooksPending = FCallsPending = true; // as Refresh: with the calls still to ask about
    if (result->call_list_read)
        emit CallListRead(result->calls);
    if (result->call_list_read && FState.unchecked_since.isValid()) {
        const qsizetype reported = ReportMissedCalls(result->missed);
        // Scripted runs wait on this line: after it, this reading has said all it will.
        platform::Diag(QStringLiteral("calllist"),
                       QStringLiteral("read, %1 missed calls reported").arg(reported));
        // A span added while the list was read is asked about in one more turn.
        if (result->generation == FGeneration)
            FState.unchecked_since = QDateTime();
        SaveStateSoon();
    }
    if (result->phone_books)
        emit RefreshFinished(succeeded);
    else
        emit CatchUpFinished(succeeded);
    const bool books = FBooksPending;
    const bool calls = FCallsPending && FState.unchecked_since.isValid();
    FBooksPending = FCallsPending = false;
    if ((books || calls) && !FCancel)
        Run(books, calls);
}

qsizetype TRouterNames::ReportMissedCalls(TMissedCallsFound found) {
    // Rings noted and calls reported since the job was sent count as well.
    const TMissedCallFilter filter(QDateTime::fromSecsSinceEpoch(0), FState.live, FState.reported,
                                   FNormalizer);
    const qsizetype before = found.newest.size();
    found.newest.removeIf([&filter](const TRouterCall &call) { return !filter.Counts(call); });
    found.total -= before - found.newest.size();
    for (const TRouterCall &call : found.newest)
        FState.AddReported(WallTime(call.wall_secs), StoredNumber(FNormalizer, call.caller),
                           StoredNumber(FNormalizer, call.called));
    if (found.total <= 0)
        return 0;
    const qsizetype shown =
        std::min<qsizetype>(found.newest.size(), std::max(FSettings.limits.max_missed_entries, 1));
    const QList<TRouterCall> listed = found.newest.sliced(found.newest.size() - shown);
    QStringList entries, names;
    for (const TRouterCall &call : listed) {
        const QString name = FNamer ? FNamer(call.caller) : Lookup(call.caller);
        names.append(name);
        entries.append(MissedCallEntry(call, name));
    }
    if (found.total > shown)
        entries.append(MoreMissedCallsEntry(found.total - shown));
    const TMissedCallsBalloon balloon = MissedCallsBalloonOf(listed, names, found.total);
    emit MissedCalls(entries, balloon.title, balloon.text);
    return found.total;
}

} // namespace callmonitor
