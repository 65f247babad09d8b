/*
 * Exercises the own-page screens through the OwnPageTest fixture: the selection screen that opens
 * a saved page for amending, and the stage-1 screen where the user marks where the form goes in
 * their own HTML page and builds it. Each test answers dialogs ahead of time through prompts,
 * drives widgets with clicks and keystrokes, and then checks four things: which screens the
 * registry holds, the shared design state, the database tables, and the bytes written to disk. The
 * helpers in SelectTemplTest and Stage1Test fill in the state before a screen is opened, because
 * the screens read it when they load. Page bytes are compared raw, so the line ends and encoding
 * of the user's page must come through unchanged.
 */
#include "ownpagefixture.h"

#include "core/appflags.h"
#include "core/ui/menufrm.h"
#include "core/ui/onlinepref.h"
#include "core/ui/prefring.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/of_stage1_frm.h"
#include "formdesign/ui/ownpage_register.h"
#include "formdesign/ui/pagecaretview.h"
#include "formdesign/ui/selecttempl_frm.h"
#include "formpublish/ownpage.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>

using namespace formdesign;
using namespace formpublish;

namespace {

const QString kFormat =
    QStringLiteral("Invalid file format. This template does not seem to be a Lumenquill Wizard template. Please check");

// Fixture for the selection screen, reached either from the menu or from the Online Form
// preferences page.
class SelectTemplTest : public OwnPageTest {
protected:
    // Sets the redirect URL and the amend mode the same way the menu's amend item does (the menu
    // test checks both values), so the screen behaves as if it were opened from the menu.
    SelectTempl_frm *openFromMenu()
    {
        core::set_form_redirect_url(QStringLiteral("@@"));
        core::set_form_build_mode(QStringLiteral("amend"));
        return open<SelectTempl_frm>(SelectTempl_frm::formName());
    }
    // A page saved on the own-page path, as the amend screen finds it.
    QString savedOwnPage()
    {
        // Builds the page the way stage 1 leaves it: the user's page with the placeholder inserted
        // at the marked offset, written as temp.htm in the work area. The html folder under home
        // is created before that file is written.
        loadOwnDesign();
        store_htmlfile(QStringLiteral("enquiry"), true);
        const QString user = copyUserPage();
        QByteArray page = readBytes(user);
        page.insert(markedOffset(page), own_page_placeholder().toLatin1());
        QDir(home()).mkpath(QStringLiteral("html"));
        writeBytes(work_file(QStringLiteral("temp.htm")), page);
        auto &st = state();
        st.own_page_path = user;
        st.form_build_mode = QStringLiteral("build");
        st.own_form_font_name = QStringLiteral("Arial");
        st.own_form_font_size = QStringLiteral("1");
        st.own_form_font_color = QStringLiteral("    ");
        // The fixed time makes the saved output the same on every run. The returned path depends
        // on save_own_page having set form_save_folder and form_page_file.
        save_own_page(QDateTime(QDate(2026, 12, 14), QTime(9, 7)));
        return QDir(st.form_save_folder).filePath(st.form_page_file);
    }
};

TEST_F(SelectTemplTest, MenuCancelKeepsTheScreenAndOkRefusesWithEmptyTables)
{
    // Cancelling the file dialog (an empty answered path) must leave both the screen and the
    // earlier text in the box as they were.
    auto *w = openFromMenu();
    ASSERT_TRUE(w);
    EXPECT_EQ(state().form_build_mode, QStringLiteral("amend"));
    w->htmlfile_t->setText(QStringLiteral("/earlier/page.htm"));
    prompts.answerPath(QString());
    click(w->browse_b);
    settle();
    EXPECT_TRUE(core::Screens::isLoaded(SelectTempl_frm::formName()));
    EXPECT_EQ(w->htmlfile_t->text(), QStringLiteral("/earlier/page.htm"));

    // A name typed in the dialog that is not there: the box keeps its text.
    prompts.answerPath(homeFile(QStringLiteral("nothere.htm")));
    click(w->browse_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Invalid file name"));
    EXPECT_EQ(w->htmlfile_t->text(), QStringLiteral("/earlier/page.htm"));

    // A page from the template path, typed by hand, Enter.
    saveLeftOverField();
    const QString templatePage = homeFile(QStringLiteral("template.htm"));
    // The page carries the comment-wrapped XML block with a query_id and the end marker that the
    // template path writes. The screen therefore refuses it with the built-in-template message and
    // leaves form_tbl empty.
    writeBytes(templatePage, "<body><!--#comment_start--><!--<xml><data><environment><query_id>3</query_id>"
                             "</environment></data></xml>--><!--#comment_end--><form></form>"
                             "<!-- EndVeviduvirevodo --></body>");
    w->htmlfile_t->clear();
    w->htmlfile_t->setFocus();
    // Typing the path and pressing Return takes the Enter route instead of the browse dialog.
    QTest::keyClicks(w->htmlfile_t, templatePage);
    QTest::keyClick(w->htmlfile_t, Qt::Key_Return);
    EXPECT_EQ(prompts.lastMessage(),
              QStringLiteral("This form was built on a built-in template and cannot be amended here."));
    EXPECT_EQ(count(QStringLiteral("form_tbl")), 0);
    EXPECT_TRUE(core::Screens::isLoaded(SelectTempl_frm::formName()));

    w->htmlfile_t->clear();
    // With the box empty, OK refuses with "Invalid file" and the screen stays loaded.
    click(w->ok_b);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Invalid file"));

    // Escape closes the screen. The check comes after settle so that the close has taken effect.
    QTest::keyClick(w, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(SelectTempl_frm::formName()));
}

TEST_F(SelectTemplTest, FromThePreferencesPageCancelBringsThePageBackAndAPickClosesIt)
{
    // With this flag set, the screen behaves as reached from the preferences page. The flag is
    // cleared after both a cancel and a pick, so a later opening from the menu does not inherit
    // it.
    core::set_amend_from_onlinepref(true);
    auto *w = open<SelectTempl_frm>(SelectTempl_frm::formName());
    ASSERT_TRUE(w);
    prompts.answerPath(QString());
    // Cancelling here unloads the selection screen and shows OnlinePref again, unlike the menu
    // route, where the screen stays.
    w->browse_b_Click();
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(SelectTempl_frm::formName()));
    EXPECT_TRUE(core::Screens::isLoaded(core::prefring::formFor(QStringLiteral("OnlinePref"))));
    EXPECT_FALSE(core::amend_from_onlinepref());

    core::set_amend_from_onlinepref(true);
    // Build mode is set first, so the checks below show that a pick switches it to amend and
    // records the page as own_page_path.
    core::set_form_build_mode(QStringLiteral("build"));
    w = open<SelectTempl_frm>(SelectTempl_frm::formName());
    const QString page = homeFile(QStringLiteral("page.htm"));
    writeBytes(page, "<html></html>");
    prompts.answerPath(page);
    w->browse_b_Click();
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(core::prefring::formFor(QStringLiteral("OnlinePref"))));
    EXPECT_TRUE(core::Screens::isLoaded(SelectTempl_frm::formName()));
    EXPECT_EQ(w->htmlfile_t->text(), page);
    EXPECT_EQ(state().form_build_mode, QStringLiteral("amend"));
    EXPECT_EQ(state().own_page_path, page);
    EXPECT_FALSE(core::amend_from_onlinepref());
}

