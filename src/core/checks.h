#pragma once

#include <QString>

namespace core {

// Names of accounts, tables and fields: a letter, then letters, digits or "_".
// The variable is left trimmed of spaces.
bool valid_name(QString &name);
bool valid_name_text(const QString &name); // same test on a copy
bool is_reserved_word(const QString &name);
// A mailbox address in its ASCII form (platform::is_mailbox_address), taken as it stands.
bool valid_email(const QString &address);
// An address a mail may be sent to: valid_email, and taken as it stands by the sender's
// own address check. Every check made before sending uses this, so nothing it passes is
// refused by the sender.
bool sendable_address(const QString &address);
// A control character (line ends, TAB, NUL, C1, line separators) or a quote: what no
// domain typed in parts may hold.
bool has_unsafe_address_char(const QString &text);
// Remote and local file and folder names typed in the FTP window: letters A to Z,
// digits, space, "_", "-" and ".".
bool valid_ftp_name(const QString &name);

} // namespace core
