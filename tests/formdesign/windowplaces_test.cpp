#include "ownpagefixture.h"

#include "core/appflags.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/entry.h"
#include "formdesign/ui/finishing.h"
#include "formdesign/ui/of_stage1_frm.h"
#include "formdesign/ui/of_stage3_frm.h"
#include "formdesign/ui/pagepreview.h"
#include "formdesign/ui/pagesteps.h"
#include "formdesign/ui/selecttempl_frm.h"
#include "formpublish/ownpage.h"
#include "formpublish/ui/finish02.h"
#include "support/mainwindowplace.h"
#include "support/windowsystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>

#include <functional>

using namespace formdesign;

namespace {

class FormBuilderPlaces : public OwnPageTest {
protected:
    void SetUp() override
    {
        OwnPageTest::SetUp();
        addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
        show_main_window();
    }
    // The step shown under name, after its opener was left at the place the user gave it.
    QWidget *shownStep(const char *name)
    {
        settle();
        QCoreApplication::processEvents();
        QWidget *w = core::Screens::find(QString::fromLatin1(name));
        EXPECT_TRUE(w && w->isVisible()) << name;
        return w && w->isVisible() ? w : nullptr;
    }
};

// Each row: the user moves the step shown, goes on (or back) as a user does, and the
// step that follows opens at that place.
struct Move {
    const char *from;
    QPoint place;
    std::function<void(QWidget *)> goOn;
    const char *to;
};

TEST_F(FormBuilderPlaces, TheTemplatePathsStepsOpenEachWhereTheLastOneWas)
{
    auto *first = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(centred_over_main_window(first));

    const Move moves[] = {
        {"formbuilding_frm", QPoint(30, 60), [](QWidget *w) { QTest::keyClick(w, Qt::Key_Return); }, "builder1_frm"},
        {"builder1_frm", QPoint(70, 40),
         [](QWidget *w) {
             auto *step = static_cast<builder1_frm *>(w);
             step->contact_t->setText(QStringLiteral("contact"));
             click(step->Command1);
         },
         "builder2_frm"},
        {"builder2_frm", QPoint(12, 90), [](QWidget *w) { click(static_cast<builder2_frm *>(w)->back_b); },
         "builder1_frm"},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(std::string(m.from) + " -> " + m.to);
        QWidget *from = shownStep(m.from);
        ASSERT_TRUE(from);
        from->move(m.place);
        QCoreApplication::processEvents();
        // Client areas: a window manager tells a new window's frame only some time after it is shown.
        const QPoint left = from->geometry().topLeft();
        m.goOn(from);
        QWidget *to = shownStep(m.to);
        ASSERT_TRUE(to);
        EXPECT_EQ(to->geometry().topLeft(), left);
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
            QTest::qWait(300);
            EXPECT_TRUE(to->screen()->grabWindow(0).save(
                out +
                QStringLiteral("/builder_%1_from_%2.png").arg(QString::fromLatin1(m.to), QString::fromLatin1(m.from))));
        }
    }

    // The wizard opened again from the menu starts over the main window, not where it ended.
    core::Screens::unload(QStringLiteral("builder1_frm"));
    auto *again = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(centred_over_main_window(again));
}

TEST_F(FormBuilderPlaces, TheOwnPagePathOpensOverWhereTheFirstStepWas)
{
    auto *first = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(centred_over_main_window(first));
    const QPoint place(40, 50);
    first->move(place);
    QCoreApplication::processEvents();
    const QPoint left = first->geometry().topLeft();
    const QSize firstSize = first->size(); // the step is gone once the next one shows
    QTest::mouseClick(first->owntemp_o, Qt::LeftButton, {}, QPoint(5, 5));
    first->templatepath_t->setText(copyUserPage());
    click(first->ok_b);

    QWidget *own = shownStep("of_stage1_Frm");
    ASSERT_TRUE(own);
    // The page and its source need more room than the first step had: the step opens over
    // the middle of where that one was, each way as far as the screen leaves room (near
    // this corner: up to the main window's menu bar, to the screen's left edge).
    EXPECT_GT(own->width(), firstSize.width());
    EXPECT_GT(own->height(), firstSize.height());
    const QRect was(left, firstSize);
    const QRect now = own->geometry();
    EXPECT_TRUE(now.contains(was));
    const auto *main = core::Screens::find<QMainWindow>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(main);
    const int menuBottom = main->menuBar()->mapToGlobal(QPoint(0, main->menuBar()->height())).y();
    const QRect free = own->screen()->availableGeometry();
    const QRect frame = own->frameGeometry();
    EXPECT_TRUE(std::abs(now.center().x() - was.center().x()) <= 1 || frame.left() == free.left()) << frame.left();
    EXPECT_TRUE(std::abs(now.center().y() - was.center().y()) <= 1 || frame.top() == menuBottom) << frame.top();
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        QTest::qWait(500);
        EXPECT_TRUE(own->screen()->grabWindow(0).save(out + QStringLiteral("/own_page_step_where_last_was.png")));
    }
}

