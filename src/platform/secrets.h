#pragma once

#include <QString>

namespace platform {

// Protection of stored secrets (SMTP and FTP passwords) for the current user:
// libsodium secretbox under a random key kept in a per-user key file (mode 0600)
// in the config folder. Only the protected form goes into settings or the database.
QString protectSecret(const QString &plain);
// Throws LqError when the text was not protected with this user's key or was altered.
QString unprotectSecret(const QString &protectedText);
// The key file (created on first protect).
QString secretKeyPath();

} // namespace platform
