#pragma once

#include <QString>

// German mobile network of a number by its prefix; empty when none matches. The number is taken
// as it is: international forms and separators match nothing.
QString MobileCarrierOf(const QString &number);

// Where fritz_telefon.cfg lies for a phone-book folder setting (empty: the current folder).
QString PhoneBookPath(const QString &telefonPath);
