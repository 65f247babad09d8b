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

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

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
    void inboxMail(const QByteArray &body)
    {
        QFile f(QDir(m_maildir.path()).filePath(QStringLiteral("new/1700000000.1.test")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From: ann@visitor.org\r\nTo: shop@example.com\r\nSubject: Web enquiry\r\n"
                "Date: Fri, 01 Mar 2024 10:15:30 +0000\r\nMessage-ID: <m1@client.example>\r\n"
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
    step->next_b->click(); // separate lines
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

} // namespace
