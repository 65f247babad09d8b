/*
 * Drives the import wizard through its screens. The entry window picks a destination table, a
 * backup and a source (text, CSV, database file or contacts folder). Step one reads the source and
 * picks its fields, step two maps them to destination columns, and Finish writes the rows.
 * WizardTest resets the shared import state, registers the screens and fixes the clock before each
 * test, then unloads every screen afterwards. Prompts are answered in advance through prompts,
 * clicks go through click, and startPath and importDatabaseFile chain the steps most tests share.
 */
#include "core/database.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "dbmanager/exportjob.h"
#include "dbmanager/exporttext.h"
#include "dbmanager/ui/fieldpicker.h"
#include "import/importstate.h"
#include "import/sourcedb.h"
#include "import/ui/importcontacts.h"
#include "import/ui/importmain.h"
#include "import/ui/importmdb.h"
#include "import/ui/importstep2.h"
#include "import/ui/importtext.h"
#include "import/ui/register.h"
#include "import/vcard.h"
#include "importtesthelpers.h"
#include "platform/clock.h"
#include "platform/contactsfolder.h"
#include "platform/programfolder.h"
#include "platform/textfile.h"
#include "support/shownvalue.h"
#include "support/turnwatch.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace import;
using core::Screens;

namespace {

// Collects the column-0 text of each top-level item in list order; a list with no items gives an
// empty result.
QStringList items(const QTreeWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names.append(list->topLevelItem(i)->text(0));
    return names;
}

class WizardTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        import_state() = ImportState();
        register_screens();
        // A fixed clock gives the lqx_RecDate of every imported row a known value, which the CSV
        // test compares.
        platform::Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(14, 30, 0)));
    }
    void TearDown() override
    {
        Screens::unloadAll();
        // Settling after unloadAll lets queued deletions finish before ImportTest::TearDown runs.
        settle();
        ImportTest::TearDown();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static void click(QAbstractButton *b)
    {
        // An ASSERT here returns only from click, so the test goes on after a failure; the object
        // name in the message tells which button could not be clicked.
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        // Options and boxes take a click on their indicator, at the left.
        const bool indicator = b->inherits("QRadioButton") || b->inherits("QCheckBox");
        QTest::mouseClick(b, Qt::LeftButton, {}, indicator ? QPoint(8, b->height() / 2) : b->rect().center());
        // Every click is followed by settle, so the slots it runs and the windows it opens are
        // done before the test checks them.
        settle();
    }
    ImportMain *entry()
    {
        // Showing goes through the registry; the window found may already have closed itself, as
        // when no contact table exists, so callers check what they get.
        Screens::show(QStringLiteral("ImportMain"));
        settle();
        return Screens::find<ImportMain>(QStringLiteral("ImportMain"));
    }
    // Selects the named entries of a picker's available list (with ctrl) and presses Add.
    static void add(dbmanager::FieldPicker *picker, const QStringList &names)
    {
        QTreeWidget *list = picker->availableList();
        // The selection is cleared first so only the named entries move.
        list->clearSelection();
        for (const QString &name : names) {
            QTreeWidgetItem *found = nullptr;
            for (int i = 0; i < list->topLevelItemCount() && !found; ++i)
                if (list->topLevelItem(i)->text(0) == name && !list->topLevelItem(i)->isSelected())
                    found = list->topLevelItem(i);
            // A missing name fails and returns from add before Add is pressed.
            ASSERT_TRUE(found) << name.toStdString();
            found->setSelected(true);
        }
        click(picker->addButton());
    }
    // Entry window to the chosen source's step 1, no backup.
    void startPath(QRadioButton *ImportMain::*option, const QString &table)
    {
        ImportMain *w = entry();
        ASSERT_TRUE(w);
        // option is a pointer to a member, so one helper serves every source choice; w->*option
        // picks that radio button of this window.
        click(w->*option);
        w->table_c->setCurrentText(table);
        // Yes answers the question about going on without a backup, since the backup box stays
        // clear.
        prompts.answer(core::MsgAnswer::Yes);
        click(w->Command1);
    }
    // The database-file path into "Enquiry" from the first step to Finish: the file, the
    // table the first step finds in it, the columns taken from it and those they go to.
    void importDatabaseFile(const QString &file, const QString &table, const QStringList &from, const QStringList &to)
    {
        startPath(&ImportMain::Opt_mdb, QStringLiteral("Enquiry"));
        auto *s1 = Screens::find<ImportMDB>(QStringLiteral("ImportMDB"));
        ASSERT_TRUE(s1);
        prompts.answerPath(file);
        click(s1->open_but);
        // Once the file is open, the first step must pick the given table by itself.
        EXPECT_EQ(s1->table_c->currentText(), table);
        add(s1->picker, from);
        click(s1->next_b);
        auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportMDB_step2"));
        ASSERT_TRUE(s2);
        // The names in to pair with those in from in order: the first chosen source column goes to
        // the first chosen destination column.
        add(s2->picker, to);
        click(s2->finish_b);
        settle();
    }
};

