#pragma once

#include <QString>

namespace platform {

// GMime wants one g_mime_init() per process before any use.
void ensureGMime();

// Header values must stay on one line: control characters (CR, LF, TAB, C1 codes,
// line/paragraph separators) become a space.
QString headerSafe(const QString &text);

} // namespace platform
