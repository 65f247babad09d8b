#include "core/appflags.h"
#include "core/settings.h"
#include "core/ui/frmabout.h"
#include "core/ui/menufrm.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "corescreens.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using core::MsgAnswer;
using core::Screens;

class MenuFrmTest : public CoreScreens {
protected:
    // Loads the window by its screen name; the check is non-fatal, so a failed load still returns
    // and the caller's own checks report it.
    core::menuFrm *window()
    {
        auto *w = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
        EXPECT_NE(w, nullptr);
        return w;
    }
    // Captions of a menu's entries, separators as "-".
    static QStringList captions(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    // Object names of a menu's entries in order, separators included, so they line up index for
    // index with captions().
    static QStringList names(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out.append(a->objectName());
        return out;
    }
};

TEST_F(MenuFrmTest, TheMenuTreeHasItsCaptionsNamesAndShortcuts)
{
    auto *w = window();
    QStringList bar;
    for (QAction *a : w->menuBar()->actions())
        bar.append(a->text());
    // Top-level captions keep their & mnemonic markers, since QAction::text() returns them as set.
    EXPECT_EQ(bar, (QStringList{"&File", "&Mail", "&Labels", "&Web Form", "&Preferences", "&Help"}));

    // One menu, found by object name, with its expected captions and object names in the same
    // order.
    struct Row {
        const char *menu;
        QStringList captions;
        QStringList names;
    };
    // Names follow position, not kind: in "table" the separators at indexes 1 and 5 are named
    // tablesub_1 and tablesub_5 like the entries around them.
    const Row rows[] = {
        {"file", {"&Database", "&Restore from Backup", "-", "E&xit"}, {"da", "rst_bkp", "sep3", "exit"}},
        {"da", {"&Import", "&Export", "&Manager"}, {"import1", "export", "dma"}},
        {"mail",
         {"&Fetch Mail", "M&ail Wizard", "&Mail Mapping Wizard", "Mail &Template Wizard", "Mail A&uditor", "-",
          "&Subscription Manager"},
         {"fetchmail", "direct_mail", "mmw", "menu", "mauditor_mnu", "sep1", "unsubopt_mnu"}},
        {"menu", {"New Template", "Open Existing Template"}, {"nt", "ot"}},
        {"label", {"Label &Formatter", "Label &Wizard", "&Print"}, {"label1", "gen_lab", "lprint"}},
        {"webform_mnu",
         {"Form &Building Wizard", "&Amend Existing Form", "-", "&FTP Wizard"},
         {"frmBuild_mnu", "amendEx_mnu", "sep2", "ftp"}},
        {"preferences", {"General", "Accounts", "&Mail Settings..."}, {"general", "account", "mailsettings"}},
        {"help", {"&Contents\tF1", "&Show Tips", "-", "&About"}, {"contents", "showtips", "sep", "about"}},
        {"edit_composer", {"Find Text"}, {"findtext_composer"}},
        {"view_composer", {"Borders", "Document Details"}, {"borders_composer", "docdetails_composer"}},
        {"ins_c", {"Picture...", "Anchor..."}, {"ins_c_picture", "ins_c_anchor"}},
        {"table",
         {"Insert Table...", "-", "Insert Row", "Insert Column", "Insert Cell", "-", "Delete Rows", "Delete Columns",
          "Delete Cells"},
         {"tablesub_0", "tablesub_1", "tablesub_2", "tablesub_3", "tablesub_4", "tablesub_5", "tablesub_6",
          "tablesub_7", "tablesub_8"}},
    };
    for (const Row &row : rows) {
        // Tags any failure inside the loop with the menu's name, so one bad row is told apart from
        // the others.
        SCOPED_TRACE(row.menu);
        auto *menu = w->findChild<QMenu *>(QString::fromLatin1(row.menu));
        // Stops the test at the first missing menu rather than calling captions() on null.
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(captions(menu), row.captions);
        EXPECT_EQ(names(menu), row.names);
    }
    // item() looks an entry up by object name; Print has its Ctrl+P shortcut yet starts disabled.
    EXPECT_EQ(w->item(QStringLiteral("lprint"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    EXPECT_FALSE(w->item(QStringLiteral("lprint"))->isEnabled());
    EXPECT_EQ(w->item(QStringLiteral("findtext_composer"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    EXPECT_TRUE(w->item(QStringLiteral("borders_composer"))->isChecked());
    // format_composer is left out of the table above; only its count of 16 entries is checked.
    EXPECT_EQ(w->findChild<QMenu *>(QStringLiteral("format_composer"))->actions().size(), 16);
    // The composer's menu never shows in the menu bar.
    EXPECT_FALSE(w->menuBar()->actions().contains(w->composer_mnu->menuAction()));
    // Only when LQ_SCREENSHOT_DIR is set: the File menu is popped just under the menu bar, waited
    // for until exposed and saved there as file_menu.png.
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        w->show();
        auto *file = w->findChild<QMenu *>(QStringLiteral("file"));
        file->popup(w->menuBar()->mapToGlobal(QPoint(0, w->menuBar()->height())));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(file));
        EXPECT_TRUE(file->grab().save(out + QStringLiteral("/file_menu.png")));
        file->hide();
    }
}

// Entries whose screens are not registered start disabled; the ones checked after them need no
// registered screen and start enabled.
TEST_F(MenuFrmTest, ItemsOfScreensNotThereAreDisabledAndComeAliveWhenRegistered)
{
    auto *w = window();
    for (const char *name : {"fetchmail", "mauditor_mnu", "import1", "export", "dma", "direct_mail", "mmw", "nt", "ot",
                             "unsubopt_mnu", "label1", "gen_lab", "frmBuild_mnu", "amendEx_mnu", "ftp", "account"})
        EXPECT_FALSE(w->item(QString::fromLatin1(name))->isEnabled()) << name;
    for (const char *name : {"rst_bkp", "exit", "general", "contents", "showtips", "about"})
        EXPECT_TRUE(w->item(QString::fromLatin1(name))->isEnabled()) << name;

    int made = 0;
    fakeForm(QStringLiteral("DAta1_frm"), &made);
    w->refreshItems();
    ASSERT_TRUE(w->item(QStringLiteral("dma"))->isEnabled());
    w->item(QStringLiteral("dma"))->trigger();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("DAta1_frm")));
}

// A Child-kind form shown through Screens gets exactly one subwindow, and the form is that
// subwindow's widget.
TEST_F(MenuFrmTest, ChildFormsLandInsideTheMainWindow)
{
    auto *w = window();
    core::Screens::registerForm(
        QStringLiteral("kid"), [] { return new QWidget; }, Screens::Kind::Child);
    Screens::show(QStringLiteral("kid"));
    ASSERT_EQ(w->mdiArea->subWindowList().size(), 1);
    EXPECT_EQ(w->mdiArea->subWindowList().at(0)->widget(), Screens::find(QStringLiteral("kid")));

    // The General entry opens the Preference screen, whose frame sits at the area's top-left
    // corner.
    w->item(QStringLiteral("general"))->trigger();
    QWidget *general = Screens::find(QStringLiteral("Preference"));
    ASSERT_NE(general, nullptr);
    auto *frame = qobject_cast<QMdiSubWindow *>(general->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->pos(), QPoint(0, 0));
}

// A form that moved itself to the global point (350, 150) before being shown keeps that point,
// mapped into the viewport's coordinates, as its frame's position.
TEST_F(MenuFrmTest, AChildFormThatPlacedItselfKeepsItsPlaceInsideTheClientArea)
{
    auto *w = window();
    w->setGeometry(0, 0, 1000, 700);
    w->show();
    core::Screens::registerForm(
        QStringLiteral("placed"),
        [] {
            auto *f = new QWidget;
            f->setFixedSize(300, 200);
            f->move(350, 150);
            return f;
        },
        Screens::Kind::Child);
    core::Screens::registerForm(
        QStringLiteral("free"), [] { return new QWidget; }, Screens::Kind::Child);
    Screens::show(QStringLiteral("placed"));
    Screens::show(QStringLiteral("free"));

    auto *placed = qobject_cast<QMdiSubWindow *>(Screens::find(QStringLiteral("placed"))->parentWidget());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->pos(), w->mdiArea->viewport()->mapFromGlobal(QPoint(350, 150)));
    // Guards against the form's own position being dropped and the frame left at the default
    // corner.
    EXPECT_NE(placed->pos(), QPoint(0, 0));
    auto *free = qobject_cast<QMdiSubWindow *>(Screens::find(QStringLiteral("free"))->parentWidget());
    ASSERT_NE(free, nullptr);
    // The unplaced form gets a position of its own rather than stacking on the placed one.
    EXPECT_NE(free->pos(), placed->pos());
}

// At 800x500 the form takes most of a 1000x700 window whose viewport is smaller still after the
// menu and status bars; the whole frame must still fit inside the viewport.
TEST_F(MenuFrmTest, ALargeChildFormPlacedByTheAreaStaysInsideIt)
{
    auto *w = window();
    w->setGeometry(0, 0, 1000, 700);
    w->show();
    const auto form = [](QSize size) {
        return [size] {
            auto *f = new QWidget;
            auto *layout = new QVBoxLayout(f);
            layout->addWidget(new QLabel(QStringLiteral("content")));
            f->resize(size);
            return f;
        };
    };
    core::Screens::registerForm(QStringLiteral("small"), form(QSize(450, 300)), Screens::Kind::Child);
    core::Screens::registerForm(QStringLiteral("large"), form(QSize(800, 500)), Screens::Kind::Child);
    Screens::show(QStringLiteral("small"));
    Screens::show(QStringLiteral("large"));
    auto *large = qobject_cast<QMdiSubWindow *>(Screens::find(QStringLiteral("large"))->parentWidget());
    ASSERT_NE(large, nullptr);
    // On failure the frame's geometry is printed as x,y WxH.
    EXPECT_TRUE(w->mdiArea->viewport()->rect().contains(large->geometry()))
        << large->geometry().x() << "," << large->geometry().y() << " " << large->width() << "x" << large->height();
}

// The form keeps its own 520x380 inside the frame, and growing the frame by 100x50 grows it to
// 620x430 (520+100, 380+50).
TEST_F(MenuFrmTest, AChildFormOpensAtItsStartingSizeAndGrowsWithItsFrame)
{
    auto *w = window();
    w->setGeometry(0, 0, 1000, 700);
    w->show();
    core::Screens::registerForm(
        QStringLiteral("sized"),
        [] {
            auto *f = new QWidget;
            auto *layout = new QVBoxLayout(f);
            layout->addWidget(new QLabel(QStringLiteral("list")));
            f->resize(520, 380);
            return f;
        },
        Screens::Kind::Child);
    Screens::show(QStringLiteral("sized"));
    QWidget *form = Screens::find(QStringLiteral("sized"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->size(), QSize(520, 380));
    auto *frame = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    ASSERT_NE(frame, nullptr);
    frame->resize(frame->size() + QSize(100, 50));
    EXPECT_EQ(form->size(), QSize(620, 430));
}

// Both pages call place_wizard_page with the same title, so the second takes over the first one's
// frame position and keeps its own 400x300 size.
TEST_F(MenuFrmTest, AWizardsNextPageTakesTheFramePlaceOfTheLastOne)
{
    auto *w = window();
    w->setGeometry(0, 0, 1000, 700);
    w->show();
    const auto page = [] {
        auto *f = new QWidget;
        f->resize(400, 300);
        core::place_wizard_page(f, QStringLiteral("test wizard"));
        return f;
    };
    core::Screens::registerForm(QStringLiteral("page1"), page, Screens::Kind::Child);
    core::Screens::registerForm(QStringLiteral("page2"), page, Screens::Kind::Child);
    Screens::show(QStringLiteral("page1"));
    auto *first = qobject_cast<QMdiSubWindow *>(Screens::find(QStringLiteral("page1"))->parentWidget());
    ASSERT_NE(first, nullptr);
    // Centred in the client area at first, then moved by the user.
    const QPoint centre = w->mdiArea->viewport()->rect().center();
    // Centring is checked loosely: the frame's centre lies under 80 Manhattan pixels from the
    // viewport's centre.
    EXPECT_LT((first->geometry().center() - centre).manhattanLength(), 80);
    first->move(40, 30);
    // The first page is hidden and unloaded before the next is shown, as a wizard steps from page
    // to page.
    Screens::hide(QStringLiteral("page1"));
    Screens::unload(QStringLiteral("page1"));
    Screens::show(QStringLiteral("page2"));
    auto *second = qobject_cast<QMdiSubWindow *>(Screens::find(QStringLiteral("page2"))->parentWidget());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pos(), QPoint(40, 30));
    EXPECT_EQ(second->widget()->size(), QSize(400, 300));
}

// A form with WA_DeleteOnClose deletes itself on close; its screen entry and its frame must both
// go with it.
TEST_F(MenuFrmTest, AChildFormThatDeletesItselfOnCloseLeavesNoEmptyFrame)
{
    auto *w = window();
    core::Screens::registerForm(
        QStringLiteral("selfclosing"),
        [] {
            auto *f = new QWidget;
            f->setAttribute(Qt::WA_DeleteOnClose);
            return f;
        },
        Screens::Kind::Child);
    Screens::show(QStringLiteral("selfclosing"));
    ASSERT_EQ(w->mdiArea->subWindowList().size(), 1);
    Screens::find(QStringLiteral("selfclosing"))->close();
    // Each round flushes deferred deletes and then other events; three rounds give deletions that
    // post further deletions time to run.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), QCoreApplication::processEvents();
    EXPECT_EQ(Screens::find(QStringLiteral("selfclosing")), nullptr);
    EXPECT_TRUE(w->mdiArea->subWindowList().isEmpty());
}

// Panels in order: caption, CAPS, NUM, INS, and a fifth that only has to be non-empty.
TEST_F(MenuFrmTest, StatusBarHasItsFivePanels)
{
    auto *w = window();
    EXPECT_EQ(w->statusBar()->objectName(), QStringLiteral("StatusBar1"));
    EXPECT_EQ(w->statusPanels[0]->text(), QStringLiteral("Lumenquill Wizard"));
    EXPECT_EQ(w->statusPanels[1]->text(), QStringLiteral("CAPS"));
    EXPECT_EQ(w->statusPanels[2]->text(), QStringLiteral("NUM"));
    EXPECT_EQ(w->statusPanels[3]->text(), QStringLiteral("INS"));
    EXPECT_FALSE(w->statusPanels[4]->text().isEmpty());
}

TEST_F(MenuFrmTest, FetchMailWritesThePageAndStartsTheFetchWindow)
{
    core::Screens::registerForm(QStringLiteral("mfetchinprogress_frm"), [] {
        auto *fetch = new QWidget;
        auto *timer = new QTimer(fetch);
        timer->setObjectName(QStringLiteral("Timer1"));
        timer->setInterval(2000);
        return fetch;
    });
    auto *w = window();
    core::set_auditor_mode(true);
    w->fetchmail_Click();
    EXPECT_FALSE(core::auditor_mode());
    EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral("fetchmailanimation.html"))));
    QWidget *fetch = Screens::find(QStringLiteral("mfetchinprogress_frm"));
    ASSERT_NE(fetch, nullptr);
    EXPECT_TRUE(fetch->isVisible());
    EXPECT_TRUE(fetch->findChild<QTimer *>(QStringLiteral("Timer1"))->isActive());
}

