#pragma once

#include <QString>
#include <QStringView>

namespace platform {

// The text of an HTML mail body as a reader sees it: blocks, line breaks and table cells on
// lines of their own, markup white space collapsed, entities decoded, scripts, styles and
// the title left out, no blanks at line ends. Mail maps count its lines, so a body is read
// by the rich-text reader of earlier releases wherever that reader's work stays small; a
// body that would hold it up (deep nesting, huge tables, many style rules against many
// elements) is read in one pass that never recurses and grows with the body's size alone.
struct HtmlText {
    QString text;
    bool complete = true; // false: the body went past limit and only its start was read
};

// limit bounds both the markup read and the text made of it (in UTF-16 units).
HtmlText htmlToText(const QString &html, qsizetype limit);

} // namespace platform
