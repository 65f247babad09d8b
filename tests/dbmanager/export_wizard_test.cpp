/*
 * Drives the three-step export wizard the way a user would, and checks what each step shows, what
 * it stores and what it writes. start_export opens step 1, and Next and Previous move between
 * export_frm1, export_frm2 and export_frm3. The process-wide export_state carries the chosen
 * table, delimiter and field list from step to step and from one run to the next. Each test builds
 * contact tables in the fixture's home, clicks or types through the steps, then checks the
 * recorded prompts, the bytes of the written file and which screens are still loaded. The last two
 * tests work against a real window manager and look at the wait box shown while an export writes.
 */
#include "core/ui/screens.h"
#include "dbmanager/exportjob.h"
#include "dbmanager/exportstate.h"
#include "dbmanager/ui/exportfrm1.h"
#include "dbmanager/ui/exportfrm2.h"
#include "dbmanager/ui/exportfrm3.h"
#include "dbmanager/ui/exportwaitbox.h"
#include "dbmanager/ui/exportwizard.h"
#include "dbmanager/ui/fieldpicker.h"
#include "exporttesthelpers.h"
#include "platform/sqldb.h"
#include "support/userduring.h"
#include "support/windowsystem.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

using namespace dbmanager;
using core::Screens;

namespace {

// Collects the column-0 text of each top-level row in order, so a whole list can be compared with
// one QStringList; child rows are not included.
QStringList items(const QTreeWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names.append(list->topLevelItem(i)->text(0));
    return names;
}

// Collects the text of every combo entry in index order, for comparing the offered choices at
// once.
QStringList items(const QComboBox *combo)
{
    QStringList names;
    for (int i = 0; i < combo->count(); ++i)
        names.append(combo->itemText(i));
    return names;
}

// Fixture shared by every wizard test. Each test starts with the screens registered and the export
// state cleared, and ends with no screen loaded and the default writer factory restored.
class ExportWizardTest : public TestHome {
protected:
    // TestHome is set up first, so its home and database exist before the export state is reset
    // and the screens are registered.
    void SetUp() override
    {
        TestHome::SetUp();
        reset_export_state();
        register_export_screens();
    }
    void TearDown() override
    {
        // Screens are unloaded and their pending events run before the writer factory and the
        // state are cleared, so whatever a closing step leaves in export_state is also reset.
        Screens::unloadAll();
        settle();
        // An empty factory undoes any writer a test installed with set_export_writer_factory.
        set_export_writer_factory({});
        reset_export_state();
        TestHome::TearDown();
    }
    // Runs one pass of pending events; tests call it after a click that changes step, before
    // looking up the next step.
    static void settle() { QCoreApplication::processEvents(); }
    // Builds three contact tables, and only Mapped gets true as the fourth argument. Leads holds
    // two rows, the second with a colon in its name and no City; the delimited-text test relies on
    // these for quoting and empty fields.
    void contactTables()
    {
        makeContactTable(QStringLiteral("Later"), {QStringLiteral("x")}, {}, false,
                         QStringLiteral("2024-03-01 09:00:00"));
        makeContactTable(QStringLiteral("Leads"), {QStringLiteral("Name"), QStringLiteral("City")},
                         {{QStringLiteral("Ann"), QStringLiteral("Oslo")}, {QStringLiteral("Bo:b"), QVariant()}}, false,
                         QStringLiteral("2024-01-01 09:00:00"));
        makeContactTable(QStringLiteral("Mapped"), {QStringLiteral("y")}, {}, true,
                         QStringLiteral("2024-05-01 09:00:00"));
    }
    // Each helper looks a step up by its registry name; tests assert on the result before use,
    // because a step may not be loaded.
    export_frm1 *step1() { return Screens::find<export_frm1>(QStringLiteral("export_frm1")); }
    export_frm2 *step2() { return Screens::find<export_frm2>(QStringLiteral("export_frm2")); }
    export_frm3 *step3() { return Screens::find<export_frm3>(QStringLiteral("export_frm3")); }
    // Step 1 -> step 2 with the given choices.
    export_frm2 *toStep2(const QString &table, int fileType, int delimiter = 0)
    {
        // The indexes used across the tests are: file type 0 for the database type, 1 for
        // delimited text, 2 for the workbook (.xlsx) and 3 for CSV; delimiter 0 for Tab, 1 for
        // colon and 2 for semicolon.
        start_export();
        step1()->querytype_c->setCurrentText(table);
        step1()->filetype_c->setCurrentIndex(fileType);
        step1()->delim_c->setCurrentIndex(delimiter);
        // Step 2 is looked up only after the events from Next have run.
        step1()->next_b->click();
        settle();
        return step2();
    }
    // Each name must match exactly one source row. Passing a name twice therefore clicks Add twice
    // for the same field, which is how the duplicate check is reached. A failed ASSERT here
    // returns only from this helper, not from the calling test.
    void choose(export_frm2 *s2, const QStringList &names)
    {
        for (const QString &name : names) {
            const auto found = s2->sourcetbl_l->findItems(name, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << name.toStdString();
            s2->sourcetbl_l->setCurrentItem(found.first());
            s2->add_b->click();
        }
    }
};

// Without any contact table, start_export ends with one message and loads neither step.
TEST_F(ExportWizardTest, NoContactTableEndsTheWizardWithAMessage)
{
    start_export();
    settle();
    EXPECT_EQ(prompts.messages(), QStringList{"Please configure the tables before exporting."});
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("export_frm1")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("export_frm2")));
}

