/*
 * Tests saving a map. check_save and field_name_refusal decide whether a draft and a typed name
 * may be saved. write_map stores the map header, fields and codes and creates the contact table.
 * save_map also applies the new map to the account's stored mails, calling a step callback as it
 * goes. Dialog tests drive mapwizardsave_frm through Screens and check the prompts, the database
 * fingerprint, the cursor and the loaded forms after success, refusal, failure or cancel. The last
 * group runs with a window manager and checks the progress window of a long save for redrawing,
 * the absence of a close control and dragging by its drawn title.
 */
#include "mappingfixture.h"

#include "core/ui/screens.h"
#include "mapping/mapsave.h"
#include "mapping/mapstore.h"
#include "mapping/ui/mapwizardsave_frm.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "support/repaintwatch.h"
#include "support/userduring.h"
#include "support/windowsystem.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <cstdio>

using namespace mapping;
namespace sqlx = platform::sql;

namespace {

class MapSaveTest : public MappingTest {
protected:
    // The save dialog as the preview's Save shows it, with a name typed.
    mapwizardsave_frm *typeName(const QString &name)
    {
        core::Screens::show(QStringLiteral("mapwizardsave_frm"));
        auto *dialog = core::Screens::find<mapwizardsave_frm>(QStringLiteral("mapwizardsave_frm"));
        dialog->mapname_t->setText(name);
        return dialog;
    }
    // Returns the error log's text, or an empty string when the file cannot be opened, so an
    // endsWith check on it simply fails.
    QString errorLog() const
    {
        QFile f(homeFile(QStringLiteral("errorlog.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(MapSaveTest, AcceptanceDraftIsStoredWithItsContactTable)
{
    // A fixed clock makes date_created predictable. The stored value keeps only the date, as
    // midnight.
    platform::Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(14, 30, 0)));
    makeEnquiryDraft();
    // A second map row exists before the save, so a count of 2 afterwards shows that the save
    // added exactly one header.
    sql("INSERT INTO table_list_tbl (table_name, lastformat) VALUES ('Older', -1)");
    // refused() is false when the draft and name may be saved, and write_map returns the new map's
    // id.
    ASSERT_FALSE(check_save(db(), draft(), QStringLiteral("Enquiry")).refused());
    const int id = write_map(db(), draft(), QStringLiteral("Enquiry"), 3);

    // The map is looked up by a lower-case name, so read_map matches names regardless of case.
    const auto map = read_map(db(), QStringLiteral("enquiry"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->table_id, id);
    EXPECT_EQ(map->table_name, QStringLiteral("Enquiry"));
    EXPECT_EQ(map->date_created, QStringLiteral("2024-05-06 00:00:00"));
    EXPECT_EQ(map->query_id, 3);
    EXPECT_TRUE(map->lastformat);
    EXPECT_EQ(map->seperator, QStringLiteral("Tab"));
    // The subject was typed as " Price list " and is stored trimmed.
    EXPECT_EQ(map->subject, QStringLiteral("Price list"));
    EXPECT_EQ(rows(QStringLiteral("table_list_tbl")), 2); // the other row keeps its own lastformat

    ASSERT_EQ(map->fields.size(), 2);
    const StoredField &a = map->fields.at(0);
    const StoredField &b = map->fields.at(1);
    EXPECT_EQ(a.fname, QStringLiteral("A"));
    EXPECT_EQ(a.fposition, QStringLiteral("Line1"));
    EXPECT_EQ(a.fignore, QStringLiteral("Name:@@@(req)"));
    EXPECT_TRUE(a.finclude);
    EXPECT_EQ(a.fcodegen, 0);
    // A field with kind 0 gets no code rows.
    EXPECT_TRUE(a.codes.isEmpty());
    EXPECT_EQ(b.fname, QStringLiteral("B"));
    EXPECT_EQ(b.fposition, QStringLiteral("Line2"));
    EXPECT_EQ(b.fignore, QString());
    EXPECT_EQ(scalar("SELECT count(*) FROM format_tbl WHERE fignore IS NULL").toInt(), 0); // empty text, not NULL
    EXPECT_TRUE(b.finclude);
    EXPECT_EQ(b.fcodegen, 1);
    EXPECT_EQ(a.table_id, id);
    EXPECT_EQ(b.table_id, id);
    // Codes of B on B's own id, in code-list order (entered x, y: stored y, x).
    ASSERT_EQ(b.codes.size(), 2);
    EXPECT_EQ(b.codes.at(0).fielddesc, QStringLiteral("y"));
    EXPECT_EQ(b.codes.at(0).fieldCODE, QStringLiteral("Y1"));
    EXPECT_EQ(b.codes.at(1).fielddesc, QStringLiteral("x"));
    EXPECT_EQ(b.codes.at(1).fieldCODE, QStringLiteral("X1"));
    // Both code rows refer to B's format_tbl id through fieldID.
    EXPECT_EQ(scalar("SELECT count(*) FROM fcodes_tbl WHERE fieldID = ?", {b.id}).toInt(), 2);

    // The contact table has the template's columns followed by one column per field, in save
    // order.
    EXPECT_EQ(sqlx::columnNames(db(), QStringLiteral("Enquiry")),
              template_columns(db()) + (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    sql("INSERT INTO Enquiry (A) VALUES ('one')");
    sql("INSERT INTO Enquiry (A) VALUES ('two')");
    // message_id grows by one per insert without being given, so the column numbers itself.
    EXPECT_EQ(scalar("SELECT message_id FROM Enquiry WHERE A = 'two'").toInt(),
              scalar("SELECT message_id FROM Enquiry WHERE A = 'one'").toInt() + 1);
}

TEST_F(MapSaveTest, IdsComeFromTheInsertedRowsNotTheHighest)
{
    makeEnquiryDraft();
    // Rows with higher ids than the new ones would get (ids given by hand).
    sql("INSERT INTO table_list_tbl (table_id, table_name) VALUES (500, 'Old')");
    sql("INSERT INTO format_tbl (id, fname, table_id) VALUES (900, 'old', 500)");
    // The map row is gone but field row 900 remains. With seq set back to 10, the map gets id 11
    // while the new field rows get ids above 900, so the ids must come from the inserts
    // themselves.
    sql("DELETE FROM table_list_tbl WHERE table_id = 500");
    sql("UPDATE sqlite_sequence SET seq = 10 WHERE name IN ('table_list_tbl', 'format_tbl')");
    const int id = write_map(db(), draft(), QStringLiteral("Enquiry"), 3);
    EXPECT_EQ(id, 11);
    EXPECT_EQ(scalar("SELECT count(*) FROM format_tbl WHERE table_id = 11").toInt(), 2);
    EXPECT_EQ(scalar("SELECT min(fieldID) FROM fcodes_tbl").toInt(),
              scalar("SELECT id FROM format_tbl WHERE fname = 'B' AND table_id = 11").toInt());
}

TEST_F(MapSaveTest, FieldsAreStoredAndAddedInTheOrderTheyWereLastSaved)
{
    makeAccount();
    draft().map_account_id = QStringLiteral("3");
    addField(QStringLiteral("A"), QStringLiteral("Line1"));
    addField(QStringLiteral("B"), QStringLiteral("Line2"));
    addField(QStringLiteral("C"), QStringLiteral("Line3"));
    // Storing B again under its own name moves it to the end of the save order, which both the
    // format_tbl ids and the table's columns follow.
    draft().storeField(draft().fields().at(1), QStringLiteral("B"), false);
    write_map(db(), draft(), QStringLiteral("Enquiry"), 3);

    QStringList fnames;
    QSqlQuery q = sqlx::exec(db(), QStringLiteral("SELECT fname FROM format_tbl ORDER BY id"));
    while (q.next())
        fnames.append(q.value(0).toString());
    EXPECT_EQ(fnames, (QStringList{"A", "C", "B"}));
    // mid(5) skips the template's leading columns, five of them here.
    EXPECT_EQ(sqlx::columnNames(db(), QStringLiteral("Enquiry")).mid(5), (QStringList{"A", "C", "B"}));
}

TEST_F(MapSaveTest, ValuesAreStoredTrimmedAndAsTyped)
{
    makeAccount();
    draft().map_account_id = QStringLiteral("3");
    draft().map_save_separator = QStringLiteral("Line");
    draft().map_mail_subject = QStringLiteral("  Tom's list ");
    addField(QStringLiteral(" Town "), QStringLiteral("Line4"), QStringLiteral(" City: @@@(opt) "));
    addField(QStringLiteral("Choice"), QStringLiteral("Line5"), QString(), 1); // fixed codes, no pair
    // The map name is typed with outer spaces and stored trimmed.
    write_map(db(), draft(), QStringLiteral("  Enquiry  "), 3);

    const auto map = read_map(db(), QStringLiteral("Enquiry"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->table_name, QStringLiteral("Enquiry"));
    EXPECT_EQ(map->subject, QStringLiteral("Tom's list"));
    ASSERT_EQ(map->fields.size(), 2);
    EXPECT_EQ(map->fields.at(0).fname, QStringLiteral("Town"));
    EXPECT_EQ(map->fields.at(0).fignore, QStringLiteral("City: @@@(opt)"));
    EXPECT_EQ(map->fields.at(1).fcodegen, 1);
    // The fixed-codes field with no pairs writes no fcodes_tbl row.
    EXPECT_EQ(rows(QStringLiteral("fcodes_tbl")), 0);
    EXPECT_EQ(sqlx::columnNames(db(), QStringLiteral("Enquiry")).mid(5), (QStringList{"Town", "Choice"}));
}

// A typed map name, and whether it is refused as an existing map (threeLines) rather than as an
// invalid name.
struct NameCase {
    const char *typed;
    bool threeLines;
};

TEST_F(MapSaveTest, RefusedNamesLeaveTheDatabaseAsItWas)
{
    makeEnquiryDraft();
    write_map(db(), draft(), QStringLiteral("Enquiry"), 3);
    sql("INSERT INTO table_list_tbl (table_name, query_id) VALUES ('Merged', 0)"); // no table of that name
    const QString before = databaseFingerprint();

    // Names are refused as invalid when they are empty or blank, start with a digit, contain a
    // space or dash, are a keyword, or name an existing or reserved table. Names of existing maps
    // are matched after trimming and regardless of case, including Merged, which has no table.
    const NameCase cases[] = {
        {"", false},         {"   ", false},       {"9abc", false},      {"a b", false},
        {"a-b", false},      {"select", false},    {"Date", false},      {"Shop", false},
        {" shop ", false},   {"EMAIL_TBL", false}, {"model_tbl", false}, {"sqlite_sequence", false},
        {"sqlite_x", false}, {" ENQUIRY ", true},  {"enquiry", true},    {"MERGED", true},
    };
    for (const NameCase &c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(c.typed);
        // Prompts are cleared for each case, so each refusal is checked on its own.
        prompts.clear();
        mapwizardsave_frm *dialog = typeName(typed);
        dialog->save_b->click();
        // Each refusal shows exactly one message and leaves the database, the cursor and the
        // dialog's text as they were.
        EXPECT_EQ(prompts.messages(), QStringList{c.threeLines ? map_exists_text() : invalid_map_name_text()});
        EXPECT_EQ(databaseFingerprint(), before);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->mapname_t->text(), typed); // left for correction
        EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mapinprogress_frm")));
    }
}

TEST_F(MapSaveTest, TheThreeLineMessageReadsExactly)
{
    // The text is compared literally, including its two CR-LF breaks, the space that starts the
    // second continuation and the trailing space.
    EXPECT_EQ(map_exists_text(),
              QStringLiteral("This map already exists. Please provide another name. If you want to use the new map for "
                             "this format of \r\nmail in the future, you need to delete the old map first from the "
                             "database Manager. To do this, import\r\n the existing map's data into the new map "
                             "before deleting, or you will lose all data stored in that map. "));
}

TEST_F(MapSaveTest, FieldNamesAreTrimmedAndTheTemplatesColumnsRefused)
{
    const QString reserved = field_name_reserved_text();
    const QString invalid = field_name_invalid_text();
    // Field names are trimmed and then checked case-insensitively against the template's columns
    // and reserved words. An empty name has its own message, while a blank one counts as invalid.
    // lqx_subjects passes, so the match is exact, not a prefix match.
    const std::pair<const char *, QString> cases[] = {
        {"", field_name_missing_text()},
        {"lqx_email", reserved},
        {" LQX_EMAIL ", reserved},
        {"message_id", reserved},
        {"lqx_RecDate", reserved},
        {" select ", reserved},
        {"Name", reserved},
        {"   ", invalid},
        {"a b", invalid},
        {"9a", invalid},
        {"first-name", invalid},
        {" Town ", QString()},
        {"lqx_subjects", QString()},
    };
    for (const auto &[typed, expected] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(field_name_refusal(db(), QString::fromUtf8(typed)), expected);
    }
}

TEST_F(MapSaveTest, TheSaveRefusesBadFieldsBeforeWriting)
{
    makeEnquiryDraft();
    const QString before = databaseFingerprint();
    const std::pair<const char *, QString> cases[] = {
        {" lqx_email", field_name_reserved_text()},
        {"Message_ID", field_name_reserved_text()},
        {"a b", field_name_invalid_text()},
        {" a ", field_name_taken_text()}, // A is already a field
    };
    // Each bad field is added at Line9, the save is tried through the dialog, and the field is
    // then removed so that every case starts from the same two fields.
    for (const auto &[name, expected] : cases) {
        SCOPED_TRACE(name);
        addField(QString::fromUtf8(name), QStringLiteral("Line9"));
        prompts.clear();
        typeName(QStringLiteral("Enquiry"))->save_b->click();
        EXPECT_EQ(prompts.messages(), QStringList{expected});
        EXPECT_EQ(databaseFingerprint(), before);
        draft().removeField(QString::fromUtf8(name));
    }
    // With no fields left, check_save refuses with the no-fields text, with no dialog needed.
    draft().clearLists();
    EXPECT_EQ(check_save(db(), draft(), QStringLiteral("Enquiry")).text, no_fields_text());
}

TEST_F(MapSaveTest, AFailureHalfWayLeavesNothingAndIsReported)
{
    makeEnquiryDraft();
    // The disk "fills up" when B's row is written: after the header, the table, A's row and column.
    sql("CREATE TRIGGER fail_b BEFORE INSERT ON format_tbl WHEN NEW.fname = 'B' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // The fingerprint is taken after the trigger exists, so matching it later shows that the
    // header, table and A's rows written before the abort were all undone.
    const QString before = databaseFingerprint();
    addMail(QStringLiteral("Price list"), QStringLiteral("Ann\tSmith"));
    draft().map_message_id = QStringLiteral("1");
    core::Screens::show(QStringLiteral("MapWizardStep4_frm")); // the field step behind the dialog
    mapwizardsave_frm *dialog = typeName(QStringLiteral("Enquiry"));
    dialog->save_b->click();

    EXPECT_EQ(databaseFingerprint(), before);
    EXPECT_FALSE(sqlx::tableExists(db(), QStringLiteral("Enquiry")));
    EXPECT_EQ(rows(QStringLiteral("table_list_tbl")), 0);
    EXPECT_EQ(rows(QStringLiteral("format_tbl")), 0);
    // The failure shows the database's message, then the Database error number.
    EXPECT_EQ(prompts.messages(),
              (QStringList{QStringLiteral("disk full"), QString::number(platform::errnum::Database)}));
    // The error log ends with the message, the form name and the handler, each on its own CR-LF
    // line.
    EXPECT_TRUE(errorLog().endsWith(QStringLiteral("disk full\r\nmapwizardsave\r\nsaveb click")));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mapinprogress_frm")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Hidden, not closed: the next Save in the preview shows it as it was left.
    ASSERT_TRUE(core::Screens::isLoaded(QStringLiteral("mapwizardsave_frm")));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("MapWizardFinalStep_frm")));
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("MapWizardStep4_frm")));
    core::Screens::show(QStringLiteral("mapwizardsave_frm"));
    EXPECT_EQ(core::Screens::find<mapwizardsave_frm>(QStringLiteral("mapwizardsave_frm"))->mapname_t->text(),
              QStringLiteral("Enquiry"));
}

TEST_F(MapSaveTest, AnAccountThatIsGoneStopsTheSaveBeforeAnythingIsWritten)
{
    makeEnquiryDraft();
    // Account 99 has no email_tbl row, since makeAccount inserts only account 3.
    draft().map_account_id = QStringLiteral("99");
    const QString before = databaseFingerprint();
    typeName(QStringLiteral("Enquiry"))->save_b->click();
    EXPECT_EQ(databaseFingerprint(), before);
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(prompts.messages().at(1), QStringLiteral("3021"));
    EXPECT_TRUE(errorLog().endsWith(QStringLiteral("\r\nmapwizardsave\r\nsaveb click")));
}

TEST_F(MapSaveTest, TheSavedMapIsAppliedToTheAccountsStoredMails)
{
    makeEnquiryDraft();
    addMail(QStringLiteral("PRICE LIST"), QStringLiteral("Name: Ann (req)\tx-large"));     // 1 fits
    addMail(QStringLiteral(" price list "), QStringLiteral("Name:Bob(req)\tsmall"));       // 2 fits, processed before
    addMail(QStringLiteral("Price list"), QStringLiteral("Ann without the texts\tsmall")); // 3 ignore texts missing
    addMail(QStringLiteral("Other"), QStringLiteral("Name: Cy (req)\tmedium"));            // 4 other subject
    // Mail 2 is marked processed before the save and is still turned into a contact below, so that
    // flag does not exclude a mail.
    sql("UPDATE Shop SET lqx_processed = -1 WHERE message_id = 2");
    // Registered with a stand-in, the field definition step that the save closes.
    core::Screens::registerForm(QStringLiteral("MapWizardStep4_frm"), [] { return new QWidget; });
    core::Screens::show(QStringLiteral("MapWizardStep4_frm"));

    // The name keeps its outer spaces in last_map_name, while the table is named without them.
    typeName(QStringLiteral(" Enquiry "))->save_b->click();
    QCoreApplication::processEvents();
    // Pending deferred deletions are run, so forms the save closed no longer count as loaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(prompts.messages(), QStringList());
    QStringList contacts;
    QSqlQuery q = sqlx::exec(
        db(), QStringLiteral("SELECT A, B, lqx_subject, lqx_email, lqx_status FROM Enquiry ORDER BY message_id"));
    while (q.next())
        contacts.append(QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                    q.value(3).toString(), q.value(4).toString()}
                            .join(QLatin1Char('|')));
    // Only mails 1 and 2 fit the map: mail 3 lacks the ignore texts, and mail 4 has another
    // subject. Subjects match regardless of case and outer spaces, but are copied as received.
    EXPECT_EQ(contacts, (QStringList{QStringLiteral("Ann|x-large|PRICE LIST|ann@example.org|new"),
                                     QStringLiteral("Bob|small| price list |ann@example.org|new")}));
    QStringList processed;
    QSqlQuery p = sqlx::exec(db(), QStringLiteral("SELECT message_id FROM Shop WHERE lqx_processed <> 0 ORDER BY 1"));
    while (p.next())
        processed.append(p.value(0).toString());
    // Only mails that became contacts are marked processed, so 3 and 4 stay at 0.
    EXPECT_EQ(processed, (QStringList{"1", "2"}));

    EXPECT_EQ(draft().map_account_table, QStringLiteral("Shop"));
    EXPECT_EQ(draft().last_map_name, QStringLiteral(" Enquiry "));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mapwizardsave_frm")));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mapinprogress_frm")));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("MapWizardStep4_frm")));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("MapWizardFinalStep_frm")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The fields of the map under construction stay until the next layout pass.
    EXPECT_EQ(draft().fields().size(), 2);
}

