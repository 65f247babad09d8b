#pragma once

#include <QString>

namespace intake {

// What the inbox (and the Sent Item view) hands to the reply window: the mail to
// answer. Where the reply was started is core::reply_from_auditor().
struct ReplyHandover {
    QString reply_from;
    QString reply_subject;
    QString reply_body;
    int reply_account = 0; // email_tbl.id of the account the mail came to or went out under; 0: none known
};
ReplyHandover &reply_handover();

} // namespace intake