// Opening step 1 straight through the registry, bypassing start_export, still runs the table check
// and leaves the step hidden.
TEST_F(ExportWizardTest, ShownThroughTheRegistryAloneItStillChecksForTables)
{
    Screens::show(QStringLiteral("export_frm1"));
    settle();
    EXPECT_EQ(prompts.messages(), QStringList{"Please configure the tables before exporting."});
    EXPECT_FALSE(Screens::isVisible(QStringLiteral("export_frm1")));
}

// On the first run, step 1 is modal, selects the first table of the list and defaults to the
// database type with Tab, while the delimiter box stays hidden.
TEST_F(ExportWizardTest, FirstRunListsTablesAndSelectsTheFirstWithTheDatabaseType)
{
    contactTables();
    start_export();
    export_frm1 *s1 = step1();
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->windowTitle(), QStringLiteral("Export stage 1"));
    EXPECT_TRUE(s1->isModal());
    EXPECT_EQ(items(s1->querytype_c), (QStringList{"Mapped", "Leads", "Later"}));
    EXPECT_EQ(s1->querytype_c->currentIndex(), 0);
    EXPECT_EQ(s1->filetype_c->currentText(), QStringLiteral("Database file (.mdb, SQLite database)"));
    EXPECT_EQ(s1->delim_c->currentText(), QStringLiteral("Tab"));
    EXPECT_TRUE(s1->delim_c->isHidden());

    // The delimiter box and its label appear only for delimited text (index 1); CSV (index 3)
    // hides the box again.
    s1->filetype_c->setCurrentIndex(1);
    EXPECT_FALSE(s1->delim_c->isHidden());
    EXPECT_FALSE(s1->Label3->isHidden());
    s1->filetype_c->setCurrentIndex(3);
    EXPECT_TRUE(s1->delim_c->isHidden());
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(ExportWizardTest, TheNextRunStartsFromTheLastChoices)
{
    contactTables();
    // Semicolon is delimiter index 2, and reaching step 2 stores it in export_state as ";".
    toStep2(QStringLiteral("Leads"), 1, 2);
    EXPECT_EQ(export_state().export_delimiter, QStringLiteral(";"));
    // Previous brings step 1 back with the earlier choices, and this time it is not modal.
    step2()->previous_b->click();
    settle();
    ASSERT_TRUE(step1());
    EXPECT_FALSE(step1()->isModal());
    EXPECT_EQ(step1()->querytype_c->currentText(), QStringLiteral("Leads"));
    EXPECT_EQ(step1()->filetype_c->currentIndex(), 1);
    EXPECT_EQ(step1()->delim_c->currentText(), QStringLiteral("Semicolon(;)"));

    // The database type after a semicolon: the next run shows Tab.
    step1()->filetype_c->setCurrentIndex(0);
    step1()->next_b->click();
    settle();
    step2()->cancel_b->click();
    settle();
    start_export();
    // The database type stores no delimiter choice, so the run after it falls back to Tab instead
    // of showing the earlier semicolon.
    EXPECT_EQ(step1()->filetype_c->currentIndex(), 0);
    EXPECT_EQ(step1()->delim_c->currentText(), QStringLiteral("Tab"));
}

