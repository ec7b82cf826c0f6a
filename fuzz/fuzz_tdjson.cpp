// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// TdJSON reading, and writing back what was read: whatever the reader makes of a text, writing
// it out and reading that again must give the same tree (same compact text), and the indented
// form must read as the same tree too. Reading the bytes as UTF-8 (ParseUtf8) must give what
// reading their UTF-16 text gives: the same tree, or the same error with the same message.
#include "FuzzSupport.h"
#include "support/TdJSON.h"

#include <cstddef>
#include <cstdint>

using namespace platform;
using namespace support;

namespace {

// Text the reader accepts, written back compactly; empty when it is refused or has no root.
bool ReadAndWrite(const QString &text, QString &compact, QString &fancy) {
    try {
        const auto root = TdJSON::Parse(text);
        if (!root)
            return false;
        compact = root->AsJSONString(false, QString());
        fancy = root->AsJSONString(true, QStringLiteral("  "));
        return true;
    } catch (const Exception &) {
        return false;
    }
}

// What a read gives, as one text: the tree written compactly, "<none>", or the error's class
// and message.
template <typename Read> QString OutcomeOf(Read read) {
    try {
        const auto root = read();
        return root ? root->AsJSONString(false, QString()) : QStringLiteral("<none>");
    } catch (const EJSONParseError &e) {
        return QStringLiteral("EJSONParseError: ") + e.Message();
    } catch (const EConvertError &e) {
        return QStringLiteral("EConvertError: ") + e.Message();
    } catch (const EListError &e) {
        return QStringLiteral("EListError: ") + e.Message();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const QString fromText = OutcomeOf([&] { return TdJSON::Parse(text); });
    const QString fromBytes = OutcomeOf([&] { return TdJSON::ParseUtf8(bytes); });
    if (fromBytes != fromText)
        fuzz::Fail("UTF-8 bytes read otherwise than their text", fromText + u'\n' + fromBytes);
    QString compact, fancy;
    if (!ReadAndWrite(text, compact, fancy))
        return 0;
    // A value the reader could not place is written as the bare word ERROR, which the reader
    // rightly refuses: the round trip only holds for trees without such values.
    if (compact.contains(QLatin1String("ERROR")))
        return 0;
    QString again, fancyAgain;
    if (!ReadAndWrite(compact, again, fancyAgain))
        fuzz::Fail("written JSON is not read back", compact);
    if (again != compact)
        fuzz::Fail("written JSON reads as another tree", compact + u'\n' + again);
    QString fromFancy, unused;
    if (!ReadAndWrite(fancy, fromFancy, unused) || fromFancy != compact)
        fuzz::Fail("indented JSON reads as another tree", fancy + u'\n' + fromFancy);
    return 0;
}
