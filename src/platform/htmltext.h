#pragma once

#include <QString>
#include <QStringView>

namespace platform {

// The text of an HTML mail body as a reader sees it: blocks, line breaks and table cells on
// lines of their own, markup white space collapsed, entities decoded, scripts, styles and
// the title left out. The lines are those the rich-text reader of earlier releases gave
// ordinary mails (mail maps count them), but the walk is one pass that never recurses, so
// its work grows with the body's size alone, however deeply the markup nests.
struct HtmlText {
    QString text;
    bool complete = true; // false: the body went past limit and only its start was read
};

// limit bounds both the markup read and the text made of it (in UTF-16 units).
HtmlText htmlToText(QStringView html, qsizetype limit);

} // namespace platform
