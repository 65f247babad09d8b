/*
 * Implements the mapping test fixture. Each test starts and ends with an empty map draft and a
 * cleared screen registry. Helpers seed account 3 with its Shop mail table, build the enquiry
 * draft, add stored mails and count rows. databaseFingerprint joins the table names with the row
 * counts of the map, field and code tables, so a test can compare it before and after an action
 * that must change nothing.
 */
#include "mappingfixture.h"

#include "core/ui/screens.h"
#include "mapping/ui/formhelpers.h"
#include "mapping/ui/register.h"
#include "platform/sqldb.h"

#include <QCoreApplication>

void MappingTest::SetUp()
{
    TestHome::SetUp();
    mapping::map_draft().reset();
    // Screens are reset before registering, so forms left by an earlier test do not carry over
    // into this one.
    core::Screens::reset();
    mapping::register_screens();
}

void MappingTest::TearDown()
{
    core::Screens::reset();
    // Objects scheduled for deferred deletion are destroyed here rather than lingering into the
    // next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The wait cursor is turned off in case a test ended while it was on.
    mapping::set_hourglass(false);
    mapping::map_draft().reset();
    TestHome::TearDown();
}

void MappingTest::makeAccount()
{
    sql("INSERT INTO email_tbl (id, query, email, table_name) VALUES (3, 'Shop', 'shop@example.com', 'Shop')");
    // The Shop mail table is cloned from model_for_first, which gives it the columns that addMail
    // fills.
    platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("Shop"));
}

void MappingTest::addField(const QString &name, const QString &position, const QString &ignore, int codeKind,
                           const QStringList &descs, const QStringList &codes)
{
    draft().map_code_descs = descs;
    draft().map_code_values = codes;
    // The empty edited name adds the field rather than replacing one. The fifth element is a
    // sample text built from the name, and the codes flag is true only for kind 1.
    draft().storeField({name, position, ignore, QString::number(codeKind), QStringLiteral("sample of ") + name},
                       QString(), codeKind == 1);
}

void MappingTest::makeEnquiryDraft()
{
    makeAccount();
    draft().map_account_id = QStringLiteral("3");
    draft().map_mail_table = QStringLiteral("Shop");
    draft().map_save_separator = QStringLiteral("Tab");
    draft().map_mail_subject = QStringLiteral(" Price list ");
    addField(QStringLiteral("A"), QStringLiteral("Line1"), QStringLiteral("Name:@@@(req)"));
    addField(QStringLiteral("B"), QStringLiteral("Line2"), QString(), 1, {QStringLiteral("x"), QStringLiteral("y")},
             {QStringLiteral("X1"), QStringLiteral("Y1")});
}

void MappingTest::addMail(const QString &subject, const QString &body)
{
    sql("INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, lqx_processed) "
        "VALUES (?, '2024-03-01 10:00:00', 'ann@example.org', 'new', ?, 0)",
        {subject, body});
}

qint64 MappingTest::rows(const QString &table) const
{
    // quoteIdent lets any table name, including reserved words, be used in the count query.
    return scalar(QStringLiteral("SELECT count(*) FROM %1").arg(platform::sql::quoteIdent(table))).toLongLong();
}

QString MappingTest::databaseFingerprint() const
{
    return platform::sql::tableNames(db()).join(QLatin1Char(',')) + QStringLiteral("|maps=%1|fields=%2|codes=%3")
                                                                        .arg(rows(QStringLiteral("table_list_tbl")))
                                                                        .arg(rows(QStringLiteral("format_tbl")))
                                                                        .arg(rows(QStringLiteral("fcodes_tbl")));
}
