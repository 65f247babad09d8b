/*
 * Drives the form-design wizard from the main menu to a saved page, as a user would, with clicks
 * and keystrokes on the registered screens. The run continues through generating the script,
 * publishing it through the FTP window to a local FTP peer, and serving the result from a CGI
 * peer. Last, the form is filled in a web engine view, and the mail that reaches a local SMTP peer
 * is checked. The fixture seeds a mail row, a site setting, a fixed clock and a picture file.
 * buildTheDesign, generateAndPublish and uploadThroughTheFtpWindow must run in that order, since
 * each begins on the window the one before left open. Prompts and modal dialogs are answered by
 * setting up the answer before the click that raises them.
 */
#include "formpost.h"
#include "sampledesign.h"
#include "support/browserpage.h"
#include "support/modal.h"
#include "support/peers.h"

#include "core/aside.h"
#include "core/settings.h"
#include "core/ui/menufrm.h"
#include "core/ui/onlinepref.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/entry.h"
#include "formdesign/ui/fieldeditor.h"
#include "formdesign/ui/finishing.h"
#include "formdesign/ui/pagesteps.h"
#include "formdesign/ui/register.h"
#include "formpublish/ui/finish02.h"
#include "formpublish/ui/register.h"
#include "ftp/ftpsession.h"
#include "ftp/ui/newtran.h"
#include "ftp/ui/profileform.h"
#include "ftp/ui/register.h"
#include "platform/clock.h"
#include "platform/textfile.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>

using namespace formdesign;

namespace {

// The FTP window's server work, begun by a click, run to its end.
void settled()
{
    // Waits up to 60 s for the count of background jobs to reach zero; a timeout is recorded, but
    // the test goes on.
    EXPECT_TRUE(QTest::qWaitFor([] { return core::aside_underway() == 0; }, 60000));
}

// Chromium needs these before the first web view of the test program.
const bool kWebEngineEnvironment = [] {
    // Runs during static initialization, before any application object exists, which is when Qt
    // requires AA_ShareOpenGLContexts to be set for WebEngine.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Runs body on a modal dialog of type T once it is up, trying again while it is not yet.
template <class T> void whenModalAppears(std::function<void(T *)> body, int tries = 300)
{
    // Polls every 20 ms, so the default 300 tries give the dialog about 6 s to appear. The timer
    // must be queued before the click that opens the dialog, because the dialog's own loop blocks
    // that click until it closes.
    QTimer::singleShot(20, [body, tries] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (tries > 0)
                whenModalAppears<T>(body, tries - 1);
            else
                ADD_FAILURE() << "the expected dialog did not open";
            return;
        }
        // The body runs inside the dialog's event loop, so its clicks and keys reach the dialog
        // while it is open.
        body(dialog);
    });
}

// A 1 x 1 GIF picture.
const QByteArray kGif =
    QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");

