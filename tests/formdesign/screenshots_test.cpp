/*
 * Writes a PNG of every wizard window and dialog into the folder named by LQ_SCREENSHOT_DIR, and
 * is skipped when that variable is empty. The test seeds the account, state and stored rows that
 * each window reads, then opens each window in wizard order and grabs it. Modal dialogs are
 * grabbed through callbacks set up before the click that opens them. It ends by checking that
 * every step window opens at the same geometry.
 */
#include "wizardfixture.h"

#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/entry.h"
#include "formdesign/ui/fieldeditor.h"
#include "formdesign/ui/finishing.h"
#include "formdesign/ui/pagesteps.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

using namespace formdesign;

namespace {

class WizardScreens : public WizardTest {
protected:
    void shoot(QWidget *w, const QString &name)
    {
        // The short wait lets the window finish painting before it is grabbed; a failed save
        // counts as a test failure.
        QTest::qWait(50);
        EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }
    template <class T> void shootModal(const QString &name)
    {
        // Must be set up before the click that opens the dialog; the callback grabs the dialog and
        // rejects it so the blocked click can return.
        whenModalOpens<T>([this, name](T *d) {
            shoot(d, name);
            d->reject();
        });
    }
    // The output folder, taken from the environment at the start of the test.
    QString dir;
};

// Writes every window of the wizard as a PNG for a person to look at.
TEST_F(WizardScreens, ScreensForReview)
{
    // qEnvironmentVariableIsEmpty treats an unset variable as empty too.
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    state().form_query_id = QStringLiteral("3");
    state().form_query_name = QStringLiteral("Sales");
    state().form_template_name = QStringLiteral("Template2");

    auto *first = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    shoot(first, QStringLiteral("01_formbuilding_frm"));
    QTest::mouseClick(first->owntemp_o, Qt::LeftButton, {}, QPoint(5, 5));
    shoot(first, QStringLiteral("01b_formbuilding_frm_own"));
    core::Screens::unloadAll();

    auto *name = open<builder1_frm>(QStringLiteral("builder1_frm"));
    name->contact_t->setText(QStringLiteral("contact"));
    shoot(name, QStringLiteral("02_builder1_frm"));
    // The row is stored directly so the later steps have a file name to work on.
    store_htmlfile(QStringLiteral("contact"));

    // A plain 160 x 60 picture is saved into logos and recorded as the stored logo for the logo
    // step.
    QImage logo(QSize(160, 60), QImage::Format_RGB32);
    logo.fill(QColor(0x33, 0x66, 0x99));
    QDir(home()).mkpath(QStringLiteral("logos"));
    logo.save(homeFile(QStringLiteral("logos/logo.png")));
    store_logo(QStringLiteral("logo.png"), QStringLiteral("Acme's logo"));
    shoot(open<builder2_frm>(QStringLiteral("builder2_frm")), QStringLiteral("03_builder2_frm"));

    store_colours(QStringLiteral("#FFFFCC"), QStringLiteral("#000080"));
    state().form_topbar_color = QStringLiteral("#336699");
    state().form_page_title = QStringLiteral("Contact Acme");
    shoot(open<builder3_frm>(QStringLiteral("builder3_frm")), QStringLiteral("04_builder3_frm"));

    store_heading(QStringLiteral("Arial"), QStringLiteral("Ask us"), QStringLiteral("5"), true, false,
                  QStringLiteral("Verdana"), QStringLiteral("2"));
    shoot(open<builder5_frm>(QStringLiteral("builder5_frm")), QStringLiteral("05_builder5_frm"));
    core::Screens::unloadAll();

    FieldRow colour;
    colour.fdesc = QStringLiteral("E-mail");
    colour.fftype = QStringLiteral("Textbox");
    colour.fvtype = 1;
    colour.fdtype = QStringLiteral("yes");
    save_field(colour);
    auto *page = open<step6_frm>(QStringLiteral("step6_frm"));
    shoot(page, QStringLiteral("06_step6_frm"));
    // Choosing List and adding two values gives the advanced dialog and the values dialog list
    // content to show.
    page->ftype_c->setCurrentIndex(page->ftype_c->findText(QStringLiteral("List")));
    page->values_lh->addItems({QStringLiteral("Red"), QStringLiteral("Don't know")});
    shootModal<advanced_frm>(QStringLiteral("07_advanced_frm_list"));
    QTest::mouseClick(page->advanced_b, Qt::LeftButton);
    shootModal<Listval_frm>(QStringLiteral("08_Listval_frm"));
    QTest::mouseClick(page->Values_b, Qt::LeftButton);
    page->ftype_c->setCurrentIndex(page->ftype_c->findText(QStringLiteral("TextArea")));
    shootModal<advanced_frm>(QStringLiteral("07b_advanced_frm_textarea"));
    QTest::mouseClick(page->advanced_b, Qt::LeftButton);
    // Command1 is expected to open the Preview window, which is then fetched by its registered
    // name.
    QTest::mouseClick(page->Command1, Qt::LeftButton);
    shoot(screen<Preview>(QStringLiteral("Preview")), QStringLiteral("09_Preview"));
    core::Screens::unloadAll();
    settle();

    // The field step class is opened again under the name of_stage2_frm, with the field index at
    // 9.
    state().form_field_index = 9;
    shoot(open<step6_frm>(QStringLiteral("of_stage2_frm")), QStringLiteral("10_of_stage2_frm"));
    core::Screens::unloadAll();
    settle();

    // Two links and the keywords are stored so the links window and the meta dialog have content
    // to show.
    save_links({{QStringLiteral("Home"), QStringLiteral("http://www.acme.com")},
                {QStringLiteral("Products"), QStringLiteral("products.htm")}});
    write_data(QStringLiteral("keywords"), QStringLiteral("widgets, gadgets"));
    auto *links = open<builder7_frm>(QStringLiteral("builder7_frm"));
    shoot(links, QStringLiteral("11_builder7_frm"));
    shootModal<link_info>(QStringLiteral("12_link_info"));
    QTest::mouseClick(links->add_b, Qt::LeftButton);
    shootModal<meta_form>(QStringLiteral("13_meta_form"));
    QTest::mouseClick(links->metatags_b, Qt::LeftButton);
    shootModal<help_meta>(QStringLiteral("14_help_meta"));
    QTest::mouseClick(links->metaq_b, Qt::LeftButton);
    core::Screens::unloadAll();
    settle();

    shoot(open<finish01>(QStringLiteral("finish01")), QStringLiteral("15_finish01"));
    // Every step opens at the same place.
    QList<QRect> places;
    // Each step is opened fresh after unloading the others, and its geometry is compared with the
    // first one's.
    for (const char *step :
         {"builder1_frm", "builder2_frm", "builder3_frm", "builder5_frm", "step6_frm", "builder7_frm", "finish01"}) {
        core::Screens::unloadAll();
        settle();
        QWidget *w = open<QWidget>(QString::fromLatin1(step));
        QTest::qWait(50);
        places << w->geometry();
    }
    for (const QRect &r : places)
        EXPECT_EQ(r, places.first());
}

} // namespace
