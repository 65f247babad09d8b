/*
 * Exercises the mapping wizard's later screens through core::Screens: the field preview in open
 * and save modes, the final step with its autoresponder box and buttons, and the progress window.
 * The fixture's preview() writes the save-mode flag into the draft before showing the preview.
 * settle() flushes events and deferred deletes so isLoaded reflects windows that have closed.
 * Message texts are read back from the fixture's prompts and compared whole. Two checks look at
 * the animation page text and the shipped GIF without needing a wizard step.
 */
#include "mappingfixture.h"

#include "core/ui/screens.h"
#include "mapping/mappinganimation.h"
#include "mapping/mapsave.h"
#include "mapping/ui/mapinprogress_frm.h"
#include "mapping/ui/mapwizardfinalstep_frm.h"
#include "mapping/ui/mapwizardpview_frm.h"
#include "mapping/ui/mapwizardsave_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>

using namespace mapping;

namespace {

class ScreensTest : public MappingTest {
protected:
    // The mode flag is written before the show, and callers unload the preview between modes, so
    // each mode is read by a fresh window.
    MapWizardPView_frm *preview(bool saveMode)
    {
        draft().map_preview_save_mode = saveMode;
        core::Screens::show(QStringLiteral("MapWizardPView_frm"));
        return core::Screens::find<MapWizardPView_frm>(QStringLiteral("MapWizardPView_frm"));
    }
    // One pass is enough here; it lets a window closed by a click be deleted before isLoaded is
    // asked.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Row i must exist, because topLevelItem returns null for an index out of range.
    static QStringList row(const QTreeWidget *list, int i)
    {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells.append(list->topLevelItem(i)->text(c));
        return cells;
    }
};

TEST_F(ScreensTest, PreviewListsTheFieldsEarliestFirst)
{
    // The three fields differ in reference-code kind: default, kind 1 with one code pair, and kind
    // 2. The expected rows are None, Fixed values and Dynamically generated. Separators Line1,
    // Line2 and Line12 show as Separator1, Separator2 and Separator12. Line12 comes last, which
    // rules out a plain text sort, since that would put it before Line2.
    addField(QStringLiteral("A"), QStringLiteral("Line1"));
    addField(QStringLiteral("B"), QStringLiteral("Line2"), QString(), 1, {"x"}, {"X1"});
    addField(QStringLiteral("C"), QStringLiteral("Line12"), QString(), 2);
    MapWizardPView_frm *p = preview(false);
    ASSERT_NE(p, nullptr);
    auto *list = p->findChild<QTreeWidget *>(QStringLiteral("inbox_lv"));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Columns run field number, name, sample text, reference code.
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Field number"));
    EXPECT_EQ(list->headerItem()->text(3), QStringLiteral("Reference code"));
    EXPECT_EQ(row(list, 0), (QStringList{"Separator1", "A", "sample of A", "None"}));
    EXPECT_EQ(row(list, 1), (QStringList{"Separator2", "B", "sample of B", "Fixed values"}));
    EXPECT_EQ(row(list, 2), (QStringList{"Separator12", "C", "sample of C", "Dynamically generated"}));
}

TEST_F(ScreensTest, PreviewModesShowTheirOwnButtons)
{
    MapWizardPView_frm *p = preview(false);
    // Open mode shows only Open and OK; save mode shows only Save and Cancel.
    EXPECT_TRUE(p->findChild<QPushButton *>(QStringLiteral("Open_b"))->isVisible());
    EXPECT_TRUE(p->findChild<QPushButton *>(QStringLiteral("ok_b"))->isVisible());
    EXPECT_FALSE(p->findChild<QPushButton *>(QStringLiteral("save_b"))->isVisible());
    EXPECT_FALSE(p->findChild<QPushButton *>(QStringLiteral("cancel_b"))->isVisible());
    core::Screens::unload(QStringLiteral("MapWizardPView_frm"));
    p = preview(true);
    EXPECT_FALSE(p->Open_b->isVisible());
    EXPECT_FALSE(p->ok_b->isVisible());
    EXPECT_TRUE(p->save_b->isVisible());
    EXPECT_TRUE(p->cancel_b->isVisible());
}

TEST_F(ScreensTest, WithoutFieldsSaveAndOpenSayNoFieldsAndStay)
{
    MapWizardPView_frm *p = preview(false);
    // With no fields, Open raises exactly one prompt and leaves the preview open; OK then closes
    // it.
    p->Open_b->click();
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("No fields added yet.")});
    EXPECT_TRUE(p->isVisible());
    p->ok_b->click();
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("MapWizardPView_frm")));

    prompts.clear();
    p = preview(true);
    p->save_b->click();
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("No fields added yet.")});
    EXPECT_TRUE(p->isVisible());
    // Save with no fields must not load the save dialog either.
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mapwizardsave_frm")));
    p->cancel_b->click();
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("MapWizardPView_frm")));
}

