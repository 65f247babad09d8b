#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <vector>

namespace platform {

// The text of an HTML mail body as a reader sees it: blocks, line breaks and table cells on
// lines of their own, markup white space collapsed, entities decoded, scripts, styles and
// the title left out, no blanks at line ends. Mail maps count its lines, so a body is read
// by the rich-text reader of earlier releases wherever that reader reads it within its bound
// (measured as it reads, in a process of its own that is ended past it); any other body is
// read in one pass that never recurses and grows with the body's size alone.
struct HtmlText {
    QString text;
    bool complete = true; // false: the body went past limit and only its start was read
    QString note;         // why the rich-text reader could not read it, when it failed; else ""
};

// limit bounds both the markup read and the text made of it (in UTF-16 units). On the screen
// thread the windows are drawn while the body is read on a thread of its own; a failure of
// that reading (memory, no thread to be had) is thrown to the caller.
HtmlText htmlToText(const QString &html, qsizetype limit);
// Each body as htmlToText reads it; off the screen thread the rich-text reader is handed them
// together, which spares it and this program a round trip for each.
std::vector<HtmlText> htmlToTexts(const QStringList &htmls, qsizetype limit);
// The same from a thread of the caller's that is surely not the screen thread: nothing is
// asked of Qt about the thread (which would take memory on a thread new to it).
std::vector<HtmlText> htmlToTextsOffScreen(const QStringList &htmls, qsizetype limit);
// The one pass alone.
HtmlText htmlToTextInOnePass(const QString &html, qsizetype limit);

// Tests: the processor time the rich-text reader may spend on one body (0: its own).
void setRichTextBoundForTests(std::chrono::nanoseconds bound);

} // namespace platform
