// The readers of the router's phone book and call list on any document, as the worker thread
// uses them: the phone book index, its cache file, the missed calls and their texts.
// Properties: every number read names someone, exactly and in its normal form; the cache file
// reads back the numbers it was given; the normal form is stable.
#include "FuzzSupport.h"
#include "callmonitor/MissedCalls.h"
#include "callmonitor/RouterPhoneBook.h"
#include "platform/Errors.h"

#include <cstddef>
#include <cstdint>

namespace {

void phonebook(const QByteArray &bytes, const NumberNormalizer &normalizer) {
    QList<RouterNumber> numbers;
    try {
        numbers = ReadRouterPhonebook(bytes);
    } catch (const EXmlError &) {
        return;
    }
    const RouterPhoneBook book(numbers, normalizer);
    for (const RouterNumber &n : numbers) {
        if (n.number.isEmpty() || n.name.isEmpty())
            fuzz::Fail("an empty number or name was read", n.number + u'\t' + n.name);
        if (book.LookupExact(n.number).isEmpty())
            fuzz::Fail("a number read names nobody", n.number);
        const QString normal = normalizer.Normal(n.number);
        if (normalizer.Normal(normal) != normal)
            fuzz::Fail("the normal form is not stable", n.number + u'\n' + normal);
        if (!normal.isEmpty() && book.LookupNormal(normal).isEmpty())
            fuzz::Fail("a number read names nobody in its normal form", n.number);
    }
    const QString cache = fuzz::Folder().file(QStringLiteral("router.cache"));
    SaveRouterPhonebookCache(cache, numbers);
    const QList<RouterNumber> again = LoadRouterPhonebookCache(cache);
    bool same = again.size() == numbers.size();
    for (qsizetype i = 0; same && i < numbers.size(); ++i)
        same = again[i].number == numbers[i].number && again[i].name == numbers[i].name;
    if (!same)
        fuzz::Fail("the cache file reads back other numbers");
}

void callList(const QByteArray &bytes, const NumberNormalizer &normalizer) {
    QList<RouterCall> calls;
    try {
        calls = ReadRouterCallList(bytes);
    } catch (const EXmlError &) {
        return;
    }
    const QDateTime since = QDateTime::currentDateTime().addYears(-30);
    QList<LiveCall> live;
    if (!calls.isEmpty() && calls.first().when.isValid())
        live.append({calls.first().when, calls.first().caller});
    const QList<RouterCall> missed = SelectMissedCalls(calls, since, live, normalizer);
    QStringList names;
    for (const RouterCall &call : missed) {
        if (call.type != RouterCall::Missed || !call.when.isValid())
            fuzz::Fail("a call that is no missed call was selected", call.date);
        const QString entry = MissedCallEntry(call, call.name);
        if (entry.contains(u'\n') || entry.contains(u'\r'))
            fuzz::Fail("an entry of a missed call spans lines", entry);
        names.append(call.name);
    }
    if (!missed.isEmpty())
        (void)MissedCallsBalloonOf(missed, names);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::App();
    static const NumberNormalizer normalizer(QStringLiteral("49"), QStringLiteral("030"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    phonebook(bytes, normalizer);
    callList(bytes, normalizer);
    return 0;
}
