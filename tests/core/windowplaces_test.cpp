#include "core/help.h"
#include "core/ui/helpwindow.h"
#include "core/ui/modal.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "corescreens.h"
#include "support/mainwindowplace.h"
#include "support/modal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <functional>

using core::Screens;

namespace {

class CoreWindowPlaces : public CoreScreens {
protected:
    void SetUp() override
    {
        CoreScreens::SetUp();
        show_main_window();
    }
};

TEST_F(CoreWindowPlaces, TheProgramsOwnWindowsOpenCentredOverTheMainWindow)
{
    // The splash (tips), the backup page (set-up, also reached with the main window open),
    // the window shown while the program ends, Help > About and the input box.
    for (const char *name : {"frmSplash", "backup_frm", "Exit_frm", "frmAbout", "frmInput"}) {
        SCOPED_TRACE(name);
        const QString form = QString::fromLatin1(name);
        EXPECT_TRUE(opens_centred_over_main_window(form));
    }
}

// Forms of any subsystem that do not place themselves, shown by name or as a modal dialog.
TEST_F(CoreWindowPlaces, AFormWithoutAPlaceOfItsOwnOpensCentredOverTheMainWindow)
{
    enum class Way { ByName, Modal, RunByOpener };
    struct Row {
        const char *name;
        Screens::Kind kind;
        Way way;
        std::function<QWidget *()> make;
    };
    const Row rows[] = {
        {"dialogByName", Screens::Kind::Dialog, Way::ByName,
         [] {
             auto *d = new QDialog;
             d->resize(300, 200);
             return d;
         }},
        {"modalDialog", Screens::Kind::Dialog, Way::Modal,
         [] {
             auto *d = new QDialog;
             d->resize(260, 140);
             return d;
         }},
        {"window", Screens::Kind::Window, Way::ByName,
         [] {
             auto *w = new QWidget(nullptr, Qt::Window);
             w->resize(340, 220);
             return w;
         }},
        // Loaded and run by the window that needs its answer.
        {"dialogRunByOpener", Screens::Kind::Dialog, Way::RunByOpener,
         [] {
             auto *d = new QDialog;
             d->resize(280, 160);
             return d;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString form = QString::fromLatin1(row.name);
        Screens::registerForm(form, row.make, row.kind);
        if (row.way != Way::ByName) {
            bool seen = false;
            whenModalOpens<QDialog>([&seen](QDialog *d) {
                seen = true;
                EXPECT_TRUE(centred_over_main_window(d));
                d->reject();
            });
            if (row.way == Way::Modal)
                core::show_modal(form);
            else
                Screens::load<QDialog>(form)->exec();
            EXPECT_TRUE(seen);
        } else {
            Screens::show(form);
            QWidget *w = Screens::find(form);
            ASSERT_TRUE(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            EXPECT_TRUE(centred_over_main_window(w));
            // Moved by the user, hidden and shown again: where the user left it.
            const QPoint moved = w->pos() + QPoint(-40, 30);
            w->move(moved);
            Screens::hide(form);
            Screens::show(form);
            EXPECT_EQ(w->pos(), moved);
        }
        Screens::unload(form);
    }
}

TEST_F(CoreWindowPlaces, FormsThatPlaceThemselvesOrHaveAnOwnerKeepTheirPlace)
{
    // A form placed by its own code.
    Screens::registerForm(
        QStringLiteral("placed"),
        [] {
            auto *d = new QDialog;
            d->setGeometry(10, 300, 200, 120);
            return d;
        },
        Screens::Kind::Dialog);
    Screens::show(QStringLiteral("placed"));
    QWidget *placed = Screens::find(QStringLiteral("placed"));
    ASSERT_TRUE(placed);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(placed));
    EXPECT_EQ(placed->geometry(), QRect(10, 300, 200, 120));

    // A dialog owned by another window opens over that window.
    QWidget owner;
    owner.setGeometry(420, 300, 300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    Screens::registerForm(
        QStringLiteral("owned"),
        [&owner] {
            auto *d = new QDialog(&owner);
            d->resize(200, 100);
            return d;
        },
        Screens::Kind::Dialog);
    Screens::show(QStringLiteral("owned"));
    QWidget *owned = Screens::find(QStringLiteral("owned"));
    ASSERT_TRUE(owned);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owned));
    const QPoint off = owned->geometry().center() - owner.geometry().center();
    EXPECT_LE(off.manhattanLength(), 4) << off.x() << "," << off.y();
    Screens::unload(QStringLiteral("owned"));
}

// A wizard's step opens where the last one was, inside the screen's free area, at the size
// it needs: a large step does not hand its size on to a small one. Between steps of one
// size, the size the user gave the last one is kept.
TEST_F(CoreWindowPlaces, AWizardsStepOpensWhereTheLastWasAtTheSizeItNeeds)
{
    const auto step = [](const QSize &size) {
        return [size] {
            auto *w = new QWidget(nullptr, Qt::Window);
            w->resize(size);
            core::place_wizard_page(w, QStringLiteral("steps"));
            return w;
        };
    };
    const QSize small(420, 300), large(1150, 680);
    Screens::registerForm(QStringLiteral("small1"), step(small), Screens::Kind::Window);
    Screens::registerForm(QStringLiteral("large"), step(large), Screens::Kind::Window);
    Screens::registerForm(QStringLiteral("small2"), step(small), Screens::Kind::Window);
    Screens::registerForm(QStringLiteral("small3"), step(small), Screens::Kind::Window);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    const auto goOn = [](const char *from, const char *to) {
        Screens::show(QString::fromLatin1(to));
        Screens::unload(QString::fromLatin1(from));
        QWidget *w = Screens::find(QString::fromLatin1(to));
        EXPECT_TRUE(w && QTest::qWaitForWindowExposed(w)) << to;
        return w;
    };

    Screens::show(QStringLiteral("small1"));
    QWidget *first = Screens::find(QStringLiteral("small1"));
    ASSERT_TRUE(first && QTest::qWaitForWindowExposed(first));
    first->move(free.topLeft() + QPoint(40, 60));
    QCoreApplication::processEvents();

    QWidget *big = goOn("small1", "large");
    ASSERT_TRUE(big);
    // Inside the free area with its frame, below the main window's menu bar, as large as that leaves.
    const QRect frame = big->frameGeometry();
    EXPECT_TRUE(free.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_TRUE(big->width() == large.width() || (frame.left() == free.left() && frame.right() == free.right()))
        << big->width();
    EXPECT_TRUE(big->height() == large.height() || frame.bottom() == free.bottom()) << big->height();
    const QPoint bigLeft = big->geometry().topLeft();

    QWidget *after = goOn("large", "small2");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), small);
    EXPECT_EQ(after->geometry().topLeft(), bigLeft);

    // The user makes the step larger: the next step of its size keeps that.
    after->resize(small + QSize(60, 40));
    QCoreApplication::processEvents();
    QWidget *last = goOn("small2", "small3");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), small + QSize(60, 40));
    Screens::unload(QStringLiteral("small3"));
}