TEST_F(ExportWizardTest, StepTwoOffersAllButTheSystemColumns)
{
    // Of the six columns, only lqx_recdate and Name may be offered; message_id, lqx_status,
    // LQX_EMAIL and LQX_SUBJECT must be left out.
    sql("CREATE TABLE Odd (message_id INTEGER PRIMARY KEY, lqx_status TEXT, lqx_recdate TEXT, LQX_EMAIL TEXT, "
        "LQX_SUBJECT TEXT, Name TEXT)");
    // Odd is listed in table_list_tbl by hand so that toStep2 can select it in step 1.
    sql("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat) VALUES ('Odd', '', 0, 0)");
    export_frm2 *s2 = toStep2(QStringLiteral("Odd"), 1);
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->windowTitle(), QStringLiteral("Export stage2"));
    EXPECT_EQ(items(s2->sourcetbl_l), (QStringList{"lqx_recdate", "Name"}));
    // With nothing chosen yet, the Up and Down arrows start disabled.
    EXPECT_FALSE(s2->UP->isEnabled());
    EXPECT_FALSE(s2->down->isEnabled());

    // Next with an empty destination prompts at once, without waiting for events, and keeps step 2
    // open.
    s2->next_b->click();
    EXPECT_EQ(prompts.messages(), QStringList{"No fields to export"});
    EXPECT_TRUE(s2->isVisible());
}

TEST_F(ExportWizardTest, ChosenColumnsSurvivePreviousButNotATableChange)
{
    contactTables();
    export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 1);
    choose(s2, {"City", "Name"});
    s2->next_b->click();
    settle();
    // The stored field list is the destination order joined by commas, not the order of the source
    // list.
    EXPECT_EQ(export_state().export_fields, QStringLiteral("City,Name"));
    ASSERT_TRUE(step3());
    step3()->previous_b->click();
    settle();
    ASSERT_TRUE(step2());
    EXPECT_EQ(items(step2()->destination_l), (QStringList{"City", "Name"}));
    EXPECT_FALSE(step2()->UP->isEnabled()); // pre-filled: arrows wait for a click

    // A change in step 2 that is not taken on by Next is dropped.
    step2()->destination_l->setCurrentItem(step2()->destination_l->topLevelItem(1));
    step2()->Remove_b->click();
    step2()->previous_b->click();
    settle();
    // Step 2 is rebuilt from export_fields, which still holds City,Name because the Remove was
    // never taken on by Next.
    step1()->next_b->click();
    settle();
    EXPECT_EQ(items(step2()->destination_l), (QStringList{"City", "Name"}));

    step2()->previous_b->click();
    settle();
    // Picking another table in step 1 empties both the destination list and the stored fields.
    step1()->querytype_c->setCurrentText(QStringLiteral("Later"));
    step1()->next_b->click();
    settle();
    EXPECT_TRUE(items(step2()->destination_l).isEmpty());
    EXPECT_TRUE(export_state().export_fields.isEmpty());
}

TEST_F(ExportWizardTest, TextExportThroughTheStepsWritesTheFileAndClosesTheWizard)
{
    contactTables();
    // Delimited text with delimiter index 1 writes colon-separated rows.
    export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 1, 1);
    choose(s2, {"Name", "City"});
    s2->next_b->click();
    settle();
    export_frm3 *s3 = step3();
    ASSERT_TRUE(s3);
    EXPECT_EQ(s3->windowTitle(), QStringLiteral("Export stage 3"));
    // Append is the preselected write mode, and the note for the database type is hidden.
    EXPECT_TRUE(s3->append_o->isChecked());
    EXPECT_TRUE(s3->note2->isHidden());

    // Export with an empty filename only prompts and does nothing else.
    s3->export_b->click();
    EXPECT_EQ(prompts.messages(), QStringList{"Please select filename"});

    const QString target = homeFile(QStringLiteral("out.txt"));
    // The fixture answers the save dialog with this path, which save_b then puts in the filename
    // box.
    prompts.answerPath(target);
    s3->save_b->click();
    EXPECT_EQ(s3->filename_t->text(), target);
    s3->replace_o->setChecked(true);
    s3->export_b->click();
    // The whole export runs inside the click: the box has its text, but it is already hidden once
    // the click returns.
    EXPECT_EQ(s3->waitBox()->msg_l->text(), QStringLiteral("Exporting to delimited text file. Please wait..."));
    EXPECT_FALSE(s3->waitBox()->isVisible());
    settle();
    // With a colon delimiter and CRLF line ends, "Bo:b" is quoted because it contains the
    // delimiter, and the missing City is written as nothing after the colon.
    EXPECT_EQ(readBytes(target), QByteArray("Ann:Oslo\r\n\"Bo:b\":\r\n"));
    // A finished export clears the stored fields and, once events run, unloads all three steps.
    EXPECT_TRUE(export_state().export_fields.isEmpty());
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("export_frm3")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("export_frm2")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("export_frm1")));
}

