// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/MissedCalls.h"

#include "callmonitor/RouterPhoneBook.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

using namespace platform;

namespace callmonitor {

namespace {

// Finds the missed calls in the router's list that were not seen ringing, and keeps the state this
// needs between runs in a small text file. The list is read as a stream that hands each finished
// call to a callback; there the filter judges it, and a bounded heap keeps the newest that count.
// Calls are matched by wall-clock seconds and by a caller key, so live rings, calls reported
// before and the list's calls must all have their numbers in the same stored form. The texts for
// entries and balloon are built from the calls that remain.
constexpr qint64 KeepSecs = 3 * 24 * 3600;
// A list may pass its bound by a quarter before it is cut back: live rings grow to 625, and the
// next one brings them down to the newest 500.
constexpr qsizetype MaxLive = 500;
constexpr qsizetype MaxReported = 1000;
// Applies in both directions and includes the limit: a ring at 12:00:00 matches a listed call from
// 11:58:00 to 12:02:00.
constexpr qint64 SameCallSecs = 120;
constexpr qsizetype MaxFieldRaw = 256; // characters of a call's field read from the list

// Empty or non-numeric text gives an invalid time, which the state treats as not set.
QDateTime FromSecs(QByteArrayView text) {
    bool ok = false;
    const qint64 secs = text.trimmed().toLongLong(&ok);
    return ok ? QDateTime::fromSecsSinceEpoch(secs) : QDateTime();
}

// Plain ASCII digits only, so a stored number can hold neither the ";" nor the line feed that
// structure the state file, and toLatin1 loses nothing.
bool IsStoredNumber(QStringView number) {
    if (number.isEmpty() || number.size() > MaxStoredDigits)
        return false;
    return std::all_of(number.begin(), number.end(),
                       [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The wall-clock seconds of a call, from either of its forms.
qint64 WallOf(const TRouterCall &call) {
    // The seconds read straight from the list win; when is asked only if they are missing. With
    // neither the result is -1, which the filter refuses.
    if (call.wall_secs >= 0)
        return call.wall_secs;
    return call.when.isValid() ? WallSecsOf(call.when) : -1;
}

// Needs two characters from at on, so the caller checks the length first. Anything but two digits
// gives -1, which no valid field can have.
int DigitsAt(QStringView text, qsizetype at) {
    const QChar a = text[at], b = text[at + 1];
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9')
        return -1;
    return (a.unicode() - u'0') * 10 + (b.unicode() - u'0');
}

// The newest entries of a list kept within its bound, the oldest ones dropped.
void AddBounded(QList<TLiveCall> &list, const QDateTime &when, const QString &number,
                const QString &own, qsizetype bound) {
    if (!when.isValid() || !(IsStoredNumber(number) || number.isEmpty()))
        return;
    // The own number tells withheld calls apart; it is not needed beside the caller's.
    const QString kept = number.isEmpty() && IsStoredNumber(own) ? own : QString();
    list.append({when, number, kept});
    // Trimmed in batches: a reading that reports a thousand calls moves the list once, not once
    // per call.
    if (list.size() > bound + bound / 4)
        list.remove(0, list.size() - bound);
}

// A state line's value cut at ";" (at most three fields).
QList<QByteArrayView> SplitFields(QByteArrayView value) {
    // Cuts at the first two semicolons only: "170;;49" gives "170", "" and "49", and any further
    // semicolon stays in the third field. The views point into the caller's bytes, which must
    // outlive them.
    QList<QByteArrayView> fields;
    while (fields.size() < 2) {
        const qsizetype semi = value.indexOf(';');
        if (semi < 0)
            break;
        fields.append(value.first(semi));
        value = value.sliced(semi + 1);
    }
    fields.append(value);
    return fields;
}

// A number of the call list to show: one plain line of a length a number can have.
QString CallNumber(QStringView text) {
    return RouterNameText(text, MaxRouterNumberLength);
}

} // namespace

QDateTime ReadRouterDate(QStringView text) {
    const QString t = text.trimmed().toString();
    // A date is far shorter than this, so an overlong field is turned away before any parsing.
    if (t.size() > 32)
        return {};
    for (const char *format : {"dd.MM.yy HH:mm:ss", "dd.MM.yy HH:mm"}) {
        // Two-digit years are of this century (Qt would read them as 19xx).
        QDateTime d = QDateTime::fromString(t, QLatin1String(format));
        if (d.isValid()) {
            // "05.03.26" read as 1926 becomes 2026; a year that is already in this century is left
            // alone.
            if (d.date().year() < 2000)
                d = d.addYears(100);
            return d;
        }
    }
    return {};
}

qint64 ReadRouterWallSecs(QStringView text) {
    // "dd.MM.yy HH:mm" or "dd.MM.yy HH:mm:ss", read by hand: no locale, no time zone.
    const QStringView t = text.trimmed();
    // The two lengths are those of the form without and with seconds. This test must come first,
    // as the fixed positions below are read without any further bounds check.
    if (t.size() != 14 && t.size() != 17)
        return -1;
    if (t[2] != u'.' || t[5] != u'.' || t[8] != u' ' || t[11] != u':' ||
        (t.size() == 17 && t[14] != u':'))
        return -1;
    const int day = DigitsAt(t, 0), month = DigitsAt(t, 3), year = DigitsAt(t, 6);
    const int hour = DigitsAt(t, 9), minute = DigitsAt(t, 12);
    const int second = t.size() == 17 ? DigitsAt(t, 15) : 0;
    // A field that is not two digits is still -1 here and may even form a valid date (year -1
    // gives 1999), so the test below looks at the fields as well as at the date and time.
    const QDate date(2000 + year, month, day);
    const QTime time(hour, minute, second);
    if (day < 0 || month < 0 || year < 0 || hour < 0 || minute < 0 || second < 0 ||
        !date.isValid() || !time.isValid())
        return -1;
    // Whole days since 1970 plus the time of day: "01.01.00 00:01" gives 10957 * 86400 + 60 =
    // 946684860. As no time zone enters, an hour skipped or repeated by a clock change needs no
    // special case.
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 +
           time.msecsSinceStartOfDay() / 1000;
}

int ReadRouterDuration(QStringView text) {
    // "h:mm"; the hours may have more digits.
    const QStringView t = text.trimmed();
    const qsizetype colon = t.indexOf(u':');
    // Exactly two characters must follow the colon: "1:05" passes, "1:5" counts as unreadable and
    // gives 0.
    if (colon <= 0 || colon > 6 || t.size() - colon != 3)
        return 0;
    bool hoursOk = false, minutesOk = false;
    const int hours = t.first(colon).toInt(&hoursOk);
    const int minutes = t.sliced(colon + 1).toInt(&minutesOk);
    if (!hoursOk || !minutesOk || hours < 0 || minutes < 0 || minutes > 59)
        return 0;
    // Hours and minutes to seconds: "1:05" is 65 minutes, so 3900.
    return (hours * 60 + minutes) * 60;
}

// Takes date and time as when shows them and ignores its offset from UTC, so the result compares
// directly with ReadRouterWallSecs. when must be valid; the callers here check that first.
qint64 WallSecsOf(const QDateTime &when) {
    const QDate date = when.date();
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 +
           when.time().msecsSinceStartOfDay() / 1000;
}

// The inverse of WallSecsOf. UTC serves only as a zone without offset: the date and time read back
// are the wall-clock ones, and toSecsSinceEpoch returns wallSecs unchanged.
QDateTime WallTime(qint64 wallSecs) {
    return QDateTime::fromSecsSinceEpoch(wallSecs, Qt::UTC);
}

QString StoredNumber(const TNumberNormalizer &normalizer, QStringView number) {
    QByteArray digits;
    // The first cut bounds the work on an overlong text and leaves room for characters that are
    // not digits; the second keeps the result within the length IsStoredNumber accepts.
    normalizer.NormalInto(number.left(4 * MaxStoredDigits), digits);
    return QString::fromLatin1(digits.left(MaxStoredDigits));
}

void ReadRouterCallList(const QByteArray &xml, const std::function<void(TRouterCall &&)> &each,
                        const std::atomic<bool> *cancel) {
    TRouterXmlReader reader(xml, QStringLiteral("Anrufliste des Routers"), cancel);
    // The values index the two arrays below; Fields is their size, and the slot of None stays
    // unused.
    enum TField {
        None,
        Type,
        Caller,
        Called,
        CallerNumber,
        CalledNumber,
        Name,
        Date,
        Duration,
        Fields
    };
    bool inCall = false;
    bool seen[Fields] = {};
    QString text[Fields];
    TField field = None;
    while (reader.ReadNext()) {
        const int depth = reader.Depth();
        switch (reader.Token()) {
        case QXmlStreamReader::StartElement: {
            const QStringView element = reader.Name();
            if (depth == 1) {
                // Checked at the root, so a document of another kind throws before any call has
                // been handed out.
                if (element != u"root")
                    throw EXmlError(
                        QStringLiteral("Anrufliste des Routers ist keine Anrufliste (Wurzel %1)")
                            .arg(element.toString()));
            } else if (depth == 2 && element == u"Call") {
                inCall = true;
                // Cleared for each call, or a field missing from this one would show the value of
                // the call before.
                for (int f = Type; f < Fields; ++f) {
                    seen[f] = false;
                    text[f].clear();
                }
            } else if (inCall && depth == 3) {
                const TField f = element == u"Type"           ? Type
                                 : element == u"Caller"       ? Caller
                                 : element == u"Called"       ? Called
                                 : element == u"CallerNumber" ? CallerNumber
                                 : element == u"CalledNumber" ? CalledNumber
                                 : element == u"Name"         ? Name
                                 : element == u"Date"         ? Date
                                 : element == u"Duration"     ? Duration
                                                              : None;
                if (f != None && !seen[f]) { // the first of each, as in a tree walk
                    seen[f] = true;
                    field = f;
                }
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // Text may arrive in several pieces, so it is appended, and the limit counts their
            // sum. Depth 3 leaves out the text of elements nested inside a field.
            if (field != None && depth == 3 && text[field].size() < MaxFieldRaw)
                text[field] += reader.Text().left(MaxFieldRaw - text[field].size());
            break;
        case QXmlStreamReader::EndElement:
            // Only the field's own end tag closes it; that of an element nested in it lies deeper
            // and changes nothing.
            if (field != None && depth == 3) {
                field = None;
            } else if (inCall && depth == 2) {
                inCall = false;
                TRouterCall call;
                // A type that is missing or not a number becomes 0.
                call.type = text[Type].trimmed().toInt();
                call.caller = CallNumber(text[Caller]);
                call.called = CallNumber(text[Called]);
                call.caller_number = CallNumber(text[CallerNumber]);
                call.called_number = CallNumber(text[CalledNumber]);
                call.name = RouterNameText(text[Name], TRouterNamesLimits().max_name_length);
                call.date = platform::PlainLine(text[Date]);
                // An unreadable date gives -1 but the call is still handed out; each receiver
                // decides what to do with it. when stays unset here.
                call.wall_secs = ReadRouterWallSecs(call.date);
                call.duration_s = ReadRouterDuration(text[Duration]);
                each(std::move(call));
            }
            break;
        default:
            break;
        }
    }
}

QList<TRouterCall> ReadRouterCallList(const QByteArray &xml) {
    QList<TRouterCall> calls;
    ReadRouterCallList(xml, [&calls](TRouterCall &&call) {
        call.when = ReadRouterDate(call.date);
        calls.append(std::move(call));
    });
    return calls;
}

TMissedCallsState TMissedCallsState::Load(const QString &path, QString *error) {
    TMissedCallsState state;
    QByteArray bytes;
    try {
        // A link in its place was put there by someone else; of a longer file the first
        // MaxBytes count.
        bool cut = false;
        bytes = platform::ReadRegularFile(path, MaxBytes, platform::TLinks::Refuse, &cut)
                    .value_or(QByteArray());
    } catch (const platform::EDataFileError &e) {
        // No file yet, as on a first run, is not an error; a file that is there but cannot be read
        // is reported, and the state starts empty either way.
        if (error && QFile::exists(path))
            *error = QStringLiteral("%1 nicht gelesen: %2").arg(path, e.Reason());
        return state;
    }
    QByteArrayView rest(bytes);
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        if (end < 0)
            break; // a line cut at the size bound
        const QByteArrayView raw = rest.first(end);
        rest = rest.sliced(end + 1);
        const qsizetype eq = raw.indexOf('=');
        // This also skips the heading that Save writes, which has no "=".
        if (eq < 0)
            continue;
        const QByteArrayView key = raw.first(eq).trimmed();
        const QByteArrayView value = raw.sliced(eq + 1).trimmed();
        if (key == "running") {
            state.last_running = FromSecs(value);
        } else if (key == "unchecked") {
            state.unchecked_since = FromSecs(value);
        } else if (key == "live" || key == "reported") {
            // secs;number, or secs;;own for a withheld number
            const QList<QByteArrayView> fields = SplitFields(value);
            // The second field may be empty, for a withheld number, but it must be there; an entry
            // without a time is of no use.
            if (fields.size() < 2 || fields[0].isEmpty())
                continue;
            const QDateTime when = FromSecs(fields[0]);
            const QString number = QString::fromLatin1(fields[1]);
            const QString own = fields.size() > 2 ? QString::fromLatin1(fields[2]) : QString();
            // A live ring is saved as a true point in time and read back as one.
            if (key == "live")
                state.AddLive(when, number, own);
            else if (when.isValid()) // kept as wall-clock time
                state.AddReported(WallTime(when.toSecsSinceEpoch()), number, own);
        }
    }
    return state;
}

void TMissedCallsState::Save(const QString &path) const {
    QByteArray text = "# lumora: Zeitpunkt des letzten Laufs und zuletzt gesehene Anrufe\n";
    // An unset time gets no line, so Load leaves it unset too.
    if (last_running.isValid())
        text += "running=" + QByteArray::number(last_running.toSecsSinceEpoch()) + '\n';
    if (unchecked_since.isValid())
        text += "unchecked=" + QByteArray::number(unchecked_since.toSecsSinceEpoch()) + '\n';
    // Older calls are left out of the file only; the lists in memory keep them until their bound
    // drops them.
    const qint64 oldest = QDateTime::currentSecsSinceEpoch() - KeepSecs;
    for (const auto &[key, list] : {std::pair{"live=", &live}, std::pair{"reported=", &reported}})
        for (const TLiveCall &call : *list)
            if (call.when.toSecsSinceEpoch() >= oldest &&
                (call.number.isEmpty() || IsStoredNumber(call.number)))
                text += key + QByteArray::number(call.when.toSecsSinceEpoch()) + ';' +
                        call.number.toLatin1() +
                        (call.own.isEmpty() ? QByteArray() : ';' + call.own.toLatin1()) + '\n';
    platform::ReplaceFile(path, text);
}

void TMissedCallsState::AddLive(const QDateTime &when, const QString &number, const QString &own) {
    AddBounded(live, when, number, own, MaxLive);
}

// when must come from WallTime, since Load reads the saved seconds as wall-clock time. A local
// 12:00 two hours ahead of UTC would be saved as 10:00, and after a restart its key would no
// longer match.
void TMissedCallsState::AddReported(const QDateTime &when, const QString &number,
                                    const QString &own) {
    AddBounded(reported, when, number, own, MaxReported);
}

// The "@" keeps a withheld call to one of our numbers apart from a call made by that same number.
// With both empty the key is "@" alone.
QString CallerKey(const QString &storedNumber, const QString &storedOwn) {
    return storedNumber.isEmpty() ? u'@' + storedOwn : storedNumber;
}

// Cut down to the minute, because the list's dates may lack seconds: 125 and "@" give "120;@".
QString ReportedKey(qint64 wallSecs, const QString &callerKey) {
    return QString::number(wallSecs - wallSecs % 60) + u';' + callerKey;
}

// The start is cut down to its minute: with since at 12:00:45, a call listed as "12:00" still
// counts. An invalid since sets no lower limit. The numbers in live and reported must already be
// in stored form; only those of the list's calls are normalized here, in Counts.
TMissedCallFilter::TMissedCallFilter(const QDateTime &since, const QList<TLiveCall> &live,
                                     const QList<TLiveCall> &reported,
                                     const TNumberNormalizer &normalizer)
    : FFrom(since.isValid() ? WallSecsOf(since) - since.time().second() : 0),
      FNormalizer(normalizer) {
    for (const TLiveCall &ring : live)
        if (ring.when.isValid())
            FLive[CallerKey(ring.number, ring.own)].push_back(WallSecsOf(ring.when));
    // Counts searches these times by halving, which needs them in ascending order.
    for (auto &times : FLive)
        std::sort(times.begin(), times.end());
    for (const TLiveCall &call : reported)
        if (call.when.isValid())
            FReported.insert(ReportedKey(WallSecsOf(call.when), CallerKey(call.number, call.own)));
}

bool TMissedCallFilter::Counts(const TRouterCall &call) const {
    // A call refused by the router's call blocking has another type and does not count.
    if (call.type != TRouterCall::Missed)
        return false;
    const qint64 at = WallOf(call);
    // The first test is needed on its own: an unreadable date is -1 whatever the start is.
    if (at < 0 || at < FFrom)
        return false;
    // Mirrors what AddBounded keeps: the own number goes into the key only when the caller's is
    // empty. If one side changed alone, withheld calls would no longer match.
    const QString number = StoredNumber(FNormalizer, call.caller);
    const QString key =
        CallerKey(number, number.isEmpty() ? StoredNumber(FNormalizer, call.called) : QString());
    // A withheld call reported before the own number was kept is known by its minute alone.
    if (FReported.contains(ReportedKey(at, key)) ||
        (number.isEmpty() && FReported.contains(ReportedKey(at, CallerKey({}, {})))))
        return false;
    const auto rings = FLive.constFind(key);
    // No ring from this caller was seen at all, so the call came while nobody listened.
    if (rings == FLive.cend())
        return true;
    // The nearest ring at or after the earliest time that still matches.
    const auto near = std::lower_bound(rings->begin(), rings->end(), at - SameCallSecs);
    // For a call at second 1000 the search starts at 880: a ring at 1120 is this call, one at 1121
    // is not, and then the call counts as missed.
    return near == rings->end() || *near > at + SameCallSecs;
}

TMissedCallsFound FindMissedCalls(const QByteArray &xml, const TMissedCallFilter &filter, int keep,
                                  const std::atomic<bool> *cancel, QList<TRouterCall> *every,
                                  int everyKeep) {
    // The newest `keep` in a heap whose top is the oldest of them; within a minute the list's
    // order counts, which is newest first.
    struct TKept {
        qint64 secs;
        qsizetype index;
        TRouterCall call;
    };
    // Used as the heap's "less", this puts the oldest kept call on top, where it can be compared
    // and replaced cheaply.
    const auto newer = [](const TKept &a, const TKept &b) {
        return a.secs != b.secs ? a.secs > b.secs : a.index > b.index;
    };
    std::vector<TKept> heap;
    TMissedCallsFound found;
    qsizetype index = 0;
    ReadRouterCallList(
        xml,
        [&](TRouterCall &&call) {
            ++index;
            // Copied before the filter and before the move below, so every gets the list's first
            // calls of whatever type.
            if (every && every->size() < everyKeep)
                every->append(call);
            if (!filter.Counts(call))
                return;
            // Counts beyond keep as well, so the caller can say how many more there are.
            ++found.total;
            if (keep <= 0)
                return;
            // Braces evaluate from left to right, so WallOf reads the call before it is moved. The
            // negated index makes an earlier place in the list the greater one, hence newer at
            // equal times.
            TKept k{WallOf(call), -index, std::move(call)};
            if (qsizetype(heap.size()) < keep) {
                heap.push_back(std::move(k));
                std::push_heap(heap.begin(), heap.end(), newer);
            } else if (newer(k, heap.front())) {
                // Moves the oldest call to the back, where the new one overwrites it; the size
                // stays at keep.
                std::pop_heap(heap.begin(), heap.end(), newer);
                heap.back() = std::move(k);
                std::push_heap(heap.begin(), heap.end(), newer);
            }
        },
        cancel);
    // Oldest first for showing; calls with equal times stay in the list's order, as with the
    // stable sort in SelectMissedCalls.
    std::sort(heap.begin(), heap.end(), [](const TKept &a, const TKept &b) {
        return a.secs != b.secs ? a.secs < b.secs : a.index > b.index;
    });
    found.newest.reserve(qsizetype(heap.size()));
    for (TKept &k : heap)
        found.newest.append(std::move(k.call));
    return found;
}

QList<TRouterCall> SelectMissedCalls(const QList<TRouterCall> &calls, const QDateTime &since,
                                     const QList<TLiveCall> &live,
                                     const TNumberNormalizer &normalizer) {
    // The filter compares stored forms, so the rings are normalized before they reach it.
    QList<TLiveCall> stored;
    for (const TLiveCall &ring : live)
        stored.append(
            {ring.when, StoredNumber(normalizer, ring.number), StoredNumber(normalizer, ring.own)});
    const TMissedCallFilter filter(since, stored, {}, normalizer);
    QList<TRouterCall> missed;
    for (const TRouterCall &call : calls)
        if (filter.Counts(call))
            missed.append(call);
    // Sorts by when, which only the reader returning a list fills in; the order is not meaningful
    // for calls straight from the stream.
    std::stable_sort(missed.begin(), missed.end(),
                     [](const TRouterCall &a, const TRouterCall &b) { return a.when < b.when; });
    return missed;
}

QString MissedCallNumber(const TRouterCall &call) {
    return call.caller.isEmpty() ? QStringLiteral("Unbekannt") : call.caller;
}

QString MissedCallEntry(const TRouterCall &call, const QString &name) {
    // Both values go into one arg call, so a "%2" inside the date text is not taken for a
    // placeholder.
    QString entry = QStringLiteral("Verpasst: %1 %2").arg(call.date, MissedCallNumber(call));
    if (!name.isEmpty())
        entry += u' ' + name;
    return entry;
}

QString MoreMissedCallsEntry(qsizetype more) {
    return QStringLiteral("… und %1 weitere").arg(more);
}

TMissedCallsBalloon MissedCallsBalloonOf(const QList<TRouterCall> &missed, const QStringList &names,
                                         qsizetype total) {
    TMissedCallsBalloon balloon;
    // A negative total means that missed already holds all calls; otherwise the title counts those
    // that were not kept too.
    balloon.title =
        QStringLiteral("%1 Anrufe in Abwesenheit").arg(total < 0 ? missed.size() : total);
    QStringList lines;
    // missed runs from oldest to newest, so going backwards shows the latest three, newest on top.
    for (qsizetype i = missed.size() - 1; i >= 0 && lines.size() < 3; --i) {
        // names runs parallel to missed but may be shorter: value gives an empty string past its
        // end, and the number is shown instead.
        const QString name = names.value(i);
        lines.append(name.isEmpty() ? MissedCallNumber(missed[i]) : name);
    }
    balloon.text = lines.join(platform::CRLF);
    return balloon;
}

} // namespace callmonitor
