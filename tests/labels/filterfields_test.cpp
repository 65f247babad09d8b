/*
 * Tests the four filter column lists on the Labels screen. Choosing a label format in Tablelist_c
 * refills each list with its "Filter n" placeholder followed by the columns of that format's
 * table, with bookkeeping columns hidden. The fixture resets LabelRunState, creates registered
 * tables with exact column lists and opens the screen through Screens. It picks a format by
 * setting the index and emitting activated, as a user pick would. Error traps are checked through
 * the prompts recorder.
 */
#include "core/ui/screens.h"
#include "labels/labelrun.h"
#include "labels/ui/labels.h"
#include "labelsfixture.h"
#include "platform/sqldb.h"

#include <QComboBox>
#include <QTest>

using core::Screens;
using namespace labels;

namespace {

class FilterFieldsTest : public LabelsTest {
protected:
    void SetUp() override
    {
        LabelsTest::SetUp();
        LabelRunState::instance() = {};
    }
    // A registered contact table with exactly these columns, in this order.
    void table(const QString &name, const QStringList &columns)
    {
        QStringList defs;
        for (const QString &c : columns)
            defs << platform::sql::quoteIdent(c) + QStringLiteral(" TEXT");
        // Column and table names go through quoteIdent, so mixed-case names are created exactly as
        // written.
        sql(QStringLiteral("CREATE TABLE %1 (%2)").arg(platform::sql::quoteIdent(name), defs.join(QLatin1Char(','))));
        sql("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator) "
            "VALUES (?, '2024-01-01 00:00:00', 0, 0, '')",
            {name});
    }
    Labels *open()
    {
        Screens::show(Labels::formName());
        return Screens::find<Labels>(Labels::formName());
    }
    static void choose(Labels *w, const QString &format)
    {
        // Index 0 holds the placeholder, so a real format must be found above it. setCurrentIndex
        // alone does not emit activated, hence the explicit emit.
        const int i = w->Tablelist_c->findText(format);
        ASSERT_GT(i, 0);
        w->Tablelist_c->setCurrentIndex(i);
        Q_EMIT w->Tablelist_c->activated(i);
    }
    static void expectLists(Labels *w, const QStringList &columns)
    {
        // Each of the four lists must hold exactly its own placeholder and then the offered
        // columns, with the placeholder selected.
        for (int k = 0; k < 4; ++k) {
            QStringList items;
            for (int i = 0; i < w->field_c[k]->count(); ++i)
                items << w->field_c[k]->itemText(i);
            EXPECT_EQ(items, QStringList{QStringLiteral("Filter %1").arg(k + 1)} + columns) << "list " << k + 1;
            EXPECT_EQ(w->field_c[k]->currentIndex(), 0) << "list " << k + 1;
        }
    }
};

TEST_F(FilterFieldsTest, ChoosingAFormatOffersItsTablesColumns)
{
    struct Case {
        QStringList columns;
        QStringList offered;
    };
    // In the first case the five bookkeeping columns, in this lowercase spelling, are all hidden.
    // In the last case every column is hidden, so only the placeholders remain.
    const QList<Case> cases = {
        {{"message_id", "lqx_status", "lqx_RecDate", "lqx_subject", "lqx_email", "Name", "City"}, {"Name", "City"}},
        // The first three are hidden only in this spelling; the last two in any.
        {{"Message_ID", "LQX_STATUS", "lqx_recdate", "LQX_Email", "Lqx_Subject", "Company"},
         {"Message_ID", "LQX_STATUS", "lqx_recdate", "Company"}},
        {{"message_id", "lqx_email"}, {}},
    };
    for (int i = 0; i < cases.size(); ++i) {
        table(QStringLiteral("T%1").arg(i), cases[i].columns);
        saveFormat(QStringLiteral("F%1").arg(i), QStringLiteral("T%1").arg(i), QStringLiteral("Avery 5160"), {"Name"});
    }
    auto *w = open();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Filter 2 is moved to its last entry before each choice, to prove that refilling puts it
        // back on its placeholder.
        w->field_c[1]->setCurrentIndex(w->field_c[1]->count() - 1);
        choose(w, QStringLiteral("F%1").arg(i));
        expectLists(w, cases[i].offered);
    }
    // No message at all means the error trap never fired for these tables.
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(FilterFieldsTest, PlaceholderOrTypingKeepsTheListsAndADroppedTableLeavesPlaceholders)
{
    table(QStringLiteral("A"), {"Name", "City"});
    table(QStringLiteral("B"), {"Company"});
    saveFormat(QStringLiteral("FA"), QStringLiteral("A"), QStringLiteral("Avery 5160"), {"Name"});
    saveFormat(QStringLiteral("FB"), QStringLiteral("B"), QStringLiteral("Avery 5160"), {"Company"});
    saveFormat(QStringLiteral("FA2"), QStringLiteral("A"), QStringLiteral("Avery 5161"), {"City"});
    auto *w = open();
    ASSERT_NE(w, nullptr);
    choose(w, QStringLiteral("FA"));
    w->field_c[1]->setCurrentIndex(2); // City on Filter 2
    choose(w, QStringLiteral("FB"));
    expectLists(w, {"Company"});
    // City does not exist in table B, so Filter 2 falls back to its placeholder instead of keeping
    // a stale choice.
    EXPECT_EQ(w->field_c[1]->currentText(), QStringLiteral("Filter 2"));

    // Two formats on one table give the same lists.
    choose(w, QStringLiteral("FA2"));
    expectLists(w, {"Name", "City"});

    // The placeholder chooses nothing; a typed letter goes back to it.
    w->Tablelist_c->setCurrentIndex(0);
    Q_EMIT w->Tablelist_c->activated(0);
    expectLists(w, {"Name", "City"});
    choose(w, QStringLiteral("FB"));
    w->Tablelist_c->setFocus();
    // The key press leaves the placeholder showing, and the lists still hold FB's column.
    QTest::keyClick(w->Tablelist_c, Qt::Key_F);
    EXPECT_EQ(w->Tablelist_c->currentText(), QStringLiteral("Select Label format"));
    expectLists(w, {"Company"});
    EXPECT_TRUE(prompts.messages().isEmpty());

    // A format whose table was dropped meanwhile: the trap, placeholders only.
    sql("DROP TABLE A");
    choose(w, QStringLiteral("FA"));
    ASSERT_EQ(prompts.messages().size(), 2); // description, then the number
    // The first trap message names the dropped table in quotes.
    EXPECT_TRUE(prompts.messages().first().contains(QLatin1String("'A'")));
    expectLists(w, {});
}

} // namespace
