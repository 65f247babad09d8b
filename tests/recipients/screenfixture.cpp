/*
 * Gives each recipient-screen test an emptied screen registry with the recipient screens
 * registered, plus a bare QWidget under composer_frm whose visibility shows whether the composer
 * was asked for. Teardown unloads every screen and drains deferred deletions before the registry
 * and the leads fixture are reset, so no form outlives its test.
 */
#include "screenfixture.h"

#include "core/ui/screens.h"
#include "recipients/ui/register.h"

#include <QApplication>
#include <QDir>
#include <QTest>

void RecipientScreensTest::SetUp()
{
    LeadsTest::SetUp();
    core::Screens::reset();
    recipients::register_screens();
    core::Screens::registerForm(QStringLiteral("composer_frm"), [] {
        auto *w = new QWidget;
        // Closing this widget only hides it, so composerAsked can still ask the registry whether
        // it is visible.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        return w;
    });
}

void RecipientScreensTest::TearDown()
{
    // Unloading may queue deleteLater calls; settle runs them while the registry still knows the
    // forms, and only then is it reset.
    core::Screens::unloadAll();
    settle();
    core::Screens::reset();
    LeadsTest::TearDown();
}

void RecipientScreensTest::choose(QComboBox *box, const QString &text)
{
    // findText gives -1 when no entry matches, and the assertion reports the missing text.
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
    // setCurrentIndex does not emit activated, which Qt emits only for user interaction; forms
    // that react to activated need it emitted by hand.
    Q_EMIT box->activated(i);
}

void RecipientScreensTest::settle()
{
    // A deletion or event handled in one pass can post more, so three passes clear a few chained
    // rounds.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

bool RecipientScreensTest::composerAsked() const
{
    return core::Screens::isVisible(QStringLiteral("composer_frm"));
}

void RecipientScreensTest::writeScreenshot(QWidget *w, const QString &name) const
{
    // Screenshots are written only when LQ_SCREENSHOT_DIR is set; a failed save fails the test.
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name)));
}
