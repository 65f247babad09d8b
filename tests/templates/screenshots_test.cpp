/*
 * Writes PNG pictures of the wizard's windows into the folder named by LQ_SCREENSHOT_DIR, and
 * skips when that variable is empty. The test fills the shared wizard state with a generated
 * background tile, colours, fonts and margins. It then shows each step through core::Screens and
 * grabs it: background, font, preview and template list. The help form is built directly rather
 * than through Screens.
 */
#include "wizardfixture.h"

#include "core/ui/screens.h"
#include "templates/ui/background_frm.h"
#include "templates/ui/demoform.h"
#include "templates/ui/fontform_frm.h"
#include "templates/ui/preview_w.h"
#include "templates/ui/template_frm.h"
#include "templates/ui/templatehlp_frm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QWebEngineView>

using namespace templates;

namespace {

class WizardScreenshots : public WizardScreensTest {};

// For review by eye: the wizard's windows as PNG files.
TEST_F(WizardScreenshots, Steps)
{
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    const QDir dir(qEnvironmentVariable("LQ_SCREENSHOT_DIR"));
    // Waits by wall clock in 50 ms slices while events keep being processed, so web content can
    // finish rendering before the grab.
    auto wait = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QTest::qWait(50);
    };
    const QString bg = homeFile(QStringLiteral("bg.png"));
    QImage tile(40, 40, QImage::Format_RGB32);
    tile.fill(QColor(230, 240, 255));
    // A darker diagonal makes the tiling of the background visible in the picture.
    for (int i = 0; i < 40; ++i)
        tile.setPixelColor(i, i, QColor(200, 210, 240));
    tile.save(bg);
    WizardState &s = demoform::state();
    s.bgimage = bg;
    s.imageURL = QStringLiteral("http://www.example.com/pics");
    s.bghexa = QStringLiteral("#FFFFC0");
    s.bgdec = QStringLiteral("12648447");
    core::Screens::show(background_frm::formName());
    auto *first = core::Screens::find<background_frm>(background_frm::formName());
    first->grab().save(dir.filePath(QStringLiteral("background_frm.png")));

    s.fname = QStringLiteral("Georgia");
    s.fsize = QStringLiteral("18");
    s.fbold = QStringLiteral("bold");
    s.ftFontName = QStringLiteral("Verdana");
    s.ftFontSize = QStringLiteral("10");
    s.ftFontColorVal = QStringLiteral("#FFFFFF");
    // The numeric colours are written with red and blue swapped relative to the hex text: #336699
    // pairs with 0x996633, the order color_to_html expects.
    s.ftFontColorColour = 0xFFFFFF;
    s.ftTblHt = QStringLiteral("40");
    s.ftTblBgColorVal = QStringLiteral("#336699");
    s.ftTblBgColorColour = 0x996633;
    s.lmar = QStringLiteral("20");
    core::Screens::show(fontform_frm::formName());
    auto *second = core::Screens::find<fontform_frm>(fontform_frm::formName());
    wait(2500);
    second->grab().save(dir.filePath(QStringLiteral("fontform_frm.png")));

    core::Screens::show(preview_w::formName());
    auto *last = core::Screens::find<preview_w>(preview_w::formName());
    // Previews the template named spring.
    last->viewfile->setText(QStringLiteral("spring"));
    last->showPreview();
    wait(2500);
    last->grab().save(dir.filePath(QStringLiteral("preview_w.png")));

    // Opening for writing creates an empty winter.htm in html_mail, so the template form has an
    // entry to show.
    QFile(homeFile(QStringLiteral("html_mail/winter.htm"))).open(QIODevice::WriteOnly);
    core::Screens::show(template_Frm::formName());
    core::Screens::find(template_Frm::formName())->grab().save(dir.filePath(QStringLiteral("template_Frm.png")));
    templatehlp_frm help;
    help.show();
    help.grab().save(dir.filePath(QStringLiteral("templatehlp_frm.png")));
}

} // namespace