TEST_F(FormBuilderPlaces, AmendingAPageStartsCentredOverTheMainWindow)
{
    core::set_form_redirect_url(QStringLiteral("@@"));
    core::set_form_build_mode(QStringLiteral("amend"));
    auto *w = open<SelectTempl_frm>(SelectTempl_frm::formName());
    ASSERT_TRUE(w);
    EXPECT_TRUE(centred_over_main_window(w));
}

TEST_F(FormBuilderPlaces, ThePublisherOpensWhereTheEndPageWas)
{
    storeOneFieldForm();

    auto *end = open<finish01>(QStringLiteral("finish01"));
    ASSERT_TRUE(end);
    const QPoint place(20, 70);
    end->move(place);
    QCoreApplication::processEvents();
    const QPoint left = end->geometry().topLeft();
    click(end->save_b);
    ASSERT_FALSE(end->save_b->isEnabled()) << prompts.lastMessage().toStdString();
    click(end->publish_b);

    QWidget *publisher = shownStep("finish02");
    ASSERT_TRUE(publisher);
    EXPECT_EQ(publisher->geometry().topLeft(), left);
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        QTest::qWait(500);
        EXPECT_TRUE(publisher->screen()->grabWindow(0).save(out + QStringLiteral("/publisher_where_last_was.png")));
    }
}

TEST_F(FormBuilderPlaces, TheBuildersDialogsOpenCentredOverTheMainWindow)
{
    // The field editor's preview, advanced settings (both paths) and list values, the
    // last step's link and meta tag dialogs.
    for (const char *name :
         {"Preview", "advanced_frm", "of_advanced_frm", "Listval_frm", "of_listval_frm", "link_info", "meta_form"}) {
        SCOPED_TRACE(name);
        const QString form = QString::fromLatin1(name);
        core::Screens::show(form);
        QWidget *w = core::Screens::find(form);
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(centred_over_main_window(w));
        core::Screens::unload(form);
    }
}

// Run by ctest on Xvfb with openbox: the frames a window manager draws round the steps.
class UnderWindowManagerBuilderPlaces : public OwnPageTest {
protected:
    void SetUp() override
    {
        OwnPageTest::SetUp();
        show_main_window();
    }
    QWidget *shownStep(const char *name)
    {
        settle();
        QWidget *w = core::Screens::find(QString::fromLatin1(name));
        EXPECT_TRUE(w && w->isVisible()) << name;
        return w && w->isVisible() ? w : nullptr;
    }
    // The own-page choice on the first step, and the step that opens after it, shown.
    QWidget *ownPageStepAfter(formbuilding_frm *first)
    {
        QTest::mouseClick(first->owntemp_o, Qt::LeftButton, {}, QPoint(5, 5));
        first->templatepath_t->setText(copyUserPage());
        click(first->ok_b);
        QWidget *own = shownStep("of_stage1_Frm");
        return own && QTest::qWaitForWindowExposed(own) ? own : nullptr;
    }
    // Waits until the window manager has framed the window and its frame is on the free area.
    static ::testing::AssertionResult framedOnTheScreen(QWidget *w)
    {
        const QRect free = w->screen()->availableGeometry();
        if (::testing::AssertionResult f = windowsystem::framed(w); !f)
            return f;
        if (QTest::qWaitFor([&] { return free.contains(windowsystem::frame_of(w)); }, 30000))
            return ::testing::AssertionSuccess();
        const QRect f = windowsystem::frame_of(w);
        return ::testing::AssertionFailure() << "frame at " << f.x() << "," << f.y() << " " << f.width() << "x"
                                             << f.height() << ", free area " << free.width() << "x" << free.height();
    }
    // Puts a step's frame into the bottom right corner of the free area. The window is placed
    // by its client area inside the frame the window manager tells: QWidget::move() places
    // the frame by the widget's own idea of it, which may still be the empty frame of before
    // the framing.
    static void toTheCorner(QWidget *w)
    {
        ASSERT_TRUE(windowsystem::framed(w));
        const QRect free = w->screen()->availableGeometry();
        const QMargins margins = windowsystem::frame_extents(w);
        const QRect frame = w->geometry().marginsAdded(margins);
        const QPoint corner = free.bottomRight() - QPoint(frame.width(), frame.height()) + QPoint(1, 1);
        w->setGeometry(QRect(corner + QPoint(margins.left(), margins.top()), w->size()));
        const bool there =
            QTest::qWaitFor([w, corner] { return windowsystem::frame_of(w).topLeft() == corner; }, 30000);
        const QRect now = windowsystem::frame_of(w);
        ASSERT_TRUE(there) << "frame at " << now.x() << "," << now.y() << " " << now.width() << "x" << now.height()
                           << ", wanted at " << corner.x() << "," << corner.y();
    }
    void shot(QWidget *w, const QString &name)
    {
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
            QTest::qWait(500); // the web views paint
            EXPECT_TRUE(w->screen()->grabWindow(0).save(out + QLatin1Char('/') + name));
        }
    }
};

