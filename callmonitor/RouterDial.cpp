// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/RouterDial.h"

#include "platform/Diagnostics.h"

#include <QMetaObject>

#include <openssl/crypto.h>

using namespace support;

namespace callmonitor {

namespace {

// Asks the router to dial a number without blocking the caller. TRouterDial cleans the number and
// queues it to a worker on its own thread, which blocks on the router; the worker's outcome
// returns as a queued signal that is forwarded as Finished. A number that cleans down to nothing
// skips the worker but ends in Finished too. Both threads share the cancel flag, which the
// destructor sets before it waits for the thread.
const QString Refused = QStringLiteral("Rückruf nicht möglich");

} // namespace

// Lives on the dial thread; each request is one client of its own.
class TRouterDialWorker : public QObject {
    Q_OBJECT
public:
    explicit TRouterDialWorker(TTr64Settings router) : FRouter(std::move(router)) {}

    // Blocks until the router answers or the request fails, so later requests wait in the thread's
    // event queue and run one after another.
    void Run(const QString &number) {
        TDialOutcome outcome;
        try {
            TTr64Client(FRouter).DialNumber(number);
            outcome = DialOutcomeOf(number, nullptr);
        } catch (const ETr64Error &e) {
            // The exception lives only inside this handler, so its text is copied into the outcome
            // here.
            outcome = DialOutcomeOf(number, &e);
        }
        emit Done(outcome);
    }

signals:
    void Done(const callmonitor::TDialOutcome &outcome);

private:
    // This copy still holds the pointer to the owner's cancel flag, so the owner must outlive the
    // thread.
    TTr64Settings FRouter;
};

// One unexpected character rejects the whole number: "+49 (30) 12-34" gives "+49301234", but
// "030+12" gives an empty string, because "+" counts only while nothing has been kept yet.
QString DialableNumber(const QString &number) {
    QString out;
    for (const QChar c : number) {
        // isDigit also accepts digits of other scripts; the bound keeps ASCII ones, and the others
        // end in the rejection below.
        if (c.isDigit() && c.unicode() < 128)
            out += c;
        else if (c == u'*' || c == u'#' || (c == u'+' && out.isEmpty()))
            out += c;
        else if (!c.isSpace() && c != u'-' && c != u'/' && c != u'(' && c != u')' && c != u'.')
            return {}; // a letter or the like: not a number to dial
    }
    return out == u"+" ? QString() : out;
}

TDialOutcome DialOutcomeOf(const QString &number, const ETr64Error *error) {
    TDialOutcome o;
    o.number = number;
    if (!error) {
        o.dialled = true;
        o.entry = QStringLiteral("Rückruf an %1 über den Router: Ihr Telefon klingelt, nach dem "
                                 "Abheben wählt der Router die Nummer")
                      .arg(number);
        return o;
    }
    using Kind = ETr64Error::TKind;
    o.balloon_title = Refused;
    switch (error->GetKind()) {
    case Kind::Fault:
        // The router refuses the action itself: its dialling help is off (or no phone is
        // chosen for it).
        o.balloon_text = QStringLiteral("Der Router hat den Rückruf an %1 abgelehnt: seine "
                                        "Wählhilfe ist aus. Einschalten in der Benutzeroberfläche "
                                        "des Routers unter „Telefonie > Telefoniegeräte > "
                                        "Wählhilfe“ (ein Telefon dafür wählen).")
                             .arg(number);
        break;
    case Kind::Login:
    case Kind::NotAllowed:
        o.balloon_text = QStringLiteral("Der Router hat den Rückruf an %1 abgelehnt: die Anmeldung "
                                        "(fritz_user, fritz_password) darf nicht wählen. Dem "
                                        "Benutzer in der Benutzeroberfläche des Routers unter "
                                        "„System > FRITZ!Box-Benutzer“ das Recht für Telefonie "
                                        "geben.")
                             .arg(number);
        break;
    default:
        o.balloon_text = QStringLiteral("Rückruf an %1 über den Router nicht möglich: %2")
                             .arg(number, error->Message());
        break;
    }
    // The log entry keeps the error's own message even where the balloon shows a remedy instead.
    // Passing both values to one arg call keeps a "%1" inside either from being replaced.
    o.entry = QStringLiteral("Rückruf an %1 über den Router nicht möglich: %2")
                  .arg(number, error->Message());
    return o;
}

TRouterDial::TRouterDial(TTr64Settings router, QObject *parent)
    : QObject(parent), FRouter(std::move(router)) {
    qRegisterMetaType<TDialOutcome>();
    // Must be set before Dial copies the settings into the worker, or the destructor could not
    // interrupt a transfer.
    FRouter.cancel = &FCancel;
}

TRouterDial::~TRouterDial() {
    FCancel = true;
    FThread.quit();
    FThread.wait();
    FWorker.reset(); // its thread has ended
}

void TRouterDial::Dial(const QString &number) {
    const QString dialable = DialableNumber(number);
    platform::Diag(QStringLiteral("dial"), dialable.isEmpty()
                                               ? QStringLiteral("nothing to dial")
                                               : QStringLiteral("asking the router"));
    if (dialable.isEmpty()) {
        TDialOutcome o;
        o.number = number;
        o.entry = QStringLiteral("Rückruf nicht möglich: „%1“ ist keine Rufnummer").arg(number);
        o.balloon_title = Refused;
        o.balloon_text = o.entry;
        // Queued so that Finished arrives after Dial has returned, as it does for a request that
        // goes to the router.
        QMetaObject::invokeMethod(
            this, [this, o] { emit Finished(o); }, Qt::QueuedConnection);
        return;
    }
    if (!FWorker) {
        FWorker = std::make_unique<TRouterDialWorker>(FRouter);
        FWorker->moveToThread(&FThread);
        connect(FWorker.get(), &TRouterDialWorker::Done, this, &TRouterDial::Finished,
                Qt::QueuedConnection);
        // OpenSSL keeps state per thread that only the thread can free.
        connect(
            &FThread, &QThread::finished, &FThread, [] { OPENSSL_thread_stop(); },
            Qt::DirectConnection);
        FThread.setObjectName(QStringLiteral("RouterDial"));
        FThread.start();
    }
    // The worker gets the cleaned number, so the outcome carries "0301234" for "030 12-34",
    // whereas a rejected number is reported as it was given.
    QMetaObject::invokeMethod(
        FWorker.get(), [worker = FWorker.get(), dialable] { worker->Run(dialable); },
        Qt::QueuedConnection);
}

} // namespace callmonitor

#include "RouterDial.moc"
