/*
 * Tests core::follow_chosen, core::chosen_item and core::chosen_index on a tree and on a list,
 * each in single and in extended selection. The Fruit fixture builds a window with one view of
 * four fruit names. It registers a callback that counts its calls and keeps the last name it saw,
 * and it offers clicks, keys, sorting and removal by name. The tests compare the chosen item with
 * what the callback last saw, with the highlight and with the current index. Two tests take down
 * the window or the view to check that no callback runs during teardown.
 */
#include "core/ui/chosenitem.h"

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

namespace {

const QStringList kFruit{QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("cherry"),
                         QStringLiteral("date")};
// Stands for "nothing chosen" both in what the callback saw and in what chosen() returns, so every
// expectation is a plain name comparison.
const QString kNone = QStringLiteral("(none)");

// One list of either kind with what its callback last saw.
class Fruit {
public:
    // The tree hides its root decoration and sorts on its one column, starting ascending, so a
    // single header click later turns it descending. The callback's owner is the window that holds
    // the view.
    Fruit(bool tree, QAbstractItemView::SelectionMode mode)
    {
        auto *layout = new QVBoxLayout(&window);
        if (tree) {
            m_tree = new QTreeWidget(&window);
            m_tree->setRootIsDecorated(false);
            m_tree->setHeaderLabels({QStringLiteral("Name")});
            m_tree->setSortingEnabled(true); // a header click sorts
            m_tree->sortByColumn(0, Qt::AscendingOrder);
            view = m_tree;
        } else {
            m_list = new QListWidget(&window);
            view = m_list;
        }
        view->setSelectionMode(mode);
        layout->addWidget(view);
        fill();
        core::follow_chosen(view, &window, [this](const QModelIndex &index) {
            ++calls;
            seen = index.isValid() ? index.data().toString() : kNone;
        });
        window.resize(240, 240);
        window.show();
    }

    void fill()
    {
        for (const QString &name : kFruit) {
            if (m_tree)
                m_tree->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
            else
                m_list->addItem(name);
        }
    }
    void clear()
    {
        if (m_tree)
            m_tree->clear();
        else
            m_list->clear();
    }
    // Looks the name up through the model rather than the items, so the row is the one after any
    // sort. It returns -1 when the name is absent, which hands rectOf an invalid index.
    int rowOf(const QString &name) const
    {
        for (int r = 0; r < view->model()->rowCount(); ++r)
            if (view->model()->index(r, 0).data().toString() == name)
                return r;
        return -1;
    }
    QRect rectOf(const QString &name) const { return view->visualRect(view->model()->index(rowOf(name), 0)); }
    void click(const QString &name, Qt::KeyboardModifiers mods = {}) const
    {
        // Clicks the viewport rather than the view, since the items are drawn there, aiming at the
        // center of the item's rectangle.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, rectOf(name).center());
    }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = {}) const { QTest::keyClick(view, key, mods); }
    // The tree is sorted by a real header click, which toggles the ascending sort set up in the
    // constructor. The list has no header, so it is sorted directly.
    void sortDescending() const
    {
        if (m_tree) {
            QHeaderView *header = m_tree->header();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        } else {
            m_list->sortItems(Qt::DescendingOrder);
        }
    }
    // Deletes whichever item is chosen. When chosen_item returns null, the delete does nothing.
    void removeChosen() const
    {
        if (m_tree)
            delete core::chosen_item(m_tree);
        else
            delete core::chosen_item(m_list);
    }
    QString chosen() const
    {
        if (m_tree) {
            const QTreeWidgetItem *item = core::chosen_item(m_tree);
            return item ? item->text(0) : kNone;
        }
        const QListWidgetItem *item = core::chosen_item(m_list);
        return item ? item->text() : kNone;
    }
    // Sorted so the result does not depend on the order in which the selection model lists its
    // indexes.
    QStringList highlighted() const
    {
        QStringList names;
        for (const QModelIndex &i : view->selectionModel()->selectedIndexes())
            names.append(i.data().toString());
        names.sort();
        return names;
    }

