/*
 * Drives the autoresponder configuration page through its named child widgets and its click
 * handlers. It then checks what the widgets show, which prompts were raised and what rows reached
 * the autocontent table. Every test starts from one account with two maps, Orders with the columns
 * Name and City and Leads with Who, and a freshly built page. The helpers set a combo's index and
 * then call the page's matching handler, so the page reacts as it would to a user's choice. Stored
 * values are read back by choosing another table and then the first one again, which reloads the
 * saved row.
 */
#include "parsefixture.h"

#include "core/errorlog.h"
#include "intake/ui/autoresponder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

using namespace intake;

namespace {

class AutoresponderPage : public ParseFixture {
protected:
    // The account comes first because both maps take its id. The page is built only after both
    // maps exist, and the opening test expects both of them in its table list, in that order.
    void SetUp() override
    {
        ParseFixture::SetUp();
        const int sales = addAccount(QStringLiteral("Sales"), QStringLiteral("sales@shop.example"));
        addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
               {{QStringLiteral("Name"), 1}, {QStringLiteral("City"), 2}});
        addMap(QStringLiteral("Leads"), sales, QStringLiteral("Line"), QStringLiteral("Lead"),
               {{QStringLiteral("Who"), 1}});
        page = std::make_unique<autoresponder>();
    }
    void TearDown() override
    {
        // Destroys the page before the base fixture's teardown runs, in the reverse of SetUp's
        // order.
        page.reset();
        ParseFixture::TearDown();
    }

    // Looks a widget up by its object name. A missing widget is recorded as a failed expectation
    // that carries the name, and nullptr is returned, so the test goes on to its other checks.
    template <class T> T *ctl(const char *name) const
    {
        T *w = page->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox *combo(const char *name) const { return ctl<QComboBox>(name); }
    QLineEdit *edit(const char *name) const { return ctl<QLineEdit>(name); }
    QPlainTextEdit *body() const { return ctl<QPlainTextEdit>("mapcontent_t"); }
    QPushButton *button(const char *name) const { return ctl<QPushButton>(name); }

    // findText returns -1 for a name that is not listed, and that index leaves the combo with no
    // current item. "Select Map" is item 0 and is chosen explicitly when a test needs no table.
    void choose(const QString &table)
    {
        QComboBox *c = combo("mapname_c");
        c->setCurrentIndex(c->findText(table));
        page->mapname_c_Click();
    }
    // k is the subject kind counted from 1, so kind 1 selects item 0 "Standard Subject", kind 2
    // selects "Dynamic Subject" and kind 3 selects "Support Token".
    void kind(int k)
    {
        combo("subject_c")->setCurrentIndex(k - 1);
        page->subject_c_Click();
    }
    static QStringList items(const QComboBox *c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out.append(c->itemText(i));
        return out;
    }

    std::unique_ptr<autoresponder> page;
};

TEST_F(AutoresponderPage, OpensWithTheTablesAndSelectMapShown)
{
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Autoresponder configuration"));
    EXPECT_EQ(items(combo("mapname_c")),
              (QStringList{QStringLiteral("Select Map"), QStringLiteral("Orders"), QStringLiteral("Leads")}));
    EXPECT_EQ(combo("mapname_c")->currentText(), QStringLiteral("Select Map"));
    EXPECT_EQ(items(combo("greet_c")),
              (QStringList{QStringLiteral("Dear"), QStringLiteral("Hi"), QStringLiteral("FAO")}));
    // A screenshot of the opening page is saved only when LQ_SCREENSHOT_DIR is set and not empty.
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(page->grab().save(out + QStringLiteral("/autoresponder_at_opening.png")));
    }
}

TEST_F(AutoresponderPage, TableWithoutRowShowsItsOwnColumnsAndTheFixedSubject)
{
    choose(QStringLiteral("Orders"));
    EXPECT_EQ(items(combo("subjectdynamic_c")), (QStringList{QStringLiteral("Name"), QStringLiteral("City")}));
    // With no stored row, the first-line field defaults to the table's first column, Name, and the
    // greeting defaults to its first item.
    EXPECT_EQ(combo("flinedyn_c")->currentText(), QStringLiteral("Name"));
    EXPECT_EQ(combo("greet_c")->currentText(), QStringLiteral("Dear"));
    EXPECT_EQ(combo("subject_c")->currentText(), QStringLiteral("Standard Subject"));
    EXPECT_FALSE(ctl<QFrame>("subjectbox1")->isHidden());
    EXPECT_TRUE(ctl<QFrame>("subjectbox2")->isHidden());
    EXPECT_TRUE(ctl<QFrame>("subjectbox3")->isHidden());
    EXPECT_EQ(button("enable_b")->text(), QStringLiteral("Enable"));
}

