#pragma once

#include "sending/unsubdata.h"

#include <QDate>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace sending {

// The font names and sizes the unsubscribe paragraph may carry, as written.
const QStringList &unsub_font_names();
const QStringList &unsub_font_sizes();
// The numbering formats as offered; the index is noformat.
const QStringList &numbering_format_texts();

// Every blocked address, in table order.
QStringList blocked_addresses(const QSqlDatabase &db);
// The message type names, in table order.
QStringList message_types(const QSqlDatabase &db);
// The template of a message type (looked up by name); none when it is unknown.
std::optional<QString> message_template(const QSqlDatabase &db, const QString &name);

// The addresses of every contact table (its email column, else lqx_email), first
// spelling kept, without those already listed or blocked (compared by
// core::address_key, as everywhere). Throws when a listed contact table cannot be read.
QStringList subscribed_addresses(const QSqlDatabase &db, const QStringList &blocked);

// The paragraph as the manager previews it: "keyword" becomes the keyword, then
// "Entry no" the numbering format's text, both in any case.
QString unsub_preview(const QString &templ, const QString &keyword, const QString &formatText);

// The unsubscribe request mails the intake has met, counted: a mark to tell later ones by.
qint64 unsub_request_mark(const QSqlDatabase &db);
// The address keys of the requests met after the mark.
QSet<QString> requested_since(const QSqlDatabase &db, qint64 mark);

// What Save writes. Only the user's own moves are applied to unsubscribe_tbl, so
// addresses the intake blocked meanwhile stay blocked; the counter never moves back.
struct SubscriptionSave {
    QStringList blockedAtOpen; // the Unsubscribed list as loaded
    QStringList blockedNow;    // the Unsubscribed list at Save
    // The requests the user has seen (the mark when they were looked at): an address that
    // asked again after them stays blocked, whatever the list says. None: not looked at.
    std::optional<qint64> requestsSeen;
    std::optional<QString> chosenTemplate; // none: the stored paragraph stays
    QString keyword;
    QString fontName;
    QString fontSize;
    bool enable = false;
    int noformat = -1;
    QString msgname;
    qint64 carriedCounter = 300;
};
// Writes everything in one transaction; the start date of honouring requests
// (enabledUnsubDate, M/D/YYYY) is set when enabling while it is empty.
void save_subscriptions(const QSqlDatabase &db, const SubscriptionSave &save, const QDate &today);

// The removal-confirmation mail (unsubconfirm_tbl).
struct ConfirmMail {
    QString subject;
    QString content;
    bool addquery = false;
    QString signature = QStringLiteral("-1"); // a sign title, "-1" for none
};
std::optional<ConfirmMail> read_confirm_mail(const QSqlDatabase &db);
// Inserts the row when the table is empty, else updates every row.
void write_confirm_mail(const QSqlDatabase &db, const ConfirmMail &mail);
QStringList signature_titles(const QSqlDatabase &db);

} // namespace sending