class WizardEndToEndTest : public SampleDesignTest {
protected:
    void SetUp() override
    {
        SampleDesignTest::SetUp();
        // Row 3, 'Sales', is the query the name step offers by default, and its address is where
        // the posted form's mail must go.
        sql(QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) VALUES (3, 'Sales', "
                           "'sales@acme.com', 'Sales')"));
        core::save_setting(QStringLiteral("url"), QStringLiteral("acme.com"));
        // The fixed time 2002-05-30 21:05:07 gives the save folder its name, 05302002_2105, which
        // the first test looks for.
        platform::Clock::setFixed(QDateTime(QDate(2002, 5, 30), QTime(21, 5, 7)));
        // The registry is cleared and every screen group registered, so step<T> and Screens::find
        // can look windows up by name.
        core::Screens::reset();
        core::register_screens();
        formdesign::register_screens();
        formpublish::register_screens();
        ftp::register_screens();
        (void)kWebEngineEnvironment;
        ASSERT_TRUE(pictures.isValid());
        // The picture is written into a temporary folder so the logo step has a real file to take.
        logo = QDir(pictures.path()).filePath(QStringLiteral("logo.gif"));
        QFile f(logo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kGif);
    }
    void TearDown() override
    {
        // The first test points these at its SMTP peer; unsetting them keeps later tests from
        // inheriting that.
        qunsetenv("FORM_SMTP_HOST");
        qunsetenv("FORM_SMTP_PORT");
        // Screens are unloaded and their deferred deletes flushed before the FTP session is
        // disconnected. The flush is repeated after the reset, so no widget outlives the fixture.
        core::Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ftp::FtpSession::instance().disconnect();
        core::Screens::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SampleDesignTest::TearDown();
    }
    // The window now shown under that name, active as a user would have it.
    template <class T> T *step(const char *name)
    {
        // A window the last step closed with deleteLater may still exist; flushing first means
        // find returns the live one, as when step6_frm is looked up again after each Next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        T *w = core::Screens::find<T>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        if (w) {
            EXPECT_TRUE(w->isVisible()) << name;
            w->activateWindow();
            // An activation that never comes only costs the wait; the checks that follow still
            // run.
            [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(w);
        }
        return w;
    }
    // Clicks 6 px in from the left edge at half height, not at the centre.
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
    static void type(QWidget *w, const QString &text)
    {
        w->setFocus();
        QTest::keyClicks(w, text);
    }
    // Enter in a box (the box takes the focus first, as a click into it would), or
    // on the window with its focus where it is.
    static void enter(QWidget *w)
    {
        // A window is not given focus, so Enter goes to whichever child already holds it.
        if (!w->isWindow())
            w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
    }
    // Picks an entry of a drop-down list by the keyboard; an editable box is typed into.
    static void pick(QComboBox *box, const QString &text)
    {
        box->setFocus();
        if (box->isEditable()) {
            // Selecting all first makes the typed text replace what the box held.
            box->lineEdit()->selectAll();
            QTest::keyClicks(box, text);
            ASSERT_EQ(box->currentText(), text);
            return;
        }
        const int target = box->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        // Home goes to row 0, then one Down per row: for a target of 2, Home and two Downs.
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < target; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentText(), text);
    }
    // Opens the list (Alt+Down), moves inside it and takes the entry with Enter, as
    // arrows on the closed box would choose every name in between, each with its defaults.
    static void choose(QComboBox *box, const QString &text)
    {
        const int target = box->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
        QAbstractItemView *view = box->view();
        ASSERT_TRUE(view->isVisible());
        // Starts from the popup's current row and steps toward the target either way. From row 1
        // to row 4 that is three Downs, and only the final Return commits a choice.
        const int from = view->currentIndex().row();
        for (int i = from; i < target; ++i)
            QTest::keyClick(view, Qt::Key_Down);
        for (int i = from; i > target; --i)
            QTest::keyClick(view, Qt::Key_Up);
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_EQ(box->currentText(), text);
    }
    void giveValues(step6_frm *page, const QStringList &values)
    {
        // The list dialog's handler is queued before Values_b is clicked. Each value is typed and
        // entered in turn, then Finish closes the dialog.
        whenModalOpens<Listval_frm>([values](Listval_frm *w) {
            for (const QString &v : values) {
                QTest::keyClicks(w->value_t, v);
                QTest::keyClick(w->value_t, Qt::Key_Return);
            }
            QTest::mouseClick(w->Finish_b, Qt::LeftButton);
        });
        click(page->Values_b);
    }
    void allowEmpty(step6_frm *page, const QString &maximum = {})
    {
        whenModalOpens<advanced_frm>([maximum](advanced_frm *w) {
            // Ticks null_ch. A given maximum replaces ini_t's text; with none, the field is left
            // as it is.
            QTest::mouseClick(w->null_ch, Qt::LeftButton, {}, QPoint(4, w->null_ch->height() / 2));
            if (!maximum.isEmpty()) {
                w->ini_t->selectAll();
                QTest::keyClicks(w->ini_t, maximum);
            }
            // Enter goes to ini_t when it is visible, or else to the dialog itself.
            QTest::keyClick(w->ini_t->isVisible() ? static_cast<QWidget *>(w->ini_t) : w, Qt::Key_Return);
        });
        click(page->advanced_b);
    }
    void newName(step6_frm *page, const QString &name)
    {
        // The answer is queued before New_b raises the prompt for the field's name.
        prompts.answerInput(name);
        click(page->New_b);
    }
    void buildTheDesign();
    // Generate script for Linux/Unix with the script in cgi-bin, then Publish it!.
    void generateAndPublish();
    // The FTP window as a user works it: log in, send the page's files, make cgi-bin,
    // go there through the path box and send the script.
    ftp::newtran *uploadThroughTheFtpWindow(const FtpPeer &server);
    // Selects the named files of a list: a click, then control-clicks.
    static void select(QTreeWidget *list, const QStringList &names)
    {
        // The first name gets a plain click, which replaces the selection; later names get
        // control-clicks, which add to it. Each name must match exactly one item.
        list->clearSelection();
        bool first = true;
        for (const QString &name : names) {
            const QList<QTreeWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << name.toStdString();
            // Scrolling first keeps visualItemRect inside the viewport, where the click lands.
            list->scrollToItem(found.first());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              list->visualItemRect(found.first()).center());
            first = false;
        }
    }
    static QStringList statusLines(const ftp::newtran *w)
    {
        QStringList out;
        // Copies the text of every line in slist, in order.
        for (int i = 0; i < w->slist->count(); ++i)
            out << w->slist->item(i)->text();
        return out;
    }

    QTemporaryDir pictures;
    QString logo;
};

