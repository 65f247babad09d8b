/*
 * Checks that two screens shown inside the main window open as MDI subwindows lying wholly within
 * the area's viewport, at 800 by 600 and at 1600 by 1000. First, Sales is cloned from
 * model_for_first and given eight rows, and an email_tbl row points at it. Each size loads the
 * main window afresh and unloads every form afterwards.
 */
#include "programscreens.h"

#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>

using core::Screens;

namespace {

// The screens as they open inside the main window, at a small and a large window size.
class MainWindowTest : public ProgramScreens {};

TEST_F(MainWindowTest, ChildWindowsOpenInsideTheClientArea)
{
    sql(QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) VALUES (3, 'Sales', "
                       "'sales@acme.example', 'Sales')"));
    platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("Sales"));
    for (int i = 0; i < 8; ++i)
        sql(QStringLiteral("INSERT INTO Sales (lqx_subject, lqx_recdate, lqx_Email, lqx_body) VALUES "
                           "(?, ?, 'chloe@client.example', 'Name: Chloé Lee')"),
            {QStringLiteral("Enquiry number %1 about the price list").arg(i),
             QStringLiteral("2024-03-0%1 10:00:00").arg(i + 1)});

    for (const QSize size : {QSize(800, 600), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        auto *main = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
        ASSERT_NE(main, nullptr);
        // Takes the window out of a maximised or full-screen state, so the geometry set next takes
        // effect.
        main->setWindowState(Qt::WindowNoState);
        main->setGeometry(QRect(QPoint(0, 0), size));
        main->show();
        settle();
        for (const QString &name : {QStringLiteral("mapWizardStep3_frm"), QStringLiteral("DAta1_frm")}) {
            SCOPED_TRACE(name.toStdString());
            Screens::show(name);
            settle();
            QWidget *form = Screens::find(name);
            ASSERT_NE(form, nullptr);
            // A form hosted in the MDI area has a QMdiSubWindow as its parent; a null cast means
            // it opened elsewhere.
            auto *frame = qobject_cast<QMdiSubWindow *>(form->parentWidget());
            ASSERT_NE(frame, nullptr);
            // The subwindow's geometry is in viewport coordinates, so it is compared with the
            // viewport's own rect at the origin.
            const QRect room = main->mdiArea->viewport()->rect();
            EXPECT_TRUE(room.contains(frame->geometry())) << frame->geometry().x() << "," << frame->geometry().y();
            // Screenshots are taken only when LQ_SCREENSHOT_DIR is set, one for each form and
            // size.
            if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
                EXPECT_TRUE(main->grab().save(
                    out + QStringLiteral("/main_%1_%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
            }
            Screens::unload(name);
            settle();
        }
        // Unloading the main window lets the next size load a fresh one.
        Screens::unload(QStringLiteral("menuFrm"));
        settle();
    }
}

} // namespace