TEST_F(ExportWizardTest, AFailedExportIsTrappedAndTheStepStaysUsable)
{
    contactTables();
    export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 3);
    choose(s2, {"Name"});
    s2->next_b->click();
    settle();
    // Naming a column the table lacks makes the query fail. Its SQLite error is the first of two
    // prompts, and the second prompt's text is not checked.
    export_state().export_fields = QStringLiteral("Name,Gone"); // the column went meanwhile
    export_frm3 *s3 = step3();
    const QString target = homeFile(QStringLiteral("out.csv"));
    s3->filename_t->setText(target);
    s3->export_b->click();
    settle();
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(prompts.messages().at(0), QStringLiteral("no such column: Gone"));
    // After the failure, step 3 stays visible and enabled, no file is created and the field list
    // is kept, so the same page can simply be retried.
    EXPECT_TRUE(s3->isVisible());
    EXPECT_TRUE(s3->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(export_state().export_fields, QStringLiteral("Name,Gone"));

    export_state().export_fields = QStringLiteral("Name");
    s3->export_b->click();
    settle();
    // The CSV output writes "Bo:b" unquoted and ends each row with CRLF.
    EXPECT_EQ(readBytes(target), QByteArray("Ann\r\nBo:b\r\n"));
}

TEST_F(ExportWizardTest, DeclinedFallbackClosesTheWizardAndKeepsTheColumns)
{
    contactTables();
    // Only the workbook type gets a writer that reports itself unavailable, asks its question and
    // refuses to write; every other type gets nullptr from the factory.
    set_export_writer_factory([](ExportFileType type) -> std::unique_ptr<ExportWriter> {
        struct Missing : ExportWriter {
            bool available() const override { return false; }
            QString unavailableQuestion() const override { return QStringLiteral("missing?"); }
            ExportEnd write(ExportRows &, const ExportJob &) override { return ExportEnd::Refused; }
        };
        if (type == ExportFileType::Workbook)
            return std::make_unique<Missing>();
        return nullptr;
    });
    export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 2);
    choose(s2, {"City"});
    s2->next_b->click();
    settle();
    step3()->filename_t->setText(homeFile(QStringLiteral("book.xls")));
    // Answering No to the writer's question closes step 3, keeps City as the stored field and
    // creates no book* file.
    prompts.answer(core::MsgAnswer::No);
    step3()->export_b->click();
    settle();
    EXPECT_EQ(prompts.messages(), QStringList{"missing?"});
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("export_frm3")));
    EXPECT_EQ(export_state().export_fields, QStringLiteral("City"));
    EXPECT_TRUE(QDir(home()).entryList({QStringLiteral("book*")}).isEmpty());
}

