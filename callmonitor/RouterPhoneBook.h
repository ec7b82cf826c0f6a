#pragma once

#include "callmonitor/NumberForm.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// One number of a contact in the router's phone books.
struct RouterNumber {
    QString number; // as written in the phone book
    QString name;
};

// The numbers of the router's phone book XML, in document order: for every
// phonebooks/phonebook/contact, its person/realName with each of its telephony/number elements.
// Contacts without a name and empty numbers are left out; control characters in names and
// numbers become blanks. Throws EXmlError when the text is not well-formed or not a phone book.
QList<RouterNumber> ReadRouterPhonebook(const QByteArray &xml);

// The router's phone books as an index from a number to a name. Made once on the worker thread
// and never changed afterwards, so the user-interface thread reads it without locks. Compact:
// every text lives in one byte buffer, the two sorted key lists hold offsets.
class RouterPhoneBook {
public:
    RouterPhoneBook() = default;
    // Where several contacts have the same number, the first one in the list wins.
    RouterPhoneBook(const QList<RouterNumber> &numbers, const NumberNormalizer &normalizer);

    // The name of a number written exactly as in a phone book, else of one with the same normal
    // form; empty when neither is there.
    QString Lookup(QStringView number) const;
    QString LookupExact(QStringView number) const;
    QString LookupNormal(QStringView number) const;

    qsizetype NumberCount() const { return qsizetype(FExact.size()); }
    bool IsEmpty() const { return FExact.empty(); }

private:
    struct Text {
        std::uint32_t offset; // into FText
        std::uint32_t length;
    };
    struct Key {
        Text text;
        std::uint32_t name; // index into FNames
    };

    NumberNormalizer FNormalizer;
    QByteArray FText;         // keys and names, UTF-8
    std::vector<Text> FNames; // one per contact
    std::vector<Key> FExact;
    std::vector<Key> FNormal;

    QString find(const std::vector<Key> &keys, const QByteArray &key) const;
};

// The cache file of the router's names, in the program folder: the numbers as read, so that the
// names work at the next start before the router answers, or while it cannot be reached.
// Written in one step with mode 600 (it holds personal contacts); throws EInOutError.
void SaveRouterPhonebookCache(const QString &path, const QList<RouterNumber> &numbers);
// A missing, foreign or unreadable file gives no numbers.
QList<RouterNumber> LoadRouterPhonebookCache(const QString &path);