// The save's step lets the screen thread handle its events: it comes as the mails are read and
// parsed, never while a batch of them waits to be committed.
TEST_F(MapSaveTest, TheSavesStepComesOnlyBetweenCommits)
{
    makeEnquiryDraft();
    // 3000 mails with one in three under another subject, so 2000 fit the map.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, lqx_processed) "
        "SELECT CASE WHEN i % 3 = 0 THEN 'Other' ELSE 'Price list' END, '2024-03-01 10:00:00', "
        "'c' || i || '@example.org', 'new', 'Name: C' || i || ' (req)' || char(9) || 'x', 0 FROM n");
    int steps = 0;
    int inBatch = 0;
    // For each step, the callback counts it and records whether a transaction is open at that
    // moment.
    save_map(db(), draft(), QStringLiteral("Enquiry"), [&] {
        ++steps;
        inBatch += sqlx::inTransaction(db()) ? 1 : 0;
    });
    EXPECT_EQ(rows(QStringLiteral("Enquiry")), 2000);
    EXPECT_GT(steps, 0);
    EXPECT_EQ(inBatch, 0) << "of " << steps << " steps";
}

TEST_F(MapSaveTest, CancelWritesNothingAndKeepsTheFields)
{
    makeEnquiryDraft();
    const QString before = databaseFingerprint();
    mapwizardsave_frm *dialog = typeName(QStringLiteral("Enquiry"));
    // Cancel closes the dialog without touching the database, and the draft's fields and codes are
    // kept.
    dialog->cancel_b->click();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mapwizardsave_frm")));
    EXPECT_EQ(databaseFingerprint(), before);
    EXPECT_EQ(draft().fields().size(), 2);
    EXPECT_EQ(draft().codes().size(), 2);
}