TEST_F(ExportWizardTest, DatabaseTypeShowsWhatIsWrittenAndCancelClearsTheColumns)
{
    contactTables();
    export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 0);
    choose(s2, {"City"});
    s2->next_b->click();
    settle();
    export_frm3 *s3 = step3();
    // For the database type, step 3 shows both notes, and the second names the SQLite format.
    EXPECT_FALSE(s3->note1->isHidden());
    EXPECT_EQ(s3->note2->text(), QStringLiteral("This file will be saved as an SQLite database."));
    // When LQ_SCREENSHOTS names a folder, step 1 is opened again over step 3 to be captured, then
    // cancelled, and step 3 is captured too.
    if (const QString dir = qEnvironmentVariable("LQ_SCREENSHOTS"); !dir.isEmpty()) {
        start_export();
        step1()->grab().save(QDir(dir).filePath(QStringLiteral("export_frm1.png")));
        step1()->cancel_b->click();
        s3->grab().save(QDir(dir).filePath(QStringLiteral("export_frm3.png")));
    }
    // On step 3, next_b cancels: the stored fields are cleared and the step is unloaded.
    s3->next_b->click();
    settle();
    EXPECT_TRUE(export_state().export_fields.isEmpty());
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("export_frm3")));
}

TEST_F(ExportWizardTest, StepTwoPickerIsNamedAsTheFormAndChecksDuplicates)
{
    contactTables();
    export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 1);
    // Every control of step 2 must be found by its object name.
    for (const char *name : {"sourcetbl_l", "destination_l", "add_b", "Remove_b", "UP", "down", "help_b", "previous_b",
                             "next_b", "cancel_b"})
        EXPECT_TRUE(s2->findChild<QWidget *>(QLatin1String(name))) << name;
    // The second Name prompts once and is not added again, leaving Name, City; clicking Add
    // enables the arrows.
    choose(s2, {"Name", "City", "Name"});
    EXPECT_EQ(prompts.messages(), QStringList{"You have already selected the field"});
    EXPECT_TRUE(s2->UP->isEnabled());
    // Up on row 1 swaps it with row 0, which gives City, Name.
    s2->destination_l->setCurrentItem(s2->destination_l->topLevelItem(1));
    s2->UP->click();
    EXPECT_EQ(items(s2->destination_l), (QStringList{"City", "Name"}));
    if (const QString dir = qEnvironmentVariable("LQ_SCREENSHOTS"); !dir.isEmpty())
        s2->grab().save(QDir(dir).filePath(QStringLiteral("export_frm2.png")));
    // Next stores the reordered fields at once, without an event pass.
    s2->next_b->click();
    EXPECT_EQ(export_state().export_fields, QStringLiteral("City,Name"));
}

} // namespace

namespace {

// Keys reach the focused control of the active step.
void pressOn(QWidget *step, Qt::Key key)
{
    // The step must be the active window before a key is sent, or the key reaches no control of
    // the step.
    step->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(step));
    QWidget *at = QApplication::focusWidget();
    // A key is sent to the step itself when nothing inside it has focus or a push button has it,
    // so Return is not taken by whichever button holds focus.
    if (!at || !step->isAncestorOf(at) || qobject_cast<QPushButton *>(at))
        at = step;
    QTest::keyClick(at, key);
}

TEST_F(ExportWizardTest, TheSaveDialogAddsTheTypesExtensionWhenNoneWasTyped)
{
    contactTables();
    // File type 2 is the workbook, whose extension is .xlsx.
    export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 2);
    choose(s2, {"Name"});
    s2->next_b->click();
    settle();
    export_frm3 *s3 = step3();
    ASSERT_TRUE(s3);
    const QString bare = homeFile(QStringLiteral("leads"));
    prompts.answerPath(bare);
    s3->save_b->click();
    // A bare name from the dialog gets the extension of the chosen type.
    EXPECT_EQ(s3->filename_t->text(), bare + QStringLiteral(".xlsx"));
    prompts.answerPath(homeFile(QStringLiteral("leads.old.csv"))); // a typed extension stays
    s3->save_b->click();
    EXPECT_EQ(s3->filename_t->text(), homeFile(QStringLiteral("leads.old.csv")));
    const struct {
        int type;
        const char *name;
        const char *expected;
    } cases[] = {{0, "a", "a.mdb"}, {1, "b.", "b.txt"}, {3, "c", "c.csv"}, {1, "d.TXT", "d.TXT"}};
    for (const auto &c : cases)
        EXPECT_EQ(export_frm3::with_extension(QString::fromLatin1(c.name), c.type), QString::fromLatin1(c.expected));
}