TEST_F(WizardTest, MenuItemOpensTheEntryWindowModally)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name")});
    core::register_screens();
    register_screens();
    auto *menu = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(menu);
    menu->refreshItems();
    ASSERT_TRUE(menu->item(QStringLiteral("import1"))->isEnabled());
    bool seen = false;
    // trigger opens the entry window modally and blocks until it closes. A zero-delay timer runs
    // inside that modal loop, records whether the window is visible and modal, and closes it with
    // Escape. An ASSERT in the lambda returns only from the lambda.
    QTimer::singleShot(0, [&seen] {
        auto *w = Screens::find<ImportMain>(QStringLiteral("ImportMain"));
        ASSERT_TRUE(w);
        seen = w->isVisible() && w->isModal();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    menu->item(QStringLiteral("import1"))->trigger();
    settle();
    EXPECT_TRUE(seen);
    // Closing with Escape must unload the window, not only hide it.
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportMain")));
}

TEST_F(WizardTest, NoContactTableClosesTheEntryWindow)
{
    // No table has been made, so the entry window reports that and closes itself.
    entry();
    settle();
    EXPECT_EQ(prompts.messages(), QStringList{"Please configure the tables before importing."});
    EXPECT_FALSE(Screens::isVisible(QStringLiteral("ImportMain")));
}

TEST_F(WizardTest, EntryBackupAndChoices)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name")});
    sql(QStringLiteral("UPDATE table_list_tbl SET date_created='2023-01-01' WHERE table_name='Enquiry'"));
    makeTable(QStringLiteral("Marked"), {QStringLiteral("Name")});
    // With lastformat -1 on Marked, the window must open with Marked selected and both tables
    // listed.
    sql(QStringLiteral("UPDATE table_list_tbl SET lastformat=-1 WHERE table_name='Marked'"));
    // A known value that each refusal below must leave untouched.
    import_state().import_table = QStringLiteral("Before");
    ImportMain *w = entry();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->table_c->currentText(), QStringLiteral("Marked"));
    EXPECT_EQ(w->table_c->count(), 2);
    // No source option is checked when the window opens, so the user must choose one.
    EXPECT_FALSE(w->Opt_txt->isChecked() || w->Opt_mdb->isChecked() || w->opt_csv->isChecked() ||
                 w->Opt_contacts->isChecked());

    // Clear box answered No: nothing changes.
    prompts.answer(core::MsgAnswer::No);
    // With the backup box clear, answering No to the question stops everything, and the window
    // stays.
    click(w->Command1);
    EXPECT_TRUE(prompts.lastMessage().startsWith(QLatin1String("You have not opted for backup.")));
    EXPECT_EQ(import_state().import_table, QStringLiteral("Before"));
    EXPECT_TRUE(w->isVisible());

    // Ticked, dialog cancelled.
    click(w->import_ch);
    // A cancelled dialog gives an empty path; that path and one of only spaces are both refused.
    prompts.answerPath(QString());
    click(w->Command1);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Invalid file path"));
    prompts.answerPath(QStringLiteral("   "));
    click(w->Command1);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Invalid file path"));

    // Ticked, no source: copy and history line, then the missing choice.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("before.mdb"));
    // Two runs, each with spaces around the path. Each time the path must be trimmed, a copy made
    // and one history line written before the missing source choice is named. Each line ends in
    // CRLF, so two lines split into three parts, the last one empty.
    for (int i = 0; i < 2; ++i) {
        prompts.answerPath(QStringLiteral(" ") + target + QStringLiteral(" "));
        click(w->Command1);
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please make a selection from the options given."));
    }
    // The copy is itself an SQLite database.
    EXPECT_EQ(source_kind(target), SourceKind::Sqlite);
    const QStringList history = platform::readTextFile(ImportMain::historyFile()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(history.size(), 3);
    EXPECT_TRUE(history[0].startsWith(target + QStringLiteral(" created before importing on ")))
        << history[0].toStdString();
    EXPECT_EQ(history[2], QString());
    EXPECT_TRUE(w->isVisible());

    // A backup onto the program's own database: the trap, no source window.
    click(w->Opt_txt);
    import_state().import_table = QStringLiteral("Before");
    // Cleared so the count below holds only this attempt's messages.
    prompts.clear();
    prompts.answerPath(core::database_path());
    click(w->Command1);
    EXPECT_EQ(prompts.messages().size(), 2); // description, then number
    // No source window opens and the destination choice is not recorded.
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportTxt")));
    EXPECT_EQ(import_state().import_table, QStringLiteral("Before"));
    EXPECT_TRUE(w->isVisible());
}

// The notice about groups is given only when the contacts folder holds some.
TEST_F(WizardTest, ContactsChoiceWarnsAboutGroupsThenOpensStepOne)
{
    // A version 3 card for one contact and a version 4 card marked KIND:group.
    const QByteArray contact = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEMAIL:ann@x.org\r\nEND:VCARD\r\n";
    const QByteArray group = "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Friends\r\nEND:VCARD\r\n";
    const struct {
        const char *name;
        QByteArray cards; // nothing: no folder at all
        bool warned;
    } cases[] = {
        {"a contact and a group", contact + group, true},
        {"contacts only", contact, false},
        {"an empty folder", QByteArray(), false},
        {"no folder", QByteArray(), false},
    };
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name")});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("contacts"));
        // Only the no folder case skips making the folder; the empty folder case makes it but
        // writes no file.
        if (QByteArray(c.name) != "no folder") {
            ASSERT_TRUE(QDir().mkpath(folder));
            if (!c.cards.isEmpty())
                writeFile(folder + QStringLiteral("/cards.vcf"), c.cards);
        }
        // The folder setting is saved even when the path does not exist.
        platform::saveContactsFolder(folder);
        prompts.clear();
        startPath(&ImportMain::Opt_contacts, QStringLiteral("Enquiry"));
        const QString notice =
            QStringLiteral("Contact groups in your contacts folder are skipped: only contacts are imported.");
        EXPECT_EQ(prompts.messages().contains(notice), c.warned);
        // In every case step one opens and the entry window goes away.
        EXPECT_TRUE(Screens::isVisible(QStringLiteral("import")));
        EXPECT_FALSE(Screens::isVisible(QStringLiteral("ImportMain")));
        // Each case unloads all screens, so the next startPath begins with a fresh entry window.
        Screens::unloadAll();
        settle();
    }
}