TEST_F(MapSaveTest, TheDialogListsEveryContactTable)
{
    sql("INSERT INTO table_list_tbl (table_name) VALUES ('First')");
    sql("INSERT INTO table_list_tbl (table_name) VALUES ('Second')");
    // An empty name just opens the dialog so its list can be inspected.
    mapwizardsave_frm *dialog = typeName(QString());
    auto *names = dialog->findChild<QComboBox *>(QStringLiteral("mapnames_c"));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(names->itemText(0), QStringLiteral("First"));
    EXPECT_EQ(names->currentIndex(), 0);
    // The list shows the table_list_tbl rows in insertion order, starts at the first one and takes
    // no typed text.
    EXPECT_FALSE(names->isEditable());
}

} // namespace

namespace {

// Adds nothing to MapSaveTest. It only names the tests that need a window manager.
class UnderWindowManagerMapSave : public MapSaveTest {};

// The save's yields within which a window uncovered is drawn again: it takes the exposure at the
// next one and draws at once; the rest is room for the X server and the program's reading of it.
constexpr int kRedrawYields = 25;

// What the progress window looks like to the program, taken as it is shown; the watch then
// looks for its text on screen, and stops as the window goes.
class ProgressShown : public QObject {
public:
    // The watch is held by reference, so it must outlive this filter.
    explicit ProgressShown(RepaintWatch &watch) : m_watch(watch) {}
    // shown, width and titleWidth are filled on the progress form's first Show only.
    bool shown = false;
    int width = 0;
    int titleWidth = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Events for any other object pass through, and the filter never consumes an event.
        if (o->objectName() != QLatin1String("mapinprogress_frm"))
            return false;
        // Hiding the progress form ends the watch, so nothing after the save is counted.
        if (e->type() == QEvent::Hide)
            m_watch.stop();
        if (e->type() == QEvent::Show && !shown) {
            shown = true;
            auto *w = static_cast<QWidget *>(o);
            // The watch looks for the label's rendered image on its window-colour background.
            // Without a message_lb label, it is given nothing to look for.
            if (auto *label = w->findChild<QLabel *>(QStringLiteral("message_lb")))
                m_watch.lookFor({{label->grab().toImage(), label->palette().color(QPalette::Window)}});
            width = w->width();
            // The title's width in the window's own font, used for the room check at the end.
            titleWidth = w->fontMetrics().horizontalAdvance(w->windowTitle());
        }
        return false;
    }

private:
    RepaintWatch &m_watch;
};

