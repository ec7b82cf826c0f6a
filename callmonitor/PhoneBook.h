// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"
#include "support/Configuration.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace callmonitor {

class TRouterNames;

// German mobile network of a number by its prefix; empty when none matches. The number is taken
// as it is: international forms and separators match nothing.
QString MobileCarrierOf(const QString &number);

// Where fritz_telefon.cfg lies for a phone-book folder setting (empty: the current folder).
QString PhoneBookPath(const QString &telefonPath, const QString &currentDir);

// Where a caller's name came from. fritz_telefon.cfg's names may carry its "N/A" marker for the
// per-call command; the router's never do.
enum class TNameSource { None, PhoneBookFile, Router };

struct TCallerName {
    QString name; // empty: unknown
    TNameSource source = TNameSource::None;
};

// Names of callers from fritz_telefon.cfg, section NUMMNERN, keyed by the number exactly as the
// router sends it. With the router login (SetRouterNames) a number the file does not list
// exactly is also looked for in any written form, first in the file, then in the router's phone
// books; without it, lookups stay exact.
class TPhoneBook {
public:
    TPhoneBook(const support::TConfiguration &config, const platform::TFolders &folders);
    // The router's names, or none (nullptr). Not owned; it must outlive its use here.
    void SetRouterNames(const TRouterNames *names);

    // The name for a number; empty for an empty number, a missing file or an unknown number.
    // Something other than a regular file at the file's path (a named pipe, a device), or a file
    // over MaxFileBytes, throws platform::EDataFileError at once.
    QString Lookup(const QString &number) const;
    // The same, with where it came from: fritz_telefon.cfg exactly, fritz_telefon.cfg in normal
    // form, the router's phone books. Never waits for the network or for a file.
    TCallerName Find(const QString &number) const;

    // fritz_telefon.cfg is read up to this size, far beyond any real phone book (about 400,000
    // entries); the file is read at every call, and its numbers are kept in normal form.
    static constexpr qint64 MaxFileBytes = qint64(16) << 20;

private:
    const support::TConfiguration &FConfig;
    const platform::TFolders &FFolders;
    const TRouterNames *FRouterNames = nullptr;
    // fritz_telefon.cfg's numbers in normal form, built from the bytes the last lookup read and
    // built again when the file's bytes differ, so an edit still applies at the next call.
    mutable bool FNormalBuilt = false;
    mutable QByteArray FNormalOf;
    mutable QHash<QByteArray, QString> FNormalNames;
};

} // namespace callmonitor
