// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Convert.h"

#include "platform/Errors.h"

#include <climits>

namespace platform {

namespace {

// Both forms go through Parse, which yields sign, base and unsigned magnitude. The TryStrToInt and
// TryStrToInt64 overloads taking a form then apply the range of their width, and the throwing
// functions turn false into EConvertError.
enum class TForm { RunTime, Decimal };

// Parses into a magnitude; false for anything but [sign] digits / [sign] 0x|$ hexdigits (with
// blanks around), or for Form::Decimal anything but [sign] digits.
bool Parse(const QString &text, bool &negative, bool &hex, quint64 &magnitude, TForm form) {
    // Decimal text is not trimmed, so a blank in it fails later in the digit loop.
    QStringView t = form == TForm::Decimal ? QStringView(text) : QStringView(text).trimmed();
    negative = false;
    hex = false;
    // One sign at most, and before any prefix: "-$10" is -16, while "$-10" and "--5" are refused.
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    if (form == TForm::Decimal) {
        // Leading zeros go before the length check, so they don't count towards it; the last digit
        // stays, so "000" reads as 0.
        while (t.size() > 1 && t.at(0) == u'0')
            t = t.mid(1);
    } else if (t.startsWith(u'$')) {
        hex = true;
        t = t.mid(1);
    } else if (t.size() > 1 && t.at(0) == u'0' && (t.at(1) == u'x' || t.at(1) == u'X')) {
        hex = true;
        t = t.mid(2);
    }
    // Refuses a bare sign or prefix too. 20 digits are enough for the largest quint64 in decimal.
    if (t.isEmpty() || t.size() > 20)
        return false;
    magnitude = 0;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        unsigned digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (hex && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (hex && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            return false;
        const quint64 base = hex ? 16 : 10;
        // Tested before multiplying, as the product could wrap unnoticed: after
        // 1844674407370955161 a decimal 5 still fits, a 6 does not.
        if (magnitude > (ULLONG_MAX - digit) / base)
            return false;
        magnitude = magnitude * base + digit;
    }
    return true;
}

[[noreturn]] void Invalid(const QString &text) {
    throw EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

bool TryStrToInt(const QString &text, int &value, TForm form) {
    bool negative, hex;
    quint64 m;
    if (!Parse(text, negative, hex, m, form))
        return false;
    // So "$FFFFFFFF" gives -1. Signed or longer hex falls through to the range check, which
    // refuses "$100000000".
    if (hex && !negative && m <= 0xFFFFFFFFULL) { // hex may fill all 32 bits
        value = static_cast<int>(static_cast<quint32>(m));
        return true;
    }
    // The negative side reaches one further: -2147483648 passes, 2147483648 does not.
    if (negative ? m > quint64(INT_MAX) + 1 : m > quint64(INT_MAX))
        return false;
    // Negated in 64 bits because 2147483648 has no int to negate.
    value = negative ? static_cast<int>(-static_cast<qint64>(m)) : static_cast<int>(m);
    return true;
}

bool TryStrToInt64(const QString &text, qint64 &value, TForm form) {
    bool negative, hex;
    quint64 m;
    if (!Parse(text, negative, hex, m, form))
        return false;
    if (hex && !negative) {
        value = static_cast<qint64>(m);
        return true;
    }
    if (negative ? m > quint64(LLONG_MAX) + 1 : m > quint64(LLONG_MAX))
        return false;
    // Unsigned subtraction wraps by definition, so a magnitude of 2^63 gives the lowest qint64
    // without signed overflow.
    value = negative ? static_cast<qint64>(0 - m) : static_cast<qint64>(m);
    return true;
}

} // namespace

// On false, value keeps what it held before.
bool TryStrToInt(const QString &text, int &value) {
    return TryStrToInt(text, value, TForm::RunTime);
}

bool TryStrToInt64(const QString &text, qint64 &value) {
    return TryStrToInt64(text, value, TForm::RunTime);
}

int StrToIntDecimal(const QString &text) {
    int v = 0;
    if (!TryStrToInt(text, v, TForm::Decimal))
        Invalid(text);
    return v;
}

qint64 StrToInt64Decimal(const QString &text) {
    qint64 v = 0;
    if (!TryStrToInt64(text, v, TForm::Decimal))
        Invalid(text);
    return v;
}

int StrToInt(const QString &text) {
    int v = 0;
    if (!TryStrToInt(text, v))
        Invalid(text);
    return v;
}

qint64 StrToInt64(const QString &text) {
    qint64 v = 0;
    if (!TryStrToInt64(text, v))
        Invalid(text);
    return v;
}

} // namespace platform
