// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// GetDelimitedField on any text and delimiter, and the running-time display that takes its
// fields from the router's status text (fixed positions, decimal groups).
#include "FuzzSupport.h"
#include "platform/Errors.h"
#include "status/BoxInfo.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

using namespace platform;
using namespace support;
using namespace status;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::App();
    FuzzedDataProvider provider(data, size);
    const int index = provider.ConsumeIntegralInRange<int>(-2, 12);
    const std::string delimBytes = provider.ConsumeRandomLengthString(4);
    const std::string textBytes = provider.ConsumeRemainingBytesAsString();
    const QString delimiter = QString::fromUtf8(delimBytes.data(), qsizetype(delimBytes.size()));
    const QString text = QString::fromUtf8(textBytes.data(), qsizetype(textBytes.size()));

    const QString field = GetDelimitedField(text, delimiter, index);
    if (!delimiter.isEmpty() && index >= 0) {
        // The fields are exactly what splitting gives.
        const QStringList parts = text.split(delimiter);
        const QString expected = index < parts.size() ? parts.at(index) : QString();
        if (field != expected)
            fuzz::Fail("field differs from the split text",
                       text + u'\n' + field + u'\n' + expected);
    }

    // Either the caption or the conversion error, nothing else.
    try {
        if (!UptimeCaption(text).startsWith(QLatin1String("Boxneustarts: ")))
            fuzz::Fail("caption without its prefix", text);
    } catch (const EConvertError &) {
    }
    return 0;
}
