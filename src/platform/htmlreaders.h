#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace platform {

// The rich-text reader of earlier releases, run in reader processes of the program's own
// (one per core the program may use at most, started as needed and kept), so that a body it
// takes too long over can be ended: a thread cannot be stopped in the middle of that reader's
// work.
struct RichTextReading {
    enum Outcome {
        Read,      // text is the reader's, cut to the units wanted when whole is false
        PastBound, // the reader used the bound's CPU time on it, or hung, and was ended: why says which
        Ended,     // the reader process ended while reading (a crash, a kill): why says how
        Missing,   // no reader process could be started: why says why
    };
    Outcome outcome = Missing;
    QString text;
    bool whole = true;
    QString why;
};

// Blocks the calling thread until the reader has used about the bound's CPU time on the body at
// most (longer in all on a busy machine, which gives it that time more slowly), or has made no
// headway while the program ran for two minutes.
RichTextReading readWithRichTextReader(const QString &html, qsizetype mostUnits, std::chrono::nanoseconds bound);
// The bodies in turn, each within the bound on its own, handed to a reader together: one that
// is ended on a body (past the bound, killed) costs that body's reading alone, the bodies
// after it going to another reader.
QList<RichTextReading> readWithRichTextReader(const QStringList &htmls, qsizetype mostUnits,
                                              std::chrono::nanoseconds bound);

// Where the reader program is looked for: beside the program, else where the build made it.
QString htmlReaderProgram();

// Tests: what the readers are and may take. Zero or none: the program's own. Setting them ends
// the idle readers and forgets a reader that failed to start.
struct ReaderGuardsForTests {
    std::chrono::milliseconds hangGuard{0};              // a reading without headway while the program runs
    std::chrono::milliseconds startGuard{0};             // a start without headway and without a greeting
    std::optional<std::chrono::microseconds> watchEvery; // how often a reader looks for the program
    QString program;                                     // the reader program
};
void setReaderGuardsForTests(const ReaderGuardsForTests &guards);

} // namespace platform
