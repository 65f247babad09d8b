#include "mappingfixture.h"

#include "core/appflags.h"
#include "core/ui/screens.h"
#include "intake/ui/register.h"
#include "mapping/ui/mapwizardpview_frm.h"
#include "mapping/ui/mapwizardsave_frm.h"
#include "mapping/ui/mapwizardstep2_frm.h"
#include "mapping/ui/mapwizardstep3_frm.h"
#include "mapping/ui/mapwizardstep4_frm.h"
#include "mapping/ui/mapwstep4_add_frm.h"
#include "platform/mailsender.h"
#include "platform/sqldb.h"
#include "support/peers.h"
#include "support/repaintwatch.h"
#include "support/windowsystem.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

using namespace mapping;
using core::Screens;

namespace {

// The whole road through the screens, from a mail in the mail client's inbox to the
// saved map, with the intake's own fetch window doing the fetch.
class WizardFlowTest : public MappingTest {
protected:
    void SetUp() override
    {
        MappingTest::SetUp();
        ASSERT_TRUE(m_maildir.isValid());
        for (const char *sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir(m_maildir.path()).mkpath(QLatin1String(sub)));
        smtpConfig(9, QStringLiteral("office@acme.com"), m_maildir.path()).save();
        platform::setDefaultSender(nullptr);
        qputenv("LQ_MAILTO_HANDLER", QByteArray());
        core::reset_app_flags();
        intake::register_screens();
    }
    void TearDown() override
    {
        core::reset_app_flags();
        MappingTest::TearDown();
    }
    void inboxMail(const QByteArray &body, int n = 1)
    {
        QFile f(QDir(m_maildir.path()).filePath(QStringLiteral("new/1700000000.%1.test").arg(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A second apart, as mails come.
        const QDateTime sent = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30), QTimeZone::utc()).addSecs(n - 1);
        f.write("From: ann@visitor.org\r\nTo: shop@example.com\r\nSubject: Web enquiry\r\nDate: " +
                sent.toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <m" + QByteArray::number(n) +
                "@client.example>\r\n"
                "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                body);
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, 0);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static void addField(MapWizardStep4_frm *step, const QString &name)
    {
        step->field_t->setText(name);
        QTimer::singleShot(0, [] {
            auto *d = Screens::find<MapWStep4_Add_frm>(QStringLiteral("MapWStep4_Add_frm"));
            ASSERT_NE(d, nullptr);
            d->save_b->click();
        });
        step->next_b->click();
    }

private:
    QTemporaryDir m_maildir;
};

TEST_F(WizardFlowTest, AFetchedMailBecomesAMapAndItsContactRow)
{
    makeAccount(); // Shop, shop@example.com
    inboxMail("John\r\nSmith\r\n");

    Screens::show(QStringLiteral("MapWizardStep2_frm"));
    auto *accounts = Screens::find<MapWizardStep2_frm>(QStringLiteral("MapWizardStep2_frm"));
    ASSERT_NE(accounts, nullptr);
    accounts->next_b->click();
    EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral("fetchmailanimation.html"))));
    settle();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("MapWizardStep2_frm")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mfetchinprogress_frm")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
    EXPECT_FALSE(core::wizard_fetch());

    auto *choose = Screens::find<mapWizardStep3_frm>(QStringLiteral("mapWizardStep3_frm"));
    ASSERT_NE(choose, nullptr);
    ASSERT_EQ(choose->inbox_lv->topLevelItemCount(), 1);
    choose->inbox_lv->setCurrentItem(choose->inbox_lv->topLevelItem(0));
    choose->Open_b->click();
    settle();

    auto *step = Screens::find<MapWizardStep4_frm>(QStringLiteral("MapWizardStep4_frm"));
    ASSERT_NE(step, nullptr);
    // Next waits for the body, read off the screen thread.
    ASSERT_TRUE(QTest::qWaitFor([step] { return step->next_b->isEnabled(); }, 60000));
    step->next_b->click(); // separate lines
    ASSERT_TRUE(QTest::qWaitFor([step] { return step->step_marker == QStringLiteral("step3b"); }, 60000));
    ASSERT_EQ(step->Line_c->count(), 3);
    addField(step, QStringLiteral("first"));
    addField(step, QStringLiteral("last"));
    ASSERT_EQ(draft().fields().size(), 2);
    EXPECT_EQ(draft().fields().at(0).position, QStringLiteral("Line2"));

    QTimer::singleShot(0, [] {
        auto *preview = Screens::find<MapWizardPView_frm>(QStringLiteral("MapWizardPView_frm"));
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->windowTitle(), QStringLiteral("Save Map"));
        EXPECT_EQ(preview->mapAcount_lb->text(), QStringLiteral("shop@example.com"));
        preview->save_b->click();
    });
    step->finish_b->click();
    auto *save = Screens::find<mapwizardsave_frm>(QStringLiteral("mapwizardsave_frm"));
    ASSERT_NE(save, nullptr);
    save->mapname_t->setText(QStringLiteral("Contacts"));
    save->save_b->click();
    settle();

    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(scalar("SELECT seperator FROM table_list_tbl WHERE table_name = 'Contacts'").toString(),
              QStringLiteral("Line"));
    EXPECT_EQ(scalar("SELECT subject FROM table_list_tbl WHERE table_name = 'Contacts'").toString(),
              QStringLiteral("Web enquiry"));
    EXPECT_EQ(rows(QStringLiteral("Contacts")), 1);
    EXPECT_EQ(scalar("SELECT first || '|' || last || '|' || lqx_email FROM Contacts").toString(),
              QStringLiteral("John|Smith|ann@visitor.org"));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("MapWizardFinalStep_frm")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("MapWizardStep4_frm")));
}

