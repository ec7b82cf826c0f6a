#pragma once

#include "support/Configuration.h"

#include <QString>

// German mobile network of a number by its prefix; empty when none matches. The number is taken
// as it is: international forms and separators match nothing.
QString MobileCarrierOf(const QString &number);

// Where fritz_telefon.cfg lies for a phone-book folder setting (empty: the current folder).
QString PhoneBookPath(const QString &telefonPath);

// Names of callers from fritz_telefon.cfg, section NUMMNERN, keyed by the number exactly as the
// router sends it.
class PhoneBook {
public:
    explicit PhoneBook(const Configuration &config);
    // The name for a number; empty for an empty number, a missing file or an unknown number.
    QString Lookup(const QString &number) const;

private:
    const Configuration &FConfig;
};
