// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of the router's phone book and call list on any document, as the worker thread
// uses them: the phone book index, its cache file, the missed calls and their texts.
// Properties: every number read names someone, exactly and in its normal form; names and
// numbers stay within their lengths; the cache file names every number as the index does; the
// normal form is stable; the missed calls found in one pass are the ones the list selection
// gives, the newest kept.
#include "FuzzSupport.h"
#include "callmonitor/MissedCalls.h"
#include "callmonitor/RouterPhoneBook.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace platform;
using namespace callmonitor;

namespace {

void ParsePhoneBook(const QByteArray &bytes, const TNumberNormalizer &normalizer) {
    QList<TRouterNumber> numbers;
    try {
        numbers = ReadRouterPhonebook(bytes);
    } catch (const Exception &) { // not a phone book, or beyond a limit
        return;
    }
    const TRouterPhoneBook book(numbers, normalizer);
    const TRouterNamesLimits limits;
    for (const TRouterNumber &n : numbers) {
        if (n.number.isEmpty() || n.name.isEmpty())
            fuzz::Fail("an empty number or name was read", n.number + u'\t' + n.name);
        if (n.number.size() > MaxRouterNumberLength || n.name.size() > limits.max_name_length)
            fuzz::Fail("a number or name beyond its length", n.number + u'\t' + n.name);
        if (book.LookupExact(n.number).isEmpty())
            fuzz::Fail("a number read names nobody", n.number);
        const QString normal = normalizer.Normal(n.number);
        if (normalizer.Normal(normal) != normal)
            fuzz::Fail("the normal form is not stable", n.number + u'\n' + normal);
        if (!normal.isEmpty() && book.LookupNormal(normal).isEmpty())
            fuzz::Fail("a number read names nobody in its normal form", n.number);
    }
    const QString cache = fuzz::Folder().File(QStringLiteral("router.cache"));
    SaveRouterPhonebookCache(cache, book);
    const TRouterPhoneBook again = LoadRouterPhonebookCache(cache, normalizer);
    if (again.NumberCount() != book.NumberCount())
        fuzz::Fail("the cache file reads back another count of numbers");
    for (const TRouterNumber &n : numbers)
        if (again.Lookup(n.number) != book.Lookup(n.number))
            fuzz::Fail("the cache file names a number otherwise", n.number);
}

void ParseCallList(const QByteArray &bytes, const TNumberNormalizer &normalizer) {
    QList<TRouterCall> calls;
    try {
        calls = ReadRouterCallList(bytes);
    } catch (const EXmlError &) {
        return;
    }
    const QDateTime since = QDateTime::currentDateTime().addYears(-30);
    QList<TLiveCall> live;
    if (!calls.isEmpty() && calls.first().when.isValid())
        live.append({calls.first().when, calls.first().caller});
    const QList<TRouterCall> missed = SelectMissedCalls(calls, since, live, normalizer);
    QStringList names;
    for (const TRouterCall &call : missed) {
        if (call.type != TRouterCall::Missed || !call.when.isValid())
            fuzz::Fail("a call that is no missed call was selected", call.date);
        const QString entry = MissedCallEntry(call, call.name);
        if (entry.contains(u'\n') || entry.contains(u'\r'))
            fuzz::Fail("an entry of a missed call spans lines", entry);
        names.append(call.name);
    }
    if (!missed.isEmpty())
        (void)MissedCallsBalloonOf(missed, names);

    QList<TLiveCall> stored;
    for (const TLiveCall &ring : live)
        stored.append({ring.when, StoredNumber(normalizer, ring.number)});
    const int keep = 3;
    const TMissedCallsFound found =
        FindMissedCalls(bytes, TMissedCallFilter(since, stored, {}, normalizer), keep);
    if (found.total != missed.size())
        fuzz::Fail("one pass finds another number of missed calls than the list selection");
    if (found.newest.size() != std::min<qsizetype>(keep, missed.size()))
        fuzz::Fail("one pass keeps another number of calls than it should");
    for (qsizetype i = 0; i < found.newest.size(); ++i)
        if (found.newest[i].date != missed[missed.size() - found.newest.size() + i].date)
            fuzz::Fail("one pass keeps other calls than the newest", found.newest[i].date);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::App();
    static const TNumberNormalizer normalizer(QStringLiteral("49"), QStringLiteral("030"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ParsePhoneBook(bytes, normalizer);
    ParseCallList(bytes, normalizer);
    return 0;
}