// The whole CSV path, through the screens.
TEST_F(WizardTest, CsvEndToEnd)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")});
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("export.csv"));
    QString text;
    const QList<QStringList> values = {
        {"ann@x.org", "Oslo", "Ann, Lee"}, {"bo@x.org", "Rome", "Bo \"B\""}, {"cy@x.org", "", "Cy"}};
    for (const QStringList &row : values) {
        QStringList fields;
        // Each value goes through dbmanager::delimited_field, so the file holds the comma of one
        // name and the quotes of another in the form the export writes. The import must parse that
        // form back.
        for (const QString &v : row)
            fields.append(dbmanager::delimited_field(v, QLatin1Char(',')));
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    writeFile(csv, text.toUtf8());

    ImportMain *w = entry();
    ASSERT_TRUE(w);
    click(w->opt_csv);
    // Ticking the backup box makes Command1 ask for a backup path before it opens step one.
    click(w->import_ch);
    const QString backup = dir.filePath(QStringLiteral("backup.mdb"));
    prompts.answerPath(backup);
    click(w->Command1);
    auto *s1 = Screens::find<ImportTxt>(QStringLiteral("ImportCSV1"));
    ASSERT_TRUE(s1);
    EXPECT_TRUE(s1->isVisible());
    EXPECT_EQ(s1->windowTitle(), QStringLiteral("Import CSV file"));
    prompts.answerPath(csv);
    click(s1->open_txt_but);
    EXPECT_EQ(s1->open_txt_txt->text(), csv);
    click(s1->Preview_b);
    // Preview lists the first row's fields as the available entries, the quoted value shown
    // without its quotes.
    EXPECT_EQ(items(s1->picker->availableList()), (QStringList{"ann@x.org", "Oslo", "Ann, Lee"}));
    add(s1->picker, {QStringLiteral("ann@x.org")});
    add(s1->picker, {QStringLiteral("Ann, Lee")});
    // positions are the 1-based column numbers of the chosen fields: 1 for the email and 3 for the
    // name.
    EXPECT_EQ(s1->picker->positions(), (QStringList{"1", "3"}));
    click(s1->next_b);
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportCSV2"));
    ASSERT_TRUE(s2);
    EXPECT_TRUE(s2->isVisible());
    EXPECT_FALSE(s1->isVisible());
    EXPECT_EQ(items(s2->picker->availableList()), (QStringList{"Name", "Email", "City"}));
    // Step two holds one entry per chosen source field.
    EXPECT_EQ(s2->outlook_l->count(), 2);
    add(s2->picker, {QStringLiteral("Email")});
    // Adding Email then Name pairs column 1 with Email and column 3 with Name. Column 2 is not
    // imported, so City stays empty even where the file has a value.
    add(s2->picker, {QStringLiteral("Name")});
    click(s2->finish_b);
    settle();
    // Every line is imported, the first one too, and each row gets the fixed clock time and the
    // status new.
    EXPECT_EQ(
        tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Email"), QStringLiteral("Name"), QStringLiteral("City"),
                                              QStringLiteral("lqx_RecDate"), QStringLiteral("lqx_status")}),
        (QList<QStringList>{{"ann@x.org", "Ann, Lee", "", "2024-05-06 14:30:00", "new"},
                            {"bo@x.org", "Bo \"B\"", "", "2024-05-06 14:30:00", "new"},
                            {"cy@x.org", "Cy", "", "2024-05-06 14:30:00", "new"}}));
    // A completed import unloads both steps.
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportCSV1")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportCSV2")));
    EXPECT_EQ(source_kind(backup), SourceKind::Sqlite);
    // The history file's first line starts with the backup path given at the entry window.
    EXPECT_TRUE(platform::readTextFile(ImportMain::historyFile()).startsWith(backup));
}

// A CSV file whose first row holds a field of 5 MB: Preview, Add and Next go without a turn of
// the screen thread over a tenth of a second; the lists show the field's start, and the import
// stores it whole.
TEST_F(WizardTest, ALongFieldHoldsNoTurnOverATenthOfASecondAndIsImportedWhole)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Memo")});
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("letters.csv"));
    // The field is quoted and 5 * 1024 * 1024 long, as asked of longLine; the second line is
    // short, so both lengths go through the import.
    const QString letter = longLine(5 * 1024 * 1024);
    writeFile(csv,
              (QStringLiteral("ann@x.org,\"") + letter + QStringLiteral("\",Ann\r\nbo@x.org,Short,Bo\r\n")).toUtf8());
    startPath(&ImportMain::opt_csv, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportTxt>(QStringLiteral("ImportCSV1"));
    ASSERT_TRUE(s1);
    // The path is set straight into the box rather than through the file dialog.
    s1->open_txt_txt->setText(csv);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s1));

    // The file is read first; then every turn of the window.
    s1->populate_fields_imp();
    // The watch starts after the file is read, so only the window's turns are measured; the check
    // of longestNowMs below covers every turn from here through step two.
    TurnWatch watch;
    // Each grab forces a paint, so the long value is drawn before the turn is taken.
    s1->grab();
    ASSERT_TRUE(watch.turn());
    ASSERT_TRUE(items(s1->picker->availableList()) == (QStringList{"ann@x.org", letter, "Ann"}));
    const QModelIndex cell = s1->picker->availableList()->model()->index(1, 0);
    // whyNotItsStart must give an empty string, meaning the cell shows the start of the field; any
    // other result says why it does not.
    EXPECT_EQ(whyNotItsStart(shownText(s1->picker->availableList(), cell), letter), QString());
    add(s1->picker, {letter});
    s1->grab();
    ASSERT_TRUE(watch.turn());
    add(s1->picker, {QStringLiteral("ann@x.org")});
    s1->grab();
    ASSERT_TRUE(watch.turn());
    // Positions follow the order of adding: the long field, column 2, first, then column 1.
    EXPECT_EQ(s1->picker->positions(), (QStringList{"2", "1"}));
    click(s1->next_b);
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportCSV2"));
    ASSERT_TRUE(s2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s2));
    s2->grab();
    ASSERT_TRUE(watch.turn());
    EXPECT_LT(watch.longestNowMs(), 100.0);
    saveShownShot(s2, QStringLiteral("import_step2_long_field"));
    ASSERT_EQ(s2->outlook_l->count(), 2);
    // The entry holds the whole value even though only its start is shown.
    EXPECT_TRUE(s2->outlook_l->item(0)->text() == letter);
    EXPECT_EQ(whyNotItsStart(shownText(s2->outlook_l, s2->outlook_l->model()->index(0, 0)), letter), QString());

    add(s2->picker, {QStringLiteral("Memo")});
    // Memo takes column 2 and Email column 1, following the order chosen in step one; the stored
    // Memo must be the whole field.
    add(s2->picker, {QStringLiteral("Email")});
    click(s2->finish_b);
    settle();
    EXPECT_TRUE(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Email"), QStringLiteral("Memo")}) ==
                (QList<QStringList>{{"ann@x.org", letter}, {"bo@x.org", "Short"}}));
}