TEST_F(SelectTemplTest, OkReopensASavedPageOnTheFirstField)
{
    // The form_tbl rows are captured right after saving so that the reopen can be compared against
    // them.
    const QString saved = savedOwnPage();
    const QStringList fields = dump(QStringLiteral("form_tbl"));
    core::Screens::show(QStringLiteral("of_stage2_frm"));
    core::Screens::unload(QStringLiteral("of_stage2_frm"));
    // Once the state is reset, everything the stage-2 screen needs has to come from the saved page
    // file alone.
    reset_state();
    auto *w = openFromMenu();
    prompts.answerPath(saved);
    click(w->browse_b);
    EXPECT_EQ(w->htmlfile_t->text(), saved);
    click(w->ok_b);
    settle();
    // If a message did appear, the last one is printed to explain the failure.
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    EXPECT_FALSE(core::Screens::isLoaded(SelectTempl_frm::formName()));
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("of_stage2_frm")));
    // Reopening restores the same fields and starts on index 0. htmlform_tbl stays empty because
    // amending does not add a new htmlfile record.
    EXPECT_EQ(dump(QStringLiteral("form_tbl")), fields);
    EXPECT_EQ(state().form_field_index, 0);
    EXPECT_EQ(state().form_build_mode, QStringLiteral("amend"));
    EXPECT_EQ(state().own_page_path, saved);
    EXPECT_EQ(count(QStringLiteral("htmlform_tbl")), 0);
}