// A map over many stored mails saves for a few seconds on the screen thread: the progress
// window is on screen with its text meanwhile, as the X server shows it, and draws it again
// once a window that stood over it goes.
TEST_F(UnderWindowManagerMapSave, TheProgressWindowShowsItsTextWhileTheMapSaves)
{
    makeEnquiryDraft();
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, lqx_processed) "
        "SELECT 'Price list', '2024-03-01 10:00:00', 'c' || i || '@example.org', 'new', "
        "'Name: C' || i || ' (req)' || char(9) || 'x', 0 FROM n");
    core::Screens::registerForm(QStringLiteral("MapWizardStep4_frm"), [] { return new QWidget; });
    core::Screens::show(QStringLiteral("MapWizardStep4_frm"));
    RepaintWatch watch;
    ProgressShown shown(watch);
    // Installed on the application, the filter sees events of the progress form created during the
    // save.
    qApp->installEventFilter(&shown);

    typeName(QStringLiteral("Enquiry"))->save_b->click();
    // The watch is stopped again in case the form never hid, and the filter is removed before the
    // objects it refers to go.
    watch.stop();
    qApp->removeEventFilter(&shown);

    EXPECT_EQ(prompts.messages(), QStringList());
    ASSERT_TRUE(shown.shown) << "no progress window was shown";
    // The yields are printed to the log, not asserted.
    std::printf("undrawn for the save's yields: %s\n", qPrintable(watch.yieldsTold()));
    watch.saveShots(QStringLiteral("mapsave_progress"));
    // Drawn again within a few of the work's yields, however busy the machine.
    EXPECT_EQ(watch.whyNotDrawn(QStringLiteral("save"), kRedrawYields).toStdString(), std::string());
    // Room for its whole title beside the frame's buttons.
    EXPECT_GE(shown.width, shown.titleWidth + 100);
}