TEST_F(WizardTest, TextPreviewRefusalsAndShortLines)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("City")});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("people.txt"));
    // The second line has one field where the first has two.
    writeFile(file, "Ann;Oslo\r\nshort\r\nBo;Rome\r\n");
    startPath(&ImportMain::Opt_txt, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportTxt>(QStringLiteral("ImportTxt"));
    ASSERT_TRUE(s1);
    click(s1->Preview_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select file name"));
    prompts.answerPath(file);
    click(s1->open_txt_but);
    // The placeholder entry of the delimiter list counts as no delimiter.
    s1->delim_c->setCurrentText(QStringLiteral("Select delimiter"));
    click(s1->Preview_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select delimiter"));
    s1->delim_c->setCurrentText(QStringLiteral("Comma(,)"));
    click(s1->Preview_b);
    // With a comma as delimiter each semicolon line is one field, so the whole first line is the
    // only entry.
    add(s1->picker, {QStringLiteral("Ann;Oslo")});
    // Another delimiter: the chosen list goes with the old preview.
    s1->delim_c->setCurrentText(QStringLiteral("Semicolon(;)"));
    click(s1->Preview_b);
    EXPECT_TRUE(s1->picker->chosen().isEmpty());
    // The names are given as Oslo then Ann, but the chosen list keeps list order, so it reads Ann,
    // Oslo below.
    add(s1->picker, {QStringLiteral("Oslo"), QStringLiteral("Ann")});
    // A preview that fails leaves Next refused.
    QFile::remove(file);
    // After the failed preview Next opens no step two. Once the file is back, a preview of the
    // same fields still has Ann and Oslo chosen.
    click(s1->Preview_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("File not found"));
    click(s1->next_b);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportTxt_Step2")));
    writeFile(file, "Ann;Oslo\r\nshort\r\nBo;Rome\r\n");
    click(s1->Preview_b);
    EXPECT_EQ(s1->picker->chosen(), (QStringList{"Ann", "Oslo"}));
    click(s1->next_b);
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportTxt_Step2"));
    ASSERT_TRUE(s2);
    // With one destination for two chosen fields, Finish is refused.
    add(s2->picker, {QStringLiteral("Name")});
    prompts.clear();
    click(s2->finish_b);
    EXPECT_EQ(prompts.lastMessage(),
              QStringLiteral("The number of fields must be equal to the fields in the text file"));
    add(s2->picker, {QStringLiteral("City")});
    prompts.clear();
    click(s2->finish_b);
    settle();
    EXPECT_EQ(prompts.messages(),
              QStringList{"1 line was not imported because its fields do not match the file's first line: line 2"});
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("City")}),
              (QList<QStringList>{{"Ann", "Oslo"}, {"Bo", "Rome"}}));
}

// A CSV line with a comma left unquoted has a field more than the first line: it is named, and
// none of its values lands in another column.
TEST_F(WizardTest, CsvLineWithAnUnquotedCommaIsNamedNotShifted)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("people.csv"));
    // The header line counts as the first data line. The second line has four fields because of
    // the unquoted comma in its name.
    writeFile(file, "Name,Email,City\r\nLee, Bob,bob@x.com,Oslo\r\nAnn,ann@x.org,Rome\r\n");
    startPath(&ImportMain::opt_csv, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportTxt>(QStringLiteral("ImportCSV1"));
    ASSERT_TRUE(s1);
    prompts.answerPath(file);
    click(s1->open_txt_but);
    click(s1->Preview_b);
    add(s1->picker, {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")});
    click(s1->next_b);
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportCSV2"));
    ASSERT_TRUE(s2);
    add(s2->picker, {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")});
    prompts.clear();
    click(s2->finish_b);
    settle();
    EXPECT_EQ(prompts.messages(),
              QStringList{"1 line was not imported because its fields do not match the file's first line: line 2"});
    // The header comes in as a row and the four-field line is left out whole, so no value lands
    // under the wrong column.
    EXPECT_EQ(
        tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")}),
        (QList<QStringList>{{"Name", "Email", "City"}, {"Ann", "ann@x.org", "Rome"}}));
}

// Writes a byte-order mark, FF FE for little-endian or FE FF for big-endian, then each UTF-16 code
// unit as two bytes. For U+0141 that is 41 01 little-endian and 01 41 big-endian. Characters
// beyond the BMP come as two QChar surrogates, so they take four bytes.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out.append(littleEndian ? lo : hi);
        out.append(littleEndian ? hi : lo);
    }
    return out;
}

// Files in other encodings, through the CSV screens from the preview to the rows.
TEST_F(WizardTest, TextFileEncodingsThroughTheScreens)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("City")});
    const QString text = QStringLiteral("Jos\u00E9,M\u00E1laga\r\n\u0141ucja,\u0141\u00F3d\u017A\r\n");
    const QList<QStringList> expected = {{QStringLiteral("Jos\u00E9"), QStringLiteral("M\u00E1laga")},
                                         {QStringLiteral("\u0141ucja"), QStringLiteral("\u0141\u00F3d\u017A")}};
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"utf-16 le", utf16(text, true)},
        {"utf-16 be", utf16(text, false)},
        {"utf-16 le without byte-order mark", utf16(text, true).sliced(2)},
        // The first line written by an older tool in Windows-1252, the second in UTF-8.
        {"utf-8 with a windows-1252 line", "Jos\xE9,M\xE1laga\r\n\xC5\x81ucja,\xC5\x81\xC3\xB3"
                                           "d\xC5\xBA\r\n"},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("people.csv"));
        writeFile(file, c.bytes);
        // Rows from the previous case are removed, so each case is checked on its own.
        sql(QStringLiteral("DELETE FROM Enquiry"));
        startPath(&ImportMain::opt_csv, QStringLiteral("Enquiry"));
        auto *s1 = Screens::find<ImportTxt>(QStringLiteral("ImportCSV1"));
        ASSERT_TRUE(s1);
        prompts.answerPath(file);
        click(s1->open_txt_but);
        click(s1->Preview_b);
        // The first line, decoded, is what Preview offers.
        EXPECT_EQ(items(s1->picker->availableList()), expected.first());
        add(s1->picker, {expected.first().at(0)});
        add(s1->picker, {expected.first().at(1)});
        click(s1->next_b);
        auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportCSV2"));
        ASSERT_TRUE(s2);
        add(s2->picker, {QStringLiteral("Name")});
        add(s2->picker, {QStringLiteral("City")});
        click(s2->finish_b);
        settle();
        EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("City")}), expected);
    }
}