// A name typed into the box is exported under the name the save dialog would have given it.
TEST_F(ExportWizardTest, ATypedNameGetsTheTypesExtensionAsTheDialogGivesIt)
{
    contactTables();
    const struct {
        int type;
        const char *typed;
        const char *written;
    } cases[] = {{3, "contacts", "contacts.csv"}, {1, "list.", "list.txt"}, {3, "kept.CSV", "kept.CSV"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        export_frm2 *s2 = toStep2(QStringLiteral("Leads"), c.type);
        ASSERT_TRUE(s2);
        choose(s2, {"Name"});
        s2->next_b->click();
        settle();
        export_frm3 *s3 = step3();
        ASSERT_TRUE(s3);
        const QString typed = homeFile(QString::fromLatin1(c.typed));
        // The path is typed key by key into the box, as a user would type it, rather than set
        // directly.
        QTest::keyClicks(s3->filename_t, typed);
        s3->export_b->click();
        settle();
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(Screens::isLoaded(QStringLiteral("export_frm3")));
        const QString written = homeFile(QString::fromLatin1(c.written));
        // The written name must equal what with_extension gives for the typed name.
        EXPECT_EQ(export_frm3::with_extension(typed, c.type), written);
        EXPECT_EQ(readBytes(written), QByteArray("Ann\r\nBo:b\r\n"));
        // When an extension was added, nothing may have been written under the bare typed name.
        if (written != typed) {
            EXPECT_FALSE(QFileInfo::exists(typed));
        }
    }
}

// Return moves from step 1 to step 2 and from step 2 to step 3; Escape on step 3 closes it without
// any prompt, and Escape on a fresh step 1 closes that too.
TEST_F(ExportWizardTest, EnterWalksTheStepsAndEscapeCancels)
{
    contactTables();
    start_export();
    settle();
    step1()->querytype_c->setCurrentText(QStringLiteral("Leads"));
    step1()->filetype_c->setCurrentIndex(1);
    pressOn(step1(), Qt::Key_Return);
    settle();
    ASSERT_NE(step2(), nullptr);
    ASSERT_TRUE(step2()->isVisible());
    choose(step2(), {QStringLiteral("Name")});
    pressOn(step2(), Qt::Key_Return);
    settle();
    ASSERT_NE(step3(), nullptr);
    ASSERT_TRUE(step3()->isVisible());
    pressOn(step3(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(Screens::isVisible(QStringLiteral("export_frm3")));
    EXPECT_TRUE(prompts.messages().isEmpty());

    start_export();
    settle();
    pressOn(step1(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(Screens::isVisible(QStringLiteral("export_frm1")));
}

// The wait box opens over the page, clear of the page's buttons and on the screen: above them
// where the page has room, else above the page, else below it.
TEST_F(ExportWizardTest, TheWaitBoxOpensClearOfThePagesButtons)
{
    contactTables();
    // The available geometry leaves out the screen areas reserved by the desktop, and the box must
    // fit within it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    enum class Where { Over, Above, Below };
    const struct {
        const char *page;
        bool shrunk; // the user made the page as small as it goes
        bool atTop;  // the page stands at the top of the screen
        Where where;
    } cases[] = {{"as opened", false, false, Where::Over},
                 {"at its smallest", true, false, Where::Above},
                 {"small at the top of the screen", true, true, Where::Below}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 1);
        ASSERT_TRUE(s2);
        choose(s2, {QStringLiteral("Name")});
        s2->next_b->click();
        settle();
        export_frm3 *s3 = step3();
        ASSERT_TRUE(s3);
        // At its minimum size, the page leaves no room for the box over its content, so the box
        // must go above the page; moving that small page to the top of the screen leaves no room
        // above either, so the box must go below.
        if (c.shrunk)
            s3->resize(s3->minimumSizeHint());
        if (c.atTop)
            s3->move(s3->x(), screen.top());
        settle();
        tempmsg_frm *box = s3->waitBox();
        // showText places the box; the frame geometries, title bars included, are compared
        // afterwards.
        box->showText(QStringLiteral("Exporting..."));
        const QRect placed = box->frameGeometry();
        const QRect page = s3->frameGeometry();
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
        // Button rectangles are mapped to global coordinates so that they can be compared with the
        // box frame.
        for (const QWidget *b : {s3->help_b, s3->previous_b, s3->export_b, s3->next_b})
            EXPECT_FALSE(placed.intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
                << b->objectName().toStdString();
        switch (c.where) {
        case Where::Over:
            EXPECT_TRUE(page.contains(placed));
            break;
        case Where::Above:
            EXPECT_LT(placed.bottom(), page.top());
            break;
        case Where::Below:
            EXPECT_GT(placed.top(), page.bottom());
            break;
        }
        // The box is hidden and step 3 cancelled, so the next case starts from a clean wizard.
        box->hide();
        s3->cancel();
        settle();
    }
}

// Same fixture under another name; the tests below drive the real window system through the
// windowsystem helpers.
class UnderWindowManagerExportWizard : public ExportWizardTest {};

// The export cannot be stopped: the window manager offers no close for its wait box, and a
// close asked all the same during the export (the window manager's, a close box's
// WM_DELETE_WINDOW) leaves the box on screen; the export writes every row and the box goes.
TEST_F(UnderWindowManagerExportWizard, TheWaitBoxOffersNoCloseAndStaysOnScreenWhileTheExportWrites)
{
    QList<QVariantList> rows;
    // The last check counts the file's newline bytes against these 200 rows.
    for (int i = 0; i < 200; ++i)
        rows.append({QStringLiteral("Lead %1").arg(i), QStringLiteral("City %1").arg(i)});
    makeContactTable(QStringLiteral("Leads"), {QStringLiteral("Name"), QStringLiteral("City")}, rows);
    export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 1);
    choose(s2, {QStringLiteral("Name"), QStringLiteral("City")});
    s2->next_b->click();
    settle();
    export_frm3 *s3 = step3();
    ASSERT_TRUE(s3);
    const QString target = homeFile(QStringLiteral("leads.txt"));
    prompts.answerPath(target);
    s3->save_b->click();
    s3->replace_o->setChecked(true);
    // QPointer turns null once the box is deleted, which is checked at the end.
    QPointer<tempmsg_frm> box = s3->waitBox();
    ::testing::AssertionResult noClose = ::testing::AssertionFailure() << "not asked";
    // The first lambda starts the export, the second says when to act (the box exists and is
    // shown), and the third checks the window manager's close offer; acted reports whether that
    // moment came.
    const bool acted = actWhileRunning(
        [s3] { s3->export_b->click(); }, [&] { return box && box->isVisible(); },
        [&] { noClose = windowsystem::offers_no_close(box, QStringLiteral("export_waitbox_noclose")); });
    ASSERT_TRUE(acted) << "the export showed no wait box while it let events through";
    EXPECT_TRUE(noClose);

    // The export ran on to its end, and the box went with the wizard.
    settle();
    // Deferred deletions do not run in a plain processEvents pass outside an event loop, so they
    // are flushed here before box.isNull is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(prompts.messages(), QStringList());
    EXPECT_EQ(readBytes(target).count('\n'), 200);
    EXPECT_TRUE(box.isNull());
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("export_frm3")));
}

// The label is on screen as an enabled one is drawn: its text in the colour of enabled text, on
// its own background (not an undrawn window's black).
::testing::AssertionResult drawnEnabled(const QLabel *label)
{
    const QPalette colours = label->palette();
    const QColor text = colours.color(QPalette::Active, QPalette::WindowText);
    const QColor ground = colours.color(QPalette::Active, QPalette::Window);
    // If the palette draws disabled text in the same colour as enabled text, the pixels could not
    // tell the two states apart, so the check fails at once.
    if (text == colours.color(QPalette::Disabled, QPalette::WindowText))
        return ::testing::AssertionFailure() << "enabled and disabled text look alike: nothing to tell them apart";
    const QRect place(label->mapToGlobal(QPoint(0, 0)), label->size());
    int inked = 0;
    int bare = 0;
    // Each try takes a fresh screen image and counts the label's pixels that exactly match the
    // text colour or the background; pixels off the screen are skipped.
    const bool drawn = windowsystem::until_without_input([&] {
        const QImage screen = windowsystem::screen_image();
        inked = bare = 0;
        for (int y = place.top(); y <= place.bottom(); ++y) {
            for (int x = place.left(); x <= place.right(); ++x) {
                if (!screen.rect().contains(x, y))
                    continue;
                const QColor at(screen.pixel(x, y));
                inked += at == text;
                bare += at == ground;
            }
        }
        // The text counts as drawn with at least 20 text pixels and at least half the label's area
        // in background colour; a 200 by 20 label, for example, needs 2000 background pixels.
        return inked >= 20 && bare >= place.width() * place.height() / 2;
    });
    if (drawn)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the text is not drawn in " << text.name().toStdString() << " on "
                                         << ground.name().toStdString() << " (" << inked << " and " << bare
                                         << " pixels of them)";
}

// The wait box is drawn enabled (the page it belongs to is greyed out while the export writes,
// not the box), stands clear of the page's buttons, and moves when its drawn title is dragged
// while the export holds the program's input: the button held, and pressed, moved and let go
// before the export yields.
TEST_F(UnderWindowManagerExportWizard, TheWaitBoxIsDrawnEnabledClearOfThePagesButtonsAndMovesByItsTitle)
{
    // The same long table is exported twice, once for each way of dragging.
    QList<QVariantList> rows;
    for (int i = 0; i < 200; ++i)
        rows.append({QStringLiteral("Lead %1").arg(i), QStringLiteral("City %1").arg(i)});
    makeContactTable(QStringLiteral("Leads"), {QStringLiteral("Name"), QStringLiteral("City")}, rows);
    const struct {
        windowsystem::Drag how;
        const char *shot;
    } drags[] = {{windowsystem::Drag::Holding, "export_waitbox_held"},
                 {windowsystem::Drag::AtOnce, "export_waitbox_at_once"}};
    for (const auto &d : drags) {
        SCOPED_TRACE(d.shot);
        export_frm2 *s2 = toStep2(QStringLiteral("Leads"), 1);
        ASSERT_TRUE(s2);
        choose(s2, {QStringLiteral("Name"), QStringLiteral("City")});
        s2->next_b->click();
        settle();
        QPointer<export_frm3> s3 = step3();
        ASSERT_TRUE(s3);
        // The page must carry a window-manager frame before the box can be checked against it.
        ASSERT_TRUE(windowsystem::framed(s3));
        // Each drag writes to its own file, named after its screenshot, so the two runs do not
        // share a target.
        const QString target = homeFile(QStringLiteral("leads-%1.txt").arg(QLatin1String(d.shot)));
        prompts.answerPath(target);
        s3->save_b->click();
        s3->replace_o->setChecked(true);
        QPointer<tempmsg_frm> box = s3->waitBox();
        // These checks run while the export is still writing: the page's Export button is disabled
        // while the box and its contents are enabled and drawn so.
        const auto look = [&] {
            EXPECT_FALSE(s3->export_b->isEnabled()) << "the page takes no second press meanwhile";
            EXPECT_TRUE(box->isEnabled());
            EXPECT_TRUE(box->msg_l->isEnabled());
            EXPECT_TRUE(box->progress_pb->isEnabled());
            EXPECT_TRUE(drawnEnabled(box->msg_l));
            // When LQ_SCREENSHOT_DIR is set, the whole screen is saved under the name of the drag.
            if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty())
                windowsystem::screen_image().save(out + QLatin1Char('/') + QLatin1String(d.shot) +
                                                  QStringLiteral(".png"));
            const QRect frame = windowsystem::frame_of(box);
            for (const QWidget *b : {s3->help_b, s3->previous_b, s3->export_b, s3->next_b})
                EXPECT_FALSE(frame.intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
                    << b->objectName().toStdString();
            const QLabel *caption = box->findChild<QLabel *>(QStringLiteral("caption"));
            ASSERT_NE(caption, nullptr);
            // The caption label is the box's drawn title, and it is dragged by -45, -25 while the
            // export still holds the input.
            EXPECT_TRUE(windowsystem::drag(caption, QPoint(-45, -25), d.how));
        };
        const bool acted =
            actWhileRunning([s3] { s3->export_b->click(); }, [&] { return box && box->isVisible(); }, look);
        ASSERT_TRUE(acted) << "the export showed no wait box while it let events through";

        // The export ran on to its end, and the box went with the wizard.
        settle();
        // Deferred deletions are flushed so that the guarded box can be seen as deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(prompts.messages(), QStringList());
        EXPECT_EQ(readBytes(target).count('\n'), 200);
        EXPECT_TRUE(box.isNull());
    }
}

} // namespace