// The save cannot be stopped: the window manager offers no close for its progress window, and
// a close asked all the same during the save (the window manager's, a close box's
// WM_DELETE_WINDOW) leaves the window on screen; it goes once the map is saved.
TEST_F(UnderWindowManagerMapSave, TheProgressWindowOffersNoCloseAndStaysOnScreenWhileTheMapSaves)
{
    makeEnquiryDraft();
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, lqx_processed) "
        "SELECT 'Price list', '2024-03-01 10:00:00', 'c' || i || '@example.org', 'new', "
        "'Name: C' || i || ' (req)' || char(9) || 'x', 0 FROM n");
    core::Screens::registerForm(QStringLiteral("MapWizardStep4_frm"), [] { return new QWidget; });
    core::Screens::show(QStringLiteral("MapWizardStep4_frm"));
    QPointer<QWidget> progress;
    ::testing::AssertionResult noClose = ::testing::AssertionFailure() << "not asked";
    // actWhileRunning starts the save, waits until the second callback reports the progress window
    // visible, and then runs the third. Its result says whether that moment came.
    const bool acted = actWhileRunning(
        [this] { typeName(QStringLiteral("Enquiry"))->save_b->click(); },
        [&] {
            // A QPointer becomes null once the form is deleted, which the check after the save
            // relies on.
            progress = core::Screens::find(QStringLiteral("mapinprogress_frm"));
            return progress && progress->isVisible();
        },
        [&] { noClose = windowsystem::offers_no_close(progress, QStringLiteral("mapsave_progress_noclose")); });
    ASSERT_TRUE(acted) << "the save showed no progress window while it let events through";
    EXPECT_TRUE(noClose);

    // The save ran on to its end, and the window went with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(prompts.messages(), QStringList());
    // A null pointer shows the progress form was deleted, not just hidden.
    EXPECT_TRUE(progress.isNull());
    // All 20000 mails became contacts, so the close request did not cut the save short.
    EXPECT_EQ(rows(QStringLiteral("Enquiry")), 20000);
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("MapWizardFinalStep_frm")));
}

