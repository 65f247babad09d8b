#include "intakefixture.h"

#include "core/appflags.h"
#include "core/restoring/backup.h"
#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "intake/reply.h"
#include "intake/ui/mfetchinprogress_frm.h"
#include "support/restoremenu.h"
#include "support/userduring.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QTest>
#include <optional>

using core::Screens;

namespace {

const QString kRefusal =
    QStringLiteral("Mail is being fetched. Please wait until the fetch has ended before restoring a backup.");

// File > Restore from Backup while a fetch is writing the database: it yields to the
// screen (here while its automatic response waits on a slow mail server), and the user
// may pick the menu item then.
class RestoreGuardTest : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        menu.emplace();
    }
    void TearDown() override
    {
        menu.reset();
        IntakeFixture::TearDown();
    }

    std::optional<RestoreMenu> menu;
};

TEST_F(RestoreGuardTest, RestoreFromTheMenuIsRefusedWhileAFetchHoldsTheDatabase)
{
    addSalesWithLeadsMap();
    // Each automatic response waits two seconds on the server: the fetch yields meanwhile.
    ASSERT_TRUE(startSmtp({QStringLiteral("--slow-mail"), QStringLiteral("2")}));
    menu->backUp();
    core::menuFrm *window = menu->window();
    ASSERT_NE(window, nullptr);
    QAction *restore = menu->item();
    ASSERT_NE(restore, nullptr);

    struct Case {
        const char *what;
        std::function<void()> fetch;
    };
    const Case cases[] = {
        {"the Mail menu's Fetch Mail",
         [window] {
             window->findChild<QAction *>(QStringLiteral("fetchmail"))->trigger();
             auto *fetching = Screens::find<intake::mfetchinprogress_frm>(QStringLiteral("mfetchinprogress_frm"));
             ASSERT_NE(fetching, nullptr);
             fetching->Timer1_Timer();
         }},
        {"the automatic fetch",
         [this, window] {
             sql(QStringLiteral("UPDATE autofetch SET minutes = 1"));
             window->Timer1_Timer();
         }},
    };
    int enquiries = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prompts.clear();
        writeMail(QStringLiteral("ann%1@x.com").arg(enquiries), QStringLiteral("sales@acme.com"),
                  QStringLiteral("Web enquiry"), QStringLiteral("Name: Ann\n"), QDateTime::currentDateTime());
        ++enquiries;
        // The user picks the menu item once the fetch is under way.
        const bool picked = actWhileRunning(c.fetch, core::intake_running, [restore] { restore->trigger(); });
        Screens::unload(QStringLiteral("mailfrm"));
        Screens::unload(QStringLiteral("mfetchinprogress_frm"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        ASSERT_TRUE(picked) << "the fetch never yielded";
        EXPECT_TRUE(prompts.messages().contains(kRefusal)) << prompts.messages().join(QLatin1Char('|')).toStdString();
        for (const ScriptedPrompts::Shown &s : prompts.shown())
            EXPECT_NE(s.kind, QStringLiteral("open")) << "a backup was asked for";
        EXPECT_EQ(menu->ends, 0);
        // The fetch went on into the database it began with.
        EXPECT_EQ(rowCount(QStringLiteral("Leads")), enquiries);
        EXPECT_TRUE(core::restore_blocked().isEmpty());
    }
    EXPECT_EQ(smtp.received(enquiries).size(), enquiries);
}

// File > Restore from Backup while a reply is on its way: the reply writes its row into the
// database as the server takes it, so the restore waits for its end.
TEST_F(RestoreGuardTest, RestoreFromTheMenuIsRefusedWhileAReplyIsOnItsWay)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // The server keeps the reply and never answers it.
    ASSERT_TRUE(startSmtp({QStringLiteral("--hang-at"), QStringLiteral("1")}));
    menu->backUp();
    QAction *restore = menu->item();
    ASSERT_NE(restore, nullptr);
    QObject window;
    intake::ReplyUnderway reply =
        intake::send_direct_reply(QStringLiteral("ann@x.com"), QStringLiteral("Re: Offer"), QStringLiteral("Thanks"),
                                  QStringLiteral("sales@acme.com"), &window, {});
    ASSERT_EQ(smtp.received(1).size(), 1) << "the reply never reached the server";
    prompts.clear();

    restore->trigger();
    EXPECT_EQ(prompts.messages(),
              QStringList{
                  QStringLiteral("A reply is being sent. Please wait until it has ended before restoring a backup.")});
    for (const ScriptedPrompts::Shown &s : prompts.shown())
        EXPECT_NE(s.kind, QStringLiteral("open")) << "a backup was asked for";
    EXPECT_EQ(menu->ends, 0);

    // Broken off, as the reply window's Close does: logged, since it may have arrived.
    bool ended = false;
    reply.close([&ended] { ended = true; });
    EXPECT_TRUE(QTest::qWaitFor([&ended] { return ended; }, 60000)) << "the reply did not end";
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1);
    EXPECT_TRUE(core::restore_blocked().isEmpty());
}

} // namespace
