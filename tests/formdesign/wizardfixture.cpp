/*
 * Sets up and tears down the wizard fixture and gives it small database helpers. SetUp starts from
 * a fresh home. It clears the design state and the screen registry, registers the screens of both
 * modules, and routes opened URLs into openedUrls. TearDown undoes this in reverse: it unloads
 * every window and flushes deferred deletes before the state is cleared, so no window from one
 * test is still alive in the next.
 */
#include "wizardfixture.h"

#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/register.h"
#include "formpublish/formpage.h"
#include "formpublish/ui/register.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

void WizardTest::SetUp()
{
    TestHome::SetUp();
    formdesign::reset_state();
    core::Screens::reset();
    formdesign::register_screens();
    formpublish::register_screens();
    // Each URL the publisher would open in a browser is recorded instead, so a test can check it
    // without launching anything.
    formpublish::set_url_opener([this](const QUrl &url) { openedUrls << url.toString(); });
}

void WizardTest::TearDown()
{
    // Windows are unloaded before the registry is reset, and settle() then runs their deferred
    // deletes so none are left for the next test.
    core::Screens::unloadAll();
    core::Screens::reset();
    settle();
    // Replaced with a lambda that captures nothing, because the one set in SetUp captures this
    // fixture, which is about to go away.
    formpublish::set_url_opener([](const QUrl &) {});
    formdesign::reset_state();
    TestHome::TearDown();
}

void WizardTest::addAccount(int id, const QString &query, const QString &email)
{
    // The query name is written both as the account's query and as its table name, so
    // addAccount(3, "Sales", ...) names a table "Sales".
    sql(QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) VALUES (?, ?, ?, ?)"),
        {id, query, email, query});
}

QStringList WizardTest::loadedSteps() const
{
    QStringList names;
    // Only these ten step names are checked. Any other loaded window never appears in the result.
    for (const char *name : {"formbuilding_frm", "builder1_frm", "builder2_frm", "builder3_frm", "builder5_frm",
                             "step6_frm", "builder7_frm", "finish01", "finish02", "of_stage2_frm"})
        if (core::Screens::isLoaded(QString::fromLatin1(name)))
            names << QString::fromLatin1(name);
    return names;
}

qint64 WizardTest::count(const QString &table) const
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

QStringList WizardTest::dump(const QString &table) const
{
    QStringList rows;
    QSqlQuery q(db());
    // Ordering by rowid keeps the row order fixed, so two dumps of an unchanged table compare
    // equal line by line.
    q.exec(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY rowid"));
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

void WizardTest::storeOneFieldForm()
{
    auto &st = formdesign::state();
    st.form_template_name = QStringLiteral("Template1");
    st.form_query_id = QStringLiteral("3");
    st.form_query_name = QStringLiteral("Sales");
    formdesign::store_htmlfile(QStringLiteral("contact"));
    formdesign::FieldRow name;
    name.fdesc = QStringLiteral("First Name");
    name.fftype = QStringLiteral("Textbox");
    name.fquery = 3;
    formdesign::save_field(name);
}
