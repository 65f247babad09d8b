#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ftp {

// A saved connection profile (a row of host_details).
struct Profile {
    QString name;
    QString host;
    QString user;
    QString password; // as typed
    QString comment;
    bool passwordUnreadable = false; // protected with another user's key
};

inline const QString unreadablePasswordText =
    QStringLiteral("A stored password cannot be read with this user's key; enter it again.");

// Names in the order the table gives them.
QStringList profile_names();
std::optional<Profile> load_profile(const QString &name);
// The row of the same name (compared trimmed, without regard to case), if any.
std::optional<QString> existing_profile_name(const QString &name);
// Replaces any row of that name with this one in one transaction; values trimmed,
// the password stored exactly as typed, in protected form. Throws LqError.
void save_profile(const Profile &profile);
void delete_profile(const QString &name);

// The profile the last connection was made with (setting ftp_profile), "" when none.
QString last_used_profile();
void remember_used_profile(const QString &name);

// A stored hostpassword: protected values opened, older rows taken as they stand.
// nullopt when it is protected with a key this user does not have.
std::optional<QString> read_stored_password(const QString &stored);

} // namespace ftp
