/*
 * Opens the mailing-list manager on a prepared list mailing and checks that the highlighted first
 * row is previewed at once. SetUp resets the screen registry, the composer values and the current
 * mailing. It then fills the mailing with two recipients, Ann dated 3/1/2024 and Bob dated
 * 3/2/2024, who share the subject piece Leeds. TearDown unloads the screens and deletes them
 * before resetting the registry.
 */
#include "composer/composervalues.h"
#include "core/ui/screens.h"
#include "recipients/currentmailing.h"
#include "sending/ui/newmail.h"
#include "sending/ui/register.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace sending;

namespace {

class ManagerPreview : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        core::Screens::reset();
        register_screens();
        // Reset before filling, so nothing another test left in these shared values reaches the
        // mail.
        composer::composer_values() = composer::ComposerValues();
        composer::composer_values().plain_body = QStringLiteral("Our offer of the week.");
        recipients::CurrentMailing &m = recipients::current_mailing();
        m = recipients::CurrentMailing();
        m.mail_list_mode = QStringLiteral("FILTEROROPEN");
        m.mail_account_query = QStringLiteral("sales");
        m.texts.sub_pre_t = QStringLiteral("Offer for");
        m.texts.sub_suf_t = QStringLiteral("today");
        m.texts.email_pre_t = QStringLiteral("Dear");
        m.texts.email_suf_t = QStringLiteral(",");
        const QStringList names{QStringLiteral("Ann"), QStringLiteral("Bob")};
        for (int i = 0; i < names.size(); ++i) {
            recipients::RecipientRow r;
            r.mail = names[i].toLower() + QStringLiteral("@client.example");
            r.query = QStringLiteral("sales");
            r.datecreated = QStringLiteral("3/%1/2024").arg(i + 1);
            r.message_id = QString::number(i + 1);
            r.sub_dyn = QStringLiteral("Leeds");
            r.line_dyn = names[i];
            m.rows.append(r);
        }
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        // Unloaded windows are deleted only once their deferred deletions run, so they are flushed
        // here before the registry's reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        core::Screens::reset();
        TestHome::TearDown();
    }
};

TEST_F(ManagerPreview, TheHighlightedFirstRowShowsItsMailAtOnce)
{
    core::Screens::show(QStringLiteral("NewMail"));
    auto *w = core::Screens::find<NewMail>(QStringLiteral("NewMail"));
    ASSERT_TRUE(w);
    QTreeWidgetItem *first = w->mailinglist_lv->currentItem();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isSelected());
    // The newest recipient heads the list.
    EXPECT_EQ(first->text(0), QStringLiteral("bob@client.example"));
    // The subject joins the prefix, Bob's subject piece and the suffix with spaces: "Offer for" +
    // "Leeds" + "today".
    EXPECT_EQ(w->maildetails_lb->text(), QStringLiteral("To: bob@client.example\r\nSubject: Offer for Leeds today"));
    // The first line is the prefix, the name, then the suffix after a space, followed by a blank
    // line and the body.
    EXPECT_TRUE(w->preview_t->toPlainText().startsWith(QStringLiteral("Dear Bob ,\n\nOur offer of the week.")))
        << w->preview_t->toPlainText().toStdString();
    EXPECT_TRUE(w->Delete_b->isEnabled()); // the highlighted row is chosen
}

} // namespace