TEST_F(ScreensTest, SaveClosesThePreviewAndShowsTheSaveDialog)
{
    addField(QStringLiteral("A"), QStringLiteral("Line1"));
    MapWizardPView_frm *p = preview(true);
    // With one field, Save hides the preview and shows mapwizardsave_frm without any prompt.
    p->save_b->click();
    EXPECT_FALSE(p->isVisible());
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("mapwizardsave_frm")));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(ScreensTest, OpenHandsTheSelectedFieldBackForEditing)
{
    addField(QStringLiteral("A"), QStringLiteral("Line1"));
    addField(QStringLiteral("B"), QStringLiteral("Line2"), QString(), 1, {"x", "y"}, {"X1", "Y1"});
    // Each Open click emits fieldReopened once, carrying a FieldReopen value.
    QSignalSpy spy(&draft(), &MapDraft::fieldReopened);
    MapWizardPView_frm *p = preview(false);

    // Before the user picks a row, the first one counts as selected.
    p->Open_b->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<FieldReopen>().name, QStringLiteral("A"));
    EXPECT_FALSE(spy.at(0).at(0).value<FieldReopen>().codeTicked);
    EXPECT_FALSE(p->isVisible());
    settle();

    // A new preview is needed because the first one hid itself on Open.
    p = preview(false);
    p->inbox_lv->setCurrentItem(p->inbox_lv->topLevelItem(1));
    p->Open_b->click();
    ASSERT_EQ(spy.count(), 2);
    const auto reopen = spy.at(1).at(0).value<FieldReopen>();
    EXPECT_EQ(reopen.name, QStringLiteral("B"));
    EXPECT_EQ(reopen.fieldNumber, QStringLiteral("Separator2"));
    // Field B was added with codes, so it comes back ticked and the draft is refilled with kind 1.
    // Descriptions added as x, y come back in the draft as y, x.
    EXPECT_TRUE(reopen.codeTicked);
    EXPECT_EQ(draft().map_code_kind, 1);
    EXPECT_TRUE(draft().map_codes_given);
    EXPECT_EQ(draft().map_code_descs, (QStringList{"y", "x"}));
    // The field keeps its row until the add-field dialog saves it again.
    EXPECT_EQ(draft().fields().size(), 2);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(ScreensTest, ShowPreviewSetsCaptionAndAccountAndRunsModal)
{
    addField(QStringLiteral("A"), QStringLiteral("Line1"));
    QString caption;
    QString account;
    // A zero-delay timer runs inside the modal loop that showPreview starts. The lambda reads the
    // title and label, then clicks OK so showPreview can return.
    QTimer::singleShot(0, [&] {
        auto *p = core::Screens::find<MapWizardPView_frm>(QStringLiteral("MapWizardPView_frm"));
        ASSERT_NE(p, nullptr);
        caption = p->windowTitle();
        account = p->mapAcount_lb->text();
        EXPECT_TRUE(p->isModal());
        p->ok_b->click();
    });
    // showPreview returns only after the dialog has closed, so the values captured by the timer
    // are checked after this call.
    MapWizardPView_frm::showPreview(QStringLiteral("Preview Fields"), QStringLiteral("<b>shop@example.com</b>"));
    EXPECT_EQ(caption, QStringLiteral("Preview Fields"));
    EXPECT_EQ(account, QStringLiteral("<b>shop@example.com</b>"));
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("MapWizardPView_frm")));
}

TEST_F(ScreensTest, FinalStepNamesTheMapInUpperCase)
{
    // The name has spaces on both sides. The expected text is upper-cased, has one space after »
    // and keeps a trailing space.
    draft().last_map_name = QStringLiteral(" Enquiry ");
    core::Screens::show(QStringLiteral("MapWizardFinalStep_frm"));
    auto *step = core::Screens::find<MapWizardFinalStep_frm>(QStringLiteral("MapWizardFinalStep_frm"));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->windowTitle(), QStringLiteral("Congratulations!"));
    auto *box = step->findChild<QCheckBox *>(QStringLiteral("autoresp_chk"));
    EXPECT_EQ(box->text(), QStringLiteral("Select to configure autoresponder for the map » ENQUIRY "));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(step->findChild<QPushButton *>(QStringLiteral("map_b"))->text(),
              QStringLiteral("Map another mail format"));
    EXPECT_EQ(step->findChild<QPushButton *>(QStringLiteral("Command1"))->text(), QStringLiteral("Quit Wizard"));
}