TEST_F(SelectTemplTest, ReachedFromTheMenuAndFromTheOnlineFormPage)
{
    // Registers both the core and the own-page screens so that the menu and the preferences page
    // can load the amend screen by name.
    core::register_screens();
    register_ownpage_screens();
    auto *window = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(window);
    QAction *amend = window->item(QStringLiteral("amendEx_mnu"));
    ASSERT_TRUE(amend);
    EXPECT_EQ(amend->text(), QStringLiteral("&Amend Existing Form"));
    EXPECT_TRUE(amend->isEnabled());
    amend->trigger();
    // Triggering the item shows the screen and sets the same mode and redirect URL that
    // openFromMenu sets.
    EXPECT_TRUE(core::Screens::isVisible(SelectTempl_frm::formName()));
    EXPECT_EQ(state().form_build_mode, QStringLiteral("amend"));
    EXPECT_EQ(state().form_redirect_url, QStringLiteral("@@"));
    core::Screens::unload(SelectTempl_frm::formName());

    // The Online Form page: its button opens the screen and its file dialog at once;
    // a cancel there closes the screen and shows the page again.
    core::Screens::show(QStringLiteral("OnlinePref"));
    auto *pref = core::Screens::find<core::OnlinePref>(QStringLiteral("OnlinePref"));
    ASSERT_TRUE(pref);
    EXPECT_TRUE(pref->Command5->isEnabled());
    prompts.answerPath(QString());
    click(pref->Command5);
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(SelectTempl_frm::formName()));
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("OnlinePref")));
    // The last dialog shown was an open-file dialog, which proves the button went through the file
    // dialog before the cancel closed the screen.
    EXPECT_TRUE(prompts.shown().back().kind == QLatin1String("open"));
}

class Stage1Test : public OwnPageTest {
protected:
    // Adds two accounts so that the combo has a choice. The query name is upper case, but the
    // screen selects "Sales" (id 3), and Build later writes the combo's spelling back to the
    // state. The page's original bytes are kept for the comparisons at the end.
    of_stage1_Frm *openOwnPage()
    {
        addAccount(2, QStringLiteral("Support"), QStringLiteral("help@acme.com"));
        addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
        state().form_query_name = QStringLiteral("SALES");
        m_user = copyUserPage();
        m_original = readBytes(m_user);
        state().own_page_path = m_user;
        return open<of_stage1_Frm>(of_stage1_Frm::formName());
    }
    // The editor's position of a byte offset of the page (CR LF is one character there).
    int editorPosition(int byteOffset) const { return byteOffset - int(m_original.left(byteOffset).count("\r\n")); }
    // textCursor returns a copy, so the moved cursor has to be set back for the editor to use it.
    // As an example, byte offset 40 with two CR LF pairs before it becomes editor position 38.
    void putCursor(of_stage1_Frm *w, int position)
    {
        QTextCursor c = w->DHTMLEdit1->textCursor();
        c.setPosition(position);
        w->DHTMLEdit1->setTextCursor(c);
    }
    // Path of the user's page copied into the test home. Its bytes must never change.
    QString m_user;
    // The user's page as it was before the screen opened. Expected files are built from it.
    QByteArray m_original;
};

TEST_F(Stage1Test, PlacedFormLeavesThePageAsItWasButForThePlaceholder)
{
    // The clipboard is filled first so the end of the test can show that placing and building
    // leave it as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("keep me"));
    auto *w = openOwnPage();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->query_c->currentText(), QStringLiteral("Sales"));
    EXPECT_FALSE(w->Build_b->isVisible());
    // The preview loads asynchronously, so the test waits for its first finished load, with a
    // two-minute limit, before the cursor is moved.
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->preview_w->loadsFinished() > 0; }, 120000))
        << "waiting for the preview to finish loading its page";

    // Inside <meta ...> and before <body>: nothing is placed.
    for (const char *at : {"data-v", "<title>"}) {
        // The "data-v" offset lies inside a meta tag and "<title>" lies before <body>. Both
        // positions must be refused without inserting the mark or showing Build.
        putCursor(w, editorPosition(int(m_original.indexOf(at))));
        click(w->Placeform_t);
        EXPECT_EQ(prompts.lastMessage(),
                  QStringLiteral("Please place the cursor between <body> and </body>, outside any tag."));
        EXPECT_FALSE(w->DHTMLEdit1->toPlainText().contains(kSourceMark));
        EXPECT_FALSE(w->Build_b->isVisible());
    }
    // No: nothing changes.
    putCursor(w, editorPosition(markedOffset(m_original)));
    // Answering No to the confirmation leaves the source unmarked.
    prompts.answer(core::MsgAnswer::No);
    click(w->Placeform_t);
    EXPECT_FALSE(w->DHTMLEdit1->toPlainText().contains(kSourceMark));
    EXPECT_FALSE(w->Build_b->isVisible());

    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    // A confirmed place shows Build and disables placing, so the form can only be placed once.
    EXPECT_TRUE(w->Build_b->isVisible());
    EXPECT_FALSE(w->Placeform_t->isEnabled());

    QTest::keyClicks(w->contact_t, QStringLiteral("enquiry"));
    click(w->Build_b);
    settle();
    // The written temp.htm must equal the original bytes with only the placeholder added at the
    // marked offset. The editor's kSourceMark does not appear in the file.
    QByteArray expected = m_original;
    expected.insert(markedOffset(m_original), own_page_placeholder().toLatin1());
    EXPECT_EQ(readBytes(work_file(QStringLiteral("temp.htm"))), expected);
    EXPECT_EQ(dump(QStringLiteral("htmlform_tbl")).size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT htmlfile FROM htmlform_tbl")).toString(), QStringLiteral("enquiry"));
    EXPECT_EQ(state().form_query_name, QStringLiteral("Sales"));
    EXPECT_EQ(state().form_query_id, QStringLiteral("3"));
    EXPECT_EQ(state().form_build_mode, QStringLiteral("build"));
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("of_stage2_frm")));
    EXPECT_FALSE(core::Screens::isLoaded(of_stage1_Frm::formName()));
    // Building also leaves the clipboard and the user's own page file untouched.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("keep me"));
    EXPECT_EQ(readBytes(m_user), m_original);
}