void WizardEndToEndTest::buildTheDesign()
{
    // A leftover row; the count check below proves that entering build mode empties form_tbl.
    sql(QStringLiteral("INSERT INTO form_tbl (fdesc, fftype, fposition) VALUES ('Left over', 'Textbox', 7)"));
    core::menuFrm menu;
    QAction *entry = menu.item(QStringLiteral("frmBuild_mnu"));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->isEnabled());
    // Triggering the menu action switches the state to build mode and opens the first wizard step.
    entry->trigger();
    EXPECT_EQ(state().form_build_mode, QStringLiteral("build"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM form_tbl")).toInt(), 0);

    auto *first = step<formbuilding_frm>("formbuilding_frm");
    ASSERT_TRUE(first);
    pick(first->template_c, QStringLiteral("Template2"));
    enter(first->template_c);

    auto *name = step<builder1_frm>("builder1_frm");
    ASSERT_TRUE(name);
    type(name->contact_t, QStringLiteral("contact.htm"));
    // The query defaults to the seeded Sales row.
    EXPECT_EQ(name->query_c->currentText(), QStringLiteral("Sales"));
    enter(name->contact_t);

    auto *logoStep = step<builder2_frm>("builder2_frm");
    ASSERT_TRUE(logoStep);
    // The path answer must be queued before upload_b opens the file prompt.
    prompts.answerPath(logo);
    click(logoStep->upload_b);
    type(logoStep->description_t, QStringLiteral("Acme's logo"));
    click(logoStep->description_b);
    enter(logoStep->description_t);

    auto *colours = step<builder3_frm>("builder3_frm");
    ASSERT_TRUE(colours);
    // The three colour answers are used in click order. The first shows as #FFFFCC, and the third,
    // from Top_b, appears as bgcolor="#336699" in the saved page.
    prompts.answerColour(QColor(255, 255, 204));
    click(colours->bgcolor_b);
    prompts.answerColour(QColor(0, 0, 128));
    click(colours->fgcolor_b);
    prompts.answerColour(QColor(0x33, 0x66, 0x99));
    click(colours->Top_b);
    EXPECT_EQ(colours->bgcolor_t->text(), QStringLiteral("#FFFFCC"));
    type(colours->pagetitle_t, QStringLiteral("Contact Acme"));
    click(colours->ptitle_b);
    enter(colours->pagetitle_t);

    auto *heading = step<builder5_frm>("builder5_frm");
    ASSERT_TRUE(heading);
    type(heading->heading_t, QStringLiteral("Ask us"));
    pick(heading->font_c, QStringLiteral("Arial"));
    pick(heading->size_c, QStringLiteral("18"));
    click(heading->bold_b);
    pick(heading->font_res_c, QStringLiteral("Verdana"));
    pick(heading->size_res_c, QStringLiteral("10"));
    enter(heading->heading_t);

    auto *page = step<step6_frm>("step6_frm");
    ASSERT_TRUE(page);
    // choose, not pick, so that no field passed over on the way is selected with its defaults.
    choose(page->fname_c, QStringLiteral("First Name"));
    EXPECT_EQ(page->validate_th->text(), QStringLiteral("3"));
    enter(page->fname_c);

    // The page is looked up again after Enter; Step_l reading "Step 6.02" shows it moved to the
    // second field.
    page = step<step6_frm>("step6_frm");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Step_l->text(), QStringLiteral("Step 6.02"));
    choose(page->fname_c, QStringLiteral("E-mail"));
    EXPECT_EQ(page->validate_th->text(), QStringLiteral("1"));
    click(page->Mail_ch);
    click(page->next_b);

    page = step<step6_frm>("step6_frm");
    ASSERT_TRUE(page);
    choose(page->fname_c, QStringLiteral("Enquiry"));
    EXPECT_EQ(page->ftype_c->currentText(), QStringLiteral("TextArea"));
    // Enquiry may be left empty, with ini_t set to 500.
    allowEmpty(page, QStringLiteral("500"));
    click(page->next_b);

    page = step<step6_frm>("step6_frm");
    ASSERT_TRUE(page);
    // Two new fields, a Menu and a Checkbox, each named through the prompt and given values.
    newName(page, QStringLiteral("Colour"));
    pick(page->ftype_c, QStringLiteral("Menu"));
    giveValues(page, {QStringLiteral("Red"), QStringLiteral("Don't know")});
    allowEmpty(page);
    click(page->next_b);

    page = step<step6_frm>("step6_frm");
    ASSERT_TRUE(page);
    newName(page, QStringLiteral("Extras"));
    pick(page->ftype_c, QStringLiteral("Checkbox"));
    giveValues(page, {QStringLiteral("A & B"), QStringLiteral("C")});
    allowEmpty(page);
    // finish_b, not next_b, ends the field pages and opens builder7_frm.
    click(page->finish_b);

    auto *links = step<builder7_frm>("builder7_frm");
    ASSERT_TRUE(links);
    // Each dialog's handler is queued right before the button that opens it: links before add_b,
    // meta tags before metatags_b.
    whenModalOpens<link_info>([](link_info *d) {
        QTest::keyClicks(d->ldesc_txt, QStringLiteral("Home"));
        QTest::keyClick(d->ldesc_txt, Qt::Key_Tab);
        QTest::keyClicks(d->lfile_txt, QStringLiteral("www.acme.com"));
        QTest::keyClick(d->lfile_txt, Qt::Key_Return);
    });
    click(links->add_b);
    whenModalOpens<meta_form>([](meta_form *d) {
        const int k = d->m_keyword_c->findText(QStringLiteral("keywords"));
        ASSERT_GE(k, 0);
        d->m_keyword_c->setCurrentIndex(k);
        QTest::keyClicks(d->m_desc_t, QStringLiteral("widgets, gadgets"));
        QTest::mouseClick(d->ok_b, Qt::LeftButton);
    });
    click(links->metatags_b);
    click(links->Command5);

    auto *end = step<finish01>("finish01");
    ASSERT_TRUE(end);
    // Enter on finish01 saves the page, after which save_b is disabled.
    enter(end);
    EXPECT_FALSE(end->save_b->isEnabled());
}

