// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// Failures are exceptions that carry the text shown to the user. The text is kept as a
// QString so umlauts survive; what() gives the UTF-8 form for logs and test output.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

#define LUMORA_EXCEPTION(Name, Base)                                                               \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using TBase = Base;                                                                        \
        using TBase::TBase;                                                                        \
    };

LUMORA_EXCEPTION(EConvertError, Exception)       // text that is no number, bad format text
LUMORA_EXCEPTION(EListError, Exception)          // index outside a string list
LUMORA_EXCEPTION(EInOutError, Exception)         // a file that cannot be created or written
LUMORA_EXCEPTION(EArgumentOutOfRange, Exception) // negative index
LUMORA_EXCEPTION(EHttpError, Exception)          // any failed HTTP(S) request
LUMORA_EXCEPTION(EXmlError, Exception)           // missing or malformed XML, bad element access
LUMORA_EXCEPTION(EProcessTimeout, Exception)     // a program ended at its time limit

// Text of an exception for a message box.
QString ExceptionText(const std::exception &e);

} // namespace platform
