#pragma once

#include <QString>

namespace platform {

// The one form of a mailbox address the program takes: its ASCII form as RFC 5322 writes
// it unquoted (a dot-atom local part, so "+", "'" and "`" are letters like any other) at a
// host name of two labels or more ("xn--" labels as they are). What it refuses could end a
// header, a line or a quoted value. The published page's check and its processing scripts
// carry the same expression; change them together.
bool is_mailbox_address(const QString &address);

} // namespace platform
