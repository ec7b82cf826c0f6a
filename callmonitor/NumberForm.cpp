// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/NumberForm.h"

namespace callmonitor {

namespace {

QByteArray DigitsOf(const QString &text) {
    QByteArray digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits += char(c.unicode());
    return digits;
}

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

TNumberNormalizer::TNumberNormalizer(const QString &landesvorwahl, const QString &vorwahl)
    : FCountry(DigitsOf(landesvorwahl)), FArea(DigitsOf(vorwahl)) {
    // A setting of zeros alone ends up empty, which turns off the folding of the own country in
    // NormalInto.
    while (FCountry.startsWith('0')) // "0049" names the country 49
        FCountry.remove(0, 1);
}

void TNumberNormalizer::NormalInto(QStringView number, QByteArray &out) const {
    out.clear();
    const QStringView text = number.trimmed();
    const bool plus = text.startsWith(u'+');
    bool international = plus;
    if (!plus) { // "00" as the first two digits, whatever stands between them
        int seen = 0;
        for (QChar c : text) {
            if (!IsDigit(c))
                continue;
            if (c != u'0')
                break;
            if (++seen == 2) {
                international = true;
                break;
            }
        }
    }
    out.reserve(text.size() + FArea.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (international && c == u'(' && i + 2 < text.size() && text[i + 1] == u'0' &&
            text[i + 2] == u')') {
            i += 2;
            continue;
        }
        if (IsDigit(c))
            out += char(c.unicode());
    }
    // Without this return, a text with no digits would become the bare area code and match as a
    // number.
    if (out.isEmpty())
        return;
    if (plus)
        out.prepend("00");
    else if (!out.startsWith('0'))
        out.prepend(FArea);
    // The own country becomes the trunk 0. A 0 written after the country code ("+49 030 ...", a
    // common slip) is that same 0, not a second one that would make it international again.
    while (!FCountry.isEmpty() && out.startsWith("00") &&
           QByteArrayView(out).sliced(2).startsWith(FCountry)) {
        // "+49 (0)30 12" arrives as "00493012", loses "0049" and becomes "03012". The loop repeats
        // for a doubled code: "+49 0049 30" goes from "0049004930" through "004930" to "030", so
        // normalizing the result again changes nothing.
        out.remove(0, 2 + FCountry.size());
        if (!out.startsWith('0'))
            out.prepend('0');
    }
}

QString TNumberNormalizer::Normal(QStringView number) const {
    QByteArray out;
    NormalInto(number, out);
    return QString::fromLatin1(out);
}

QString NormalNumber(QStringView number, const QString &landesvorwahl, const QString &vorwahl) {
    return TNumberNormalizer(landesvorwahl, vorwahl).Normal(number);
}

} // namespace callmonitor