// Values a spreadsheet would run as formulas get a text mark on export; the import drops
// it, so a file of our own export gives back exactly what was exported.
TEST_F(WizardTest, OwnExportReadsBackAsWritten)
{
    // Values opening with =, +, - and @ are those a spreadsheet would run. One other value already
    // opens with an apostrophe and one holds quotes, and both must also come back unchanged.
    const QStringList values = {"=1+1", "+44 20 7946 0000", "-5", "@acme", "'quoted", "a \"b\" c"};
    makeTable(QStringLiteral("Source"), {QStringLiteral("Value")});
    for (const QString &v : values)
        sql(QStringLiteral("INSERT INTO Source (Value) VALUES (?)"), {v});
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name")});
    QTemporaryDir dir;
    struct Way {
        QRadioButton *ImportMain::*option;
        const char *stepOne;
        const char *stepTwo;
        QChar separator;
        const char *delimiter;
    };
    // The CSV way and the text way, each with its own step names, separator and delimiter entry.
    const Way ways[] = {{&ImportMain::opt_csv, "ImportCSV1", "ImportCSV2", QLatin1Char(','), "Comma(,)"},
                        {&ImportMain::Opt_txt, "ImportTxt", "ImportTxt_Step2", QLatin1Char(';'), "Semicolon(;)"}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.stepOne);
        // Each way writes its own file, named from its step-one name.
        const QString file = dir.filePath(QStringLiteral("export_%1.txt").arg(way.stepOne));
        dbmanager::ExportRows rows(QStringLiteral("Source"), {QStringLiteral("Value")});
        dbmanager::ExportJob job;
        job.append = false;
        // With append false the export writes the file afresh, and it must report Completed.
        ASSERT_EQ(dbmanager::write_delimited_file(rows, way.separator, file, job), dbmanager::ExportEnd::Completed);
        // The export marks the formula starts.
        EXPECT_TRUE(platform::readTextFile(file).startsWith(QLatin1String("'=1+1\r\n'+44 20 7946 0000\r\n")));

        sql(QStringLiteral("DELETE FROM Enquiry"));
        startPath(way.option, QStringLiteral("Enquiry"));
        auto *s1 = Screens::find<ImportTxt>(QString::fromLatin1(way.stepOne));
        ASSERT_TRUE(s1);
        prompts.answerPath(file);
        click(s1->open_txt_but);
        s1->delim_c->setCurrentText(QString::fromLatin1(way.delimiter));
        click(s1->Preview_b);
        // Only the first line is previewed, and it shows without its mark.
        EXPECT_EQ(items(s1->picker->availableList()), QStringList{"=1+1"});
        add(s1->picker, {QStringLiteral("=1+1")});
        click(s1->next_b);
        auto *s2 = Screens::find<ImportStep2>(QString::fromLatin1(way.stepTwo));
        ASSERT_TRUE(s2);
        add(s2->picker, {QStringLiteral("Name")});
        click(s2->finish_b);
        settle();
        QStringList back;
        for (const QStringList &row : tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name")}))
            back.append(row.first());
        // Every exported value must come back, in order, as it was in Source.
        EXPECT_EQ(back, values);
    }
}

// The path box takes a typed or pasted path; Next goes on only with the file the preview read.
TEST_F(WizardTest, PathBoxTakesTypingAndPastingCheckedAtNext)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")});
    QTemporaryDir dir;
    const QString people = dir.filePath(QStringLiteral("people.txt"));
    writeFile(people, "Ann,ann@x.org\r\nBo,bo@x.org\r\n");
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    writeFile(other, "X,Y\r\n");
    startPath(&ImportMain::Opt_txt, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportTxt>(QStringLiteral("ImportTxt"));
    ASSERT_TRUE(s1);
    // The window must be active for the typed keys and the focus check to work.
    s1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s1));
    QLineEdit *box = s1->open_txt_txt;
    EXPECT_FALSE(box->isReadOnly());
    // The delimiter list starts disabled while the box is empty.
    EXPECT_FALSE(s1->delim_c->isEnabled());

    click(s1->Preview_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select file name"));
    // The refusal puts the focus in the box.
    EXPECT_TRUE(box->hasFocus());
    QTest::keyClicks(box, people);
    EXPECT_EQ(box->text(), people);
    // A path in the box offers the delimiters.
    EXPECT_TRUE(s1->delim_c->isEnabled());
    click(s1->Preview_b);
    // With the delimiter left as it was, the comma splits the first line into two entries.
    EXPECT_EQ(items(s1->picker->availableList()), (QStringList{"Ann", "ann@x.org"}));
    add(s1->picker, {QStringLiteral("Ann"), QStringLiteral("ann@x.org")});

    // Another path typed after the preview: Next refuses until it is previewed.
    box->setFocus();
    // Ctrl+A selects the box's text, so the typing replaces it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, other);
    EXPECT_EQ(box->text(), other);
    prompts.clear();
    click(s1->next_b);
    EXPECT_EQ(prompts.messages(),
              QStringList{"The fields shown are not those of this file. Please press \"Preview text fields\" first."});
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportTxt_Step2")));
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, dir.filePath(QStringLiteral("missing.txt")));
    click(s1->next_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("File not found"));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportTxt_Step2")));
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    // An emptied box gives the no-file refusal, the same one given before any path was entered.
    QTest::keyClick(box, Qt::Key_Backspace);
    click(s1->next_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select file name"));

    // The previewed path pasted back: Next goes on with its rows.
    QGuiApplication::clipboard()->setText(people);
    box->setFocus();
    // Pasted back, the box again names the previewed file, so Next goes on without a message.
    QTest::keySequence(box, QKeySequence::Paste);
    EXPECT_EQ(box->text(), people);
    prompts.clear();
    click(s1->next_b);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportTxt_Step2"));
    ASSERT_TRUE(s2);
    EXPECT_TRUE(s2->isVisible());
    add(s2->picker, {QStringLiteral("Name"), QStringLiteral("Email")});
    click(s2->finish_b);
    settle();
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")}),
              (QList<QStringList>{{"Ann", "ann@x.org"}, {"Bo", "bo@x.org"}}));
}