TEST_F(AutoresponderPage, KindSelectorShowsOneBox)
{
    // Each kind shows exactly its own box and hides the other two. The kind is streamed into each
    // expectation so that a failure names it.
    for (int k = 1; k <= 3; ++k) {
        kind(k);
        EXPECT_EQ(ctl<QFrame>("subjectbox1")->isHidden(), k != 1) << k;
        EXPECT_EQ(ctl<QFrame>("subjectbox2")->isHidden(), k != 2) << k;
        EXPECT_EQ(ctl<QFrame>("subjectbox3")->isHidden(), k != 3) << k;
    }
}

// One row of the Update validation table. Its message is the single prompt that Update is expected
// to raise.
struct CheckCase {
    const char *name;
    bool chooseTable;
    QString body;
    int kind;
    QString first;  // the kind's subject or prefix box
    QString number; // kind 3's number box
    QString message;
};

TEST_F(AutoresponderPage, UpdateChecksInOrder)
{
    // Each case passes every earlier check and fails only the one it names. For example, "no body"
    // chooses a table, so the table check passes and the empty body is reported first. This shows
    // that the checks run in the order table, body, kind box, number.
    const QList<CheckCase> cases{
        {"no table", false, QStringLiteral("Hi"), 1, QStringLiteral("S"), {}, QStringLiteral("Please select map")},
        {"no body", true, QString(), 1, QStringLiteral("S"), {}, QStringLiteral("Please enter mail text")},
        {"no fixed subject",
         true,
         QStringLiteral("Hi"),
         1,
         QString(),
         {},
         QStringLiteral("Please enter subject text.")},
        {"no dynamic prefix",
         true,
         QStringLiteral("Hi"),
         2,
         QString(),
         {},
         QStringLiteral("Please enter subject prefix.")},
        {"no token prefix", true, QStringLiteral("Hi"), 3, QString(), QStringLiteral("1"),
         QStringLiteral("Please enter subject prefix.")},
        {"token not a number", true, QStringLiteral("Hi"), 3, QStringLiteral("T"), QStringLiteral("abc"),
         QStringLiteral("Please enter numeric value.")},
    };
    for (const CheckCase &c : cases) {
        // A fresh page and empty prompts for each case, so no selection or typed text carries over
        // from the previous case.
        page = std::make_unique<autoresponder>();
        prompts.clear();
        if (c.chooseTable)
            choose(QStringLiteral("Orders"));
        else
            choose(QStringLiteral("Select Map"));
        kind(c.kind);
        body()->setPlainText(c.body);
        // The first box depends on the kind: the subject box for kind 1, the dynamic prefix box
        // for kind 2, and the token prefix box for kind 3.
        const char *box = c.kind == 1 ? "mapsubject_t" : c.kind == 2 ? "subjectprefix_t" : "autosubjectprefix_t";
        edit(box)->setText(c.first);
        edit("autosubjectstatus_t")->setText(c.number);
        page->autosubmit_s_Click();
        // Exactly one message shows that Update stops at the first failed check, and no
        // autocontent row shows that nothing was saved.
        EXPECT_EQ(prompts.messages(), QStringList{c.message}) << c.name;
        EXPECT_EQ(countOf(QStringLiteral("autocontent")), 0) << c.name;
    }
}

TEST_F(AutoresponderPage, SupportTokenSavedAndLoadedAgain)
{
    choose(QStringLiteral("Orders"));
    kind(3);
    edit("autosubjectprefix_t")->setText(QStringLiteral("Ticket"));
    // The spaces around 300 are trimmed on save: the stored SubjectDynamic and LastToken both read
    // "300".
    edit("autosubjectstatus_t")->setText(QStringLiteral(" 300 "));
    edit("autosubjectsuffix_t")->setText(QStringLiteral("received"));
    // Item 1 of the first-line field is City, the second column of Orders.
    combo("flinedyn_c")->setCurrentIndex(1);
    body()->setPlainText(QStringLiteral("We have your enquiry."));
    // Enable toggles the button to Disable, and the row later stores enable as -1.
    page->enable_b_Click();
    EXPECT_EQ(button("enable_b")->text(), QStringLiteral("Disable"));
    page->autosubmit_s_Click();
    // The table check still finds one row, so saving the same table twice replaces its row instead
    // of adding a second one.
    page->autosubmit_s_Click(); // a second Update replaces the row
    EXPECT_TRUE(prompts.messages().isEmpty());

    EXPECT_EQ(rows(QStringLiteral("autocontent"),
                   {QStringLiteral("Mapname"), QStringLiteral("SubjectType"), QStringLiteral("SubjectPrefix"),
                    QStringLiteral("SubjectDynamic"), QStringLiteral("SubjectSuffix"), QStringLiteral("GreetText"),
                    QStringLiteral("GreetField"), QStringLiteral("LastToken"), QStringLiteral("autocontent"),
                    QStringLiteral("enable")}),
              (QList<QStringList>{{QStringLiteral("Orders"), QStringLiteral("3"), QStringLiteral("Ticket"),
                                   QStringLiteral("300"), QStringLiteral("received"), QStringLiteral("Dear"),
                                   QStringLiteral("City"), QStringLiteral("300"),
                                   QStringLiteral("We have your enquiry."), QStringLiteral("-1")}}));

    // Unsaved edits go when the table is chosen again.
    edit("autosubjectprefix_t")->setText(QStringLiteral("changed"));
    // Choosing Leads, which has no stored row, clears the body. Choosing Orders again reloads the
    // stored row, so the unsaved prefix "changed" is gone.
    choose(QStringLiteral("Leads"));
    EXPECT_EQ(body()->toPlainText(), QString());
    choose(QStringLiteral("Orders"));
    EXPECT_EQ(combo("subject_c")->currentText(), QStringLiteral("Support Token"));
    EXPECT_EQ(edit("autosubjectprefix_t")->text(), QStringLiteral("Ticket"));
    EXPECT_EQ(edit("autosubjectstatus_t")->text(), QStringLiteral("300"));
    EXPECT_EQ(edit("autosubjectsuffix_t")->text(), QStringLiteral("received"));
    EXPECT_EQ(combo("flinedyn_c")->currentText(), QStringLiteral("City"));
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("We have your enquiry."));
    EXPECT_TRUE(ctl<QCheckBox>("enable_c")->isChecked());
    EXPECT_EQ(button("enable_b")->text(), QStringLiteral("Disable"));
}