TEST_F(Stage1Test, SourceEditsAreKeptWithThePagesLineEnds)
{
    auto *w = openOwnPage();
    ASSERT_TRUE(w);
    putCursor(w, editorPosition(markedOffset(m_original)));
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    // An edit after the placing: the text typed goes in with the page's CR LF.
    putCursor(w, editorPosition(int(m_original.indexOf("<p>Thanks."))) + int(kSourceMark.size()));
    QTest::keyClicks(w->DHTMLEdit1, QStringLiteral("<p>New</p>"));
    QTest::keyClick(w->DHTMLEdit1, Qt::Key_Return);
    QTest::keyClicks(w->contact_t, QStringLiteral("enquiry"));
    click(w->Build_b);
    settle();
    QByteArray expected = m_original;
    // The single expected message is the Yes confirmation from placing the form.
    EXPECT_EQ(prompts.messages().size(), 1) << prompts.lastMessage().toStdString();
    // The typed Return is stored as the page's CR LF. The later insert is made first, because
    // inserting the placeholder at the earlier offset would shift the offset of "<p>Thanks.".
    expected.insert(int(m_original.indexOf("<p>Thanks.")), "<p>New</p>\r\n");
    expected.insert(markedOffset(m_original), own_page_placeholder().toLatin1());
    EXPECT_EQ(readBytes(work_file(QStringLiteral("temp.htm"))), expected);
}

TEST_F(Stage1Test, BuildFormChecksNameAccountAndPlaceholder)
{
    auto *w = openOwnPage();
    ASSERT_TRUE(w);
    putCursor(w, editorPosition(markedOffset(m_original)));
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    // Each case pairs a file name typed into contact_t with the message that Build must give for
    // it.
    struct Case {
        const char *name;
        const char *message;
    } cases[] = {
        {"", "Please enter htmlfile name"},
        {"a@b", "Special character @ not allowed in file name"},
        {"../up", "Special characters / \\ : * ? \" < > | not allowed in file name"},
    };
    for (const Case &c : cases) {
        w->contact_t->setText(QString::fromUtf8(c.name));
        click(w->Build_b);
        EXPECT_EQ(prompts.lastMessage(), QString::fromUtf8(c.message)) << c.name;
    }
    // None of the rejected names may write the work file.
    EXPECT_FALSE(QFile::exists(work_file(QStringLiteral("temp.htm"))));

    // The placeholder deleted in the source: placed again.
    QString text = w->DHTMLEdit1->toPlainText();
    // With the mark removed from the source, Build cannot tell where the form goes. It has to turn
    // placing back on, hide itself, and write neither the file nor a record.
    text.remove(kSourceMark);
    w->DHTMLEdit1->setPlainText(text);
    w->contact_t->setText(QStringLiteral("enquiry"));
    click(w->Build_b);
    EXPECT_EQ(prompts.lastMessage(),
              QStringLiteral("The place of the form is no longer marked. Please place the form again."));
    EXPECT_TRUE(w->Placeform_t->isEnabled());
    EXPECT_FALSE(w->Build_b->isVisible());
    EXPECT_FALSE(QFile::exists(work_file(QStringLiteral("temp.htm"))));
    EXPECT_EQ(count(QStringLiteral("htmlform_tbl")), 0);
}