    QWidget window;
    QAbstractItemView *view = nullptr;
    int calls = 0;
    QString seen;

private:
    QTreeWidget *m_tree = nullptr;
    QListWidget *m_list = nullptr;
};

// One row of the table: the item clicked first, the action taken next, and the name expected to be
// chosen afterwards under each selection mode, with "(none)" matching kNone.
struct Move {
    const char *how;
    const char *from; // clicked first
    std::function<void(Fruit &)> act;
    const char *single;   // chosen afterwards in a single-selection list
    const char *extended; // and in an extended-selection one
};

const Move kMoves[] = {
    {"a click on another item", "apple", [](Fruit &f) { f.click(QStringLiteral("cherry")); }, "cherry", "cherry"},
    {"Down", "apple", [](Fruit &f) { f.key(Qt::Key_Down); }, "banana", "banana"},
    {"End", "apple", [](Fruit &f) { f.key(Qt::Key_End); }, "date", "date"},
    {"Home", "cherry", [](Fruit &f) { f.key(Qt::Key_Home); }, "apple", "apple"},
    {"a typed letter", "apple", [](Fruit &f) { QTest::keyClicks(f.view, QStringLiteral("c")); }, "cherry", "cherry"},
    // The sort moves the chosen item to the bottom; it stays chosen.
    {"a header sort", "apple", [](Fruit &f) { f.sortDescending(); }, "apple", "apple"},
    {"a clear and refill", "banana",
     [](Fruit &f) {
         // The refilled names are new items, and the table expects none of them to be chosen.
         f.clear();
         f.fill();
     },
     "(none)", "(none)"},
    // A single-selection list highlights the next item; an extended one highlights none.
    {"the chosen item removed", "banana", [](Fruit &f) { f.removeChosen(); }, "cherry", "(none)"},
    // Ctrl+Down moves the cursor alone in an extended-selection list: banana is not highlighted.
    {"Ctrl+Down", "apple", [](Fruit &f) { f.key(Qt::Key_Down, Qt::ControlModifier); }, "banana", "(none)"},
    {"a Ctrl+click on the chosen item", "banana",
     [](Fruit &f) { f.click(QStringLiteral("banana"), Qt::ControlModifier); }, "(none)", "(none)"},
};

struct Kind {
    bool tree;
    QAbstractItemView::SelectionMode mode;
};

// Lets googletest print a Kind such as "tree, single selection" in failure messages instead of raw
// bytes.
void PrintTo(const Kind &kind, std::ostream *os)
{
    *os << (kind.tree ? "tree" : "list") << ", "
        << (kind.mode == QAbstractItemView::SingleSelection ? "single" : "extended") << " selection";
}

class ChosenItemTest : public ::testing::TestWithParam<Kind> {};

TEST_P(ChosenItemTest, TheChosenItemIsTheHighlightedCurrentOneAndTheCallbackSeesEveryMove)
{
    const Kind kind = GetParam();
    // Each move gets a fresh Fruit and window, so one move's selection never carries over into the
    // next.
    for (const Move &move : kMoves) {
        SCOPED_TRACE(move.how);
        Fruit f(kind.tree, kind.mode);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
        // The starting click must both choose the item and reach the callback, or the result of
        // the move would prove nothing.
        f.click(QString::fromLatin1(move.from));
        ASSERT_EQ(f.chosen(), QString::fromLatin1(move.from));
        ASSERT_EQ(f.seen, QString::fromLatin1(move.from));

        move.act(f);
        const QString expected =
            QString::fromLatin1(kind.mode == QAbstractItemView::SingleSelection ? move.single : move.extended);
        EXPECT_EQ(f.chosen(), expected);
        EXPECT_EQ(f.seen, expected) << "the callback last saw another item than the one chosen";
        // What is chosen is highlighted and stands under the cursor.
        if (expected != kNone) {
            EXPECT_TRUE(f.highlighted().contains(expected));
            EXPECT_EQ(f.view->currentIndex().data().toString(), expected);
        }
    }
}

