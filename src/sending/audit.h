#pragma once

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <Qt>
#include <array>

namespace sending {

// The send time of a logged mail: the fixed form the sending writes
// ("1/10/2002 9:00:00 AM") and older texts read tolerantly; invalid when the text
// reads as no date (such a mail is in no period).
QDateTime sent_time(const QString &text);
// "YYYYMMDDHHMMSS" of a send time, "" when it reads as no date: the sort key.
QString sent_time_key(const QString &text);

// What the auditor panel asks for, as the user chose it.
struct AuditCriteria {
    QString account;         // text of account_c
    QDate from, to;          // both days included
    QString subjectContains; // as typed; a literal piece of the subject, any case
    int subcopyIndex = 0;    // selected index of subcopy_c (-1: text typed)
    QString subcopyText;
    struct Filter {
        int index = 0; // selected index of the field list
        QString field;
        QString value; // as typed
    };
    std::array<Filter, 4> filters;

    bool mailingCondition() const; // the mails must belong to a matching mailing
};

// One logged mail of a listing (its body is read when it is needed: sent_body).
struct SentMail {
    qint64 sentid = 0;
    QString to, subject, sentdate, body;
    QString sentKey;        // sent_time_key of sentdate: the order of the date column
    QString header() const; // "To:  ...\rSub:   ...\rDate:  ..."
};

// Lists the logged mails of the criteria on the connection, newest first (equal times:
// the later logged first), and returns how many. The listing stays there for
// listed_mails, listed_order and write_report_rows; listing row k is the k-th mail.
qint64 audit_list(const QSqlDatabase &db, const AuditCriteria &c);
// audit_list, then every listed mail in listing order, without their bodies.
QVector<SentMail> audit_select(const QSqlDatabase &db, const AuditCriteria &c);
// The listed mails of the given listing rows, in that order; a row not in the listing
// gives an empty mail (sentid 0).
QVector<SentMail> listed_mails(const QSqlDatabase &db, const QVector<int> &rows);
// The listing rows ordered by a column (0 the recipient, 1 the subject, in any case;
// 2 the send time by its key, no date first), rows that compare equal staying in the
// order of present (listing rows as they are shown now; empty: listing order).
QVector<int> listed_order(const QSqlDatabase &db, int column, Qt::SortOrder order, const QVector<int> &present);
// The body of a logged mail; "" when it is gone.
QString sent_body(const QSqlDatabase &db, qint64 sentid);

// The filters' description as chosen ("," pieces, a CR LF after filter 2).
QString build_filter_text(const AuditCriteria &c);
// The description as a listing shows it: a leading "," removed.
QString shorten_filter_text(const QString &text);
// The description as the report stores it: every CR LF a ",".
QString filters_used_text(const QString &shownText);

// The count of the account's mailings that match the subject field and filters, or
// "None".
QString matching_text(const QSqlDatabase &db, const AuditCriteria &c);

// The summary of one listing, as the panel shows it and the report stores it.
struct AuditSummary {
    QString account;
    QString between; // "From and To" in the short date form
    QString filters; // shown form, with its line break
    QString subjectField;
    QString subjectContains;
    qint64 mailgen = 0;
    QString matching;
};
AuditSummary audit_summary(const QSqlDatabase &db, const AuditCriteria &c, const QString &shownFilterText,
                           qint64 listed);

// Appends the last audit_select's listing to printreport_tbl in one transaction: a row
// per mail when perMail, in list order, then the summary row (always the newest).
void write_report_rows(const QSqlDatabase &db, bool perMail, const AuditSummary &summary);
void clear_report_rows(const QSqlDatabase &db);

// Deletes the logged mails by sentid, all or none.
void delete_sent_mails(const QSqlDatabase &db, const QVector<qint64> &sentids);

// lastdate row 3 after a report: today, M/D/YYYY.
void mark_report_date(const QSqlDatabase &db, const QDate &today);

// The default From of the auditor: lastdate row 3 unless it holds the never-run date,
// else the setting installeddate, else today. Raises nothing.
QDate audit_default_from(const QSqlDatabase &db, const QString &installedSetting, const QDate &today);

} // namespace sending
