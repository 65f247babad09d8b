#pragma once

#include <QString>

namespace platform {

// How much of one value a list, a label or a caption shows. Laying out a value of megabytes
// (a folded subject, a pasted letter, a field of a broken file) holds the screen thread for
// seconds, and no line of a window shows more than this.
constexpr qsizetype kShownLength = 500;

// The start of value as a screen shows it: the value itself when it is no longer than length,
// else its first characters (never half of one) and an ellipsis. Only what is shown is
// shortened: what is stored, sent or exported is the value itself.
QString shownStart(const QString &value, qsizetype length = kShownLength);

} // namespace platform
