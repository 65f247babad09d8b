/*
 * Drives step6_frm, the wizard page that edits the field at state().form_field_index, through the
 * wizard fixture. Next saves the page and opens the next position, Back returns without saving,
 * and Finish saves and moves to the next step. The values and advanced windows are modal. Each
 * test registers a whenModalOpens callback before the click that opens one, and the callback fills
 * in and closes the window. Prompt answers are queued ahead with prompts.answerInput, and the
 * messages shown are checked afterwards in order. Account 3 is set as the form's query, so stored
 * fields carry fquery 3.
 */
#include "wizardfixture.h"

#include "core/errorlog.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/fieldeditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

using namespace formdesign;

namespace {

class FieldEditorTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
        state().form_query_id = QStringLiteral("3");
    }
    // Waits for pending screen changes, then opens the page by its form name for the given design
    // path.
    step6_frm *page(DesignPath path = DesignPath::Template)
    {
        settle();
        return open<step6_frm>(step6_frm::formName(path));
    }
    // Returns the page now loaded for that path, or null if there is none, as the loops below rely
    // on.
    step6_frm *current(DesignPath path = DesignPath::Template)
    {
        settle();
        return screen<step6_frm>(step6_frm::formName(path));
    }
    static void choose(QComboBox *box, const QString &text)
    {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
    }
    // Opens the values window and finishes it with these values.
    void giveValues(step6_frm *p, const QStringList &values)
    {
        // The values window is modal and blocks inside the click, so the callback must be set up
        // before clicking Values_b. Clearing first makes the given values replace the working list
        // rather than add to it.
        whenModalOpens<Listval_frm>([values](Listval_frm *w) {
            w->values_l->clear();
            for (const QString &v : values) {
                w->value_t->setText(v);
                QTest::keyClick(w->value_t, Qt::Key_Return); // Enter adds
            }
            QTest::mouseClick(w->Finish_b, Qt::LeftButton);
        });
        click(p->Values_b);
    }
    QStringList fields() const { return dump(QStringLiteral("form_tbl")); }
    QStringList options() const { return dump(QStringLiteral("form_sup_tbl")); }
};

// A fresh page shows both placeholders, offers seven kind entries including the placeholder, and
// defaults validation to 3. Values stays disabled until a list kind is chosen.
TEST_F(FieldEditorTest, NewDesignOpensOnAnEmptyFirstPage)
{
    auto *p = page();
    EXPECT_EQ(p->Step_l->text(), QStringLiteral("Step 6.01"));
    EXPECT_EQ(p->fname_c->currentText(), QStringLiteral("Select Field Name"));
    EXPECT_EQ(p->ftype_c->currentText(), QStringLiteral("Select Field Type"));
    EXPECT_EQ(p->ftype_c->count(), 7);
    EXPECT_EQ(p->validate_th->text(), QStringLiteral("3"));
    EXPECT_FALSE(p->Values_b->isEnabled());
    EXPECT_TRUE(p->advanced_b->isEnabled());
    EXPECT_TRUE(p->Label9->text().isEmpty());
    EXPECT_EQ(p->fname_c->itemText(1), QStringLiteral("First Name"));
}

// Template captions read "Step 6." plus the index plus one in two digits, and own-page captions
// read "Field " plus the same number. Unloading between cases makes each page open fresh with the
// new index.
TEST_F(FieldEditorTest, PageCaptions)
{
    const struct {
        int index;
        DesignPath path;
        const char *caption;
    } cases[] = {{8, DesignPath::Template, "Step 6.09"},
                 {9, DesignPath::Template, "Step 6.10"},
                 {10, DesignPath::Template, "Step 6.11"},
                 {0, DesignPath::OwnPage, "Field 01"},
                 {9, DesignPath::OwnPage, "Field 10"}};
    for (const auto &c : cases) {
        state().form_field_index = c.index;
        auto *p = page(c.path);
        EXPECT_EQ(p->Step_l->text(), QString::fromLatin1(c.caption));
        core::Screens::unloadAll();
    }
}

