/*
 * Exercises the Mail Auditor view of mailfrm against the audit fixture's accounts and logged
 * mails. AuditorScreen fixes the clock to a day in the period the fixture's Sales mails fall in,
 * and opens the window in auditor mode. Its helpers act as a user does: choosing a combo entry by
 * index and activation, setting the period, clicking Generate report, and reading the list, the
 * labels and the printreport_tbl rows. winterReport combines them into the report most tests start
 * from. The tests cover the default period, the field lists per account, the report and its rows,
 * subject words matched as literal text, refusals for missing choices, and a failing report write
 * trapped to the error log.
 */
#include "auditfixture.h"
#include "core/appflags.h"
#include "core/errorlog.h"
#include "core/ui/screens.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/register.h"
#include "platform/clock.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"
#include "sending/ui/auditorview.h"
#include "sending/ui/register.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTreeView>

using namespace sending;

namespace {

class AuditorScreen : public AuditFixture {
protected:
    void SetUp() override
    {
        AuditFixture::SetUp();
        intake::register_screens();
        register_screens();
        // The fixed clock is today both for the default period and for the gendate written to
        // lastdate row 3.
        platform::Clock::setFixed(QDateTime(QDate(2002, 2, 3), QTime(9, 0)));
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Clears the fixed clock for the tests that follow.
        platform::Clock::setFixed({});
        core::set_auditor_mode(false);
        AuditFixture::TearDown();
    }
    // Mail > Mail Auditor: the window loads without fetching and shows the view.
    intake::mailfrm *openAuditor()
    {
        // The auditor flag is set before the load, and TearDown clears it again.
        core::set_auditor_mode(true);
        auto *w = core::Screens::load<intake::mailfrm>(QStringLiteral("mailfrm"));
        w->sitm_click();
        w->show();
        return w;
    }
    template <class T> T *child(QWidget *w, const char *name)
    {
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        // Uses EXPECT rather than ASSERT, so a missing child is reported by name and null is
        // returned to the caller.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Chooses a list entry the way the user does: the index, then the activation.
    static void choose(QComboBox *box, const QString &text)
    {
        const int i = box->findText(text);
        // In a void helper, ASSERT returns from the helper only, not from the test.
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        Q_EMIT box->activated(i);
    }
    void setPeriod(QWidget *w, const QDate &from, const QDate &to)
    {
        child<QDateEdit>(w, "DTP1")->setDate(from);
        child<QDateEdit>(w, "DTP2")->setDate(to);
    }
    void generate(QWidget *w) { QTest::mouseClick(child<QPushButton>(w, "genrep_b"), Qt::LeftButton); }
    QStringList listed(QWidget *w, int column = 0)
    {
        QStringList out;
        const QAbstractItemModel *list = child<QTreeView>(w, "LV_sub_si")->model();
        for (int i = 0; i < list->rowCount(); ++i)
            out.append(list->index(i, column).data().toString());
        return out;
    }
    QString label(QWidget *w, const char *name) { return child<QLabel>(w, name)->text(); }
    QStringList reportRows()
    {
        // Rows come in insertion order by id, each joined as sentto|mailgen|matching|filtersused,
        // the form the tests compare.
        QSqlQuery q = platform::sql::exec(db(), QStringLiteral("SELECT sentto, mailgen, matching, filtersused FROM "
                                                               "printreport_tbl ORDER BY id"));
        QStringList rows;
        while (q.next())
            rows.append(
                QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}
                    .join(QLatin1Char('|')));
        return rows;
    }
    intake::mailfrm *winterReport()
    {
        // The shared starting report: Sales over the winter period, which takes ann, bob and cy
        // and leaves out the Support mail and eve's later one.
        auto *w = openAuditor();
        choose(child<QComboBox>(w, "account_c"), QStringLiteral("Sales"));
        setPeriod(w, QDate(2001, 12, 1), QDate(2002, 1, 31));
        generate(w);
        return w;
    }
};

TEST_F(AuditorScreen, ShowingTheAuditorSetsTheDefaultPeriod)
{
    // No mail fetched: update_lastdate writes today into every row, so From is today.
    auto *w = openAuditor();
    EXPECT_TRUE(child<QFrame>(w, "sentitems_fr")->isVisible());
    EXPECT_FALSE(child<QFrame>(w, "inbox_fr")->isVisible());
    // With no mail fetched, both ends of the period are the fixed clock's day.
    EXPECT_EQ(child<QDateEdit>(w, "DTP1")->date(), QDate(2002, 2, 3));
    EXPECT_EQ(child<QDateEdit>(w, "DTP2")->date(), QDate(2002, 2, 3));
    core::Screens::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A fetched mail of 2001 decides From; with no lastdate row 3 the installation does.
    sql("INSERT INTO sales_mail (lqx_subject, lqx_recdate, lqx_Email) VALUES ('Hi', '2001-11-05 10:00:00', 'a@b.c')");
    w = openAuditor();
    EXPECT_EQ(child<QDateEdit>(w, "DTP1")->date(), QDate(2001, 11, 5));
    core::Screens::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sql("DELETE FROM lastdate WHERE id = 3");
    w = openAuditor();
    EXPECT_EQ(child<QDateEdit>(w, "DTP1")->date(), QDate(2001, 3, 1));
    // None of the three openings may prompt the user.
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(AuditorScreen, AccountChoiceFillsTheFieldListsAndAFieldChoiceEmptiesItsValue)
{
    auto *w = openAuditor();
    auto *account = child<QComboBox>(w, "account_c");
    // Select is the placeholder entry shown before an account is chosen.
    EXPECT_EQ(account->currentText(), QStringLiteral("Select"));
    choose(account, QStringLiteral("Sales"));
    auto *subcopy = child<QComboBox>(w, "subcopy_c");
    QStringList fields;
    for (int i = 0; i < subcopy->count(); ++i)
        fields.append(subcopy->itemText(i));
    EXPECT_EQ(fields.first(), QStringLiteral("Select"));
    EXPECT_TRUE(fields.contains(QStringLiteral("City")));
    // Field names are compared case-insensitively; message_id and lqx_recdate are kept out of the
    // lists.
    EXPECT_TRUE(fields.contains(QStringLiteral("lqx_Email"), Qt::CaseInsensitive));
    EXPECT_FALSE(fields.contains(QStringLiteral("message_id"), Qt::CaseInsensitive));
    EXPECT_FALSE(fields.contains(QStringLiteral("lqx_recdate"), Qt::CaseInsensitive));
    auto *field1 = child<QComboBox>(w, "field1_c");
    // field1_c shows its own placeholder Filter1 while holding as many entries as subcopy_c.
    EXPECT_EQ(field1->currentText(), QStringLiteral("Filter1"));
    EXPECT_EQ(field1->count(), subcopy->count());

    auto *val1 = child<QLineEdit>(w, "val1_t");
    // A value typed before a field is chosen is cleared when the field is chosen.
    val1->setText(QStringLiteral("Leeds"));
    choose(field1, QStringLiteral("City"));
    EXPECT_TRUE(val1->text().isEmpty());

    // Support has no contact table with lastformat yes: only the first entries.
    choose(account, QStringLiteral("Support"));
    EXPECT_EQ(subcopy->count(), 1);
    EXPECT_EQ(field1->count(), 1);
    choose(account, QStringLiteral("Select"));
    // Back at Select, the filter combo has no current entry and the account label is cleared.
    EXPECT_EQ(field1->currentIndex(), -1);
    EXPECT_TRUE(label(w, "account_l").isEmpty());
}

TEST_F(AuditorScreen, GenerateReportListsSummarisesAndWritesTheReportRows)
{
    auto *w = winterReport();
    // Listed newest first by sent date, so bob, then cy, then ann. Column 2 holds the sent date as
    // logged text.
    EXPECT_EQ(listed(w),
              (QStringList{QStringLiteral("bob@y.com"), QStringLiteral("cy@z.com"), QStringLiteral("ann@x.com")}));
    EXPECT_EQ(listed(w, 2).first(), QStringLiteral("1/10/2002 9:00:00 AM"));
    EXPECT_EQ(label(w, "account_l"), QStringLiteral("Sales"));
    EXPECT_EQ(label(w, "mailsgen_l"), QStringLiteral("3"));
    EXPECT_EQ(label(w, "match_l"), QStringLiteral("1"));
    EXPECT_EQ(label(w, "Label10"), QStringLiteral("Emails sent from Account: "));
    EXPECT_TRUE(label(w, "filter_l").isEmpty());
    // One report row per listed mail, in list order, then a summary row with an empty recipient.
    // filtersused stays empty while no filter is set.
    EXPECT_EQ(reportRows(), (QStringList{QStringLiteral("bob@y.com|3|1|"), QStringLiteral("cy@z.com|3|1|"),
                                         QStringLiteral("ann@x.com|3|1|"), QStringLiteral("|3|1|")}));
    // Generating stamps lastdate row 3 with today's date in month/day/year text.
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id = 3").toString(), QStringLiteral("2/3/2002"));

    // Subject field City, then filter City = Leeds, then York: a second report replaces the first.
    choose(child<QComboBox>(w, "subcopy_c"), QStringLiteral("City"));
    generate(w);
    EXPECT_EQ(listed(w), (QStringList{QStringLiteral("bob@y.com"), QStringLiteral("ann@x.com")}));
    EXPECT_EQ(label(w, "dynsubject_l"), QStringLiteral("City"));
    // The subject field goes back to Select, so the City filter is tried on its own.
    choose(child<QComboBox>(w, "subcopy_c"), QStringLiteral("Select"));
    choose(child<QComboBox>(w, "field1_c"), QStringLiteral("City"));
    QTest::keyClicks(child<QLineEdit>(w, "val1_t"), QStringLiteral("Leeds"));
    generate(w);
    EXPECT_EQ(listed(w), (QStringList{QStringLiteral("bob@y.com"), QStringLiteral("ann@x.com")}));
    EXPECT_EQ(label(w, "filter_l"), QStringLiteral("Filter1:City=Leeds"));
    // The last report row counts the 2 mails and names the filter as shown on filter_l.
    EXPECT_EQ(reportRows().last(), QStringLiteral("|2|1|Filter1:City=Leeds"));
    // York matches no logged mail: the list empties, match shows None, and printreport_tbl holds
    // only the new summary row, so a new report replaces the earlier report's rows.
    child<QLineEdit>(w, "val1_t")->setText(QStringLiteral("York"));
    generate(w);
    EXPECT_TRUE(listed(w).isEmpty());
    EXPECT_EQ(label(w, "match_l"), QStringLiteral("None"));
    EXPECT_EQ(reportRows(), QStringList{QStringLiteral("|0|None|Filter1:City=York")});
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(AuditorScreen, SubjectWordsAreTypedTextNotAPattern)
{
    auto *w = winterReport();
    auto *words = child<QLineEdit>(w, "subcontains_t");
    // Offer L matches only ann's Offer Leeds subject. The words are matched as typed text, so %
    // below matches nothing rather than everything.
    QTest::keyClicks(words, QStringLiteral("Offer L"));
    generate(w);
    EXPECT_EQ(listed(w), QStringList{QStringLiteral("ann@x.com")});
    EXPECT_EQ(label(w, "subcon_l"), QStringLiteral("Offer L"));
    words->setText(QStringLiteral("%"));
    generate(w);
    EXPECT_TRUE(listed(w).isEmpty());
    // A typed subject field goes into the query as a value.
    words->clear();
    auto *subcopy = child<QComboBox>(w, "subcopy_c");
    // A field text containing quotes and OR is taken as a value: it matches no field, lists
    // nothing, and is echoed on the label as typed.
    subcopy->setEditText(QStringLiteral("City') OR ('1'='1"));
    generate(w);
    EXPECT_TRUE(listed(w).isEmpty());
    EXPECT_EQ(label(w, "dynsubject_l"), QStringLiteral("City') OR ('1'='1"));
    // Lowercase city still matches City and gives the same two mails as choosing it.
    subcopy->setEditText(QStringLiteral("city"));
    generate(w);
    EXPECT_EQ(listed(w), (QStringList{QStringLiteral("bob@y.com"), QStringLiteral("ann@x.com")}));
}

TEST_F(AuditorScreen, GenerateReportRefusesMissingChoices)
{
    auto *w = winterReport();
    ASSERT_EQ(listed(w).size(), 3);
    choose(child<QComboBox>(w, "field1_c"), QStringLiteral("City"));
    // Spaces alone count as no value. The prompt appears and focus moves to val1_t. The earlier
    // list stays, but no report rows remain and the mail count label is emptied.
    child<QLineEdit>(w, "val1_t")->setText(QStringLiteral("   "));
    generate(w);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please enter value")});
    EXPECT_EQ(w->focusWidget(), child<QLineEdit>(w, "val1_t"));
    EXPECT_EQ(listed(w).size(), 3); // the list stays
    EXPECT_EQ(scalar("SELECT count(*) FROM printreport_tbl").toInt(), 0);
    EXPECT_TRUE(label(w, "mailsgen_l").isEmpty());
    EXPECT_EQ(label(w, "account_l"), QStringLiteral("Sales"));

    choose(child<QComboBox>(w, "account_c"), QStringLiteral("Select"));
    generate(w);
    // reportGenerated stays true from the earlier report after this refusal.
    EXPECT_EQ(prompts.messages().last(), QStringLiteral("Please select the account"));
    EXPECT_TRUE(w->findChild<AuditorView *>()->reportGenerated());
}

TEST_F(AuditorScreen, AFailingListingIsTrappedAndWritesNoReportRows)
{
    // The trigger aborts every printreport_tbl insert with disk full, so the report write fails
    // during the listing.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON printreport_tbl BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    auto *w = winterReport();
    EXPECT_EQ(prompts.messages().size(), 2); // the trap: description, then number
    EXPECT_TRUE(prompts.messages().first().contains(QStringLiteral("disk full")));
    // The error log names sentitems_show as the place where the failure was trapped. lastdate row
    // 3 still holds today's gendate.
    EXPECT_TRUE(platform::readTextFile(core::errorlog_path()).contains(QStringLiteral("sentitems_show")));
    EXPECT_EQ(scalar("SELECT count(*) FROM printreport_tbl").toInt(), 0);
    EXPECT_EQ(listed(w).size(), 3); // the items listed before the failure stay
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id = 3").toString(), QStringLiteral("2/3/2002"));
}

} // namespace

namespace {

// For review: LQ_SCREENSHOT_DIR=/tmp/shots under a display.
TEST_F(AuditorScreen, Screenshot)
{
    // Skipped unless a screenshot folder is set, so ordinary runs write no files.
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    auto *w = winterReport();
    choose(child<QComboBox>(w, "field1_c"), QStringLiteral("City"));
    child<QLineEdit>(w, "val1_t")->setText(QStringLiteral("Leeds"));
    // Two City = Leeds filters are set so that two filter rows show filled.
    choose(child<QComboBox>(w, "field3_c"), QStringLiteral("City"));
    child<QLineEdit>(w, "val3_t")->setText(QStringLiteral("Leeds"));
    generate(w);
    QTest::qWait(200);
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    w->grab().save(dir + QStringLiteral("/auditor.png"));
    // Each resize is followed by a short wait, so the layout settles before the grab.
    w->resize(1100, 700);
    QTest::qWait(200);
    w->grab().save(dir + QStringLiteral("/auditor_wide.png"));
    // Index 0 resets both filter combos before the narrow shot's report.
    child<QComboBox>(w, "field1_c")->setCurrentIndex(0);
    child<QComboBox>(w, "field3_c")->setCurrentIndex(0);
    generate(w);
    w->resize(520, 560);
    QTest::qWait(200);
    w->grab().save(dir + QStringLiteral("/auditor_narrow.png"));
}

} // namespace
