#pragma once

#include <QString>

namespace platform {

// GMime wants one g_mime_init() per process before any use.
void ensureGMime();

// Header values must stay on one line: control characters (CR, LF, TAB, C1 codes,
// line/paragraph separators) become a space.
QString headerSafe(const QString &text);

// The address of the one mailbox a text names, as GMime reads an address header
// ("Ann Lee <ann@x.com>" gives "ann@x.com"); "" when the text names none, or more
// than one.
QString single_mailbox_address(const QString &text);

} // namespace platform