void WizardEndToEndTest::generateAndPublish()
{
    auto *end = step<finish01>("finish01");
    ASSERT_TRUE(end);
    enter(end); // Publish is the default once saved
    auto *publisher = step<formpublish::finish02>("finish02");
    ASSERT_TRUE(publisher);
    // Linux/Unix, with "cgi-bin" answered to the folder prompt that generate_b raises.
    pick(publisher->hosttype_c, QStringLiteral("Linux/Unix"));
    prompts.answerInput(QStringLiteral("cgi-bin"));
    click(publisher->generate_b);
    // generate_b stays enabled when generation fails; the prompt messages are printed to show why.
    ASSERT_FALSE(publisher->generate_b->isEnabled()) << prompts.messages().join(QLatin1Char('\n')).toStdString();
    click(publisher->publish_b);
}

ftp::newtran *WizardEndToEndTest::uploadThroughTheFtpWindow(const FtpPeer &server)
{
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    // The login dialog is filled in once it appears after Publish, pointing it at the peer's port.
    whenModalAppears<ftp::profileform>([host](ftp::profileform *d) {
        QTest::keyClicks(d->hostname_t, host);
        QTest::keyClicks(d->userid_t, QStringLiteral("user"));
        QTest::keyClicks(d->password_t, QStringLiteral("secret"));
        QTest::mouseClick(d->connect_b, Qt::LeftButton);
    });
    ftp::newtran *w = nullptr;
    // Waits up to 30 s for the FTP window to exist and its flag to read "C".
    const bool connected = QTest::qWaitFor(
        [&] {
            w = core::Screens::find<ftp::newtran>(QStringLiteral("newtran"));
            return w && w->flag == QLatin1String("C");
        },
        30000);
    EXPECT_TRUE(connected);
    if (!connected)
        return nullptr;
    // The publish window is unloaded by the time the FTP window is up.
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("finish02")));
    const QDir folder(formdesign::state().form_save_folder);
    // The local path box starts at the save folder, with a trailing slash.
    EXPECT_EQ(w->Text2->text(), folder.path() + QLatin1Char('/'));

    // The page and its pictures into the login folder.
    QStringList page = folder.entryList(QDir::Files);
    // Everything but the script goes into the login folder.
    page.removeAll(QStringLiteral("cvprocess.pl"));
    select(w->ListView4, page);
    QTest::mouseClick(w->upload_b, Qt::LeftButton);
    settled();

    // cgi-bin, made in the window, then gone to by typing its path.
    prompts.answerInput(QStringLiteral("cgi-bin"));
    // Command3 makes a folder named from the queued "cgi-bin" answer.
    QTest::mouseClick(w->Command3, Qt::LeftButton);
    settled();
    QTest::mouseClick(w->Text4, Qt::LeftButton);
    // Ctrl+A selects the path box's text, so the typed path replaces it.
    QTest::keyClick(w->Text4, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w->Text4, QStringLiteral("/cgi-bin"));
    QTest::keyClick(w->Text4, Qt::Key_Return);
    settled();
    // After the move the box shows the path with a trailing slash added.
    EXPECT_EQ(w->Text4->text(), QStringLiteral("/cgi-bin/"));
    select(w->ListView4, {QStringLiteral("cvprocess.pl")});
    QTest::mouseClick(w->upload_b, Qt::LeftButton);
    settled();
    // ListView2 must then list the script exactly once.
    EXPECT_EQ(w->ListView2->findItems(QStringLiteral("cvprocess.pl"), Qt::MatchExactly).size(), 1);
    return w;
}