// The own page's large steps, opened after a small step left in a corner of the screen,
// keep their frames on the screen; the publisher after them takes the size it needs.
TEST_F(UnderWindowManagerBuilderPlaces, TheLargeStepsStayOnTheScreenAndThePublisherTakesItsOwnSize)
{
    loadOwnDesign();
    auto *first = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    toTheCorner(first);
    QWidget *own = ownPageStepAfter(first);
    ASSERT_TRUE(own);
    EXPECT_TRUE(framedOnTheScreen(own));
    shot(own, QStringLiteral("of_stage1_after_the_corner.png"));
    core::Screens::unloadAll();
    settle();

    // The font step with a placed form: its preview grows the step where it stands.
    store_htmlfile(QStringLiteral("enquiry"), true);
    const QString user = copyUserPage();
    QByteArray page = readBytes(user);
    page.insert(markedOffset(page), formpublish::own_page_placeholder().toLatin1());
    QDir(home()).mkpath(QStringLiteral("html"));
    writeBytes(formpublish::work_file(QStringLiteral("temp.htm")), page);
    state().own_page_path = user;
    state().form_build_mode = QStringLiteral("build");
    auto *fonts = open<of_stage3_frm>(of_stage3_frm::formName());
    ASSERT_TRUE(fonts);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fonts));
    toTheCorner(fonts);
    click(fonts->Preview_b);
    ASSERT_TRUE(QTest::qWaitFor([fonts] { return fonts->WB1->loadsFinished() > 0; }, 120000))
        << "waiting for the preview to finish loading its page";
    EXPECT_GT(fonts->height(), 600);
    EXPECT_TRUE(framedOnTheScreen(fonts));
    shot(fonts, QStringLiteral("of_stage3_preview_after_the_corner.png"));
    const QSize large = fonts->size();

    click(fonts->save_b);
    ASSERT_TRUE(fonts->pageSaved()) << prompts.lastMessage().toStdString();
    click(fonts->Next_b);
    QWidget *publisher = shownStep("finish02");
    ASSERT_TRUE(publisher);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(publisher));
    EXPECT_LT(publisher->height(), large.height() / 2) << publisher->width() << "x" << publisher->height();
    EXPECT_LT(publisher->width(), large.width());
    EXPECT_TRUE(framedOnTheScreen(publisher));
    shot(publisher, QStringLiteral("publisher_after_the_preview.png"));
}

// At the screen's size the walk met (1280 x 900), the own page's large step opens centred
// over the first step, as that one opened over the main window: not run into the
// screen's right and bottom edges from the first step's corner.
TEST_F(UnderWindowManagerBuilderPlaces, TheOwnPagesLargeStepOpensCentredLikeTheFirst)
{
    move_main_window(QRect(40, 30, 1200, 840));
    auto *first = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    ASSERT_TRUE(QTest::qWaitFor([first] { return bool(centred_over_main_window(first)); }, 30000));
    QWidget *own = ownPageStepAfter(first);
    ASSERT_TRUE(own);
    EXPECT_TRUE(framedOnTheScreen(own));
    EXPECT_EQ(own->size(), QSize(1150, 680));
    EXPECT_TRUE(centred_over_main_window(own));
    const QRect free = own->screen()->availableGeometry();
    const QRect frame = windowsystem::frame_of(own);
    EXPECT_GT(free.right() - frame.right(), 20) << frame.right();
    EXPECT_GT(free.bottom() - frame.bottom(), 20) << frame.bottom();
    shot(own, QStringLiteral("of_stage1_centred.png"));
}

} // namespace