TEST_F(WizardTest, AFailedFinishKeepsBothWindowsAndWritesNothing)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name")});
    // The trigger refuses any insert once two rows exist, so the third of the four rows fails.
    sql(QStringLiteral("CREATE TRIGGER stop_third BEFORE INSERT ON Enquiry "
                       "WHEN (SELECT count(*) FROM Enquiry) >= 2 BEGIN SELECT RAISE(ABORT, 'third row refused'); END"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("n.csv"));
    writeFile(file, "a\r\nb\r\nc\r\nd\r\n");
    startPath(&ImportMain::opt_csv, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportTxt>(QStringLiteral("ImportCSV1"));
    ASSERT_TRUE(s1);
    prompts.answerPath(file);
    click(s1->open_txt_but);
    click(s1->Preview_b);
    add(s1->picker, {QStringLiteral("a")});
    click(s1->next_b);
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportCSV2"));
    ASSERT_TRUE(s2);
    add(s2->picker, {QStringLiteral("Name")});
    prompts.clear();
    click(s2->finish_b);
    // Two messages come up, the first carrying the trigger's text.
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages().first().contains(QLatin1String("third row refused")));
    // The two rows inserted before the failure are not kept: the table is empty.
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name")}).size(), 0);
    EXPECT_TRUE(s2->isVisible());
    // Both steps stay, so Finish can be pressed again without redoing step one.
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("ImportCSV1")));
    sql(QStringLiteral("DROP TRIGGER stop_third"));
    // With the trigger gone, the same step two imports all four rows and is then unloaded.
    click(s2->finish_b);
    settle();
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name")}),
              (QList<QStringList>{{"a"}, {"b"}, {"c"}, {"d"}}));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportCSV2")));
}

TEST_F(WizardTest, AccessFileEndToEnd)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")});
    startPath(&ImportMain::Opt_mdb, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportMDB>(QStringLiteral("ImportMDB"));
    ASSERT_TRUE(s1);
    prompts.answerPath(mdbFixture(QStringLiteral("testodbc.mdb")));
    click(s1->open_but);
    // Opening a readable file shows the table list.
    ASSERT_TRUE(s1->table_c->isVisible());
    QStringList tables;
    for (int i = 0; i < s1->table_c->count(); ++i)
        tables.append(s1->table_c->itemText(i));
    // The system tables of the file are not offered, so its one user table is chosen at once.
    EXPECT_EQ(tables, QStringList{"FPdev"});
    EXPECT_EQ(s1->table_c->currentText(), QStringLiteral("FPdev"));
    // The available entries are the table's columns in their order.
    EXPECT_EQ(items(s1->picker->availableList()), (QStringList{"id", "UserName", "InstEmail"}));
    add(s1->picker, {QStringLiteral("UserName"), QStringLiteral("InstEmail")});
    click(s1->next_b);
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportMDB_step2"));
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->outlook_l->count(), 2);
    add(s2->picker, {QStringLiteral("Name"), QStringLiteral("Email")});
    click(s2->finish_b);
    settle();
    const QList<QStringList> rows =
        tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")});
    // All eight rows arrive; the first and last are compared.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0], (QStringList{"Michael Van Canneyt", "Michael@tfdec1.fys.kuleuven.ac.be"}));
    EXPECT_EQ(rows[7], (QStringList{"Jonas Maebe", "jmaebe@mail.dma.be"}));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportMDB")));
}

// An SQLite file whose column names hold double quotes, through the database-file path.
TEST_F(WizardTest, SqliteColumnsNamedWithQuotesEndToEnd)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("people.db"));
    QProcess sqlite;
    // Needs the sqlite3 program on the path. The SQL doubles each quote inside a quoted name, so
    // the columns are named a, col "a" and "a" with its quotes.
    sqlite.start(QStringLiteral("sqlite3"),
                 {file, QStringLiteral("CREATE TABLE people(a TEXT, \"col \"\"a\"\"\" TEXT, \"\"\"a\"\"\" TEXT);"
                                       "INSERT INTO people VALUES ('a1', 'Ann Lee', 'ann@x.org'),"
                                       "('a2', 'Bo Roe', 'bo@x.org');")});
    // The program gets up to 30 seconds to finish and must exit with 0; otherwise its error output
    // goes into the failure message.
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    startPath(&ImportMain::Opt_mdb, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportMDB>(QStringLiteral("ImportMDB"));
    ASSERT_TRUE(s1);
    prompts.answerPath(file);
    click(s1->open_but);
    EXPECT_EQ(s1->table_c->currentText(), QStringLiteral("people"));
    // The names are listed with their quotes as stored.
    EXPECT_EQ(items(s1->picker->availableList()), (QStringList{"a", "col \"a\"", "\"a\""}));
    // Only the two quoted columns are taken, and their values must land in Name and Email; the
    // values of column a are not imported.
    add(s1->picker, {QStringLiteral("col \"a\""), QStringLiteral("\"a\"")});
    click(s1->next_b);
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportMDB_step2"));
    ASSERT_TRUE(s2);
    add(s2->picker, {QStringLiteral("Name"), QStringLiteral("Email")});
    click(s2->finish_b);
    settle();
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")}),
              (QList<QStringList>{{"Ann Lee", "ann@x.org"}, {"Bo Roe", "bo@x.org"}}));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportMDB")));
}

// A file another program still writes in write-ahead-log mode: the rows only in its log
// are imported, and its folder is left as it was.
TEST_F(WizardTest, AnSqliteFileInWriteAheadLogModeIsImportedWithItsLogAndLeftAsItWas)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("leads.db"));
    SqliteWriter writer;
    // Three rows are written while the writer keeps the file open.
    writer.write(file, SqliteWriter::End::StillOpen, 3);
    // A failed assertion inside the writer returns only from its method, so the test stops here
    // instead of importing a half-made file.
    if (HasFatalFailure())
        return;
    // The folder's listing before the import; the same listing afterwards shows nothing was added
    // there or removed.
    const QStringList before = folderListing(dir.path());
    importDatabaseFile(file, QStringLiteral("Leads"), {QStringLiteral("Name"), QStringLiteral("Email")},
                       {QStringLiteral("Name"), QStringLiteral("Email")});
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")}),
              (QList<QStringList>{
                  {"Lead 0", "lead0@example.org"}, {"Lead 1", "lead1@example.org"}, {"Lead 2", "lead2@example.org"}}));
    EXPECT_EQ(folderListing(dir.path()), before);
}