TEST_F(WizardEndToEndTest, TemplatePathFromTheMenuToAnAnsweredForm)
{
    buildTheDesign();
    // An ASSERT failing inside a helper returns only from that helper, so the test stops here
    // itself.
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('\n')).toStdString();

    // The stored design, as the wizard left it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT htmlfile FROM htmlform_tbl")).toString(), QStringLiteral("contact"));
    EXPECT_EQ(read_links().first().link_file, QStringLiteral("http://www.acme.com"));
    // Five fields: First Name, E-mail and Enquiry chosen from the list, plus the new Colour and
    // Extras.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM final_form_tbl")).toInt(), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM final_form_tbl WHERE flabel = 0")).toInt(), 5);

    // The saved page and its folder.
    const QDir folder(homeFile(QStringLiteral("forms/forms/Sales/05302002_2105")));
    ASSERT_TRUE(folder.exists(QStringLiteral("contact.htm")));
    const QString saved = platform::readTextFile(folder.filePath(QStringLiteral("contact.htm")));
    const QString block = fixture(QStringLiteral("sample_block.html"));
    ASSERT_FALSE(block.isEmpty());
    // Compares the saved text from the form tag onward, for exactly the fixture's length.
    const QString written = saved.mid(saved.indexOf(QStringLiteral("<form name=cvform")), block.size());
    EXPECT_EQ(written.toStdString(), block.toStdString());
    for (const char *piece :
         {"<font face='Arial' size='5'><b>Ask us</b></font>", "<font face='Verdana'><font size='2'>",
          "<title>Contact Acme</title>", "<img src='logo.gif' alt='Acme&#39;s logo'>", "bgcolor=\"#336699\"",
          "<META NAME='keywords'  CONTENT='widgets, gadgets'>", "href='http://www.acme.com'>Home</a>"})
        EXPECT_TRUE(saved.contains(QString::fromUtf8(piece))) << piece;
    EXPECT_TRUE(folder.exists(QStringLiteral("logo.gif")));
    const QDir templ(homeFile(QStringLiteral("forms/templates/Template2")));
    // The template's pictures go with the page; its designer's thumbnail does not.
    for (const QString &file : templ.entryList(QDir::Files)) {
        // Skips idea1_chg.htm, IDEA1.HTM and preview.jpg; every other template file must be
        // copied.
        if (file != QLatin1String("idea1_chg.htm") && file != QLatin1String("IDEA1.HTM") &&
            file != QLatin1String("preview.jpg")) {
            EXPECT_TRUE(folder.exists(file)) << file.toStdString();
        }
    }
    EXPECT_TRUE(templ.exists(QStringLiteral("preview.jpg")));
    EXPECT_FALSE(folder.exists(QStringLiteral("preview.jpg")));

    // Publish: Linux/Unix, the script in cgi-bin, through the FTP window to the host.
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start());
    // Set in this process's environment before publishing; TearDown unsets both.
    qputenv("FORM_SMTP_HOST", "127.0.0.1");
    qputenv("FORM_SMTP_PORT", QByteArray::number(smtp.port()));
    generateAndPublish();
    if (HasFatalFailure())
        return;
    FtpPeer server;
    ASSERT_TRUE(server.start());
    ftp::newtran *ftpWindow = uploadThroughTheFtpWindow(server);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('\n')).toStdString();
    // One "Completed" line per file in the save folder.
    EXPECT_EQ(statusLines(ftpWindow).count(QStringLiteral("Files transfer - Completed")),
              folder.entryList(QDir::Files).size());
    QTest::mouseClick(ftpWindow->Command17, Qt::LeftButton);

    // The web server serves what the FTP server received, the script as it arrived.
    const QDir host(server.root());
    for (const QString &name : folder.entryList(QDir::Files)) {
        // The script must arrive under cgi-bin, and every other file at the FTP root.
        const QString arrived = name == QLatin1String("cvprocess.pl") ? host.filePath(QStringLiteral("cgi-bin/") + name)
                                                                      : host.filePath(name);
        EXPECT_TRUE(QFileInfo::exists(arrived)) << name.toStdString();
    }
    // A web root is open to the server's users (run as root, it drops to "nobody").
    QFile::setPermissions(server.root(), QFile::permissions(server.root()) | QFile::ReadOther | QFile::ExeOther |
                                             QFile::ReadGroup | QFile::ExeGroup);
    CgiPeer cgi;
    // The CGI peer serves the FTP peer's root, so the browser gets exactly what was uploaded.
    ASSERT_TRUE(cgi.start(server.root()));
    QWebEngineProfile profile;
    Browser browser(&profile);
    ASSERT_TRUE(browser.open(QUrl(QStringLiteral("http://127.0.0.1:%1/contact.htm").arg(cgi.port()))));
    // The load count is taken before the submit, so a higher count means the post's answer page
    // has loaded.
    const int loaded = browser.loads;
    // The script returns 'ok', or the text of any exception, so a missing element shows in the
    // failure.
    const QVariant filled = browser.run(
        QStringLiteral("try { var f = document.forms['cvform'];"
                       "f.elements['text1_RO'].value = 'Ann';"
                       "f.elements['text2_RE'].value = 'ann@example.org';"
                       "f.elements['textarea1_OO'].value = 'Hello';"
                       "f.elements['menu1'].value = 'Red';"
                       "for (const c of f.querySelectorAll('input[type=checkbox]')) c.checked = c.value == 'C';"
                       "f.querySelector('input[type=submit]').click(); 'ok' } catch (e) { String(e) }"));
    EXPECT_EQ(filled.toString(), QStringLiteral("ok"));
    // The browser posts and shows the script's answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.loads > loaded; }, 30000));
    // Waits up to 30 s for one mail; the page's alerts are printed when it does not come.
    const QList<ReceivedMail> mails = smtp.received(1, 30000);
    ASSERT_EQ(mails.size(), 1) << browser.alerts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(mails.first().rcptTo, QStringList{QStringLiteral("sales@acme.com")});
    EXPECT_TRUE(mails.first().data.contains("First Name: Ann"));
    QTest::qWait(300);
    // After a further 300 ms there is still exactly one mail, so the form was sent only once.
    EXPECT_EQ(smtp.received(0, 100).size(), 1);
}

