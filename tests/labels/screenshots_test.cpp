/*
 * Writes review images of the label screens and a sample sheet PDF into the folder that
 * LQ_SCREENSHOT_DIR names, and skips when that variable is empty. It makes a Clients table and a
 * saved format named Post. It then grabs each of these to a PNG: the preference page, the add
 * dialog that Command5 opens, the details form with Post as the current format, and the labels
 * window with its second table entry chosen. Last, it draws twelve three-line rows onto the layout
 * loaded for the stock the format names.
 */
#include "core/ui/screens.h"
#include "labels/ui/add.h"
#include "labels/ui/details_frm.h"
#include "labels/ui/labelpref.h"
#include "labels/ui/labels.h"
#include "labelsfixture.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>

#include "labels/sheet.h"

using core::Screens;
using namespace labels;

namespace {

class LabelScreenshots : public LabelsTest {};

TEST_F(LabelScreenshots, ScreenshotForReview)
{
    // The skip keeps ordinary test runs from writing files, so only a run with the variable set
    // produces images.
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    const QDir dir(qEnvironmentVariable("LQ_SCREENSHOT_DIR"));
    makeTable(QStringLiteral("Clients"),
              {QStringLiteral("Name"), QStringLiteral("Street"), QStringLiteral("City"), QStringLiteral("Zip")});
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"),
               {"Name", "Street", "City,Zip"});

    Screens::show(LabelPref::formName());
    auto *page = Screens::find<LabelPref>(LabelPref::formName());
    page->Form_Activate();
    page->resize(page->sizeHint());
    EXPECT_TRUE(page->grab().save(dir.filePath(QStringLiteral("labelpref.png"))));
    // The click opens the add dialog, which is then looked up by its form name and grabbed before
    // being rejected.
    QTest::mouseClick(page->Command5, Qt::LeftButton);
    auto *dialog = Screens::find<add>(add::formName());
    EXPECT_TRUE(dialog->grab().save(dir.filePath(QStringLiteral("add.png"))));
    dialog->reject();

    // The details form reads the current format when it is shown, so this is set first.
    label_details_format() = QStringLiteral("Post");
    Screens::show(Details_frm::formName());
    EXPECT_TRUE(Screens::find(Details_frm::formName())->grab().save(dir.filePath(QStringLiteral("details_frm.png"))));

    Screens::show(Labels::formName());
    auto *w = Screens::find<Labels>(Labels::formName());
    w->Tablelist_c->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is raised by hand to run whatever the
    // window connects to a user's choice.
    Q_EMIT w->Tablelist_c->activated(1);
    EXPECT_TRUE(w->grab().save(dir.filePath(QStringLiteral("labels.png"))));

    QList<QStringList> rows;
    for (int i = 1; i <= 12; ++i)
        rows << QStringList{QStringLiteral("Name %1 Surname").arg(i),
                            QStringLiteral("%1 Long Street Road").arg(i),
                            QStringLiteral("Leeds LS%1").arg(i),
                            "",
                            "",
                            "",
                            "",
                            ""};
    QPdfWriter writer(dir.filePath(QStringLiteral("sheet.pdf")));
    // Only the first three of each row's eight lines hold text, which gives one address per label.
    draw_sheets(writer, load_sheet_layout(sheet_layout_path(QStringLiteral("Avery 5160"))), rows);
}

} // namespace