// An Access table of one column with a NULL row, through the mdbtools stand-ins.
TEST_F(WizardTest, AccessRowsThatAreAllNullAreImported)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name")});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("people.mdb"));
    // The literal holds NUL bytes, so its length is given. Without the length, QByteArray would
    // stop at the first byte, itself a NUL, and keep nothing.
    writeFile(file, QByteArray("\0\1\0\0Standard Jet DB\0", 20));
    // Each ToolStandIn takes the folder, a tool name and a printf command. The three commands
    // print one table name, a schema with a single Text column, and an export whose middle line is
    // empty.
    ToolStandIn tables(dir.path(), QStringLiteral("mdb-tables"), QStringLiteral("printf 'People\\n'"));
    ToolStandIn schema(dir.path(), QStringLiteral("mdb-schema"),
                       QStringLiteral("printf 'CREATE TABLE [People]\\n (\\n\\t[Name]\\t\\tText (50)\\n);\\n'"));
    ToolStandIn exporter(dir.path(), QStringLiteral("mdb-export"), QStringLiteral("printf '\"Ann\"\\n\\n\"Bo\"\\n'"));
    importDatabaseFile(file, QStringLiteral("People"), {QStringLiteral("Name")}, {QStringLiteral("Name")});
    // The empty line comes in as a row with an empty Name and the status new.
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("lqx_status")}),
              (QList<QStringList>{{"Ann", "new"}, {"", "new"}, {"Bo", "new"}}));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("ImportMDB")));
}

TEST_F(WizardTest, DatabaseFileLooksAndRefusals)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name")});
    startPath(&ImportMain::Opt_mdb, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportMDB>(QStringLiteral("ImportMDB"));
    ASSERT_TRUE(s1);
    // Unlike the text path box, this one cannot be typed into.
    EXPECT_TRUE(s1->open_mdb_txt->isReadOnly());
    QTemporaryDir dir;
    const QString textFile = dir.filePath(QStringLiteral("notes.mdb"));
    writeFile(textFile, "just text\r\n");
    prompts.answerPath(textFile);
    click(s1->open_but);
    // The content decides, not the extension: plain text named .mdb is refused.
    EXPECT_EQ(prompts.lastMessage(), not_a_database_message());
    prompts.answerPath(core::database_path());
    click(s1->open_but);
    // The program's own database is refused as a source.
    EXPECT_EQ(prompts.lastMessage(), own_database_message());
    prompts.answerPath(QString());
    click(s1->open_but);
    // A cancelled dialog gives an empty path, which is refused with its own message.
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please enter file name"));

    // A cut copy: the table list cannot be read, so the name is typed.
    QFile source(mdbFixture(QStringLiteral("Monitor.mdb")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString cut = dir.filePath(QStringLiteral("cut.mdb"));
    // Only the first 4096 bytes of the fixture are kept.
    writeFile(cut, source.read(4096));
    prompts.answerPath(cut);
    click(s1->open_but);
    EXPECT_TRUE(
        prompts.lastMessage().startsWith(QLatin1String("Lumenquill Wizard failed to detect the list of tables")));
    // With no table list, a box for typing the table name takes the list's place.
    EXPECT_TRUE(s1->table_t->isVisible());
    EXPECT_FALSE(s1->table_c->isVisible());
    click(s1->viewFields_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please enter the table name to view its fields."));
    s1->table_t->setText(QStringLiteral("Monitor_Authenticate"));
    click(s1->viewFields_b);
    // The named table cannot be read from the cut copy.
    EXPECT_EQ(prompts.lastMessage(), table_not_found_message());
    click(s1->next_b);
    // Next with nothing chosen is refused.
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("You have not selected any fields to be imported."));

    // The whole file: a typed name is found without regard to case.
    prompts.answerPath(mdbFixture(QStringLiteral("Monitor.mdb")));
    click(s1->open_but);
    // The name still in the box is now found in the whole file; only the first three columns are
    // compared.
    EXPECT_EQ(items(s1->picker->availableList()).mid(0, 3), (QStringList{"ID", "LineNumber", "LinePassword"}));
}

TEST_F(WizardTest, ContactsEndToEndWithNumberedColumns)
{
    // Two columns that are both shown as Form field 3, under different names.
    makeTable(QStringLiteral("Enquiry"),
              {QStringLiteral("FIELD_3"), QStringLiteral("FIELD_03"), QStringLiteral("Email")});
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.vcf")),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEMAIL:ann@x.org\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo;;;\r\nEND:VCARD\r\n");
    // The saved folder does not exist, so step one asks for one at Next.
    platform::saveContactsFolder(dir.filePath(QStringLiteral("missing")));
    startPath(&ImportMain::Opt_contacts, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportContacts>(QStringLiteral("import"));
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->windowTitle(), QStringLiteral("Import from Contacts - Step 1"));
    add(s1->picker, {QStringLiteral("FirstName"), QStringLiteral("LastName"), QStringLiteral("Email1Address")});
    // The folder is missing: asked for.
    prompts.answerPath(dir.path());
    click(s1->next_b);
    // The folder given at Next is saved as the new setting.
    EXPECT_EQ(platform::contactsFolder(), dir.path());
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("import_step2"));
    ASSERT_TRUE(s2);
    EXPECT_EQ(items(s2->picker->availableList()), (QStringList{"Form field 3", "Form field 3", "Email"}));
    EXPECT_EQ(s2->outlook_l->count(), 3);
    add(s2->picker, {QStringLiteral("Form field 3"), QStringLiteral("Form field 3"), QStringLiteral("Email")});
    // chosenKeys gives the real column names behind the equal labels, in the order they were
    // added.
    EXPECT_EQ(s2->picker->chosenKeys(), (QStringList{"FIELD_3", "FIELD_03", "Email"}));
    click(s2->finish_b);
    settle();
    // The group card is skipped. FirstName, LastName and Email1Address go to FIELD_3, FIELD_03 and
    // Email, and a card without an email gives an empty value.
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"),
                        {QStringLiteral("FIELD_3"), QStringLiteral("FIELD_03"), QStringLiteral("Email")}),
              (QList<QStringList>{{"Ann", "Lee", "ann@x.org"}, {"Bo", "Roe", ""}}));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("import")));
}