TEST_F(ScreensTest, TickingTheAutoresponderBoxOpensItsPageEachTime)
{
    int opened = 0;
    // The autoresponder form is replaced by a stub dialog. The stub counts itself only when it is
    // modal and visible, then accepts, and finished triggers its deleteLater. The timer takes page
    // as its context, so it does not fire once the page is gone.
    core::Screens::registerForm(QStringLiteral("autoresponder"), [&opened] {
        auto *page = new QDialog;
        QObject::connect(page, &QDialog::finished, page, &QObject::deleteLater);
        QTimer::singleShot(0, page, [page, &opened] {
            opened += page->isModal() && page->isVisible() ? 1 : 0;
            page->accept();
        });
        return page;
    });
    core::Screens::show(QStringLiteral("MapWizardFinalStep_frm"));
    auto *step = core::Screens::find<MapWizardFinalStep_frm>(QStringLiteral("MapWizardFinalStep_frm"));
    step->autoresp_chk->click(); // ticked: opens
    settle();
    step->autoresp_chk->click(); // cleared: nothing
    settle();
    step->autoresp_chk->click(); // ticked again: opens again
    settle();
    // Two of the three clicks tick the box, so two openings are expected.
    EXPECT_EQ(opened, 2);
}

TEST_F(ScreensTest, FinalStepButtonsCloseIt)
{
    // A stub step 1 gives map_b something to show.
    core::Screens::registerForm(QStringLiteral("MapWizardStep1_frm"), [] { return new QWidget; });
    core::Screens::show(QStringLiteral("MapWizardFinalStep_frm"));
    core::Screens::find<MapWizardFinalStep_frm>(QStringLiteral("MapWizardFinalStep_frm"))->map_b->click();
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("MapWizardFinalStep_frm")));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("MapWizardStep1_frm")));

    // Step 1 is unloaded first, so step 1 still being unloaded afterwards shows that Command1 did
    // not load it.
    core::Screens::unload(QStringLiteral("MapWizardStep1_frm"));
    core::Screens::show(QStringLiteral("MapWizardFinalStep_frm"));
    core::Screens::find<MapWizardFinalStep_frm>(QStringLiteral("MapWizardFinalStep_frm"))->Command1->click();
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("MapWizardFinalStep_frm")));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("MapWizardStep1_frm")));
}

TEST_F(ScreensTest, TheProgressWindowWritesItsPageAndHoldsTheHourglass)
{
    // A longer page is written first. Comparing the whole file afterwards then proves it was
    // rewritten in full, with no leftover tail.
    QFile old(homeFile(QStringLiteral("mappinganimation.html")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older, longer page that must be replaced whole");
    old.close();

    core::Screens::show(QStringLiteral("mapinprogress_frm"));
    auto *w = core::Screens::find<mapinprogress_frm>(QStringLiteral("mapinprogress_frm"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Mapping in progress..."));
    // The progress window has no close button.
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_NE(w->findChild<QObject *>(QStringLiteral("WebBrowser1")), nullptr);
    EXPECT_EQ(w->message_lb->text(), QStringLiteral("Mapping the mails. Please wait..."));
    // A wait cursor is pushed while the window is shown and is gone again after unload.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    QFile page(homeFile(QStringLiteral("mappinganimation.html")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The page holds the animation HTML built from the palette's Button colour.
    EXPECT_EQ(QString::fromUtf8(page.readAll()),
              mapping_animation_html(QApplication::palette().color(QPalette::Button)));

    core::Screens::unload(QStringLiteral("mapinprogress_frm"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(MappingAnimation, PageTextIsExact)
{
    // The colour is written as two uppercase hex digits per channel with no #: 212, 208, 200 give
    // D4D0C8.
    EXPECT_EQ(mapping_animation_html(QColor(212, 208, 200)),
              QStringLiteral("<html> <body bgcolor=D4D0C8 leftmargin=0 topmargin=0 marginwidth=0 marginheight=0> "
                             "<img src=lqx-to-dtb.gif></body></html>"));
    // The colour starts at index 21: "<html> " is 7 characters, "<body " 6 more and "bgcolor=" 8
    // more. The values 10, 0, 255 give 0A00FF, so each channel keeps its leading zero.
    EXPECT_EQ(mapping_animation_html(QColor(10, 0, 255)).mid(21, 6), QStringLiteral("0A00FF"));
}

TEST_F(ScreensTest, TheShippedPictureIsAReadableAnimation)
{
    // The GIF from the home folder must decode and have more than one frame.
    QImageReader reader(homeFile(QStringLiteral("lqx-to-dtb.gif")));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.format(), QByteArray("gif"));
    EXPECT_GT(reader.imageCount(), 1);
    const QImage first = reader.read();
    ASSERT_FALSE(first.isNull());
    // The first frame is 160 by 64 pixels.
    EXPECT_EQ(first.size(), QSize(160, 64));
    // The front letter of the stack is white paper with a black edge.
    EXPECT_EQ(first.pixelColor(20, 38), QColor(Qt::white));
    EXPECT_EQ(first.pixelColor(14, 30), QColor(Qt::black));
}

} // namespace