// Choosing a known name sets its default kind and validation, so E-mail gives Textbox and 1. The
// explanation label follows the kind. A new name typed through New resets the kind to the
// placeholder and disables Values again.
TEST_F(FieldEditorTest, NameDefaultsChooseTheKindAndValidation)
{
    auto *p = page();
    const struct {
        const char *name;
        const char *kind;
        const char *validation;
    } cases[] = {{"Enquiry", "TextArea", "3"},  {"E-mail", "Textbox", "1"},    {"Company", "Textbox", "1"},
                 {"Telephone", "Textbox", "0"}, {"Comments", "TextArea", "0"}, {"Facsimile", "Textbox", "0"}};
    for (const auto &c : cases) {
        choose(p->fname_c, QString::fromLatin1(c.name));
        EXPECT_EQ(p->ftype_c->currentText(), QString::fromLatin1(c.kind)) << c.name;
        EXPECT_EQ(p->validate_th->text(), QString::fromLatin1(c.validation)) << c.name;
    }
    EXPECT_EQ(p->Label9->text(), step6_frm::explanation(QStringLiteral("TEXTBOX")));
    choose(p->ftype_c, QStringLiteral("Menu"));
    EXPECT_TRUE(p->Values_b->isEnabled());
    prompts.answerInput(QStringLiteral("Colour"));
    click(p->New_b);
    EXPECT_EQ(p->fname_c->currentText(), QStringLiteral("Colour"));
    EXPECT_EQ(p->ftype_c->currentText(), QStringLiteral("Select Field Type"));
    EXPECT_FALSE(p->Values_b->isEnabled());
}

// E-mail with capture already sits at position 0, and this page edits position 1. Each refused
// action shows one message and, for the first three, moves focus to the control at fault. The
// eight messages come in the asserted order: "company" is a duplicate without regard to case, and
// both a cancelled prompt and a blank one ask for a name. After all of this, the three tables, the
// index and the open page are unchanged.
TEST_F(FieldEditorTest, RefusalsLeaveTheTablesUnchanged)
{
    FieldRow mail;
    mail.fdesc = QStringLiteral("E-mail");
    mail.fftype = QStringLiteral("Textbox");
    mail.fdtype = QStringLiteral("yes");
    mail.fposition = 0;
    save_field(mail);
    state().form_field_index = 1;
    const QStringList before = fields() + options() + dump(QStringLiteral("fnames_tbl"));
    auto *p = page();

    click(p->next_b);
    EXPECT_TRUE(p->fname_c->hasFocus());
    choose(p->fname_c, QStringLiteral("Surname"));
    p->ftype_c->setCurrentIndex(0);
    click(p->next_b);
    EXPECT_TRUE(p->ftype_c->hasFocus());
    choose(p->ftype_c, QStringLiteral("Menu"));
    click(p->next_b);
    EXPECT_TRUE(p->Values_b->hasFocus());
    choose(p->fname_c, QStringLiteral("E-mail"));
    p->ftype_c->setCurrentIndex(0);
    click(p->next_b); // used elsewhere: said before the kind is asked for
    QTest::mouseClick(p->Mail_ch, Qt::LeftButton, {}, QPoint(4, p->Mail_ch->height() / 2));
    EXPECT_FALSE(p->Mail_ch->isChecked());
    prompts.answerInput(QStringLiteral("company"));
    click(p->New_b);
    prompts.answerInput(std::nullopt);
    click(p->New_b);
    prompts.answerInput(QStringLiteral("   "));
    click(p->New_b);

    EXPECT_EQ(prompts.messages(),
              (QStringList{QStringLiteral("Please Select Field Name"), QStringLiteral("Please Select Field Type"),
                           QStringLiteral("Enter Values"), QStringLiteral("You have already selected this field"),
                           QStringLiteral("Already found"), QStringLiteral("Sorry! This field already exists."),
                           QStringLiteral("Please give a name for the field"),
                           QStringLiteral("Please give a name for the field")}));
    for (const auto &shown : prompts.shown()) {
        if (shown.kind == QLatin1String("message")) {
            EXPECT_TRUE(shown.title.isEmpty() || shown.title == core::program_title());
        }
    }
    EXPECT_EQ(fields() + options() + dump(QStringLiteral("fnames_tbl")), before);
    EXPECT_EQ(state().form_field_index, 1);
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("step6_frm")));
}

