// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace callmonitor {

// The normal form in which telephone numbers written in different ways are compared:
//   - only digits remain, and a leading "+" is kept for the next steps;
//   - "+CC" and "00CC" for the own country (`landesvorwahl`, 49 by default) become "0";
//   - other international numbers stay "00..." ("+44 20 ..." becomes "004420...");
//   - a number that does not begin with 0 gets the own area code (`vorwahl`) in front.
// In an international number "(0)" is the trunk prefix that is not dialled from abroad and is
// dropped: "+49 (0)30 123456" is "030123456"; so is a 0 written right after the own country code
// ("+49 030 123456"). A number without digits has the empty normal form, which matches nothing.
// The normal form of a normal form is itself.
class TNumberNormalizer {
public:
    // Both settings are read for their digits only: "+49", "0049" and "49" are the same country.
    explicit TNumberNormalizer(const QString &landesvorwahl = QStringLiteral("49"),
                               const QString &vorwahl = QString());

    QString Normal(QStringView number) const;
    // The same, as ASCII digits into out (replacing its content); for the phone book index.
    void NormalInto(QStringView number, QByteArray &out) const;

private:
    QByteArray FCountry; // "49"
    QByteArray FArea;    // "030", or empty
};

// One-off form of TNumberNormalizer::Normal.
QString NormalNumber(QStringView number, const QString &landesvorwahl, const QString &vorwahl);

} // namespace callmonitor