// At the program's end the main window may go before the fetch window it owns: the fetch
// window's going then calls nothing of the main window, whose own part is gone already.
TEST_F(MenuFrmTest, TheMainWindowGoingBeforeTheFetchWindowIsNotCalledBackByIt)
{
    core::Screens::registerForm(QStringLiteral("mfetchinprogress_frm"), [] { return new QWidget; });
    auto *w = window();
    w->show();
    w->fetchmail_Click();
    QWidget *fetch = Screens::find(QStringLiteral("mfetchinprogress_frm"));
    ASSERT_NE(fetch, nullptr);
    ASSERT_EQ(fetch->parentWidget(), w); // taken down with the main window
    // What reaches the main window while it is being taken down: giving the pointer back sends it
    // a cursor change.
    struct Watch : QObject {
        QObject *main = nullptr;
        int cursorChanges = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == main && event->type() == QEvent::CursorChange)
                ++cursorChanges;
            return false;
        }
    } watch;
    watch.main = w;
    qApp->installEventFilter(&watch);
    // Unloading the main window deletes its child fetch window with it, while the filter watches.
    Screens::unload(QStringLiteral("menuFrm"));
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(Screens::find(QStringLiteral("menuFrm")), nullptr);
    EXPECT_EQ(Screens::find(QStringLiteral("mfetchinprogress_frm")), nullptr);
    EXPECT_EQ(watch.cursorChanges, 0);
}