// A host that refuses SITE CHMOD: the script arrives but cannot run, and the user is
// told which file and what to do.
TEST_F(WizardEndToEndTest, PublishedToAHostWithoutChmodTheUserIsTold)
{
    buildTheDesign();
    if (HasFatalFailure())
        return;
    generateAndPublish();
    if (HasFatalFailure())
        return;
    FtpPeerOptions o;
    // The peer refuses SITE CHMOD, so the upload succeeds but the script keeps its mode.
    o.noChmod = true;
    FtpPeer server;
    ASSERT_TRUE(server.start(o));
    ftp::newtran *ftpWindow = uploadThroughTheFtpWindow(server);
    if (HasFatalFailure())
        return;
    // Exactly one message, naming the file and the permissions to set.
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("cvprocess.pl was uploaded, but the server would not make it executable, so "
                                         "the form cannot send its mails. Set its permissions to 755 (rwxr-xr-x) in "
                                         "your host's control panel.")});
    const QStringList log = statusLines(ftpWindow);
    EXPECT_TRUE(log.contains(QStringLiteral("cvprocess.pl is on the server but could not be made executable (SITE "
                                            "CHMOD 755: 550 Not enough privileges.)")))
        << log.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(server.root()).filePath(QStringLiteral("cgi-bin/cvprocess.pl"))));

    // What the user is warned of: the web server will not run it.
    QFile::setPermissions(server.root(), QFile::permissions(server.root()) | QFile::ReadOther | QFile::ExeOther |
                                             QFile::ReadGroup | QFile::ExeGroup);
    CgiPeer cgi;
    ASSERT_TRUE(cgi.start(server.root()));
    const HttpReply reply =
        httpRequest(QStringLiteral("POST"), QStringLiteral("http://127.0.0.1:%1/cgi-bin/cvprocess.pl").arg(cgi.port()),
                    "text1_RO=Ann", {"Content-Type: application/x-www-form-urlencoded"});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    // Without execute permission the CGI peer refuses to run the script and answers 403.
    EXPECT_EQ(reply.status, 403);
}

TEST_F(WizardEndToEndTest, CreateNewFormOnTheOnlineFormPageEntersAtTheFileName)
{
    core::Screens::show(QStringLiteral("OnlinePref"));
    auto *pref = core::Screens::find<core::OnlinePref>(QStringLiteral("OnlinePref"));
    ASSERT_TRUE(pref);
    ASSERT_TRUE(pref->Command6->isEnabled());
    // Command6 enters the wizard at builder1_frm, skipping formbuilding_frm, with Template1 as the
    // template.
    QTest::mouseClick(pref->Command6, Qt::LeftButton);
    auto *name = step<builder1_frm>("builder1_frm");
    ASSERT_TRUE(name);
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("formbuilding_frm")));
    EXPECT_EQ(state().form_template_name, QStringLiteral("Template1"));
}

} // namespace
