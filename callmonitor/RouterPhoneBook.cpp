// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/RouterPhoneBook.h"

#include "platform/TextFile.h"
#include "support/Tr64Client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace support;

namespace callmonitor {

namespace {

// Turns the router's phone book XML into a compact index from number to name and keeps that index
// in a text file between runs. TRouterXmlReader feeds the document to Qt's stream parser in
// pieces, and ReadRouterPhonebook follows the tokens by depth and hands each contact with a name
// and a number to its callback. AddContact puts contacts into one shared byte buffer with keys
// made of offsets; Finish then sorts the keys, which the binary search behind the lookups depends
// on. Saving walks the finished index, and loading builds a new one from the file through the same
// AddContact and Finish.
const QByteArray CacheHeader = "# lumora: Namen aus den Telefonbüchern des Routers, Version 2";
constexpr qsizetype ChunkBytes = qsizetype(64) << 10;
// Checked between pieces of 64 KiB, so an unfinished token may grow by four pieces (256 KiB, not
// yet over the limit); if it is still open after the fifth (320 KiB), reading fails.
constexpr qsizetype MaxTokenBytes = qsizetype(256) << 10;
constexpr int MaxDepth = 256;
constexpr int CancelEvery = 256; // tokens, contacts or lines between two looks at the flag

// Orders by byte value, and where one text begins the other, the shorter comes first: "030" before
// "0301". The lengths are passed along because texts in FText stand back to back without a
// terminator. Sorting, removing duplicates and searching must all use this one order.
int CompareBytes(const char *a, std::uint32_t aLength, const char *b, std::uint32_t bLength) {
    const int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c != 0)
        return c;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

[[noreturn]] void Cancelled() {
    throw ETr64Error(ETr64Error::TKind::Cancelled, QStringLiteral("Abgebrochen"));
}

[[noreturn]] void OverNumbers(qsizetype limit) {
    throw ERouterNamesLimit(QStringLiteral("mehr als %1 Rufnummern").arg(limit));
}

// A number as written, or empty when it is blank or too long to be one.
QString NumberText(QStringView text) {
    QString number = platform::PlainLine(text.toString());
    return number.size() > MaxRouterNumberLength ? QString() : number;
}

} // namespace

// The result has at most maxLength UTF-16 units including the "…": with a limit of 80, a name of
// 100 units keeps 79 and gains the mark. A limit below 1 means no cut at all.
QString RouterNameText(QStringView text, int maxLength) {
    QString name = platform::PlainLine(text.toString());
    if (name.size() <= maxLength || maxLength < 1)
        return name;
    qsizetype keep = maxLength - 1;
    if (keep > 0 && name.at(keep - 1).isHighSurrogate())
        --keep; // never half a character
    name.truncate(keep);
    // A cut that falls just behind a word would leave a blank before the "…", so the result can be
    // shorter than the limit.
    return name.trimmed() + u'…';
}

// ---- streamed XML ----

TRouterXmlReader::TRouterXmlReader(const QByteArray &xml, QString what,
                                   const std::atomic<bool> *cancel)
    : FXml(xml), FWhat(std::move(what)), FCancel(cancel) {
    // Prefixes are not resolved, so one without a declaration does not make the document fail.
    // FXml is only a reference: the caller's bytes must outlive the reader.
    FReader.setNamespaceProcessing(false);
}

// The position given is the number of bytes fed when the last token was complete, so it is as
// coarse as the pieces: in a document of 500 bytes, fed at once, an error after the first token is
// reported at byte 500.
void TRouterXmlReader::Fail(const QString &reason) const {
    throw EXmlError(QStringLiteral("%1 ist kein gültiges XML: %2 (Byte %3)")
                        .arg(FWhat, reason)
                        .arg(FTokenStart));
}

bool TRouterXmlReader::ReadNext() {
    // Lowering the depth one call late gives an end element the same Depth() as its start element.
    // ReadRouterPhonebook relies on this when it compares the depth of an end tag with the one it
    // stored at the start.
    if (FReader.tokenType() == QXmlStreamReader::EndElement)
        --FDepth; // the element closed with the last token
    for (;;) {
        // Without a flag the count does not even advance. With one, every pass counts, also those
        // that only ask for more data or skip a comment.
        if (FCancel && ++FTokens % CancelEvery == 0 && FCancel->load())
            Cancelled();
        const QXmlStreamReader::TokenType token = FReader.readNext();
        // Running out of input is the normal way to ask for the next piece, and the very first
        // call ends up here because nothing has been fed yet. Any other error, or running out when
        // all bytes are fed, is final; an empty document therefore fails too.
        if (token == QXmlStreamReader::Invalid) {
            if (FReader.error() != QXmlStreamReader::PrematureEndOfDocumentError ||
                FFed >= FXml.size())
                Fail(FReader.errorString());
            // The reader keeps an unfinished token whole: feeding it more than any token of a
            // router's list may need is what bounds its memory.
            if (FFed - FTokenStart > MaxTokenBytes)
                Fail(QStringLiteral("ein Text oder Element ist länger als %1 Bytes")
                         .arg(MaxTokenBytes));
            const qsizetype n = std::min(ChunkBytes, FXml.size() - FFed);
            FReader.addData(FXml.sliced(FFed, n));
            FFed += n;
            continue;
        }
        // Restarts the measure for the token limit. It is set for skipped tokens as well, so a
        // long row of comments does not add up to one oversized token.
        FTokenStart = FFed;
        switch (token) {
        case QXmlStreamReader::StartElement:
            // Depth 0 after a root was seen means that the root has closed and a second one
            // begins.
            if (FDepth == 0 && FRoot)
                throw EXmlError(QStringLiteral("%1 hat nicht genau ein Wurzelelement").arg(FWhat));
            FRoot = true;
            if (++FDepth > MaxDepth)
                Fail(QStringLiteral("mehr als %1 Ebenen").arg(MaxDepth));
            return true;
        case QXmlStreamReader::EndElement:
        case QXmlStreamReader::Characters:
            return true;
        case QXmlStreamReader::DTD:
            // Fail does not return, so control cannot run on into the next case. Entities declared
            // in a DTD could expand to far more text than the bytes that were fed.
            Fail(QStringLiteral("eine DTD ist nicht erlaubt"));
        case QXmlStreamReader::EndDocument: {
            // The reader may end at the root's end tag before it saw the rest.
            const QByteArrayView rest = QByteArrayView(FXml).sliced(FFed);
            // Bytes not yet fed never reach the parser once it reports the end, so they are
            // checked here: only white space may remain.
            if (!rest.trimmed().isEmpty())
                throw EXmlError(QStringLiteral("%1 hat nicht genau ein Wurzelelement").arg(FWhat));
            if (!FRoot)
                throw EXmlError(QStringLiteral("%1 hat nicht genau ein Wurzelelement").arg(FWhat));
            return false;
        }
        default: // the declaration, comments, processing instructions
            continue;
        }
    }
}

// ---- phone book XML ----

void ReadRouterPhonebook(const QByteArray &xml,
                         const std::function<void(const QString &, const QStringList &)> &contact,
                         const TRouterNamesLimits &limits, qsizetype &numbers,
                         const std::atomic<bool> *cancel) {
    // A state machine over depths instead of a tree, so only the open contact is held in memory.
    // With the root phonebooks, contacts sit at depth 3, with a single phonebook as root at depth
    // 2; person and telephony are one level below the contact, realName and number two. A depth
    // variable of 0 means "not open" and can match no token, since the root already has depth 1.
    TRouterXmlReader reader(xml, QStringLiteral("Telefonbuch des Routers"), cancel);
    bool many = false;
    bool inBook = false;  // a phonebook of phonebooks is open
    int contactDepth = 0; // depth of the open contact; 0: none
    int personDepth = 0, telephonyDepth = 0;
    bool personSeen = false, telephonySeen = false, nameSeen = false;
    enum class TField { None, Name, Number } field = TField::None;
    int fieldDepth = 0;
    QString name, text;
    QStringList contactNumbers;
    // Raw text kept per field: enough for the longest name or number plus blanks around it.
    const qsizetype nameRaw = qsizetype(limits.max_name_length) + 256;
    // With these 256 spare units a number keeps up to 296 units of raw text. That is well over the
    // 40 allowed, so an overlong number is still recognised as such and dropped rather than
    // shortened into a wrong one.
    const qsizetype numberRaw = MaxRouterNumberLength + 256;

    while (reader.ReadNext()) {
        const int depth = reader.Depth();
        switch (reader.Token()) {
        case QXmlStreamReader::StartElement: {
            const QStringView element = reader.Name();
            if (depth == 1) {
                many = element == u"phonebooks";
                if (!many && element != u"phonebook")
                    throw EXmlError(
                        QStringLiteral("Telefonbuch des Routers ist kein Telefonbuch (Wurzel %1)")
                            .arg(element.toString()));
            } else if (contactDepth == 0) {
                if (many && depth == 2)
                    inBook = element == u"phonebook";
                if (element == u"contact" && (many ? inBook && depth == 3 : depth == 2)) {
                    contactDepth = depth;
                    // The state of the previous contact must go here, or its name and numbers
                    // would be credited to this one.
                    personSeen = telephonySeen = nameSeen = false;
                    personDepth = telephonyDepth = 0;
                    name.clear();
                    contactNumbers.clear();
                }
            } else if (depth == contactDepth + 1) {
                // The first person and the first telephony count, as in a tree walk.
                if (element == u"person" && !personSeen) {
                    personSeen = true;
                    personDepth = depth;
                } else if (element == u"telephony" && !telephonySeen) {
                    telephonySeen = true;
                    telephonyDepth = depth;
                }
            } else if (depth == contactDepth + 2 && field == TField::None) {
                // personDepth is set only while the first person is open, so a realName in a
                // second person is passed over. The same holds for telephonyDepth and number.
                if (personDepth && element == u"realName" && !nameSeen) {
                    nameSeen = true;
                    field = TField::Name;
                } else if (telephonyDepth && element == u"number") {
                    field = TField::Number;
                }
                if (field != TField::None) {
                    fieldDepth = depth;
                    text.clear();
                }
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // One field's text may arrive in several tokens and is joined here. Text inside
            // elements nested in the field lies deeper and is left out.
            if (field != TField::None && depth == fieldDepth) {
                const qsizetype room = (field == TField::Name ? nameRaw : numberRaw) - text.size();
                if (room > 0)
                    text += reader.Text().left(room);
            }
            break;
        case QXmlStreamReader::EndElement:
            // The field is tested first because it is the innermost thing open; the branches below
            // work outwards to person, telephony, contact and phonebook.
            if (field != TField::None && depth == fieldDepth) {
                if (field == TField::Name) {
                    name = RouterNameText(text, limits.max_name_length);
                } else if (QString number = NumberText(text); !number.isEmpty()) {
                    // Counted before it is known whether the contact has a name, since telephony
                    // may come before person; the end of a nameless contact takes its numbers off
                    // again. Exactly max_numbers is still allowed, the next one throws.
                    if (++numbers > limits.max_numbers)
                        OverNumbers(limits.max_numbers);
                    contactNumbers.append(std::move(number));
                }
                field = TField::None;
            } else if (depth == personDepth) {
                personDepth = 0;
            } else if (depth == telephonyDepth) {
                telephonyDepth = 0;
            } else if (depth == contactDepth) {
                contactDepth = 0;
                if (!name.isEmpty() && !contactNumbers.isEmpty())
                    contact(name, contactNumbers);
                else if (name.isEmpty())
                    numbers -= contactNumbers.size(); // a contact without a name names nobody
            } else if (many && depth == 2) {
                inBook = false;
            }
            break;
        default:
            break;
        }
    }
}

QList<TRouterNumber> ReadRouterPhonebook(const QByteArray &xml) {
    QList<TRouterNumber> list;
    qsizetype numbers = 0;
    ReadRouterPhonebook(
        xml,
        [&list](const QString &name, const QStringList &contactNumbers) {
            for (const QString &number : contactNumbers)
                list.append({number, name});
        },
        TRouterNamesLimits(), numbers);
    return list;
}

// ---- the index ----

TRouterPhoneBook::TRouterPhoneBook(const TNumberNormalizer &normalizer) : FNormalizer(normalizer) {}

TRouterPhoneBook::TRouterPhoneBook(const QList<TRouterNumber> &numbers,
                                   const TNumberNormalizer &normalizer)
    : FNormalizer(normalizer) {
    // Each entry is added as a contact of its own; neighbours with the same name still share one
    // stored name through FLastName.
    for (const TRouterNumber &n : numbers)
        AddContact(n.name, {n.number});
    Finish();
}

// Appends the texts to FText and records where they lie. "Anna" with "030 123" in an empty book
// gives the name {0, 4} and the exact key {4, 7}, followed by the normal form if it differs. The
// keys stay unsorted, so no lookup may run before Finish.
void TRouterPhoneBook::AddContact(const QString &name, const QStringList &numbers) {
    if (name.isEmpty())
        return;
    QByteArray exact, normal;
    bool named = false;
    for (const QString &number : numbers) {
        // Trimmed in the same way as in LookupExact; the two must agree or a stored number would
        // not be found.
        exact = number.trimmed().toUtf8();
        if (exact.isEmpty())
            continue;
        // Contacts of one name that come together keep it once.
        if (!named && (FNames.empty() || FLastName != name)) {
            const QByteArray utf8 = name.toUtf8();
            FNames.push_back({std::uint32_t(FText.size()), std::uint32_t(utf8.size())});
            FText += utf8;
            FLastName = name;
        }
        // Set only once a usable number turned up, so a contact whose numbers are all blank leaves
        // no name behind.
        named = true;
        const auto nameIndex = std::uint32_t(FNames.size() - 1);
        const auto exactAt = std::uint32_t(FText.size());
        FText += exact;
        FExact.push_back({{exactAt, std::uint32_t(exact.size())}, nameIndex});
        FNormalizer.NormalInto(number, normal);
        // A number without a normal form can still be found as written.
        if (normal.isEmpty())
            continue;
        // Equal texts share their bytes, so the second key costs only its offsets.
        if (normal == exact) {
            FNormal.push_back({{exactAt, std::uint32_t(exact.size())}, nameIndex});
        } else {
            FNormal.push_back(
                {{std::uint32_t(FText.size()), std::uint32_t(normal.size())}, nameIndex});
            FText += normal;
        }
    }
}

// Puts both key lists into the order that Find needs. A contact added afterwards would break that
// order.
void TRouterPhoneBook::Finish() {
    // Sorted by key; for equal keys the first in the list stays, the others go.
    const char *text = FText.constData();
    const auto less = [text](const TKey &a, const TKey &b) {
        return CompareBytes(text + a.text.offset, a.text.length, text + b.text.offset,
                            b.text.length) < 0;
    };
    const auto same = [text](const TKey &a, const TKey &b) {
        return CompareBytes(text + a.text.offset, a.text.length, text + b.text.offset,
                            b.text.length) == 0;
    };
    for (std::vector<TKey> *keys : {&FExact, &FNormal}) {
        // The sort has to be stable: equal keys keep the order in which they were added, and
        // unique keeps the first of each run. If "030" came with name A and later with B, A stays.
        std::stable_sort(keys->begin(), keys->end(), less);
        keys->erase(std::unique(keys->begin(), keys->end(), same), keys->end());
        keys->shrink_to_fit();
    }
    FNames.shrink_to_fit();
    // Squeezing may move the buffer, so it comes after the last use of the text pointer. The keys
    // survive because they hold offsets, not pointers.
    FText.squeeze();
    FLastName.clear();
}

// A binary search, valid only on a list sorted by Finish. The name is copied out, so the result
// does not depend on the book living on.
QString TRouterPhoneBook::Find(const std::vector<TKey> &keys, const QByteArray &key) const {
    const char *text = FText.constData();
    const auto keyLength = std::uint32_t(key.size());
    const auto at = std::lower_bound(
        keys.begin(), keys.end(), key, [text, keyLength](const TKey &k, const QByteArray &v) {
            return CompareBytes(text + k.text.offset, k.text.length, v.constData(), keyLength) < 0;
        });
    // lower_bound yields the first key that is not smaller, which need not be the one sought:
    // "031" among "030" and "032" lands on "032" and must give nothing.
    if (at == keys.end() ||
        CompareBytes(text + at->text.offset, at->text.length, key.constData(), keyLength) != 0)
        return {};
    const Text name = FNames[at->name];
    return QString::fromUtf8(text + name.offset, qsizetype(name.length));
}

QString TRouterPhoneBook::LookupExact(QStringView number) const {
    if (FExact.empty())
        return {};
    return Find(FExact, number.trimmed().toUtf8());
}

QString TRouterPhoneBook::LookupNormal(QStringView number) const {
    if (FNormal.empty())
        return {};
    QByteArray normal;
    FNormalizer.NormalInto(number, normal);
    return normal.isEmpty() ? QString() : Find(FNormal, normal);
}

QString TRouterPhoneBook::Lookup(QStringView number) const {
    // An empty result can stand for "not found" because AddContact takes no contact without a
    // name.
    QString name = LookupExact(number);
    return name.isEmpty() ? LookupNormal(number) : name;
}

// Works on the exact keys after Finish, so a number given to several contacts appears only under
// the first, and a contact that lost all its numbers this way does not appear. The views point
// into FText, and the list is reused for the next contact: the callback must copy what it wants to
// keep.
void TRouterPhoneBook::ForEachContact(
    const std::function<void(QByteArrayView, const QList<QByteArrayView> &)> &contact) const {
    // The numbers grouped by name, the names in the order they came.
    std::vector<std::uint32_t> order(FExact.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Name indexes were given out in the order of arrival, so sorting by them restores that order.
    // Being stable, the sort leaves the numbers of one name in byte order, not in the order of the
    // phone book.
    std::stable_sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return FExact[a].name < FExact[b].name;
    });
    const char *text = FText.constData();
    QList<QByteArrayView> numbers;
    for (std::size_t i = 0; i < order.size();) {
        const std::uint32_t name = FExact[order[i]].name;
        numbers.clear();
        for (; i < order.size() && FExact[order[i]].name == name; ++i) {
            const Text t = FExact[order[i]].text;
            numbers.append(QByteArrayView(text + t.offset, qsizetype(t.length)));
        }
        const Text n = FNames[name];
        contact(QByteArrayView(text + n.offset, qsizetype(n.length)), numbers);
    }
}

// ---- the cache file ----

void SaveRouterPhonebookCache(const QString &path, const TRouterPhoneBook &book,
                              const std::atomic<bool> *cancel) {
    // One line per contact: the name, then each number after a tab. Names and numbers must
    // therefore contain no tab or line break. The text is completed in memory before the file is
    // replaced.
    QByteArray bytes = CacheHeader + '\n';
    int contacts = 0;
    book.ForEachContact([&](QByteArrayView name, const QList<QByteArrayView> &numbers) {
        if (cancel && ++contacts % CancelEvery == 0 && cancel->load())
            Cancelled();
        bytes += name;
        for (QByteArrayView number : numbers) {
            bytes += '\t';
            bytes += number;
        }
        bytes += '\n';
    });
    // The last look before the file changes; it also serves books with fewer than 256 contacts,
    // for which the loop never checks the flag.
    if (cancel && cancel->load())
        Cancelled();
    platform::ReplaceFile(path, bytes);
}

void SaveRouterPhonebookCache(const QString &path, const QList<TRouterNumber> &numbers) {
    // A default normalizer is enough, since the file takes only the numbers as written.
    SaveRouterPhonebookCache(path, TRouterPhoneBook(numbers, TNumberNormalizer()));
}

TRouterPhoneBook LoadRouterPhonebookCache(const QString &path, const TNumberNormalizer &normalizer,
                                          const TRouterNamesLimits &limits,
                                          const std::atomic<bool> *cancel) {
    // Normal forms are not in the file but are worked out anew by AddContact, so they follow the
    // normalizer given now. The early returns need no Finish because the book is still empty.
    TRouterPhoneBook book(normalizer);
    QByteArray bytes;
    bool cut = false;
    try {
        // A link in its place was put there by someone else.
        bytes = platform::ReadRegularFile(path, limits.max_bytes, platform::TLinks::Refuse, &cut)
                    .value_or(QByteArray());
    } catch (const EInOutError &) {
        return book;
    }
    if (cut)
        return book; // never written by this program
    QByteArrayView rest(bytes);
    qsizetype lineEnd = rest.indexOf('\n');
    // The first line must match to the byte, including the version, so a file in another format
    // counts as no cache.
    if (lineEnd < 0 || rest.first(lineEnd) != CacheHeader)
        return book;
    qsizetype numbers = 0;
    int lines = 0;
    QStringList contactNumbers;
    // Starts with lineEnd at the end of the header. A last line without a line break is still
    // read, because the loop ends only after the pass that found none.
    while (lineEnd >= 0) {
        rest = rest.sliced(lineEnd + 1);
        lineEnd = rest.indexOf('\n');
        const QByteArrayView line = lineEnd < 0 ? rest : rest.first(lineEnd);
        if (cancel && ++lines % CancelEvery == 0 && cancel->load())
            Cancelled();
        const qsizetype tab = line.indexOf('\t');
        // Skips lines without a tab (-1), such as the empty rest behind the final line break, and
        // lines with an empty name (0).
        if (tab <= 0)
            continue;
        const QString name =
            RouterNameText(QString::fromUtf8(line.first(tab)), limits.max_name_length);
        contactNumbers.clear();
        for (QByteArrayView part = line.sliced(tab + 1);;) {
            const qsizetype next = part.indexOf('\t');
            const QByteArrayView one = next < 0 ? part : part.first(next);
            // A number of 40 UTF-16 units takes at most 120 bytes in UTF-8, so the bound of 160
            // drops only parts that are too long anyway, before they are converted.
            if (one.size() <= MaxRouterNumberLength * 4) {
                if (QString number = NumberText(QString::fromUtf8(one)); !number.isEmpty()) {
                    // Beyond the limit, the contacts read so far are given up as well: the caller
                    // gets a whole book or an empty one, never part of one.
                    if (++numbers > limits.max_numbers)
                        return TRouterPhoneBook(normalizer);
                    contactNumbers.append(std::move(number));
                }
            }
            if (next < 0)
                break;
            part = part.sliced(next + 1);
        }
        book.AddContact(name, contactNumbers);
    }
    book.Finish();
    return book;
}

// For a path ending in "names", "names.tmp1a2f" goes, while "names.tmpold" and a bare "names.tmp"
// stay, because neither "old" nor an empty text converts as a hexadecimal number. Subfolders are
// not listed, and unlink removes a link itself, not its target.
void RemoveLeftTempFiles(const QString &path) {
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".tmp");
    QDir dir = info.dir();
    for (const QString &name :
         dir.entryList({prefix + u'*'}, QDir::Files | QDir::System | QDir::Hidden)) {
        // Only the names a replace makes: the prefix and a hexadecimal number.
        bool hex = false;
        (void)name.sliced(prefix.size()).toULongLong(&hex, 16);
        if (hex)
            ::unlink(QFile::encodeName(dir.filePath(name)).constData());
    }
}

} // namespace callmonitor