// The inbox opens application-modal; sentItemCalls and auditorAtLoad show it was shown its sent
// items and was in auditor mode when loaded.
TEST_F(MenuFrmTest, MailAuditorOpensTheInboxInAuditorModeOnItsSentItems)
{
    core::Screens::registerForm(QStringLiteral("mailfrm"), [] { return new FakeInbox; });
    auto *w = window();
    w->mauditor_mnu_Click();
    auto *inbox = Screens::find<FakeInbox>(QStringLiteral("mailfrm"));
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(inbox->sentItemCalls, 1);
    EXPECT_TRUE(inbox->auditorAtLoad);
    EXPECT_TRUE(inbox->isVisible());
    EXPECT_EQ(inbox->windowModality(), Qt::ApplicationModal);
}

// With table_list_tbl empty the wizard opens at step one; once a table is listed, the same click
// opens step two.
TEST_F(MenuFrmTest, MappingWizardOpensTheWelcomeOrTheAccountStep)
{
    int step1 = 0, step2 = 0;
    fakeForm(QStringLiteral("MapWizardStep1_frm"), &step1);
    fakeForm(QStringLiteral("MapWizardStep2_frm"), &step2);
    auto *w = window();
    w->mmw_Click();
    EXPECT_EQ(step1, 1);
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name) VALUES ('Leads')"));
    w->mmw_Click();
    EXPECT_EQ(step2, 1);
}

