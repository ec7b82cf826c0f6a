#include "callmonitor/RouterPhoneBook.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "support/Xml.h"

#include <QFile>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray CacheHeader = "# lumora: Namen aus den Telefonbüchern des Routers, Version 1";
constexpr qsizetype MaxCacheBytes = qsizetype(32) << 20;

int compareBytes(const char *a, std::uint32_t aLength, const char *b, std::uint32_t bLength) {
    const int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c != 0)
        return c;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

} // namespace

QList<RouterNumber> ReadRouterPhonebook(const QByteArray &xml) {
    pugi::xml_document doc;
    const pugi::xml_node root =
        ParseSingleRoot(doc, xml, QStringLiteral("Telefonbuch des Routers"));
    const bool many = std::strcmp(root.name(), "phonebooks") == 0;
    if (!many && std::strcmp(root.name(), "phonebook") != 0)
        throw EXmlError(QStringLiteral("Telefonbuch des Routers ist kein Telefonbuch (Wurzel %1)")
                            .arg(QString::fromUtf8(root.name())));

    QList<RouterNumber> numbers;
    auto readBook = [&numbers](const pugi::xml_node &book) {
        for (pugi::xml_node contact : book.children("contact")) {
            const QString name =
                platform::PlainLine(contact.child("person").child("realName").text().get());
            if (name.isEmpty())
                continue;
            for (pugi::xml_node number : contact.child("telephony").children("number")) {
                QString text = platform::PlainLine(number.text().get());
                if (!text.isEmpty())
                    numbers.append({std::move(text), name});
            }
        }
    };
    if (many)
        for (pugi::xml_node book : root.children("phonebook"))
            readBook(book);
    else
        readBook(root);
    return numbers;
}

RouterPhoneBook::RouterPhoneBook(const QList<RouterNumber> &numbers,
                                 const NumberNormalizer &normalizer)
    : FNormalizer(normalizer) {
    FExact.reserve(size_t(numbers.size()));
    FNormal.reserve(size_t(numbers.size()));
    QByteArray exact, normal;
    const QString *lastName = nullptr;
    for (const RouterNumber &n : numbers) {
        exact = n.number.trimmed().toUtf8();
        if (exact.isEmpty() || n.name.isEmpty())
            continue;
        // The numbers of one contact come together: their name is kept once.
        if (!lastName || *lastName != n.name) {
            const QByteArray name = n.name.toUtf8();
            FNames.push_back({std::uint32_t(FText.size()), std::uint32_t(name.size())});
            FText += name;
            lastName = &n.name;
        }
        const auto name = std::uint32_t(FNames.size() - 1);
        const auto exactAt = std::uint32_t(FText.size());
        FText += exact;
        FExact.push_back({{exactAt, std::uint32_t(exact.size())}, name});
        FNormalizer.NormalInto(n.number, normal);
        if (normal.isEmpty())
            continue;
        if (normal == exact) {
            FNormal.push_back({{exactAt, std::uint32_t(exact.size())}, name});
        } else {
            FNormal.push_back({{std::uint32_t(FText.size()), std::uint32_t(normal.size())}, name});
            FText += normal;
        }
    }

    // Sorted by key; for equal keys the first in the list stays, the others go.
    const char *text = FText.constData();
    const auto less = [text](const Key &a, const Key &b) {
        return compareBytes(text + a.text.offset, a.text.length, text + b.text.offset,
                            b.text.length) < 0;
    };
    const auto same = [text](const Key &a, const Key &b) {
        return compareBytes(text + a.text.offset, a.text.length, text + b.text.offset,
                            b.text.length) == 0;
    };
    for (std::vector<Key> *keys : {&FExact, &FNormal}) {
        std::stable_sort(keys->begin(), keys->end(), less);
        keys->erase(std::unique(keys->begin(), keys->end(), same), keys->end());
        keys->shrink_to_fit();
    }
    FNames.shrink_to_fit();
    FText.squeeze();
}

QString RouterPhoneBook::find(const std::vector<Key> &keys, const QByteArray &key) const {
    const char *text = FText.constData();
    const auto keyLength = std::uint32_t(key.size());
    const auto at = std::lower_bound(
        keys.begin(), keys.end(), key, [text, keyLength](const Key &k, const QByteArray &v) {
            return compareBytes(text + k.text.offset, k.text.length, v.constData(), keyLength) < 0;
        });
    if (at == keys.end() ||
        compareBytes(text + at->text.offset, at->text.length, key.constData(), keyLength) != 0)
        return {};
    const Text name = FNames[at->name];
    return QString::fromUtf8(text + name.offset, qsizetype(name.length));
}

QString RouterPhoneBook::LookupExact(QStringView number) const {
    if (FExact.empty())
        return {};
    return find(FExact, number.trimmed().toUtf8());
}

QString RouterPhoneBook::LookupNormal(QStringView number) const {
    if (FNormal.empty())
        return {};
    QByteArray normal;
    FNormalizer.NormalInto(number, normal);
    return normal.isEmpty() ? QString() : find(FNormal, normal);
}

QString RouterPhoneBook::Lookup(QStringView number) const {
    QString name = LookupExact(number);
    return name.isEmpty() ? LookupNormal(number) : name;
}

void SaveRouterPhonebookCache(const QString &path, const QList<RouterNumber> &numbers) {
    QByteArray bytes = CacheHeader + '\n';
    for (const RouterNumber &n : numbers)
        bytes += n.number.toUtf8() + '\t' + n.name.toUtf8() + '\n';
    platform::ReplaceFile(path, bytes);
}

QList<RouterNumber> LoadRouterPhonebookCache(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxCacheBytes)
        return {};
    const QByteArray bytes = file.readAll();
    QList<RouterNumber> numbers;
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first() != CacheHeader)
        return {};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        RouterNumber n{platform::PlainLine(line.left(tab).constData()),
                       platform::PlainLine(line.mid(tab + 1).constData())};
        if (!n.number.isEmpty() && !n.name.isEmpty())
            numbers.append(std::move(n));
    }
    return numbers;
}