// Position 0 already holds capture, so unchecking and rechecking the box there raises no "Already
// found" message.
TEST_F(FieldEditorTest, CaptureAcceptedAgainOnTheFieldThatHasIt)
{
    FieldRow mail;
    mail.fdesc = QStringLiteral("E-mail");
    mail.fftype = QStringLiteral("Textbox");
    mail.fdtype = QStringLiteral("yes");
    save_field(mail);
    auto *p = page();
    EXPECT_TRUE(p->Mail_ch->isChecked());
    QTest::mouseClick(p->Mail_ch, Qt::LeftButton, {}, QPoint(4, p->Mail_ch->height() / 2));
    QTest::mouseClick(p->Mail_ch, Qt::LeftButton, {}, QPoint(4, p->Mail_ch->height() / 2));
    EXPECT_TRUE(p->Mail_ch->isChecked());
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(FieldEditorTest, NextStoresThePageAndOpensTheNextPosition)
{
    auto *p = page();
    choose(p->fname_c, QStringLiteral("First Name"));
    // Enter in the name box acts as Next. The stored row takes the page defaults: fdtype "no",
    // validation 3 and Fini 0.
    QTest::keyClick(p->fname_c, Qt::Key_Return); // Enter: Next
    auto *next = current();
    ASSERT_TRUE(next);
    EXPECT_NE(next, p);
    EXPECT_EQ(next->Step_l->text(), QStringLiteral("Step 6.02"));
    EXPECT_EQ(state().form_field_index, 1);
    const auto stored = read_field(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fdesc, QStringLiteral("First Name"));
    EXPECT_EQ(stored->fftype, QStringLiteral("Textbox"));
    EXPECT_EQ(stored->fdtype, QStringLiteral("no"));
    EXPECT_EQ(stored->fvtype, 3);
    EXPECT_EQ(stored->fquery, 3);
    EXPECT_EQ(stored->Fini, 0);
    EXPECT_EQ(fields().size(), 1);
}

// Trace: after three Nexts, Back shows Company at 6.03, and Back again shows Surname. JobTitle is
// chosen, but Back leaves without storing it. Next from First Name then reopens the stored
// Surname, and only JobTitle's Next replaces position 1, leaving one row there.
TEST_F(FieldEditorTest, BackThenNextReplacesOnlyThatPosition)
{
    for (const char *name : {"First Name", "Surname", "Company"}) {
        auto *p = current() ? current() : page();
        choose(p->fname_c, QString::fromLatin1(name));
        click(p->next_b);
    }
    auto *p = current();
    click(p->back_b);
    p = current();
    EXPECT_EQ(p->Step_l->text(), QStringLiteral("Step 6.03"));
    EXPECT_EQ(p->fname_c->currentText(), QStringLiteral("Company"));
    click(p->back_b);
    p = current();
    EXPECT_EQ(p->fname_c->currentText(), QStringLiteral("Surname"));
    choose(p->fname_c, QStringLiteral("JobTitle"));
    click(p->back_b); // not stored
    p = current();
    EXPECT_EQ(state().form_field_index, 0);
    click(p->next_b); // First Name again, unchanged
    p = current();
    EXPECT_EQ(p->fname_c->currentText(), QStringLiteral("Surname"));
    choose(p->fname_c, QStringLiteral("JobTitle"));
    click(p->next_b);
    EXPECT_EQ(field_names(),
              (QStringList{QStringLiteral("First Name"), QStringLiteral("JobTitle"), QStringLiteral("Company")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM form_tbl WHERE fposition = 1")).toInt(), 1);
}

// On the template path, Back from the first page returns to builder5_frm. On the own-page path,
// Back is disabled and preview is hidden.
TEST_F(FieldEditorTest, BackOnTheFirstPage)
{
    click(page()->back_b);
    settle();
    EXPECT_EQ(loadedSteps(), QStringList{QStringLiteral("builder5_frm")});
    core::Screens::unloadAll();
    auto *own = page(DesignPath::OwnPage);
    EXPECT_FALSE(own->back_b->isEnabled());
    EXPECT_FALSE(own->preview_b->isVisible());
    EXPECT_EQ(own->windowTitle(), QStringLiteral("Add form elements"));
}

// The stored "Old" and "Older" are replaced by the three new values, in the given order. On
// returning, the values window starts from the page's list. Rejecting the window discards the
// deletion made in it, so the page still has 3 values.
TEST_F(FieldEditorTest, ValuesReplaceTheStoredOnesInOrder)
{
    save_options(QStringLiteral("Colour"), {QStringLiteral("Old"), QStringLiteral("Older")});
    add_field_name(QStringLiteral("Colour"));
    auto *p = page();
    choose(p->fname_c, QStringLiteral("Colour"));
    choose(p->ftype_c, QStringLiteral("Menu"));
    giveValues(p, {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    EXPECT_EQ(p->values_lh->count(), 3);
    click(p->next_b);
    EXPECT_EQ(read_options(QStringLiteral("Colour")),
              (QStringList{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM form_sup_tbl WHERE fdesc = 'Colour'")).toInt(), 3);

    // Back: the page comes back with its values, and the values window starts from them.
    click(current()->back_b);
    p = current();
    EXPECT_EQ(p->ftype_c->currentText(), QStringLiteral("Menu"));
    EXPECT_TRUE(p->Values_b->isEnabled());
    QStringList shown;
    whenModalOpens<Listval_frm>([&shown](Listval_frm *w) {
        for (int i = 0; i < w->values_l->count(); ++i)
            shown << w->values_l->item(i)->text();
        w->values_l->setCurrentRow(1);
        QTest::mouseClick(w->Delete_b, Qt::LeftButton);
        w->reject(); // the close box keeps the working list
    });
    click(p->Values_b);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")}));
    EXPECT_EQ(p->values_lh->count(), 3);
}

// "stale" is the working list the window starts from. Add with an empty box shows "Enter Value",
// but spaces are accepted, which makes 2 items. Finishing with an emptied list clears the page's
// list, so Next asks "Enter Values".
TEST_F(FieldEditorTest, ValuesWindowRefusesAnEmptyValueAndFinishingEmptyAsksForValues)
{
    auto *p = page();
    choose(p->fname_c, QStringLiteral("Country"));
    choose(p->ftype_c, QStringLiteral("List"));
    whenModalOpens<Listval_frm>([](Listval_frm *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Add Values"));
        QTest::mouseClick(w->Add_b, Qt::LeftButton);
        QTest::mouseClick(w->Delete_b, Qt::LeftButton); // nothing selected: nothing happens
        w->value_t->setText(QStringLiteral("  "));
        QTest::mouseClick(w->Add_b, Qt::LeftButton);
        EXPECT_EQ(w->values_l->count(), 2); // the working list's value and the blanks
        w->values_l->clear();
        QTest::mouseClick(w->Finish_b, Qt::LeftButton);
    });
    p->values_lh->addItem(QStringLiteral("stale"));
    click(p->Values_b);
    EXPECT_EQ(p->values_lh->count(), 0);
    click(p->next_b);
    EXPECT_EQ(prompts.messages(), (QStringList{QStringLiteral("Enter Value"), QStringLiteral("Enter Values")}));
}

// TextArea shows a maximum-length box without the multiple option. Textbox hides both, and Escape
// hands nothing back, so validation stays 3. List shows the multiple option and the initial index,
// and "2x" is stored as Fini 2. Fnull set on the first visit is still stored at the end.
TEST_F(FieldEditorTest, AdvancedOptionsPerKind)
{
    auto *p = page();
    choose(p->fname_c, QStringLiteral("Enquiry"));
    whenModalOpens<advanced_frm>([](advanced_frm *w) {
        EXPECT_TRUE(w->validate_r->button(3)->isChecked());
        EXPECT_FALSE(w->Mul_ch->isVisible());
        EXPECT_TRUE(w->ini_t->isVisible());
        EXPECT_EQ(w->ini_la->text(), QStringLiteral("Maximum length"));
        QTest::mouseClick(w->null_ch, Qt::LeftButton, {}, QPoint(4, w->null_ch->height() / 2));
        w->ini_t->setText(QStringLiteral("500"));
        QTest::keyClick(w->ini_t, Qt::Key_Return); // Enter submits
    });
    click(p->advanced_b);
    EXPECT_EQ(p->ini_index_th->text(), QStringLiteral("500"));
    EXPECT_TRUE(p->null_chh->isChecked());

    choose(p->ftype_c, QStringLiteral("Textbox"));
    whenModalOpens<advanced_frm>([](advanced_frm *w) {
        EXPECT_FALSE(w->Mul_ch->isVisible());
        EXPECT_FALSE(w->ini_t->isVisible());
        EXPECT_TRUE(w->null_ch->isChecked());
        QTest::mouseClick(w->validate_r->button(0), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::keyClick(w, Qt::Key_Escape); // the close box: nothing handed back
    });
    click(p->advanced_b);
    EXPECT_EQ(p->validate_th->text(), QStringLiteral("3"));

    choose(p->ftype_c, QStringLiteral("List"));
    whenModalOpens<advanced_frm>([](advanced_frm *w) {
        EXPECT_TRUE(w->Mul_ch->isVisible());
        EXPECT_EQ(w->ini_la->text(), QStringLiteral("Initial Selection Index : "));
        QTest::mouseClick(w->validate_r->button(4), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::mouseClick(w->Mul_ch, Qt::LeftButton, {}, QPoint(4, w->Mul_ch->height() / 2));
        w->ini_t->setText(QStringLiteral("2x"));
        QTest::mouseClick(w->submit_b, Qt::LeftButton);
    });
    click(p->advanced_b);
    EXPECT_EQ(p->validate_th->text(), QStringLiteral("4"));
    EXPECT_TRUE(p->mul_chh->isChecked());
    p->values_lh->addItem(QStringLiteral("UK"));
    click(p->next_b);
    const auto stored = read_field(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fvtype, 4);
    EXPECT_EQ(stored->Fini, 2);
    EXPECT_TRUE(stored->Fmul);
    EXPECT_TRUE(stored->Fnull);
}

// Validation "7" has no matching option, so loading the options window falls into its error trap.
// That shows two messages and records "advanced" and "form load" as the error source.
TEST_F(FieldEditorTest, BadValidationCodeEndsInTheOptionsWindowsTrap)
{
    auto *p = page();
    p->validate_th->setText(QStringLiteral("7"));
    whenModalOpens<advanced_frm>([](advanced_frm *w) { w->reject(); });
    click(p->advanced_b);
    EXPECT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("advanced"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("form load"));
}

// A stored E-mail field keeps its validation 3 instead of E-mail's default 1. Picking another name
// applies that name's default again.
TEST_F(FieldEditorTest, StoredMailFieldKeepsItsValidation)
{
    FieldRow mail;
    mail.fdesc = QStringLiteral("E-mail");
    mail.fftype = QStringLiteral("Textbox");
    mail.fvtype = 3;
    save_field(mail);
    auto *p = page();
    EXPECT_EQ(p->validate_th->text(), QStringLiteral("3"));
    choose(p->fname_c, QStringLiteral("Telephone"));
    EXPECT_EQ(p->validate_th->text(), QStringLiteral("0")); // the user's own choice
}

// A stored name missing from the list leaves the name box on the placeholder, but its kind and two
// values still load.
TEST_F(FieldEditorTest, StoredFieldWithAnUnknownNameKeepsItsValues)
{
    FieldRow gone;
    gone.fdesc = QStringLiteral("Size");
    gone.fftype = QStringLiteral("RadioButton");
    save_field(gone, QStringList{QStringLiteral("S"), QStringLiteral("M")});
    auto *p = page();
    EXPECT_EQ(p->fname_c->currentIndex(), 0);
    EXPECT_EQ(p->ftype_c->currentText(), QStringLiteral("RadioButton"));
    EXPECT_EQ(p->values_lh->count(), 2);
}

// With no name chosen, Finish writes nothing and the wizard moves to builder7_frm.
TEST_F(FieldEditorTest, FinishWithoutANameStoresNothingAndOpensStepSeven)
{
    auto *p = page();
    click(p->finish_b);
    settle();
    EXPECT_EQ(count(QStringLiteral("form_tbl")), 0);
    EXPECT_EQ(loadedSteps(), QStringList{QStringLiteral("builder7_frm")});
}

// Finish refuses a name without a kind. After the kind is chosen, Next stores the field and opens
// the second page.
TEST_F(FieldEditorTest, FinishStoppedThenNextLeadsOn)
{
    prompts.answerInput(QStringLiteral("Shoe size"));
    auto *p = page();
    click(p->New_b);
    click(p->finish_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please Select Field Type"));
    choose(p->ftype_c, QStringLiteral("Textbox"));
    click(p->next_b);
    EXPECT_EQ(current()->Step_l->text(), QStringLiteral("Step 6.02"));
    EXPECT_EQ(field_names(), QStringList{QStringLiteral("Shoe size")});
}

// Every form_tbl insert is refused. Next reports the failure with two messages naming Step6_frm
// and next_b, leaves the stored row and options as they were, keeps the index at 0, and stays on
// the same page.
TEST_F(FieldEditorTest, FailedSaveKeepsThePreviousFieldAndReportsIt)
{
    add_field_name(QStringLiteral("Colour"));
    FieldRow colour;
    colour.fdesc = QStringLiteral("Colour");
    colour.fftype = QStringLiteral("Menu");
    save_field(colour, QStringList{QStringLiteral("Red"), QStringLiteral("Green")});
    const QStringList before = fields() + options();
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON form_tbl BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto *p = page();
    choose(p->ftype_c, QStringLiteral("List"));
    giveValues(p, {QStringLiteral("Blue")});
    click(p->next_b);
    EXPECT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("Step6_frm"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("next_b"));
    EXPECT_EQ(fields() + options(), before);
    EXPECT_EQ(state().form_field_index, 0);
    EXPECT_EQ(current(), p);
}

// Preview lists the stored field names in position order, and its command1 closes and unloads it.
TEST_F(FieldEditorTest, PreviewFieldsListsTheStoredOnes)
{
    for (const char *name : {"First Name", "Surname"}) {
        auto *p = current() ? current() : page();
        choose(p->fname_c, QString::fromLatin1(name));
        click(p->next_b);
    }
    click(current()->Command1);
    auto *list = screen<Preview>(QStringLiteral("Preview"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Preview Fields Added"));
    ASSERT_EQ(list->fields_l->count(), 2);
    EXPECT_EQ(list->fields_l->item(1)->text(), QStringLiteral("Surname"));
    click(list->command1);
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("Preview")));
}

// On the own-page path the two windows are titled "Advanced" and "Add values", with a lower-case
// v. The values given there are stored the same way as on the template path.
TEST_F(FieldEditorTest, OwnPageWindowsHaveTheirOwnCaptions)
{
    auto *p = page(DesignPath::OwnPage);
    choose(p->fname_c, QStringLiteral("Country"));
    choose(p->ftype_c, QStringLiteral("Menu"));
    QString options;
    QString values;
    whenModalOpens<advanced_frm>([&options](advanced_frm *w) {
        options = w->windowTitle();
        w->reject();
    });
    click(p->advanced_b);
    whenModalOpens<Listval_frm>([&values](Listval_frm *w) {
        values = w->windowTitle();
        w->value_t->setText(QStringLiteral("UK"));
        QTest::mouseClick(w->Add_b, Qt::LeftButton);
        QTest::mouseClick(w->Finish_b, Qt::LeftButton);
    });
    click(p->Values_b);
    EXPECT_EQ(options, QStringLiteral("Advanced"));
    EXPECT_EQ(values, QStringLiteral("Add values"));
    click(p->next_b);
    EXPECT_EQ(current(DesignPath::OwnPage)->Step_l->text(), QStringLiteral("Field 02"));
    EXPECT_EQ(read_options(QStringLiteral("Country")), QStringList{QStringLiteral("UK")});
}

} // namespace