// The prompt answer is set before closing; No gives one backup question, one program end and no
// exit window.
TEST_F(MenuFrmTest, ClosingAsksForABackupNoEndsAtOnce)
{
    auto *w = window();
    w->show();
    prompts.answer(MsgAnswer::No);
    w->close();
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Would you like to backup your data?")});
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Exit_frm")));
}

// Yes hides the main window and shows Exit_frm without ending the program yet.
TEST_F(MenuFrmTest, ClosingWithYesShowsTheExitWindow)
{
    auto *w = window();
    w->show();
    prompts.answer(MsgAnswer::Yes);
    w->item(QStringLiteral("exit"))->trigger();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("Exit_frm")));
    EXPECT_EQ(ends, 0); // the exit window ends the program a second later
    // Closing the main window must not quit the program before the backup is made.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    // Quitting on the last closed window is an application-wide setting, so the test turns it back
    // on for the tests after it.
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// The admin name holds markup on purpose: the About window must show it as literal plain text; org
// has no setting and stays empty.
TEST_F(MenuFrmTest, AboutOpensModelessWithTheSettings)
{
    core::save_setting(QStringLiteral("admin"), QStringLiteral("Ann <b>Admin</b>"));
    auto *w = window();
    w->item(QStringLiteral("about"))->trigger();
    auto *about = Screens::find<core::frmAbout>(QStringLiteral("frmAbout"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    EXPECT_EQ(about->adm->text(), QStringLiteral("Ann <b>Admin</b>"));
    EXPECT_EQ(about->adm->textFormat(), Qt::PlainText);
    EXPECT_TRUE(about->org->text().isEmpty());
}

} // namespace
