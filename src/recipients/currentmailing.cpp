/*
 * Keeps one program-wide CurrentMailing and ties each window to the run it was opened for through
 * two dynamic properties: the run number and a queued flag. begin raises the run number, so a
 * window holding an older number no longer holds the mailing. A list of guarded pointers lets
 * windows_of_unqueued_mail find the windows still holding mail that is not yet queued.
 */
#include "recipients/currentmailing.h"

#include "core/database.h"
#include "core/prompts.h"
#include "platform/sqldb.h"

#include <QObject>
#include <QPointer>
#include <QSqlQuery>
#include <algorithm>

namespace recipients {

namespace sql = platform::sql;

CurrentMailing &current_mailing()
{
    static CurrentMailing mailing;
    return mailing;
}

namespace {
// A window whose run property is unset or dropped holds an invalid variant, which never matches
// the current run.
const char *const kRunProperty = "lq_mailing_run";
const char *const kQueuedProperty = "lq_mailing_queued";

QList<QPointer<QObject>> &mailingWindows()
{
    static QList<QPointer<QObject>> windows;
    return windows;
}
} // namespace

void take_mailing_run(QObject *window)
{
    window->setProperty(kRunProperty, current_mailing().begun);
    window->setProperty(kQueuedProperty, false);
    QList<QPointer<QObject>> &windows = mailingWindows();
    // Pointers to destroyed windows have turned null; removing them keeps the list from growing,
    // and the contains check keeps each window in it once.
    windows.removeAll(QPointer<QObject>());
    if (!windows.contains(window))
        windows.append(window);
}

void mailing_queued(QObject *window)
{
    window->setProperty(kQueuedProperty, true);
}

QList<QObject *> windows_of_unqueued_mail()
{
    QList<QObject *> out;
    for (const QPointer<QObject> &w : std::as_const(mailingWindows())) {
        if (w && holds_current_mailing(w) && !w->property(kQueuedProperty).toBool())
            out.append(w);
    }
    return out;
}

bool holds_current_mailing(const QObject *window)
{
    const QVariant run = window->property(kRunProperty);
    return run.isValid() && run.toInt() == current_mailing().begun;
}

void drop_mailing_run(QObject *window)
{
    window->setProperty(kRunProperty, QVariant());
}

bool mailing_left(const QObject *window, const QString &what, const QString &done)
{
    if (holds_current_mailing(window))
        return false;
    core::msgbox(QStringLiteral("Another mailing was begun in the Mail Wizard since this %1 was %2: this %1 is no "
                                "longer the current mailing, and its window closes.")
                     .arg(what, done));
    return true;
}

bool same_message_id(const QVariant &a, const QVariant &b)
{
    bool okA = false;
    bool okB = false;
    const double x = a.toString().trimmed().toDouble(&okA);
    const double y = b.toString().trimmed().toDouble(&okB);
    // Numbers compare by value, so " 7", "7" and "7.0" are one id; when either side is not a
    // number, the trimmed texts are compared.
    if (okA && okB)
        return x == y;
    return a.toString().trimmed() == b.toString().trimmed();
}

QString CurrentMailing::match_insert_sql()
{
    return QStringLiteral("INSERT INTO match_tbl (ac_name, from_dt, to_dt, sub_contains, filter1, filter2, filter3, "
                          "filter4, fval1, fval2, fval3, fval4) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
}

void CurrentMailing::begin(const CurrentMailing &chosen)
{
    // The count is read before the assignment, because the assignment copies chosen's own begun
    // over it.
    const int run = begun + 1;
    *this = chosen;
    begun = run;
}

void CurrentMailing::begin()
{
    begin(CurrentMailing());
}

void CurrentMailing::setRowsInsertedAtTop(const QVector<RecipientRow> &inQueryOrder)
{
    rows = inQueryOrder;
    // Query order A, B, C is stored as C, B, A, as if each row had been inserted at the top.
    std::reverse(rows.begin(), rows.end());
}

QVariant CurrentMailing::subjectValueFor(const QVariant &messageId) const
{
    for (const ValueEntry &e : subject_values) {
        if (e.messageId.isNull() && e.value.isNull())
            continue; // never written
        const QString id = e.messageId.toString().trimmed();
        // The first entry whose id is empty, 0 or equal to messageId wins, so a catch-all entry
        // earlier in the array shadows exact matches after it.
        if (id.isEmpty() || same_message_id(id, 0) || same_message_id(id, messageId))
            return e.value;
    }
    return {};
}

QVariant CurrentMailing::firstLineValueFor(const QVariant &messageId) const
{
    for (const ValueEntry &e : first_line_values) {
        // Unlike subjects, no id here serves every recipient, and an entry with a null id is
        // skipped.
        if (!e.messageId.isNull() && same_message_id(e.messageId, messageId))
            return e.value;
    }
    return {};
}

qint64 CurrentMailing::insertMatch(const QSqlDatabase &db, const QString &account) const
{
    QVariantList binds{core::sql_value(account)};
    // Eleven binds follow the account to fill the twelve placeholders: a short match_values is
    // padded with empty text, and values past the eleventh are left out.
    for (int i = 0; i < 11; ++i)
        binds.append(i < match_values.size() ? core::sql_value(match_values.at(i)) : QString());
    QSqlQuery q = sql::exec(db, match_insert_sql(), binds);
    return q.lastInsertId().toLongLong();
}

} // namespace recipients
