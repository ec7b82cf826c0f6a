// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/routersim/CallScript.h"

#include <QFile>

namespace routersim {

namespace {

// Turns a call script's text into the list of steps that the simulator plays. Load reads the file
// and hands its bytes to Parse, which walks the lines once, with batch, split and end state
// carried from one line to the next, and throws TScriptError at the first fault. Checks that need
// the whole script, such as an open @batch or a @repeat without a pause, come after the loop.
// Expand fills in a line's placeholders; Parse itself calls it only to measure a split line.
constexpr int DefaultSplitPauseMs = 300;
constexpr int MaxWaitMs = 24 * 3600 * 1000;

// Both limits are inclusive. An empty word, trailing letters or a value too large for int make
// toInt fail and end in the same error as a number out of range.
int ParseCount(const QByteArray &word, int min, int max, const QString &where, const char *what) {
    bool ok = false;
    const int value = word.toInt(&ok);
    if (!ok || value < min || value > max)
        throw TScriptError(QStringLiteral("%1: %2 must be a number from %3 to %4, not \"%5\"")
                               .arg(where, QLatin1String(what))
                               .arg(min)
                               .arg(max)
                               .arg(QString::fromUtf8(word))
                               .toStdString());
    return value;
}

} // namespace

// Replaces every {now} in the line. The result is two bytes longer than the filled-in text, since
// CR LF is counted in: "RING" becomes 6 bytes.
QByteArray TCallScript::Expand(const QByteArray &line, const QDateTime &now) {
    QByteArray out = line;
    out.replace("{now}", now.toString(QStringLiteral("dd.MM.yy hh:mm:ss")).toLatin1());
    return out + "\r\n";
}

// The path doubles as the source name, so a fault in the file is reported as path:line.
TCallScript TCallScript::Load(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TScriptError(
            QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return Parse(file.readAll(), path);
}

TCallScript TCallScript::Parse(const QByteArray &text, const QString &sourceName) {
    TCallScript script;
    QList<TScriptStep> &steps = script.FSteps;
    bool inBatch = false;
    int batchStart = 0;
    // -1 means no split is pending; ParseCount accepts nothing below 1 for @split, so the two
    // cannot be confused.
    int pendingSplit = -1; // from a @split waiting for its line
    int pendingSplitMs = 0;
    bool ended = false; // after @close or @repeat nothing may follow

    const QList<QByteArray> rawLines = text.split('\n');
    for (int i = 0; i < rawLines.size(); ++i) {
        QByteArray line = rawLines[i];
        // Files with CR LF line ends leave a CR here, which would be sent in front of the CR LF
        // that Expand adds.
        while (line.endsWith('\r'))
            line.chop(1);
        const QString where = QStringLiteral("%1:%2").arg(sourceName).arg(i + 1);
        const auto fail = [&](const QString &message) {
            throw TScriptError((where + QStringLiteral(": ") + message).toStdString());
        };
        // Comments count only from the first column: a line with a blank before its # is sent as
        // text. Skipped lines may also stand inside a batch or between @split and its line.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        if (ended)
            fail(QStringLiteral("nothing may follow @close or @repeat"));

        if (line.startsWith('@')) {
            // simplified() folds tabs and runs of blanks, so split() gives no empty words and the
            // argument count holds.
            const QList<QByteArray> words = line.simplified().split(' ');
            const QByteArray &name = words[0];
            if (pendingSplit >= 0)
                fail(QStringLiteral("@split must be followed by a call monitor line"));
            const auto arity = [&](qsizetype min, qsizetype max) {
                if (words.size() - 1 < min || words.size() - 1 > max)
                    fail(QStringLiteral("wrong number of arguments for ") +
                         QString::fromUtf8(name));
            };
            // @end is handled before the inBatch check below, as it is the one directive a batch
            // accepts.
            if (name == "@end") {
                arity(0, 0);
                if (!inBatch)
                    fail(QStringLiteral("@end without @batch"));
                // The last step is still the one @batch appended, because other directives are
                // refused until @end.
                if (steps.last().lines.isEmpty())
                    fail(QStringLiteral("empty @batch"));
                inBatch = false;
                continue;
            }
            if (inBatch)
                fail(QStringLiteral("only call monitor lines may stand inside @batch"));
            TScriptStep step;
            if (name == "@wait") {
                arity(1, 1);
                step.kind = TScriptStep::Wait;
                step.ms = ParseCount(words[1], 0, MaxWaitMs, where, "@wait");
            } else if (name == "@batch") {
                arity(0, 0);
                step.kind = TScriptStep::Send;
                // The step is appended below with no lines yet; the lines that follow are added to
                // it in place.
                inBatch = true;
                batchStart = i + 1;
            } else if (name == "@split") {
                arity(1, 2);
                pendingSplit = ParseCount(words[1], 1, 100000, where, "@split");
                pendingSplitMs = words.size() > 2
                                     ? ParseCount(words[2], 0, MaxWaitMs, where, "@split pause")
                                     : DefaultSplitPauseMs;
                // No step is made here: the two values wait for the next plain line, which becomes
                // the split step.
                continue;
            } else if (name == "@restart") {
                arity(1, 2);
                step.kind = TScriptStep::Restart;
                step.ms = ParseCount(words[1], 0, MaxWaitMs, where, "@restart");
                if (words.size() > 2) {
                    if (words[2] != "reset")
                        fail(QStringLiteral("@restart takes \"reset\" or nothing after the time"));
                    step.reset = true;
                }
            } else if (name == "@client") {
                arity(0, 0);
                step.kind = TScriptStep::AwaitClient;
            } else if (name == "@close") {
                arity(0, 0);
                step.kind = TScriptStep::Close;
                ended = true;
            } else if (name == "@repeat") {
                arity(0, 0);
                step.kind = TScriptStep::Repeat;
                ended = true;
            } else {
                fail(QStringLiteral("unknown directive ") + QString::fromUtf8(name));
            }
            steps.append(step);
            continue;
        }

        if (inBatch) {
            steps.last().lines.append(line);
            continue;
        }
        TScriptStep step;
        step.kind = TScriptStep::Send;
        step.lines.append(line);
        if (pendingSplit >= 0) {
            // Both writes must carry something, whatever time {now} fills in.
            const qsizetype length = Expand(line, QDateTime::currentDateTime()).size();
            // The length includes CR LF. "RING" expands to 6 bytes, so @split 5 passes and leaves
            // the LF for the second write, while @split 6 fails.
            if (pendingSplit >= length)
                fail(QStringLiteral("@split %1 leaves nothing for the second write of this "
                                    "%2-byte line")
                         .arg(pendingSplit)
                         .arg(length));
            step.split_at = pendingSplit;
            step.ms = pendingSplitMs;
            pendingSplit = -1;
        }
        steps.append(step);
    }

    const QString atEnd = QStringLiteral("%1: ").arg(sourceName);
    if (inBatch)
        throw TScriptError(
            (atEnd + QStringLiteral("@batch from line %1 has no @end").arg(batchStart))
                .toStdString());
    if (pendingSplit >= 0)
        throw TScriptError((atEnd + QStringLiteral("@split at the end has no line")).toStdString());
    // Repeats() looks at the last step only, which is enough because nothing can be appended after
    // @repeat.
    if (script.Repeats()) {
        // A loop that never pauses would flood the client and spin a core.
        bool pauses = false;
        // Only @wait counts as a pause: @wait 0, a split's pause and a @restart time do not
        // satisfy the check.
        for (const TScriptStep &step : steps)
            pauses = pauses || (step.kind == TScriptStep::Wait && step.ms > 0);
        if (!pauses)
            throw TScriptError(
                (atEnd + QStringLiteral("@repeat needs a @wait of at least 1 ms")).toStdString());
    }
    return script;
}

} // namespace routersim
