// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "callmonitor/NumberForm.h"
#include "platform/Errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace callmonitor {

// How much of the router's names one refresh takes. Real routers stay far below every one of
// them; a router that goes beyond one keeps the names the program had.
struct TRouterNamesLimits {
    qsizetype max_bytes = qsizetype(32) << 20; // all phone books of one refresh together
    int max_phonebooks = 32;                   // distinct phone book ids
    qsizetype max_numbers = 100000;            // numbers of all phone books together
    int max_name_length = 80;                  // characters; a longer name is cut, ending in "…"
    int max_missed_entries = 100; // event-log entries for missed calls; one more for the rest
};

// A number longer than this (in characters, as written) is no telephone number and is left out.
constexpr int MaxRouterNumberLength = 40;

// A refresh that goes beyond one of TRouterNamesLimits; the message names the limit.
LUMORA_EXCEPTION(ERouterNamesLimit, platform::Exception)

// A name from the router as one plain line (control characters blank), cut to maxLength
// characters with "…" as the last one.
QString RouterNameText(QStringView text, int maxLength);

// A document from the router read as a stream, so that its memory stays bounded whatever it
// holds: no DTD, at most 256 levels of elements, no single token (a text, a tag) over 256 KiB,
// and a cancel flag looked at every few hundred tokens. Failures throw EXmlError with the texts
// of ParseSingleRoot ("<what> ist kein gültiges XML: ..."), a cancel
// support::ETr64Error(Cancelled).
class TRouterXmlReader {
public:
    TRouterXmlReader(const QByteArray &xml, QString what, const std::atomic<bool> *cancel);
    // The next start element, end element or text; false at the end of the document.
    bool ReadNext();
    QXmlStreamReader::TokenType Token() const { return FReader.tokenType(); }
    QStringView Name() const { return FReader.name(); }
    QStringView Text() const { return FReader.text(); }
    // Elements open around the current token (the root's start element is at depth 1).
    int Depth() const { return FDepth; }

private:
    QXmlStreamReader FReader;
    const QByteArray &FXml;
    QString FWhat;
    const std::atomic<bool> *FCancel;
    qsizetype FFed = 0;        // bytes of FXml handed to the reader so far
    qsizetype FTokenStart = 0; // FFed when the last token was complete
    int FDepth = 0;
    int FTokens = 0;
    bool FRoot = false;

    [[noreturn]] void Fail(const QString &reason) const;
};

// One number of a contact in the router's phone books.
struct TRouterNumber {
    QString number; // as written in the phone book
    QString name;
};

// The contacts of the router's phone book XML, in document order: for every
// phonebooks/phonebook/contact, its person/realName with each of its telephony/number elements.
// Contacts without a name and empty numbers are left out, so are numbers longer than
// MaxRouterNumberLength; control characters in names and numbers become blanks, names are cut to
// the limit. `numbers` counts the numbers of the refresh so far and ends it with
// ERouterNamesLimit beyond the limit. Throws EXmlError when the text is not well-formed or not a
// phone book.
void ReadRouterPhonebook(const QByteArray &xml,
                         const std::function<void(const QString &, const QStringList &)> &contact,
                         const TRouterNamesLimits &limits, qsizetype &numbers,
                         const std::atomic<bool> *cancel = nullptr);
// The same as a list of numbers with their names, with the default limits (tests, tools).
QList<TRouterNumber> ReadRouterPhonebook(const QByteArray &xml);

// The router's phone books as an index from a number to a name. Built once on the worker thread
// and never changed afterwards, so the user-interface thread reads it without locks. Compact:
// every name is kept once, every text lives in one byte buffer, the two sorted key lists hold
// offsets.
class TRouterPhoneBook {
public:
    explicit TRouterPhoneBook(const TNumberNormalizer &normalizer = TNumberNormalizer());
    // Where several contacts have the same number, the first one in the list wins.
    TRouterPhoneBook(const QList<TRouterNumber> &numbers, const TNumberNormalizer &normalizer);

    // Building, before the book is shared: contacts in their order, then Finish once.
    void AddContact(const QString &name, const QStringList &numbers);
    void Finish();

    // The name of a number written exactly as in a phone book, else of one with the same normal
    // form; empty when neither is there.
    QString Lookup(QStringView number) const;
    QString LookupExact(QStringView number) const;
    QString LookupNormal(QStringView number) const;

    qsizetype NumberCount() const { return qsizetype(FExact.size()); }
    bool IsEmpty() const { return FExact.empty(); }

    // The contacts with their numbers as written, each name once, in the order they came; for
    // the cache file.
    void ForEachContact(
        const std::function<void(QByteArrayView name, const QList<QByteArrayView> &numbers)>
            &contact) const;

private:
    struct Text {
        std::uint32_t offset; // into FText
        std::uint32_t length;
    };
    struct TKey {
        Text text;
        std::uint32_t name; // index into FNames
    };

    TNumberNormalizer FNormalizer;
    QByteArray FText;         // keys and names, UTF-8
    std::vector<Text> FNames; // one per contact
    std::vector<TKey> FExact;
    std::vector<TKey> FNormal;
    QString FLastName; // while building: the name of the last contact

    QString Find(const std::vector<TKey> &keys, const QByteArray &key) const;
};

// The cache file of the router's names, in the program folder: each contact's name once with
// its numbers as written, so that the names work at the next start before the router answers,
// or while it cannot be reached. Written in one step with mode 600 (it holds personal
// contacts); a cancel ends the writing before the file is touched. Throws EInOutError.
void SaveRouterPhonebookCache(const QString &path, const TRouterPhoneBook &book,
                              const std::atomic<bool> *cancel = nullptr);
// The same for numbers with their names (tests, tools).
void SaveRouterPhonebookCache(const QString &path, const QList<TRouterNumber> &numbers);
// The names of the cache file, read within the limits (its size within max_bytes). A missing,
// foreign or unreadable file, one that is not a regular file (read without waiting on a pipe),
// or one beyond a limit gives an empty book.
TRouterPhoneBook LoadRouterPhonebookCache(const QString &path, const TNumberNormalizer &normalizer,
                                          const TRouterNamesLimits &limits = TRouterNamesLimits(),
                                          const std::atomic<bool> *cancel = nullptr);

// Temporary files that a replace of path left behind when an earlier run ended during it
// ("<path>.tmp<hex>"), removed.
void RemoveLeftTempFiles(const QString &path);

} // namespace callmonitor