// The save holds the program's input until it is done: its progress window, framed by no window
// manager, moves all the same when its drawn title is dragged meanwhile.
TEST_F(UnderWindowManagerMapSave, TheProgressWindowMovesWhenItsDrawnTitleIsDraggedWhileTheMapSaves)
{
    makeEnquiryDraft();
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, lqx_processed) "
        "SELECT 'Price list', '2024-03-01 10:00:00', 'c' || i || '@example.org', 'new', "
        "'Name: C' || i || ' (req)' || char(9) || 'x', 0 FROM n");
    core::Screens::registerForm(QStringLiteral("MapWizardStep4_frm"), [] { return new QWidget; });
    core::Screens::show(QStringLiteral("MapWizardStep4_frm"));
    mapwizardsave_frm *dialog = typeName(QStringLiteral("Enquiry"));
    // Framed before the save, as the user's would be: the progress window opens above them.
    ASSERT_TRUE(windowsystem::framed(core::Screens::find(QStringLiteral("MapWizardStep4_frm"))));
    ASSERT_TRUE(windowsystem::framed(dialog));
    // Waits until the window manager has finished with the framed windows before the progress
    // window opens above them.
    windowsystem::window_manager_settled();
    QPointer<QWidget> progress;
    ::testing::AssertionResult moved = ::testing::AssertionFailure() << "not dragged";
    const auto shown = [&] {
        progress = core::Screens::find(QStringLiteral("mapinprogress_frm"));
        return progress && progress->isVisible();
    };
    const auto drag = [&] {
        const QLabel *caption = progress->findChild<QLabel *>(QStringLiteral("caption"));
        // An ASSERT inside the lambda returns only from the lambda, which leaves moved as "not
        // dragged".
        ASSERT_NE(caption, nullptr);
        // The caption is dragged 50 right and 40 up in Holding mode, and the drag's result becomes
        // the verdict.
        moved = windowsystem::drag(caption, QPoint(50, -40), windowsystem::Drag::Holding);
        // A screenshot of the moved window is saved only when LQ_SCREENSHOT_DIR is set.
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty())
            windowsystem::screen_image().save(out + QStringLiteral("/mapsave_progress_moved.png"));
    };
    const bool acted = actWhileRunning([dialog] { dialog->save_b->click(); }, shown, drag);
    ASSERT_TRUE(acted) << "the save showed no progress window while it let events through";
    EXPECT_TRUE(moved);

    // The save ran on to its end, and the window went with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(prompts.messages(), QStringList());
    EXPECT_TRUE(progress.isNull());
    // All 20000 mails became contacts, so the drag did not stop the save.
    EXPECT_EQ(rows(QStringLiteral("Enquiry")), 20000);
}

} // namespace