TEST_F(AutoresponderPage, TypedOrEmptyGreetingReloadsAsStored)
{
    // "Hello" is not a list item and reloads as typed, and the empty greeting reloads empty. "hi"
    // reloads as the item "Hi", so it matches a list entry without regard to case.
    for (const QString &greeting : {QStringLiteral("Hello"), QString(), QStringLiteral("hi")}) {
        choose(QStringLiteral("Orders"));
        edit("mapsubject_t")->setText(QStringLiteral("Thanks"));
        body()->setPlainText(QStringLiteral("Text"));
        combo("greet_c")->setEditText(greeting);
        page->autosubmit_s_Click();
        choose(QStringLiteral("Leads"));
        choose(QStringLiteral("Orders"));
        const QString expected = greeting == QLatin1String("hi") ? QStringLiteral("Hi") : greeting;
        EXPECT_EQ(combo("greet_c")->currentText(), expected) << greeting.toStdString();
        // Saving the reloaded page again stores what it shows, so "hi" ends up in the table as
        // "Hi" after one round trip.
        page->autosubmit_s_Click();
        EXPECT_EQ(scalar(QStringLiteral("SELECT GreetText FROM autocontent")).toString(), expected)
            << greeting.toStdString();
    }
}

TEST_F(AutoresponderPage, DynamicColumnTheTableNoLongerHasShowsTheFirstColumn)
{
    // Stores a dynamic-subject row directly whose dynamic column, Gone, is not one of Orders'
    // columns.
    setResponse(QStringLiteral("Orders"), 2, QString(), QStringLiteral("Re"), QStringLiteral("Gone"), QString(),
                QStringLiteral("Dear"), QStringLiteral("City"), QVariant(), QStringLiteral("Text"), false);
    choose(QStringLiteral("Orders"));
    EXPECT_EQ(combo("subject_c")->currentText(), QStringLiteral("Dynamic Subject"));
    // The missing column falls back to the table's first column, Name. The other stored values,
    // City and Re, still load as saved.
    EXPECT_EQ(combo("subjectdynamic_c")->currentText(), QStringLiteral("Name"));
    EXPECT_EQ(combo("flinedyn_c")->currentText(), QStringLiteral("City"));
    EXPECT_EQ(edit("subjectprefix_t")->text(), QStringLiteral("Re"));
}

TEST_F(AutoresponderPage, FailedUpdateIsReportedAndLogged)
{
    // The trigger aborts every insert into autocontent with the message "refused".
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON autocontent BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    choose(QStringLiteral("Orders"));
    edit("mapsubject_t")->setText(QStringLiteral("Thanks"));
    body()->setPlainText(QStringLiteral("Text"));
    page->autosubmit_s_Click();

    // Two prompts are raised. The first carries the database's own message, and the second is not
    // checked here.
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(prompts.messages().at(0), QStringLiteral("refused"));
    QFile log(core::errorlog_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(log.readAll());
    // The log entry names the form and the handler on consecutive lines separated by CRLF.
    EXPECT_TRUE(entry.contains(QStringLiteral("autoresponder_frm\r\nautosubmit_s"))) << entry.toStdString();
    EXPECT_EQ(countOf(QStringLiteral("autocontent")), 0);
}

} // namespace
