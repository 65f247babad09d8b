#include "programscreens.h"

#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "dbmanager/ui/exportfrm1.h"
#include "formdesign/ui/ownpage_register.h"
#include "formdesign/ui/register.h"
#include "import/ui/register.h"
#include "labels/ui/register.h"
#include "platform/sqldb.h"
#include "recipients/ui/register.h"
#include "sending/ui/register.h"
#include "support/modal.h"
#include "support/windowsystem.h"
#include "templates/ui/register.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using core::Screens;

namespace {

// Run by ctest on Xvfb with openbox: the separate windows the main window opens stay above
// it when the user clicks the main window, as a window manager keeps a window's own dialogs.
class UnderWindowManagerOwnedWindows : public ProgramScreens {
protected:
    void SetUp() override
    {
        ProgramScreens::SetUp();
        import::register_screens();
        formdesign::register_screens();
        formdesign::register_ownpage_screens();
        labels::register_screens();
        recipients::register_screens();
        sending::register_screens();
        templates::register_screens();
        sql(QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) VALUES (3, 'Leads', "
                           "'sales@acme.example', 'Leads')"));
        sql(QStringLiteral("INSERT INTO table_list_tbl (table_name) VALUES ('Leads')"));
        platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("Leads"));
        // A label format, or the label wizard says so and goes.
        sql(QStringLiteral("INSERT INTO lbl_save (ltype, lsize, recdesc, lastsaved, table_name, field1) VALUES "
                           "('Avery 5160', '1 x 2-5/8', 'Leads labels', -1, 'Leads', 'lqx_Email')"));

        m_main = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
        ASSERT_TRUE(m_main);
        Screens::show(QStringLiteral("menuFrm"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_main));
        ASSERT_TRUE(windowsystem::managed(m_main));
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_main->isMaximized(); }, 30000));
    }

    // Clicks an empty part of the main window, away from the window, as the user does.
    void clickBesides(const QWidget *window)
    {
        const QWidget *area = m_main->mdiArea->viewport();
        const QRect inside = QRect(area->mapToGlobal(QPoint(0, 0)), area->size()).adjusted(30, 30, -30, -30);
        // The window manager frames a window as it takes it on (staysAbove waited for that).
        const QRect taken = windowsystem::frame_of(window).adjusted(-10, -10, 10, 10);
        for (const QPoint at : {inside.bottomLeft(), inside.bottomRight(), inside.topLeft(), inside.topRight()}) {
            if (!taken.contains(at)) {
                windowsystem::clickAt(at);
                windowsystem::window_manager_settled();
                return;
            }
        }
        ADD_FAILURE() << window->objectName().toStdString() << " covers the whole main window";
    }

    // The window shown, clicked beside and still above the main window.
    void staysAbove(QWidget *window)
    {
        ASSERT_TRUE(window);
        SCOPED_TRACE(window->objectName().toStdString());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(windowsystem::managed(window));
        windowsystem::window_manager_settled();
        ASSERT_TRUE(windowsystem::stacked_above(window, m_main));
        clickBesides(window);
        EXPECT_TRUE(windowsystem::stacked_above(window, m_main));
        EXPECT_TRUE(window->isVisible());
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
            QTest::qWait(300); // the window manager draws the frames
            EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
                out + QStringLiteral("/%1_after_a_click_on_the_main_window.png").arg(window->objectName())));
        }
    }

    core::menuFrm *m_main = nullptr;
};

// File > Database > Export: the first step (modal) and the step after Next (an ordinary
// window) stay in front of the maximised main window the user clicks.
TEST_F(UnderWindowManagerOwnedWindows, TheExportWizardsStepsStayInFrontOfTheMainWindow)
{
    bool seen = false;
    whenModalOpens<dbmanager::export_frm1>([&](dbmanager::export_frm1 *step1) {
        seen = true;
        staysAbove(step1);
        EXPECT_EQ(QApplication::activeModalWidget(), step1);
        step1->querytype_c->setCurrentText(QStringLiteral("Leads"));
        step1->next_b->click();
    });
    m_main->item(QStringLiteral("export"))->trigger();
    ASSERT_TRUE(seen);
    staysAbove(Screens::find(QStringLiteral("export_frm2")));
}

// The other separate windows of the menu: the import wizard (modal), the mailing-list
// generator, the mail template opener, the subscription manager, the label wizard, the
// form building wizard and its next step, the amendment's form chooser, About and the
// Mail Auditor.
TEST_F(UnderWindowManagerOwnedWindows, TheMenusSeparateWindowsStayAboveTheMainWindow)
{
    bool seen = false;
    whenModalOpens<QDialog>([&](QDialog *d) {
        seen = true;
        staysAbove(d);
        d->reject();
    });
    m_main->item(QStringLiteral("import1"))->trigger();
    EXPECT_TRUE(seen) << "ImportMain";

    const struct {
        const char *item;
        const char *form;
    } rows[] = {
        {"direct_mail", "FilterMails"},
        {"ot", "template_Frm"},
        {"unsubopt_mnu", "unsub_frm"},
        {"gen_lab", "Labels"},
        {"frmBuild_mnu", "formbuilding_frm"},
        {"amendEx_mnu", "SelectTempl_frm"},
        {"about", "frmAbout"},
        {"mauditor_mnu", "mailfrm"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.item);
        QAction *item = m_main->item(QString::fromLatin1(row.item));
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        const QString form = QString::fromLatin1(row.form);
        ASSERT_TRUE(QTest::qWaitFor([&form] { return Screens::isVisible(form); }, 30000)) << row.form;
        staysAbove(Screens::find(form));
        Screens::unload(form);
        settle();
    }

    // A wizard's later step, opened by the step before (Enter takes the form building
    // wizard's first step on).
    m_main->item(QStringLiteral("frmBuild_mnu"))->trigger();
    QWidget *first = Screens::find(QStringLiteral("formbuilding_frm"));
    ASSERT_TRUE(first && QTest::qWaitForWindowExposed(first));
    QTest::keyClick(first, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return Screens::isVisible(QStringLiteral("builder1_frm")); }, 30000));
    staysAbove(Screens::find(QStringLiteral("builder1_frm")));
}

} // namespace