class UnderWindowManagerWizardFlow : public WizardFlowTest {};

// The fetch's yields within which a window uncovered is drawn again: it takes the exposure at the
// next one and draws at once; the rest is room for the X server and the program's reading of it.
constexpr int kRedrawYields = 25;

// As the fetch window is shown: its text and the main window's behind it are what the watch
// looks for; it stops as the fetch window goes.
class FetchShown : public QObject {
public:
    FetchShown(RepaintWatch &watch, QLabel *behind) : m_watch(watch), m_behind(behind) {}
    bool shown = false;
    RepaintWatch::Drawing text;
    QRect barFromText; // the progress bar, placed from the text's top left corner
    QColor barColour;
    bool early = false; // the watch was asked for the bar early in the fetch

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o->objectName() != QLatin1String("mfetchinprogress_frm"))
            return false;
        if (e->type() == QEvent::Hide)
            m_watch.stop();
        if (e->type() == QEvent::Show && !shown) {
            shown = true;
            auto *label = o->findChild<QLabel *>(QStringLiteral("Label1"));
            auto *bar = o->findChild<QProgressBar *>(QStringLiteral("fetch_pb"));
            if (!label || !bar)
                return false;
            text = {label->grab().toImage(), label->palette().color(QPalette::Window)};
            barFromText = bar->geometry().translated(-label->geometry().topLeft());
            barColour = bar->palette().color(QPalette::Highlight);
            // Once the fetch tells how far it is, the bar is to be seen at that early stage.
            QObject::connect(bar, &QProgressBar::valueChanged, bar, [this, bar] {
                if (!early && bar->maximum() > 1) {
                    early = true;
                    m_watch.holdUntilDrawnAgain();
                }
            });
            m_watch.lookFor({text, {m_behind->grab().toImage(), m_behind->palette().color(QPalette::Window)}});
        }
        return false;
    }

private:
    RepaintWatch &m_watch;
    QLabel *m_behind;
};

// The wizard's fetch of many mails holds the screen thread between its yields: the fetch
// window shows its text and the main window behind it stays drawn, also once a window that
// stood over both goes, as the X server shows them.
TEST_F(UnderWindowManagerWizardFlow, TheFetchWindowAndTheWindowBehindItAreDrawnDuringTheFetch)
{
    makeAccount(); // Shop, shop@example.com
    // What earlier fetches stored: the inbox list shows them all.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120000) "
        "INSERT INTO Shop (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, lqx_processed) "
        "SELECT 'Web enquiry', '2023-01-01 10:00:00', 'c' || i || '@example.org', 'new', 'Ann' || char(13, 10) || i, "
        "0 FROM n");
    for (int n = 1; n <= 30000; ++n)
        inboxMail("John\r\nSmith " + QByteArray::number(n) + "\r\n", n);
    Screens::registerForm(QStringLiteral("menuFrm"), [] {
        auto *main = new QLabel(QStringLiteral("The main window behind the fetch"));
        main->setObjectName(QStringLiteral("menuFrm"));
        main->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        main->resize(700, 500);
        return main;
    });
    Screens::show(QStringLiteral("menuFrm"));
    auto *main = Screens::find<QLabel>(QStringLiteral("menuFrm"));
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    Screens::show(QStringLiteral("MapWizardStep2_frm"));
    auto *accounts = Screens::find<MapWizardStep2_frm>(QStringLiteral("MapWizardStep2_frm"));
    ASSERT_NE(accounts, nullptr);
    RepaintWatch watch(2);
    FetchShown shown(watch, main);
    qApp->installEventFilter(&shown);

    accounts->next_b->click();
    // Fifteen minutes only guard against a fetch that hangs: a busy machine fetches slowly, and
    // the watch holds each of its yields until it has looked.
    EXPECT_TRUE(QTest::qWaitFor([] { return Screens::isVisible(QStringLiteral("mapWizardStep3_frm")); }, 900000));
    watch.stop();
    qApp->removeEventFilter(&shown);

    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows(QStringLiteral("Shop")), 150000);
    ASSERT_TRUE(shown.shown) << "no fetch window was shown";
    std::printf("undrawn for the fetch's yields: %s\n", qPrintable(watch.yieldsTold()));
    watch.saveShots(QStringLiteral("wizardfetch_progress"));
    // Drawn again within a few of the work's yields, however busy the machine; twice at least,
    // to see the bar move.
    ASSERT_EQ(watch.whyNotDrawn(QStringLiteral("fetch"), kRedrawYields, 2).toStdString(), std::string());
    // Drawn again, the bar shows how far the fetch is, further as it goes on.
    const auto barDrawn = [&shown](const QImage &screen) {
        const QPoint text = windowsystem::find_image(screen, shown.text.image, shown.text.background);
        const QRect bar = shown.barFromText.translated(text).adjusted(2, 2, -2, -2);
        int drawn = 0;
        for (int y = bar.top(); y <= bar.bottom(); ++y)
            for (int x = bar.left(); x <= bar.right(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                const QColor &bc = shown.barColour;
                const int apart = qAbs(c.red() - bc.red()) + qAbs(c.green() - bc.green()) + qAbs(c.blue() - bc.blue());
                drawn += apart < 90 ? 1 : 0;
            }
        return double(drawn) / bar.width() / bar.height();
    };
    // As the fetch first told how far it was, and at its end.
    ASSERT_TRUE(shown.early) << "the fetch never told how far it was";
    ASSERT_FALSE(watch.marked.isNull()) << "the windows were not drawn again after the fetch first told how far it was";
    const double first = barDrawn(watch.marked);
    const double last = barDrawn(watch.last);
    EXPECT_GT(last, 0.01) << "the progress bar shows no progress";
    EXPECT_GT(last, first) << "the progress bar did not move";
}

} // namespace
