/*
 * Reads and writes the signature rows of table `sign` through one helper. That helper prepares the
 * SQL, binds values in order, and throws LqError carrying the driver's text on any failure. Saved
 * texts pass through crlf_lines first. A file-level flag, set and read through its two functions,
 * records that the composer opened the signature screen.
 */
#include "composer/signatures.h"

#include "core/database.h"
#include "platform/lqerror.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace composer {

namespace {

bool g_signFromComposer = false;

QSqlQuery run(const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q(core::db_conn());
    q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec())
        throw platform::LqError(platform::errnum::Database, q.lastError().text());
    return q;
}

} // namespace

QString crlf_lines(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // CR LF becomes LF first and a lone CR becomes LF, so the last step yields exactly one CR LF
    // per break: "a\rb\nc" gives "a\r\nb\r\nc".
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

QStringList signature_titles()
{
    QStringList titles;
    QSqlQuery q = run(QStringLiteral("SELECT signtitle FROM sign"));
    while (q.next())
        titles.append(q.value(0).toString());
    return titles;
}

QString signature_text(const QString &title)
{
    QSqlQuery q = run(QStringLiteral("SELECT signtext FROM sign WHERE signtitle = ?"), {core::sql_value(title)});
    return q.next() ? q.value(0).toString() : QString();
}

QString default_signature_title()
{
    QSqlQuery q = run(QStringLiteral("SELECT signtitle FROM sign WHERE signselected = ?"), {QStringLiteral("Yes")});
    return q.next() ? q.value(0).toString() : QString();
}

std::optional<QString> add_signature(const QString &title, const QString &text)
{
    const QString t = core::sql_value(title);
    // The database compares titles without letter case, so the check does too:
    // "Sales" and "sales" would otherwise be edited and removed together.
    QSqlQuery q = run(QStringLiteral("SELECT signtitle FROM sign"));
    while (q.next())
        if (q.value(0).toString().compare(t, Qt::CaseInsensitive) == 0)
            return q.value(0).toString();
    // A new row is never the default; only choose_default_signature marks one.
    run(QStringLiteral("INSERT INTO sign (signtitle, signtext, signselected) VALUES (?, ?, ?)"),
        {t, core::sql_value(crlf_lines(text)), QStringLiteral("No")});
    return std::nullopt;
}

void update_signature_text(const QString &title, const QString &text)
{
    run(QStringLiteral("UPDATE sign SET signtext = ? WHERE signtitle = ?"),
        {core::sql_value(crlf_lines(text)), core::sql_value(title)});
}

void remove_signature(const QString &title)
{
    run(QStringLiteral("DELETE FROM sign WHERE signtitle = ?"), {core::sql_value(title)});
}

void choose_default_signature(const QString &title)
{
    QSqlDatabase db = core::db_conn();
    if (!db.transaction())
        throw platform::LqError(platform::errnum::Database, db.lastError().text());
    try {
        // Both updates run in one transaction, so clearing the old default and marking the new one
        // succeed together or are rolled back together, and the error is thrown on. A title
        // matching no row leaves no default after commit.
        run(QStringLiteral("UPDATE sign SET signselected = 'No' WHERE signselected = ?"), {QStringLiteral("Yes")});
        run(QStringLiteral("UPDATE sign SET signselected = 'Yes' WHERE signtitle = ?"), {core::sql_value(title)});
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw platform::LqError(platform::errnum::Database, db.lastError().text());
}

bool sign_from_composer()
{
    return g_signFromComposer;
}

void set_sign_from_composer(bool on)
{
    g_signFromComposer = on;
}

} // namespace composer
