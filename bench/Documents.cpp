// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Documents.h"

namespace bench {

// The literal keeps its line breaks and indentation, so a reader also has to skip whitespace
// between the tokens.
QByteArray AddressReply() {
    return QByteArrayLiteral("{\n  \"ip\": \"203.0.113.7\",\n"
                             "  \"hostname\": \"p203-0-113-7.dyn.example.net\",\n"
                             "  \"city\": \"Musterstadt\",\n  \"region\": \"Berlin\",\n"
                             "  \"country\": \"DE\",\n  \"loc\": \"52.5200,13.4050\",\n"
                             "  \"org\": \"AS64500 Lumora Net\",\n  \"postal\": \"10115\",\n"
                             "  \"timezone\": \"Europe/Berlin\"\n}\n");
}

// Appends whole records until the size reaches `bytes`, so the result overshoots by up to one
// record and the closing bracket; with `bytes` of 2 or less the array stays empty.
QByteArray MixedDocument(qsizetype bytes) {
    QByteArray doc;
    // The spare room takes that overshoot, so the buffer need not grow at the end.
    doc.reserve(bytes + 512);
    doc += "[\n";
    quint32 state = 12345; // a fixed sequence, so every run reads the same text
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // Unsigned wrap-around is part of the sequence; the shift drops the weak low bits and
        // leaves 0 to 65535, at first 56342.
        return (state >> 8) & 0xFFFF;
    };
    for (int i = 0; doc.size() < bytes; ++i) {
        if (i)
            doc += ",\n";
        // Doubled backslashes reach the document as JSON escapes, while the umlauts further down
        // stay raw UTF-8, so readers meet both forms.
        doc += "  {\"id\": " + QByteArray::number(i) + ", \"name\": \"Anna \\\"Nr. " +
               QByteArray::number(next() % 100) + "\\\" B\\u00fcro\\\\Nord\\n\", \"score\": " +
               QByteArray::number(-double(next()) / 1000.0, 'g', 9) +
               ", \"big\": " + QByteArray::number(double(next()) * 1.0e12, 'e', 6) +
               ", \"ok\": " + (next() % 2 ? "true" : "false") +
               ", \"none\": null, \"tags\": [\"a\\tb\", \"c\\/d\", \"\\uD83D\\uDE00\", " +
               QByteArray::number(next()) + ", " + QByteArray::number(next() % 7) +
               "], \"nested\": {\"x\": " + QByteArray::number(next()) +
               ", \"y\": [1.5, 2.25, {\"z\": \"tief\"}], \"text\": \"Grüße aus der Leitung " +
               QByteArray::number(next()) + "\"}}";
    }
    doc += "\n]\n";
    return doc;
}

} // namespace bench
