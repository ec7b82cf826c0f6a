// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/Configuration.h"

#include <QString>

namespace platform {
class THub;
}

namespace status {

// Field `index` (from 0) of text split at every occurrence of delimiter; the empty text when the
// text has fewer delimiters. Adjacent delimiters give empty fields.
QString GetDelimitedField(const QString &text, const QString &delimiter, int index);

// "Boxneustarts: N Laufzeit der Box ..." from the router's status text (fields 2 and 3 between
// "-"). Throws EConvertError "'TEXT' ist kein gültiger Integerwert" for a malformed text.
QString UptimeCaption(const QString &status);

// The box information page's TBoxInfo elements (prefix "j:"); empty where one is missing or the
// page is not well-formed.
struct TBoxInfo {
    QString name, version, serial, oem, lang, annex;
};
TBoxInfo ParseBoxInfo(const QString &xml);
QString ModelCaption(const TBoxInfo &info);
QString FirmwareCaption(const TBoxInfo &info);

// The last start-up step: restarts and running time, model and firmware, and a balloon.
class TBoxInformation {
public:
    TBoxInformation(const support::TConfiguration &config, const support::TTimeLimits &limits,
                    platform::THub &hub);
    void ShowUptime(const QString &status);
    void Show();

private:
    const support::TConfiguration &FConfig;
    const support::TTimeLimits &FLimits;
    platform::THub &FHub;
};

} // namespace status
