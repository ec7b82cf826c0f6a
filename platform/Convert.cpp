#include "platform/Convert.h"

#include "platform/Errors.h"

#include <climits>

namespace platform {

namespace {

enum class Form { RunTime, Decimal };

// Parses into a magnitude; false for anything but [sign] digits / [sign] 0x|$ hexdigits (with
// blanks around), or for Form::Decimal anything but [sign] digits.
bool parse(const QString &text, bool &negative, bool &hex, quint64 &magnitude, Form form) {
    QStringView t = form == Form::Decimal ? QStringView(text) : QStringView(text).trimmed();
    negative = false;
    hex = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    if (form == Form::Decimal) {
        while (t.size() > 1 && t.at(0) == u'0')
            t = t.mid(1);
    } else if (t.startsWith(u'$')) {
        hex = true;
        t = t.mid(1);
    } else if (t.size() > 1 && t.at(0) == u'0' && (t.at(1) == u'x' || t.at(1) == u'X')) {
        hex = true;
        t = t.mid(2);
    }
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
        if (magnitude > (ULLONG_MAX - digit) / base)
            return false;
        magnitude = magnitude * base + digit;
    }
    return true;
}

[[noreturn]] void invalid(const QString &text) {
    throw EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

bool tryStrToInt(const QString &text, int &value, Form form) {
    bool negative, hex;
    quint64 m;
    if (!parse(text, negative, hex, m, form))
        return false;
    if (hex && !negative && m <= 0xFFFFFFFFULL) { // hex may fill all 32 bits
        value = static_cast<int>(static_cast<quint32>(m));
        return true;
    }
    if (negative ? m > quint64(INT_MAX) + 1 : m > quint64(INT_MAX))
        return false;
    value = negative ? static_cast<int>(-static_cast<qint64>(m)) : static_cast<int>(m);
    return true;
}

bool tryStrToInt64(const QString &text, qint64 &value, Form form) {
    bool negative, hex;
    quint64 m;
    if (!parse(text, negative, hex, m, form))
        return false;
    if (hex && !negative) {
        value = static_cast<qint64>(m);
        return true;
    }
    if (negative ? m > quint64(LLONG_MAX) + 1 : m > quint64(LLONG_MAX))
        return false;
    value = negative ? static_cast<qint64>(0 - m) : static_cast<qint64>(m);
    return true;
}

} // namespace

bool TryStrToInt(const QString &text, int &value) {
    return tryStrToInt(text, value, Form::RunTime);
}

bool TryStrToInt64(const QString &text, qint64 &value) {
    return tryStrToInt64(text, value, Form::RunTime);
}

int StrToIntDecimal(const QString &text) {
    int v = 0;
    if (!tryStrToInt(text, v, Form::Decimal))
        invalid(text);
    return v;
}

qint64 StrToInt64Decimal(const QString &text) {
    qint64 v = 0;
    if (!tryStrToInt64(text, v, Form::Decimal))
        invalid(text);
    return v;
}

int StrToInt(const QString &text) {
    int v = 0;
    if (!TryStrToInt(text, v))
        invalid(text);
    return v;
}

qint64 StrToInt64(const QString &text) {
    qint64 v = 0;
    if (!TryStrToInt64(text, v))
        invalid(text);
    return v;
}

} // namespace platform
