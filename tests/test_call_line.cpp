// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallLine.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace callmonitor;

// Each semicolon ends one field, so n of them give n + 1 fields: "A;B;;C;" has four and yields
// five, the last one empty. The exception is the empty text, which yields no field at all.
TEST(SplitDelimited, CutsAtEverySemicolonAndNowhereElse) {
    struct TCase {
        QString text;
        QStringList fields;
    } cases[] = {
        {"A;B;;C;", {"A", "B", "", "C", ""}},
        {"A;B;\r\n", {"A", "B", "\r\n"}},
        {"", {}},
        {"no delimiter", {"no delimiter"}},
        {" a ;\t\"q;x\" ", {" a ", "\t\"q", "x\" "}}, // blanks kept, quotes mean nothing
        {";", {"", ""}},
    };
    for (const TCase &c : cases) {
        // The old entry must be gone afterwards: SplitDelimited replaces the list's contents and
        // does not append to them.
        QStringList list{"stale"};
        SplitDelimited(u';', c.text, list);
        EXPECT_EQ(list, c.fields) << c.text.toStdString();
    }
}

TEST(SplitDelimited, MissingFieldIsAListIndexError) {
    const QStringList list{"a"};
    EXPECT_EQ(ListField(list, 0), "a");
    EXPECT_THROW(ListField(list, 1), EListError);
    EXPECT_THROW(ListField(list, -1), EListError);
}

// A unit appears once the duration reaches it, and the smaller ones then follow even at zero. The
// largest quint32 splits into 49710 days and a rest of 23295 s, which is 6 h, 28 min and 15 s.
TEST(FormatDuration, PicksTheLongestFittingForm) {
    struct TCase {
        quint32 seconds;
        const char *text;
    } cases[] = {
        {0, "0 Sekunde(n)"},
        {59, "59 Sekunde(n)"},
        {60, "1 Minute(n), 0 Sekunde(n)"},
        {3599, "59 Minute(n), 59 Sekunde(n)"},
        {3600, "1 Stunde(n), 0 Minute(n), 0 Sekunde(n)"},
        {3661, "1 Stunde(n), 1 Minute(n), 1 Sekunde(n)"},
        {86400, "1 Tag(e), 0 Stunde(n), 0 Minute(n), 0 Sekunde(n)"},
        {90061, "1 Tag(e), 1 Stunde(n), 1 Minute(n), 1 Sekunde(n)"},
        {4294967295u, "49710 Tag(e), 6 Stunde(n), 28 Minute(n), 15 Sekunde(n)"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FormatDuration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}