// A file that ends inside a card: the contact is kept and the user is told.
TEST_F(WizardTest, ContactsFileCutInsideACardIsToldAtFinish)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")});
    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("cut.vcf"));
    // The second card has no END:VCARD, so the file ends inside it.
    writeFile(cut, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo;;;\r\nEMAIL:bo@x.org\r\n");
    writeFile(dir.filePath(QStringLiteral("whole.vcf")), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Wu;Cy;;;\r\nEND:VCARD\r\n");
    platform::saveContactsFolder(dir.path());
    startPath(&ImportMain::Opt_contacts, QStringLiteral("Enquiry"));
    auto *s1 = Screens::find<ImportContacts>(QStringLiteral("import"));
    ASSERT_TRUE(s1);
    add(s1->picker, {QStringLiteral("LastName"), QStringLiteral("Email1Address")});
    click(s1->next_b);
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("import_step2"));
    ASSERT_TRUE(s2);
    add(s2->picker, {QStringLiteral("Name"), QStringLiteral("Email")});
    prompts.clear();
    click(s2->finish_b);
    settle();
    // The cut card is still imported with its email, together with the contact of the other file.
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")}),
              (QList<QStringList>{{"Lee", ""}, {"Roe", "bo@x.org"}, {"Wu", ""}}));
    // One message names the cut file and the contact whose card it cut off.
    EXPECT_EQ(prompts.messages(), QStringList{cut_cards_message({cut}, {QStringLiteral("Bo Roe")})});
    EXPECT_TRUE(prompts.lastMessage().contains(QLatin1String("cut.vcf")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("import_step2")));
}

TEST_F(WizardTest, AddNewFieldThroughTheScreen)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name")});
    // Step two is shown without step one; only the destination table is set.
    import_state().import_table = QStringLiteral("Enquiry");
    Screens::show(QStringLiteral("ImportTxt_Step2"));
    settle();
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportTxt_Step2"));
    ASSERT_TRUE(s2);
    prompts.answerInput(QStringLiteral("Fax"));
    // Fax is accepted and listed after the table's own column.
    click(s2->Addnew_b);
    EXPECT_EQ(items(s2->picker->availableList()), (QStringList{"Name", "Fax"}));
    // Each is refused with the same message: one differs from Fax only in case, one is an SQL
    // keyword, one starts with a digit.
    for (const char *bad : {"fax", "select", "1a"}) {
        prompts.answerInput(QString::fromLatin1(bad));
        click(s2->Addnew_b);
        EXPECT_EQ(prompts.lastMessage(), improper_field_message()) << bad;
    }
    // A cancelled input is refused the same way and adds nothing.
    prompts.answerInput(std::nullopt);
    click(s2->Addnew_b);
    EXPECT_EQ(prompts.lastMessage(), improper_field_message());
    EXPECT_EQ(items(s2->picker->availableList()), (QStringList{"Name", "Fax"}));

    // A step 2 kept from an earlier run follows a new destination.
    makeTable(QStringLiteral("Other"), {QStringLiteral("Zip")});
    // Hidden, not unloaded, so the same window is shown again.
    s2->hide();
    import_state().import_table = QStringLiteral("Other");
    Screens::show(QStringLiteral("ImportTxt_Step2"));
    settle();
    // Shown again, the list follows the new table, and Name and Fax are gone.
    EXPECT_EQ(items(s2->picker->availableList()), QStringList{"Zip"});
}

} // namespace

namespace {

// For review: the windows as a user sees them (LQ_SCREENSHOT_DIR).
TEST_F(WizardTest, Screenshots)
{
    // Runs only when LQ_SCREENSHOT_DIR names a folder to write into.
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    auto save = [&](QWidget *w, const char *name) {
        // Settling first lets the window finish laying out before it is grabbed.
        settle();
        EXPECT_TRUE(w->grab().save(out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"))) << name;
    };
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")});
    ImportMain *w = entry();
    ASSERT_TRUE(w);
    save(w, "import_main");
    Screens::show(QStringLiteral("importMDBhlp_frm"));
    save(Screens::find(QStringLiteral("importMDBhlp_frm")), "import_mdb_hint");
    // The hint window is unloaded before the source paths start.
    Screens::unload(QStringLiteral("importMDBhlp_frm"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("people.txt"));
    writeFile(file, "Ann:ann@x.org:Oslo\r\nBo:bo@x.org:Rome\r\n");
    startPath(&ImportMain::Opt_txt, QStringLiteral("Enquiry"));
    auto *t1 = Screens::find<ImportTxt>(QStringLiteral("ImportTxt"));
    ASSERT_TRUE(t1);
    // The path typed into its box, as a user may.
    t1->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(t1));
    t1->open_txt_txt->setFocus();
    QTest::keyClicks(t1->open_txt_txt, file);
    // The colon delimiter matches the file's separator.
    t1->delim_c->setCurrentText(QStringLiteral("Colon(:)"));
    click(t1->Preview_b);
    add(t1->picker, {QStringLiteral("Ann"), QStringLiteral("ann@x.org")});
    save(t1, "import_txt");
    click(t1->next_b);
    auto *t2 = Screens::find<ImportStep2>(QStringLiteral("ImportTxt_Step2"));
    ASSERT_TRUE(t2);
    add(t2->picker, {QStringLiteral("Name"), QStringLiteral("Email")});
    save(t2, "import_txt_step2");
    // Each path ends with unloadAll, so the next one begins from a fresh entry window.
    Screens::unloadAll();

    startPath(&ImportMain::Opt_mdb, QStringLiteral("Enquiry"));
    auto *m1 = Screens::find<ImportMDB>(QStringLiteral("ImportMDB"));
    ASSERT_TRUE(m1);
    prompts.answerPath(mdbFixture(QStringLiteral("testodbc.mdb")));
    click(m1->open_but);
    m1->table_c->setCurrentText(QStringLiteral("FPdev"));
    add(m1->picker, {QStringLiteral("UserName")});
    save(m1, "import_mdb");
    Screens::unloadAll();

    startPath(&ImportMain::Opt_contacts, QStringLiteral("Enquiry"));
    auto *c1 = Screens::find<ImportContacts>(QStringLiteral("import"));
    ASSERT_TRUE(c1);
    save(c1, "import_contacts");
}

} // namespace