TEST_P(ChosenItemTest, AClickOnTheChosenItemCallsBackAgainAndASortKeepsItsNewRow)
{
    const Kind kind = GetParam();
    Fruit f(kind.tree, kind.mode);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    f.click(QStringLiteral("apple"));
    const int before = f.calls;
    // A second click on the item already chosen leaves the selection as it was, yet the callback
    // must still run again.
    f.click(QStringLiteral("apple"));
    EXPECT_GT(f.calls, before);
    EXPECT_EQ(f.seen, QStringLiteral("apple"));

    // Sorted descending, apple goes from row 0 to row 3 of four. chosen_index must report the new
    // row, and the callback's last name stays apple.
    f.sortDescending();
    EXPECT_EQ(f.rowOf(QStringLiteral("apple")), 3);
    EXPECT_EQ(core::chosen_index(f.view).row(), 3);
    EXPECT_EQ(f.seen, QStringLiteral("apple"));
}

// A window whose own part is gone while Qt takes its children (the list, its items) down.
class GoingWindow : public QWidget {
public:
    explicit GoingWindow(bool *going) : m_going(going) {}
    // This destructor body runs before QWidget's own, which deletes the children, so the flag is
    // already set while the view and its items are going.
    ~GoingWindow() override { *m_going = true; }

private:
    bool *m_going;
};

// The callback belongs to the window: the window's going, which takes the list and its
// items with it, runs no callback into what is already gone.
TEST_P(ChosenItemTest, NoCallbackRunsWhileItsWindowGoes)
{
    const Kind kind = GetParam();
    bool going = false;
    bool calledWhileGoing = false;
    auto *window = new GoingWindow(&going);
    QAbstractItemView *view = nullptr;
    if (kind.tree) {
        auto *tree = new QTreeWidget(window);
        for (const QString &name : kFruit)
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
        view = tree;
    } else {
        auto *list = new QListWidget(window);
        list->addItems(kFruit);
        view = list;
    }
    view->setSelectionMode(kind.mode);
    // The lambda only records whether it ran after the flag was set. The window is the owner given
    // to follow_chosen.
    core::follow_chosen(view, window, [&](const QModelIndex &) { calledWhileGoing = calledWhileGoing || going; });
    view->setCurrentIndex(view->model()->index(1, 0));
    ASSERT_EQ(core::chosen_index(view).row(), 1);
    delete window;
    EXPECT_TRUE(going);
    EXPECT_FALSE(calledWhileGoing);
}

// A list taken down while its window stays (a page that rebuilds its list): its items go
// with it and no callback runs into the list that goes.
TEST_P(ChosenItemTest, NoCallbackRunsWhileItsListGoes)
{
    const Kind kind = GetParam();
    QWidget window;
    // QPointer turns null when the view is deleted, which confirms below that the delete took the
    // view itself.
    QPointer<QAbstractItemView> view;
    if (kind.tree) {
        auto *tree = new QTreeWidget(&window);
        for (const QString &name : kFruit)
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
        view = tree;
    } else {
        auto *list = new QListWidget(&window);
        list->addItems(kFruit);
        view = list;
    }
    view->setSelectionMode(kind.mode);
    bool going = false;
    bool calledWhileGoing = false;
    core::follow_chosen(view, &window, [&](const QModelIndex &) { calledWhileGoing = calledWhileGoing || going; });
    view->setCurrentIndex(view->model()->index(1, 0));
    ASSERT_EQ(core::chosen_index(view).row(), 1);
    // The flag is set before the delete, so any callback that the teardown runs is recorded.
    going = true;
    delete view.data();
    EXPECT_TRUE(view.isNull());
    EXPECT_FALSE(calledWhileGoing);
}

// Runs each test for every pairing of tree or list with single or extended selection. The lambda
// names the instances TreeSingle, ListExtended and so on.
INSTANTIATE_TEST_SUITE_P(Lists, ChosenItemTest,
                         ::testing::Values(Kind{true, QAbstractItemView::ExtendedSelection},
                                           Kind{true, QAbstractItemView::SingleSelection},
                                           Kind{false, QAbstractItemView::SingleSelection},
                                           Kind{false, QAbstractItemView::ExtendedSelection}),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return std::string(info.param.tree ? "Tree" : "List") +
                                    (info.param.mode == QAbstractItemView::SingleSelection ? "Single" : "Extended");
                         });

} // namespace
