// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The call monitor's line path from raw bytes arriving in arbitrary chunks: framing at line
// feeds, conversion from the locale's encoding, splitting at ";" and the event handling of the
// main window (phone book, mobile network, call log, balloons), without a socket or a display.
//
// Properties: the lines taken plus the rest waiting for its line feed are exactly the bytes
// received, each line ends at its first line feed, the chunking changes nothing, and the call
// log holds no control character but its line ends.
#include "FuzzSupport.h"
#include "callmonitor/CallLine.h"
#include "callmonitor/LineFraming.h"
#include "platform/TextFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QFile>

#include <cstddef>
#include <cstdint>

using namespace platform;
using namespace callmonitor;

namespace {

// Handling runs the real handlers, which read files and append to the call log: enough lines
// per input to reach every event, few enough to keep the run fast.
constexpr int MaxHandledLines = 32;

void PrepareFolder() {
    static bool done = false;
    if (done)
        return;
    done = true;
    auto &dir = fuzz::Folder();
    dir.Write(QStringLiteral("fritz_telefon.cfg"),
              "[NUMMNERN]\r\n0301234567=Anna Beispiel\r\n01511234567=Bernd Mobil\r\n"
              "0891111=N/A\r\n");
    dir.Write(QStringLiteral("fritz_config.cfg"),
              "[MAIN]\r\nIP=127.0.0.1\r\nport=1012\r\nanrufen=echo %s\r\nvorwahl=030\r\n");
}

QList<QByteArray> FrameLines(const QList<QByteArray> &chunks, QByteArray &rest) {
    QList<QByteArray> lines;
    QByteArray buffer;
    for (const QByteArray &chunk : chunks) {
        buffer += chunk;
        qsizetype pos = 0;
        for (;;) {
            QByteArray line = TakeCallMonitorLine(buffer, pos);
            if (line.isEmpty())
                break;
            lines.append(std::move(line));
        }
        buffer.remove(0, pos);
    }
    rest = buffer;
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto &window = fuzz::TheWindow();
    PrepareFolder();
    window.Reset();

    FuzzedDataProvider provider(data, size);
    QList<QByteArray> chunks;
    QByteArray whole;
    while (provider.remaining_bytes() > 0) {
        const size_t n = provider.ConsumeIntegralInRange<size_t>(0, 300);
        const std::string bytes = provider.ConsumeBytesAsString(n);
        chunks.append(QByteArray(bytes.data(), qsizetype(bytes.size())));
        whole += chunks.last();
    }

    QByteArray rest;
    const QList<QByteArray> lines = FrameLines(chunks, rest);
    QByteArray joined;
    for (const QByteArray &line : lines) {
        if (!line.endsWith('\n') || line.indexOf('\n') != line.size() - 1)
            fuzz::Fail("a line does not end at its first line feed",
                       QString::fromLatin1(line.toHex()));
        joined += line;
    }
    if (joined + rest != whole)
        fuzz::Fail("bytes lost or reordered by the framing");
    if (rest.contains('\n'))
        fuzz::Fail("a complete line was left waiting");
    QByteArray restAtOnce;
    if (FrameLines({whole}, restAtOnce) != lines || restAtOnce != rest)
        fuzz::Fail("the chunking changed the lines");

    int handled = 0;
    for (const QByteArray &line : lines) {
        if (++handled > MaxHandledLines)
            break;
        QStringList fields;
        SplitDelimited(u';', platform::FromSystemEncoding(line), fields);
        const QString text = platform::FromSystemEncoding(line);
        if (fields.join(u';') != text)
            fuzz::Fail("splitting lost characters", text);
        window.form.Guard([&] { window.form.HandleCallEvent(fields); });
    }
    // Each logged call is one line: no control character besides the CR LF line ends.
    const QByteArray log = fuzz::Folder().Read(QStringLiteral("fritzcalls.txt"));
    for (qsizetype i = 0; i < log.size(); ++i) {
        const auto c = static_cast<unsigned char>(log.at(i));
        const bool lineEnd = (c == '\r' && i + 1 < log.size() && log.at(i + 1) == '\n') ||
                             (c == '\n' && i > 0 && log.at(i - 1) == '\r');
        if ((c < 0x20 || c == 0x7F) && !lineEnd)
            fuzz::Fail("a control character in the call log", QString::fromLatin1(log.toHex()));
    }
    // The call log is the only thing that grows from input to input.
    QFile::remove(fuzz::Folder().File(QStringLiteral("fritzcalls.txt")));
    return 0;
}
