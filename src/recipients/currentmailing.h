#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QObject;

namespace recipients {

// One recipient of the current mailing; all values are text.
struct RecipientRow {
    QString id;          // "0" for a generated list, the saved list's id for a reopened one
    QString datecreated; // the contact's received date
    QString mail;
    QString sub_dyn;  // " " when the subject generator gives no value
    QString line_dyn; // " " when the first-line generator gives no value
    QString query;    // the account of the contact table
    QString message_id;
    QString mtbl_id; // " " for a generated list
};

// One entry of a value array: the value put between prefix and suffix, and the
// message_id of the recipient it belongs to (0 or empty: every recipient).
struct ValueEntry {
    QVariant value;
    QVariant messageId;
};

// The texts that describe the mailing (what the hidden form held).
struct MailingTexts {
    QString id_t;
    QString mname_t;
    QString mlistdate_t;
    QString mapaccount_t;
    QString betweendate_t;
    QString filtersused_t;
    QString sub_pre_t;
    QString sub_field_t;
    QString sub_suf_t;
    QString email_pre_t;
    QString email_field_t;
    QString email_suf_t;
};

// The current mailing: shared by the generator, the composer and the list
// manager. Screens read and write it through these members, never widgets.
class CurrentMailing {
public:
    MailingTexts texts;
    // Recipient rows in list order (the first row is the one inserted last).
    QVector<RecipientRow> rows;

    QString mail_list_mode; // "FILTEROROPEN" or "SINGLE"
    bool single_mail = false;
    QString mail_account_query;
    QString subject_prefix;
    QString subject_suffix;
    QString subject_field;
    QString first_line_prefix;
    QString first_line_suffix;
    bool subject_generator_on = false;
    bool first_line_generator_on = false;
    // Bounds 0..n; entries 0..n-1 used, row n stays empty.
    QVector<ValueEntry> subject_values;
    QVector<ValueEntry> first_line_values;

    // The eleven values logged with a list mailing after the account: from_dt,
    // to_dt, sub_contains, filter1..4, fval1..4. Empty list: nothing prepared.
    QStringList match_values;
    // The statement those values go into, the account bound first.
    static QString match_insert_sql();

    // Runs of the wizard handed over: each OK of the generator begins one. A window made for a
    // mailing keeps the number it was made at (take_mailing_run): another number means its mailing
    // has left.
    int begun = 0;

    // A new run of the wizard: the mailing its generator chose becomes the current one, with
    // nothing of the last (no rows, texts, account, generator settings or per-person values).
    void begin(const CurrentMailing &chosen);
    void begin(); // one chosen with nothing
    // Replaces the rows; entries are inserted at the top, so the given order is reversed.
    void setRowsInsertedAtTop(const QVector<RecipientRow> &inQueryOrder);

    // Pairing by message_id (compared as a number). A subject entry whose id is 0
    // or empty serves every recipient; the first match wins. Null when none.
    QVariant subjectValueFor(const QVariant &messageId) const;
    QVariant firstLineValueFor(const QVariant &messageId) const;

    // Logs the mailing in match_tbl with the sending account, bound, and returns
    // matchid. Runs inside the caller's transaction when there is one.
    qint64 insertMatch(const QSqlDatabase &db, const QString &account) const;
};

CurrentMailing &current_mailing();

// Every window of a mailing (the composer, the manager, a single mail) belongs to the run of
// the wizard it was opened for: it takes that run as it opens. Once the generator's OK has
// begun another, the window acts on nothing: the current mailing is no longer the one it shows.
void take_mailing_run(QObject *window);
bool holds_current_mailing(const QObject *window);
// The window holds no mailing from now on (another took its mailing over).
void drop_mailing_run(QObject *window);
// False while the window holds the current mailing. Otherwise tells the user that its
// mailing has left and that its window closes ("this <what> was <done>"), and returns true.
bool mailing_left(const QObject *window, const QString &what, const QString &done);
// The window's mailing is queued from now on: the queue keeps its mails whatever run comes next.
void mailing_queued(QObject *window);
// The windows still there that hold the current mailing with its mail written but not queued
// (a composer; a manager until Send queues it): the next run would throw that mail away.
QList<QObject *> windows_of_unqueued_mail();

// Two message ids are the same recipient when they are the same number.
bool same_message_id(const QVariant &a, const QVariant &b);

} // namespace recipients