TEST_F(Stage1Test, MissingPageSaysInvalidFile)
{
    // The page path points at a file that does not exist. The screen then reports "Invalid file",
    // fills no accounts and keeps placing disabled.
    state().own_page_path = homeFile(QStringLiteral("gone.htm"));
    auto *w = open<of_stage1_Frm>(of_stage1_Frm::formName());
    ASSERT_TRUE(w);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Invalid file"));
    EXPECT_EQ(w->query_c->count(), 0);
    EXPECT_FALSE(w->Placeform_t->isEnabled());
}

TEST_F(Stage1Test, LargePageIsPreviewedThroughTheWorkFolder)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    const QString user = copyUserPage();
    QByteArray page = readBytes(user);
    // The 2 MiB paragraph makes the page large enough for the preview to be loaded from temp0.html
    // in the work area instead of directly.
    page.insert(markedOffset(page), "<p>" + QByteArray(2 * 1024 * 1024, 'x') + "</p>\r\n");
    writeBytes(user, page);
    state().own_page_path = user;
    auto *w = open<of_stage1_Frm>(of_stage1_Frm::formName());
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->preview_w->loadsFinished() > 0; }, 120000))
        << "waiting for the preview to finish loading its page";
    const QByteArray shown = readBytes(work_file(QStringLiteral("temp0.html")));
    // The copy shown gains a base element with a file URL in its head. The byte E9 shows that the
    // page's own encoding is kept, not converted.
    EXPECT_TRUE(shown.contains("<head><base href=\"file://"));
    EXPECT_TRUE(shown.contains("Caf\xE9")); // in the page's own encoding
    EXPECT_EQ(w->preview_w->url(), QUrl::fromLocalFile(work_file(QStringLiteral("temp0.html"))));
    EXPECT_EQ(readBytes(user), page);
}

TEST_F(Stage1Test, PreviewRunsNoScriptAndFetchesNothingFromTheNetwork)
{
    // A local server counts every connection. Each one is deleted at once, which closes it, so a
    // fetch attempt leaves only the counter behind.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        ++connections;
        delete server.nextPendingConnection();
    });
    const QByteArray remote = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    const QString user = homeFile(QStringLiteral("site/remote.htm"));
    // The page refers to a stylesheet, script, image and frame on that server, and carries an
    // inline script that would change the title.
    writeBytes(user, "<html><head><title>before</title><link rel=stylesheet href='" + remote + "/s.css'><script src='" +
                         remote +
                         "/x.js'></script>"
                         "<script>document.title = 'ran';</script></head><body><img src='" +
                         remote + "/a.gif'><iframe src='" + remote + "/f.htm'></iframe><p>text</p></body></html>");
    state().own_page_path = user;
    auto *w = open<of_stage1_Frm>(of_stage1_Frm::formName());
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->preview_w->loadsFinished() > 0; }, 120000))
        << "waiting for the preview to finish loading its page";
    // The extra second gives late requests time to arrive. Zero connections and the original title
    // show that nothing was fetched and no script ran.
    QTest::qWait(1000);
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(w->preview_w->title(), QStringLiteral("before"));

    // An edit shows in the preview.
    const int loads = w->preview_w->loadsFinished();
    QTextCursor c = w->DHTMLEdit1->textCursor();
    // Typing before "before" must trigger a new preview load, which is why the count of finished
    // loads is taken first, and the title must follow the edit.
    c.setPosition(int(w->DHTMLEdit1->toPlainText().indexOf(QStringLiteral("before"))));
    w->DHTMLEdit1->setTextCursor(c);
    QTest::keyClicks(w->DHTMLEdit1, QStringLiteral("edited "));
    ASSERT_TRUE(QTest::qWaitFor([w, loads] { return w->preview_w->loadsFinished() > loads; }, 120000))
        << "waiting for the preview to finish loading its page";
    EXPECT_EQ(w->preview_w->title(), QStringLiteral("edited before"));
}

TEST_F(Stage1Test, ScreensForReview)
{
    // Pictures are written only when the variable names a folder. Otherwise the test is skipped.
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write the pictures";
    auto *w = openOwnPage();
    putCursor(w, editorPosition(markedOffset(m_original)));
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    // Placing the form causes a second load, so the shot waits for more than one finished load and
    // then pauses so the page can paint.
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->preview_w->loadsFinished() > 1; }, 120000))
        << "waiting for the preview to finish loading its page";
    QTest::qWait(1500);
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(QStringLiteral("of_stage1_frm.png"))));
    auto *s = open<SelectTempl_frm>(SelectTempl_frm::formName());
    EXPECT_TRUE(s->grab().save(QDir(dir).filePath(QStringLiteral("selecttempl_frm.png"))));
}

} // namespace
