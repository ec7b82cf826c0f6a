// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic display's text work: ExtractTagValue on a router reply, the value read as a
// 64-bit count and shown with FormatByteSize in every size class and a few locales.
#include "FuzzSupport.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "status/TrafficDisplay.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

using namespace platform;
using namespace status;

// Turns one input into a size class, a count, a tag and a reply text, then checks what
// ExtractTagValue and FormatByteSize make of them. The order of the Consume calls fixes which
// bytes become what, so changing it gives saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const quint8 sizeClass = provider.ConsumeIntegral<quint8>();
    const quint64 rawCount = provider.ConsumeIntegral<quint64>();
    const std::string tagBytes = provider.ConsumeRandomLengthString(64);
    const std::string textBytes = provider.ConsumeRemainingBytesAsString();
    const QString tag = QString::fromUtf8(tagBytes.data(), qsizetype(tagBytes.size()));
    const QString text = QString::fromUtf8(textBytes.data(), qsizetype(textBytes.size()));

    static const QLocale locales[] = {QLocale(QLocale::German), QLocale(QLocale::English),
                                      QLocale::c()};
    // The fixed tags run for every input, so a reply holding one is tested even when the fuzzed
    // tag matches nothing.
    const QStringList tags = {tag, QStringLiteral("<NewTotalBytesReceived>"),
                              QStringLiteral("<NewX_AVM_DE_TotalBytesSent64>"),
                              QStringLiteral("<NewDNSServer1>")};
    for (const QString &t : tags) {
        const QString value = ExtractTagValue(text, t);
        if (value.size() > 50)
            fuzz::Fail("tag value longer than its 50-character window", value);
        // An empty value is exempt, since there is nothing to locate in the text.
        if (!value.isEmpty() && (!text.contains(t + value) || value.contains(QLatin1String("</"))))
            fuzz::Fail("tag value not taken from after the tag", value);
        // rawCount stays in place when the value is empty or no number, so formatting runs
        // regardless. A negative value wraps: "-1" becomes 18446744073709551615.
        quint64 count = rawCount;
        try {
            if (!value.isEmpty())
                count = quint64(platform::StrToInt64(value));
        } catch (const EConvertError &) {
        }
        for (const QLocale &locale : locales) {
            const QString shown = FormatByteSize(count, sizeClass, locale);
            // Classes 0 to 5 must give text and 6 to 255 none, whatever the count and locale.
            if (sizeClass <= 5 && shown.isEmpty())
                fuzz::Fail("no text for a valid size class");
            if (sizeClass > 5 && !shown.isEmpty())
                fuzz::Fail("text for an invalid size class", shown);
        }
    }
    return 0;
}
