/*
 * Checks that the records window stretches its record list to follow the window size. After
 * loading a 30-row People table through the map combo, the form is resized to 800x600 and then
 * 1600x1000. Each time the tree view must reach close to the right and bottom edges and be taller
 * than before. When LQ_SCREENSHOT_DIR is set, each size is also saved as a PNG there.
 */
#include "contacttablefixture.h"

#include "dbmanager/ui/data1_frm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPixmap>
#include <QTreeView>

#include <memory>

using namespace dbmanager;

namespace {

class ManagerSizesTest : public ContactTableTest {};

TEST_F(ManagerSizesTest, TheRecordListFillsTheWindow)
{
    makeTable(QStringLiteral("People"), {QStringLiteral("Name"), QStringLiteral("City")});
    for (int i = 1; i <= 30; ++i)
        addRow(QStringLiteral("People"), {{QStringLiteral("message_id"), i},
                                          {QStringLiteral("lqx_email"), QStringLiteral("p%1@client.example").arg(i)},
                                          {QStringLiteral("Name"), QStringLiteral("Chloé Lee %1").arg(i)},
                                          {QStringLiteral("City"), QStringLiteral("York")}});
    auto form = std::make_unique<DAta1_frm>();
    // With delete-on-close the widget would free itself when closed, while the unique_ptr also
    // owns it; turning the attribute off leaves the unique_ptr as the only owner.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    auto *box = form->findChild<QComboBox *>(QStringLiteral("map_c"));
    auto *list = form->findChild<QTreeView *>(QStringLiteral("mainpanel_lv"));
    ASSERT_TRUE(box && list);
    const int i = box->findText(QStringLiteral("People"));
    ASSERT_GE(i, 0);
    box->setCurrentIndex(i);
    // setCurrentIndex does not emit activated, which Qt emits only for user choices, so the signal
    // is raised by hand to make the form load the table.
    Q_EMIT box->activated(i);
    // Different minimum and maximum sizes mean the window can be resized at all.
    EXPECT_NE(form->minimumSize(), form->maximumSize());
    int lastHeight = 0;
    for (const QSize size : {QSize(800, 600), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        form->resize(size);
        // Lets the resize and layout events run before the geometry is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(form->size(), size);
        // The list may stop at most 20 px short of the right edge and 90 px short of the bottom
        // edge.
        EXPECT_GT(list->geometry().right(), size.width() - 20);
        EXPECT_GT(list->geometry().bottom(), size.height() - 90);
        EXPECT_GT(list->height(), lastHeight);
        lastHeight = list->height();
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
            EXPECT_TRUE(
                form->grab().save(out + QStringLiteral("/data1_frm_%1x%2.png").arg(size.width()).arg(size.height())));
        }
    }
}

} // namespace
