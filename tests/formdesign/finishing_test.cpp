/*
 * Tests for the wizard's last builder step (builder7_frm) and its end screen (finish01), driven
 * through the WizardTest fixture's helpers. Before each test, SetUp stores account 3 and a
 * one-field form. Each test then opens a screen, clicks its buttons and checks four things: the
 * list widgets, the prompt texts gathered in prompts, the rows read back with read_links or
 * read_meta, and the files written under the home folder. Modal dialogs are scripted with
 * whenModalOpens before the click that opens them. The preview test serves the heading's pictures,
 * script and stylesheet from an HttpRecorder, so any request the preview makes would show up
 * there.
 */
#include "wizardfixture.h"

#include "core/errorlog.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/finishing.h"
#include "formdesign/ui/pagepreview.h"
#include "formdesign/ui/pagepreviewwindow.h"
#include "formdesign/ui/register.h"
#include "platform/clock.h"
#include "support/httprecorder.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWebEnginePage>

using namespace formdesign;

namespace {

class FinishingTest : public WizardTest {
protected:
    // Account 3 is named "Sales"; the save test later finds its output under forms/forms/Sales, so
    // the account's name becomes the first folder of the saved form.
    void SetUp() override
    {
        WizardTest::SetUp();
        addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
        storeOneFieldForm();
    }
    // Settling first lets any pending change of screen finish, so the builder7_frm found by its
    // form name is the one now shown.
    builder7_frm *stepSeven()
    {
        settle();
        return open<builder7_frm>(QStringLiteral("builder7_frm"));
    }
    // Adds a link through the dialog, by the keyboard.
    void addLink(builder7_frm *step, const QString &name, const QString &address)
    {
        // Each add starts from a blank description box. The handler types the name, tabs to the
        // address box and presses Return. If the dialog refused the input and stayed open,
        // reject() closes it, so the click on add_b returns instead of waiting on an open modal.
        whenModalOpens<link_info>([name, address](link_info *d) {
            EXPECT_TRUE(d->ldesc_txt->text().isEmpty());
            QTest::keyClicks(d->ldesc_txt, name);
            QTest::keyClick(d->ldesc_txt, Qt::Key_Tab);
            QTest::keyClicks(d->lfile_txt, address);
            QTest::keyClick(d->lfile_txt, Qt::Key_Return);
            if (d->isVisible())
                d->reject();
        });
        click(step->add_b);
    }
    // Item texts in row order. The two parallel lists, descriptions and addresses, are compared
    // this way.
    static QStringList names(const QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
};

TEST_F(FinishingTest, AddressesStartingWithLowerCaseWwwGetTheScheme)
{
    auto *step = stepSeven();
    addLink(step, QStringLiteral("Home"), QStringLiteral("www.acme.com"));
    addLink(step, QStringLiteral("Shout"), QStringLiteral("WWW.x"));
    addLink(step, QStringLiteral("Secure"), QStringLiteral("https://acme.com"));
    addLink(step, QStringLiteral(" "), QStringLiteral("contact.htm"));
    EXPECT_EQ(names(step->links_l), (QStringList{QStringLiteral("Home"), QStringLiteral("Shout"),
                                                 QStringLiteral("Secure"), QStringLiteral(" ")}));
    // links_name_lh holds the addresses row by row, next to the descriptions in links_l.
    EXPECT_EQ(names(step->links_name_lh),
              (QStringList{QStringLiteral("http://www.acme.com"), QStringLiteral("WWW.x"),
                           QStringLiteral("https://acme.com"), QStringLiteral("contact.htm")}));
    // Command5 stores the links in list order, with the scheme already added, and the wizard moves
    // on to finish01.
    click(step->Command5);
    const auto stored = read_links();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[0].link_file, QStringLiteral("http://www.acme.com"));
    EXPECT_EQ(stored[1].link_file, QStringLiteral("WWW.x"));
    settle();
    EXPECT_EQ(loadedSteps(), QStringList{QStringLiteral("finish01")});
}

// Command1 checks the boxes in order. With the description empty, it prompts and puts the focus
// back in the description box. With a description but no address, it prompts again, focuses the
// address box and keeps the dialog open. Escape then closes it with nothing added.
TEST_F(FinishingTest, AddDialogRefusesEmptyBoxes)
{
    auto *step = stepSeven();
    whenModalOpens<link_info>([](link_info *d) {
        QTest::mouseClick(d->Command1, Qt::LeftButton);
        EXPECT_EQ(d->focusWidget(), d->ldesc_txt);
        d->ldesc_txt->setText(QStringLiteral("Home"));
        QTest::mouseClick(d->Command1, Qt::LeftButton);
        EXPECT_EQ(d->focusWidget(), d->lfile_txt);
        EXPECT_TRUE(d->isVisible());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    click(step->add_b);
    // Both refusals are recorded, in the order they were shown.
    EXPECT_EQ(prompts.messages(),
              (QStringList{QStringLiteral("Type the links description"), QStringLiteral("Type the link filename")}));
    EXPECT_EQ(step->links_l->count(), 0);
}

// Three stored links are loaded into both lists when the step opens. Every move and delete must
// keep the description and address rows paired.
TEST_F(FinishingTest, MovingAndDeletingKeepBothListsInStep)
{
    save_links({{QStringLiteral("A"), QStringLiteral("a.htm")},
                {QStringLiteral("B"), QStringLiteral("b.htm")},
                {QStringLiteral("C"), QStringLiteral("c.htm")}});
    auto *step = stepSeven();
    EXPECT_TRUE(step->mup_b->isEnabled());
    // Three clicks leave the order as it was: up with no current row, up on the first row and down
    // on the last.
    click(step->mup_b); // nothing selected
    step->links_l->setCurrentRow(0);
    click(step->mup_b); // the first: stays
    step->links_l->setCurrentRow(2);
    click(step->mdown_b); // the last: stays
    EXPECT_EQ(names(step->links_l), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // Row 2 (C) is still current, so up swaps B and C in both lists, and the selection follows C
    // to row 1.
    click(step->mup_b);
    EXPECT_EQ(names(step->links_l), (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
    EXPECT_EQ(names(step->links_name_lh),
              (QStringList{QStringLiteral("a.htm"), QStringLiteral("c.htm"), QStringLiteral("b.htm")}));
    EXPECT_EQ(step->links_l->currentRow(), 1);
    step->links_l->setCurrentRow(0);
    // Row 0 (A) moves down below C. The selection follows A to row 1, so the delete that comes
    // next removes A and its address.
    click(step->mdown_b);
    EXPECT_EQ(names(step->links_name_lh),
              (QStringList{QStringLiteral("c.htm"), QStringLiteral("a.htm"), QStringLiteral("b.htm")}));
    click(step->delete_b);
    EXPECT_EQ(names(step->links_l), (QStringList{QStringLiteral("C"), QStringLiteral("B")}));
    EXPECT_EQ(names(step->links_name_lh), (QStringList{QStringLiteral("c.htm"), QStringLiteral("b.htm")}));
    step->links_l->setCurrentRow(0);
    click(step->delete_b);
    // With one link left, nothing can move, so the up and down buttons are disabled while delete
    // stays enabled. Once the list is empty, all three are disabled.
    EXPECT_FALSE(step->mup_b->isEnabled());
    EXPECT_FALSE(step->mdown_b->isEnabled());
    EXPECT_TRUE(step->delete_b->isEnabled());
    step->links_l->setCurrentRow(0);
    click(step->delete_b);
    EXPECT_FALSE(step->delete_b->isEnabled());
    EXPECT_FALSE(step->mup_b->isEnabled());
    EXPECT_FALSE(step->mdown_b->isEnabled());
    // Saving an empty list leaves no stored links at all.
    click(step->Command5);
    EXPECT_TRUE(read_links().isEmpty());
}

// The template preview is built from the stored links, not from the list on screen. So the link
// added but not saved is absent from contact.htm. Going back to step6_frm and opening step seven
// again reloads the list from the store, which drops the unsaved link.
TEST_F(FinishingTest, BackDropsUnsavedLinksAndThePreviewShowsTheStoredOnes)
{
    save_links({{QStringLiteral("Stored"), QStringLiteral("http://stored.example")}});
    auto *step = stepSeven();
    addLink(step, QStringLiteral("Unsaved"), QStringLiteral("http://unsaved.example"));
    click(step->previietemp_b);
    // Without the program's own screens registered, the preview's page is handed to the fixture,
    // which records one opened URL.
    ASSERT_EQ(openedUrls.size(), 1);
    // Reads the generated html/contact.htm; if it cannot be opened the text is empty and the first
    // check fails.
    const QString page = QString::fromUtf8([&] {
        QFile f(homeFile(QStringLiteral("html/contact.htm")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    EXPECT_TRUE(page.contains(QStringLiteral("stored.example")));
    EXPECT_FALSE(page.contains(QStringLiteral("unsaved.example")));

    click(step->back_b);
    settle();
    EXPECT_EQ(loadedSteps(), QStringList{QStringLiteral("step6_frm")});
    step = stepSeven();
    EXPECT_EQ(names(step->links_l), QStringList{QStringLiteral("Stored")});
}

// The heading's markup points at a local HttpRecorder for a picture, a script and a stylesheet.
// Each preview button must show contact.htm inside PagePreviewWindow and render the heading's
// words. It must not run the script, which would set the title to "ran", and it must send no
// request at all.
TEST_F(FinishingTest, PreviewsShowThePageInTheProgramsOwnViewAndFetchNothing)
{
    HttpRecorder web;
    ASSERT_TRUE(web.listening());
    web.serve(QStringLiteral("/pic.png"), "image/png", png_picture(7, 5));
    web.serve(QStringLiteral("/s.css"), "text/css", "h1 { color: red; }");
    web.serve(QStringLiteral("/x.js"), "text/javascript", "document.title = 'ran';");
    // The heading is the user's own markup: it may point anywhere.
    store_heading(QStringLiteral("Arial"),
                  QStringLiteral("Ask us<img src=\"%1/pic.png\"><script src=\"%1/x.js\"></script>"
                                 "<link rel=stylesheet href=\"%1/s.css\">")
                      .arg(web.base()),
                  QStringLiteral("5"), true, false, QStringLiteral("Verdana"), QStringLiteral("2"));
    // With the program's screens registered, the preview buttons open PagePreviewWindow instead of
    // handing the page to the fixture's opener, which is why openedUrls stays empty at the end.
    formdesign::register_screens(); // the program's own opener, not the fixture's
    auto *step = stepSeven();
    auto *end = open<finish01>(QStringLiteral("finish01"));
    const struct {
        const char *name;
        QPushButton *button;
    } previews[] = {{"Preview the template", step->previietemp_b}, {"Preview of the finished form", end->preview_b}};
    for (const auto &p : previews) {
        EXPECT_EQ(p.button->text(), QString::fromUtf8(p.name));
        // The window is unloaded before each button, so the screen found after the click is the
        // one that click opened.
        core::Screens::unload(PagePreviewWindow::formName());
        click(p.button);
        auto *w = screen<PagePreviewWindow>(PagePreviewWindow::formName());
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_TRUE(w->isVisible()) << p.name;
        EXPECT_TRUE(QTest::qWaitFor([w] { return w->preview_w->loadsFinished() > 0; }, 60000)) << p.name;
        EXPECT_EQ(w->preview_w->url(), QUrl::fromLocalFile(homeFile(QStringLiteral("html/contact.htm")))) << p.name;
        QString text;
        // toPlainText answers through a callback, so the text is waited for rather than read at
        // once.
        w->preview_w->page()->toPlainText([&text](const QString &t) { text = t; });
        EXPECT_TRUE(QTest::qWaitFor([&text] { return !text.isEmpty(); }, 30000)) << p.name;
        EXPECT_TRUE(text.contains(QStringLiteral("Ask us"))) << text.toStdString();
        EXPECT_NE(w->preview_w->title(), QStringLiteral("ran")) << p.name;
        // The wait gives a late request time to reach the recorder before the recorder's list is
        // checked.
        QTest::qWait(300); // time for any request to arrive
        EXPECT_TRUE(web.requests().isEmpty()) << web.requests().join(' ').toStdString();
        // Screenshots are written only when LQ_SCREENSHOT_DIR is set, first at the window's own
        // size and then at 1400 by 1000.
        if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR")) {
            const QDir shots(qEnvironmentVariable("LQ_SCREENSHOT_DIR"));
            QTest::qWait(800);
            w->grab().save(shots.filePath(QStringLiteral("page_preview_start.png")));
            w->resize(1400, 1000);
            QTest::qWait(800);
            w->grab().save(shots.filePath(QStringLiteral("page_preview_large.png")));
        }
    }
    EXPECT_TRUE(openedUrls.isEmpty());
}

// The keywords come from the stored meta rows, and the test needs at least two of them. The first
// keyword is given a stored description, so the dialog must show it when it opens on that keyword.
TEST_F(FinishingTest, MetaTagBuilderStoresPerKeyword)
{
    const QStringList keywords = [this] {
        QStringList k;
        for (const MetaRow &m : read_meta())
            k << m.meta_name;
        return k;
    }();
    ASSERT_GE(keywords.size(), 2);
    write_data(keywords[0], QStringLiteral("first stored"));
    auto *step = stepSeven();
    // Changing the keyword shows that keyword's own stored description. OK refuses an empty
    // description and keeps the dialog open, and add stores the text and keeps it open too. Cancel
    // after typing only spaces stores nothing.
    whenModalOpens<meta_form>([keywords](meta_form *d) {
        EXPECT_EQ(d->m_keyword_c->currentText(), keywords[0]);
        EXPECT_EQ(d->m_desc_t->toPlainText(), QStringLiteral("first stored"));
        d->m_keyword_c->setCurrentIndex(1);
        EXPECT_TRUE(d->m_desc_t->toPlainText().isEmpty());
        QTest::mouseClick(d->ok_b, Qt::LeftButton); // empty: refused, stays open
        EXPECT_TRUE(d->isVisible());
        d->m_desc_t->setPlainText(QStringLiteral("widgets, gadgets"));
        QTest::mouseClick(d->add_b, Qt::LeftButton); // stored, stays open
        EXPECT_TRUE(d->isVisible());
        d->m_keyword_c->setCurrentIndex(0);
        EXPECT_EQ(d->m_desc_t->toPlainText(), QStringLiteral("first stored"));
        d->m_keyword_c->setCurrentIndex(1);
        EXPECT_EQ(d->m_desc_t->toPlainText(), QStringLiteral("widgets, gadgets"));
        d->m_desc_t->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(d->cancel_b, Qt::LeftButton);
    });
    click(step->metatags_b);
    // Only the refusal of the empty OK is prompted; cancel adds no message.
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Enter the description for the keyword")});
    const auto row = read_meta_row(keywords[1]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->meta_desc, QStringLiteral("widgets, gadgets"));
    // The row count is unchanged, so storing a description updates the keyword's existing row
    // rather than adding another one.
    EXPECT_EQ(read_meta().size(), keywords.size());
}

TEST_F(FinishingTest, MetaExplanationIsAYellowCard)
{
    auto *step = stepSeven();
    whenModalOpens<help_meta>([](help_meta *d) {
        // The explanation is a frameless card with a pale yellow background (255, 255, 192).
        // Return closes it, and after that it is no longer loaded.
        EXPECT_EQ(d->palette().color(QPalette::Window), QColor(255, 255, 192));
        EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);
        QTest::keyClick(d, Qt::Key_Return);
    });
    click(step->metaq_b);
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("help_meta")));
}

TEST_F(FinishingTest, EndPageSaysWhatComesNext)
{
    auto *end = open<finish01>(QStringLiteral("finish01"));
    QStringList texts;
    // The end page's wording may be split over several labels, so their texts are joined before
    // searching.
    for (const QLabel *label : end->findChildren<QLabel *>())
        texts << label->text();
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("You have now successfully built an online form. The next step is to "
                                            "upload the form to your web site.")))
        << all.toStdString();
}

TEST_F(FinishingTest, PublishRefusesBeforeSaveAndSaveWritesTheFolder)
{
    // The clock is fixed because the save folder under the account is named from the current time;
    // without this the path checked after saving would change from run to run.
    platform::Clock::setFixed(QDateTime(QDate(2002, 5, 30), QTime(21, 5, 7)));
    // Three rows, all with flabel -1, go in before saving. Two of them share the description
    // "First Name", one with fquery 3 and one with fquery 9.
    sql(QStringLiteral("INSERT INTO final_form_tbl (fdesc, fftype, fposition, flabel, fquery) VALUES "
                       "('First Name', 'Textbox', 4, -1, 3), ('First Name', 'Textbox', 0, -1, 9), "
                       "('Other', 'Textbox', 1, -1, 3)"));
    auto *end = open<finish01>(QStringLiteral("finish01"));
    // Publishing before saving is refused. Previewing is allowed before saving, but it creates no
    // account folder.
    click(end->publish_b);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please save before proceeding")});
    click(end->preview_b);
    EXPECT_EQ(openedUrls.size(), 1);
    EXPECT_FALSE(QDir(homeFile(QStringLiteral("forms/forms"))).exists(QStringLiteral("Sales")));

    click(end->save_b);
    // A successful save disables its own button and writes contact.htm into the time-named folder.
    // After that, publish moves the wizard to finish02.
    EXPECT_FALSE(end->save_b->isEnabled());
    EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral("forms/forms/Sales/05302002_2105/contact.htm"))));
    // Name and account both among the design's: replaced; the rest stay, all flabel 0.
    EXPECT_EQ(dump(QStringLiteral("final_form_tbl")).size(), 3);
    // After the save there are still three rows, none with a non-zero flabel, and only one "First
    // Name" row with fquery 3.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM final_form_tbl WHERE flabel <> 0")).toInt(), 0);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM final_form_tbl WHERE fquery = 3 AND fdesc = 'First Name'")).toInt(),
        1);
    click(end->publish_b);
    settle();
    EXPECT_EQ(loadedSteps(), QStringList{QStringLiteral("finish02")});
}

TEST_F(FinishingTest, FailedGenerationLeavesSaveEnabled)
{
    // The template name points at nothing, so generating the page fails. The save shows two
    // prompts and the error log names Finish01 and save_b. Save stays enabled so the user can try
    // again.
    state().form_template_name = QStringLiteral("Gone");
    auto *end = open<finish01>(QStringLiteral("finish01"));
    click(end->save_b);
    EXPECT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("Finish01"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("save_b"));
    EXPECT_TRUE(end->save_b->isEnabled());
    // The prompts are cleared so that the publish refusal is checked on its own; no account folder
    // is created.
    prompts.clear();
    click(end->publish_b);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please save before proceeding")});
    EXPECT_FALSE(QDir(homeFile(QStringLiteral("forms/forms/Sales"))).exists());
}

} // namespace