TEST_F(CoreWindowPlaces, TheHelpWindowOpensCentredOverTheMainWindow)
{
    core::HelpWindow::install();
    core::show_help(4);
    core::HelpWindow *help = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *h = qobject_cast<core::HelpWindow *>(w))
            help = h;
    ASSERT_TRUE(help);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    // Nearly as tall as the main window here: centred across it, its frame below the menu
    // bar and on the screen.
    auto *main = Screens::find<QMainWindow>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(main);
    const QRect placed = help->geometry();
    const QRect frame = help->frameGeometry();
    EXPECT_LE(std::abs(placed.center().x() - main->geometry().center().x()), 2) << placed.x();
    EXPECT_GE(frame.top(), main->menuBar()->mapToGlobal(QPoint(0, main->menuBar()->height())).y()) << frame.y();
    EXPECT_TRUE(help->screen()->availableGeometry().contains(frame)) << frame.y();
    delete help;
    core::set_help_viewer(nullptr);
}

// Run by ctest on Xvfb with openbox: the window manager's frames and placement.
class UnderWindowManagerPlaces : public CoreWindowPlaces {};

TEST_F(UnderWindowManagerPlaces, TheProgramsWindowsOpenOverTheFramedMainWindow)
{
    move_main_window(QRect(60, 120, 1000, 700));
    for (const char *name : {"backup_frm", "Exit_frm", "frmInput"}) {
        SCOPED_TRACE(name);
        const QString form = QString::fromLatin1(name);
        EXPECT_TRUE(opens_centred_over_main_window(form, 30000));
    }
}

} // namespace
