#pragma once

#include "intake/parsingengine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace platform {
struct MailItem;
}

namespace intake {

enum class Transport { Automation, Mapi };

// unsub_detail and the setting enabledUnsubDate, read once per walk. A missing
// row means unsubscribing is off; a blank keyword matches no subject.
struct UnsubSettings {
    QString keyword;
    // The keywords mails were sent with before the keyword was changed: a request is
    // honoured in the words the mail that carried its number asked for.
    QStringList earlierKeywords;
    bool enabled = false;
    QDateTime enabledSince; // invalid while the setting is empty or unreadable: no request is honoured
};
UnsubSettings read_unsub_settings();

// The subject holds the keyword, without regard to case; a blank keyword never matches.
bool subject_has_keyword(const QString &subject, const QString &keyword);
// The subject holds the keyword or one of the earlier ones.
bool subject_has_keyword(const QString &subject, const UnsubSettings &settings);

// The entry number of a request: the one number that follows the keyword (any case),
// after ":" and blanks; "" when no number, or more than one, follows it.
QString entry_number(const QString &subject, const QString &keyword);

// Examines one mail as an unsubscribe request and, when it is one, blocks the
// entry's address and answers the sender with the confirmation mail. Honoured only
// when the sender is the address the entry number was given to, writing for itself:
// a mail that came through a web form never is. What is blocked is that address
// alone: a display name changes nothing. An automatic mail (RFC 3834) is honoured but
// not answered. A request mail is honoured once: one met before (honoured, or found
// its address already blocked) changes nothing, so an unblock since stands. Returns
// true when the address was blocked in this call.
bool handle_unsubscribe_request(const platform::MailItem &mail, const MailId *account, Transport transport,
                                const UnsubSettings &settings);

} // namespace intake
