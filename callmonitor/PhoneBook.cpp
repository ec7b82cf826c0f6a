// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/PhoneBook.h"

#include "callmonitor/NumberForm.h"
#include "callmonitor/RouterNames.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QStringList>

using namespace platform;
using namespace support;

namespace callmonitor {

namespace {

struct TNetwork {
    const char16_t *prefixes; // as the table has always been written, duplicates included
    const char16_t *name;
};

constexpr TNetwork Networks[] = {
    {u"0151,0151,0151,0151,0151,0151,0160,0170,0171,0175", u"D1 Deutschen Telekom"},
    {u"0152, 0162, 0172, 0173, 0174", u"D2 Vodafon"},
    {u"0159, 0176, 0179", u"O2"},
};

} // namespace

QString MobileCarrierOf(const QString &number) {
    for (const TNetwork &n : Networks) {
        const QStringList prefixes = QString::fromUtf16(n.prefixes).split(u',');
        for (const QString &p : prefixes)
            if (number.startsWith(p.trimmed()))
                return QString::fromUtf16(n.name);
    }
    return {};
}

QString PhoneBookPath(const QString &telefonPath, const QString &currentDir) {
    const QString name = QStringLiteral("fritz_telefon.cfg");
    if (telefonPath.isEmpty())
        return currentDir + u'/' + name;
    QString dir = telefonPath;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + name;
}

TPhoneBook::TPhoneBook(const TConfiguration &config, const platform::TFolders &folders)
    : FConfig(config), FFolders(folders) {}

void TPhoneBook::SetRouterNames(const TRouterNames *names) {
    FRouterNames = names;
    FNormalBuilt = false;
}

QString TPhoneBook::Lookup(const QString &number) const {
    return Find(number).name;
}

TCallerName TPhoneBook::Find(const QString &number) const {
    if (number.isEmpty())
        return {};
    // Read afresh for every call: edits to the file apply at the next one. A missing file reads
    // as empty; anything else that is no regular file, or a file over the limit, throws.
    const QString path = PhoneBookPath(FConfig.telefon_path, FFolders.current);
    const platform::TIniFile file(path, MaxFileBytes);
    const QString exact = file.ReadString(QStringLiteral("NUMMNERN"), number, QString());
    if (!exact.isEmpty() || !FRouterNames)
        return {exact, exact.isEmpty() ? TNameSource::None : TNameSource::PhoneBookFile};
    const TNumberNormalizer &normalizer = FRouterNames->Normalizer();
    if (!FNormalBuilt || file.Bytes() != FNormalOf) {
        // The file's numbers in normal form; the first in the file wins, as with exact keys.
        FNormalNames.clear();
        QByteArray key;
        for (const auto &[written, name] : file.ReadSectionValues(QStringLiteral("NUMMNERN"))) {
            normalizer.NormalInto(written, key);
            if (!key.isEmpty() && !name.isEmpty() && !FNormalNames.contains(key))
                FNormalNames.insert(key, name);
        }
        FNormalOf = file.Bytes();
        FNormalBuilt = true;
    }
    QByteArray wanted;
    normalizer.NormalInto(number, wanted);
    const auto found = FNormalNames.constFind(wanted);
    if (found != FNormalNames.constEnd())
        return {found.value(), TNameSource::PhoneBookFile};
    const QString name = FRouterNames->Lookup(number);
    return {name, name.isEmpty() ? TNameSource::None : TNameSource::Router};
}

} // namespace callmonitor
