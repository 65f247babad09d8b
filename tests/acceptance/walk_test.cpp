/*
 * Drives one new user's whole path through real screens and real mail. A temporary maildir and an
 * SMTP peer serve as the mail server. The accounts and backup pages create the account, and the
 * mapping wizard turns an enquiry's labelled lines into a table's columns. The wizard's last step
 * sets an automatic response, then a fetch pulls a second enquiry whose reply is checked as the
 * peer received it. Dialogs that open inside a click are driven from zero-delay timers queued
 * before that click, and settle flushes what each step posts before the next lookup.
 */
#include "support/peers.h"
#include "support/testhome.h"

#include "accounts/ui/register.h"
#include "accounts/ui/stage3.h"
#include "core/appflags.h"
#include "core/aside.h"
#include "core/ui/backup_frm.h"
#include "core/ui/screens.h"
#include "intake/ui/mfetchinprogress_frm.h"
#include "intake/ui/register.h"
#include "mapping/mapdraft.h"
#include "mapping/ui/formhelpers.h"
#include "mapping/ui/mapwizardfinalstep_frm.h"
#include "mapping/ui/mapwizardpview_frm.h"
#include "mapping/ui/mapwizardsave_frm.h"
#include "mapping/ui/mapwizardstep1_frm.h"
#include "mapping/ui/mapwizardstep2_frm.h"
#include "mapping/ui/mapwizardstep3_frm.h"
#include "mapping/ui/mapwizardstep4_frm.h"
#include "mapping/ui/mapwstep4_add_frm.h"
#include "mapping/ui/register.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using core::Screens;

namespace {

// A new user's road: an account, a mail folder of enquiries, the mapping wizard with
// the labels ignored by mouse, an automatic response, and the next enquiry fetched.
class WalkTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        // The maildir needs its three standard subfolders before messages are dropped into new.
        ASSERT_TRUE(m_maildir.isValid());
        for (const char *sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir(m_maildir.path()).mkpath(QLatin1String(sub)));
        // The peer is started before the configuration is saved, since the saved configuration
        // takes its port.
        ASSERT_TRUE(smtp.start());
        smtpConfig(smtp.port(), QStringLiteral("sales@acme.example"), m_maildir.path()).save();
        // No default sender and an empty handler variable, so nothing left from an earlier test or
        // the environment chooses how mail goes out.
        platform::setDefaultSender(nullptr);
        qputenv("LQ_MAILTO_HANDLER", QByteArray());
        core::reset_app_flags();
        mapping::map_draft().reset();
        // Only the screens this walk opens are registered; the backup page is added by hand as a
        // window, since the core set is not registered here.
        Screens::reset();
        accounts::register_screens();
        Screens::registerForm(
            QStringLiteral("backup_frm"), [] { return new core::backup_frm; }, Screens::Kind::Window);
        intake::register_screens();
        mapping::register_screens();
    }
    void TearDown() override
    {
        // Screens go first and their deferred deletes are delivered, so the windows are gone
        // before the draft, flags and home behind them are reset.
        Screens::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mapping::set_hourglass(false);
        mapping::map_draft().reset();
        platform::setDefaultSender(nullptr);
        core::reset_app_flags();
        TestHome::TearDown();
    }
    // Writes one message straight into the maildir's new folder, with its file name, Date minute
    // and Message-ID set apart by serial. Serial 2 gives new/170000002.2.walk, minute 02 and
    // Message-ID e02.
    void enquiry(const QString &name, const QString &email, const QString &city, int serial)
    {
        QFile f(QDir(m_maildir.path()).filePath(QStringLiteral("new/17000000%1.%1.walk").arg(serial)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each arg call fills the lowest markers left. First the name and address go into %1 and
        // %2, then the two-digit serial into every %3, then the city into %4.
        f.write(QStringLiteral("From: %1 <%2>\r\nTo: sales@acme.example\r\nSubject: Web enquiry\r\n"
                               "Date: Fri, 01 Mar 2024 10:%3:00 +0000\r\nMessage-ID: <e%3@client.example>\r\n"
                               "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n\r\n"
                               "Name: %1\r\nEmail: %2\r\nCity: %4\r\n")
                    .arg(name, email)
                    .arg(serial, 2, 10, QLatin1Char('0'))
                    .arg(city)
                    .toUtf8());
    }
    // Five rounds of posting, processing and deferred deletion, so events posted by a step's
    // handlers, and the windows they close, are dealt with before the next check.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, 0);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Fails the test, naming the widget, when it is hidden or disabled, as a user could not click
    // it then.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible() && w->isEnabled()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // Waits until the window is really active, so key presses sent to it afterwards land there.
    static void activate(QWidget *w)
    {
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    // Names the field, picks its line and in the add-field dialog selects the label in
    // the value box, then presses "Ignore this text" and Save with the mouse.
    void addField(mapping::MapWizardStep4_frm *step, const QString &name, int line, const QString &label)
    {
        step->field_t->setText(name);
        step->Line_c->setCurrentIndex(line);
        // Queued before Next is clicked: the add-field dialog opens during that click, and this
        // timer runs from the event loop it waits in. A failed assertion here leaves only the
        // lambda.
        QTimer::singleShot(0, [label] {
            auto *d = Screens::find<mapping::MapWStep4_Add_frm>(QStringLiteral("MapWStep4_Add_frm"));
            ASSERT_NE(d, nullptr);
            activate(d);
            QLineEdit *box = d->fieldval_t;
            // The value box holds the chosen line's text, which must open with the label.
            ASSERT_TRUE(box->text().startsWith(label)) << box->text().toStdString();
            // Selected from the start of the box with Shift and the arrow keys.
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Home);
            // One Shift+Right per character, for example 6 presses for "Name: ", so the selection
            // is exactly the label.
            for (int i = 0; i < label.size(); ++i)
                QTest::keyClick(box, Qt::Key_Right, Qt::ShiftModifier);
            ASSERT_EQ(box->selectedText(), label);
            // Ignore goes before Save, so the saved field leaves the selected label out of its
            // values.
            click(d->ignore_b);
            click(d->save_b);
        });
        // Next on this step is what opens the dialog handled above.
        click(step->next_b);
    }

    // Kept on the fixture so the test can read the mail it received.
    SmtpPeer smtp;

private:
    // Removed with the fixture, taking the test's mail with it.
    QTemporaryDir m_maildir;
};

TEST_F(WalkTest, FromAnAccountToContactRowsWithoutLabelsAndAResponseByName)
{
    // The account, on the set-up's accounts page.
    Screens::show(QStringLiteral("Stage3"));
    // The address is typed as local part, domain and extension in three boxes.
    auto *accountsPage = Screens::find<accounts::Stage3>(QStringLiteral("Stage3"));
    ASSERT_NE(accountsPage, nullptr);
    accountsPage->query_t->setText(QStringLiteral("Sales"));
    accountsPage->email_t->setText(QStringLiteral("sales"));
    accountsPage->domain_t->setText(QStringLiteral("acme"));
    accountsPage->ext_t->setText(QStringLiteral("example"));
    click(accountsPage->add_b);
    // Exactly one listed account shows Add took it; on failure the prompts shown are printed to
    // tell why.
    ASSERT_EQ(accountsPage->query_l->count(), 1) << prompts.messages().join(QLatin1Char('|')).toStdString();
    click(accountsPage->next_b);
    // Lets the page's Next bring up the backup page before it is looked up.
    settle();
    // The set-up's last page: the backup folder; its Next makes the account's mail table.
    auto *backup = Screens::find<core::backup_frm>(QStringLiteral("backup_frm"));
    ASSERT_NE(backup, nullptr);
    QTemporaryDir backups;
    backup->Folder_t->setText(backups.path());
    click(backup->next_b);
    settle();
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@acme.example"));

    // Written after the account exists and before the wizard's account step fetches, so that fetch
    // finds it.
    enquiry(QStringLiteral("Ann Ray"), QStringLiteral("ann@client.example"), QStringLiteral("Leeds"), 1);

    // The mapping wizard: welcome, account (its Next fetches), the mail, the layout.
    Screens::show(QStringLiteral("MapWizardStep1_frm"));
    auto *welcome = Screens::find<mapping::MapWizardStep1_frm>(QStringLiteral("MapWizardStep1_frm"));
    ASSERT_NE(welcome, nullptr);
    activate(welcome);
    // Return takes the welcome page on, as a keyboard user would.
    QTest::keyClick(welcome, Qt::Key_Return);
    settle();
    auto *account = Screens::find<mapping::MapWizardStep2_frm>(QStringLiteral("MapWizardStep2_frm"));
    ASSERT_NE(account, nullptr);
    click(account->next_b);
    settle();
    auto *choose = Screens::find<mapping::mapWizardStep3_frm>(QStringLiteral("mapWizardStep3_frm"));
    ASSERT_NE(choose, nullptr);
    // One message in the list: the enquiry just written.
    ASSERT_EQ(choose->inbox_lv->topLevelItemCount(), 1) << prompts.messages().join(QLatin1Char('|')).toStdString();
    // Clicked at the item's centre inside the viewport, which is where the tree takes its mouse
    // events.
    QTest::mouseClick(choose->inbox_lv->viewport(), Qt::LeftButton, {},
                      choose->inbox_lv->visualItemRect(choose->inbox_lv->topLevelItem(0)).center());
    // The body is read off the screen thread.
    ASSERT_TRUE(QTest::qWaitFor([] { return core::aside_underway() == 0; }, 60000));
    EXPECT_TRUE(choose->body_t->toPlainText().startsWith(QStringLiteral("Name: Ann Ray")));
    click(choose->Open_b);
    settle();
    auto *step = Screens::find<mapping::MapWizardStep4_frm>(QStringLiteral("MapWizardStep4_frm"));
    ASSERT_NE(step, nullptr);
    // Next waits for the body, read off the screen thread.
    ASSERT_TRUE(QTest::qWaitFor([step] { return step->next_b->isEnabled(); }, 60000));
    click(step->next_b); // the values stand on separate lines
    ASSERT_TRUE(QTest::qWaitFor([step] { return step->step_marker == QStringLiteral("step3b"); }, 60000));
    // One line each for the name, address and city lines of the body.
    ASSERT_GE(step->Line_c->count(), 3);
    // Line indices 0, 1 and 2 follow the body's order of Name, Email and City.
    addField(step, QStringLiteral("Customer"), 0, QStringLiteral("Name: "));
    addField(step, QStringLiteral("MailAddress"), 1, QStringLiteral("Email: "));
    addField(step, QStringLiteral("City"), 2, QStringLiteral("City: "));
    // Three fields, one for each addField call.
    ASSERT_EQ(mapping::map_draft().fields().size(), 3) << prompts.messages().join(QLatin1Char('|')).toStdString();

    // Finish opens the preview within its click; this queued callback presses the preview's Save
    // before the save form is looked up.
    QTimer::singleShot(0, [] {
        auto *preview = Screens::find<mapping::MapWizardPView_frm>(QStringLiteral("MapWizardPView_frm"));
        ASSERT_NE(preview, nullptr);
        click(preview->save_b);
    });
    click(step->finish_b);
    auto *save = Screens::find<mapping::mapwizardsave_frm>(QStringLiteral("mapwizardsave_frm"));
    ASSERT_NE(save, nullptr);
    // The map name is the table name the rows are queried from below.
    save->mapname_t->setText(QStringLiteral("Enquiries"));
    click(save->save_b);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    // Columns are named after the fields, and the first enquiry's values arrive without their
    // labels.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Customer || '|' || MailAddress || '|' || City FROM Enquiries")).toString(),
              QStringLiteral("Ann Ray|ann@client.example|Leeds"));

    // The automatic response, from the wizard's last step.
    auto *last = Screens::find<mapping::MapWizardFinalStep_frm>(QStringLiteral("MapWizardFinalStep_frm"));
    ASSERT_NE(last, nullptr);
    // The autoresponder page opens within the checkbox's click; its widgets are reached by object
    // name.
    QTimer::singleShot(0, [] {
        QWidget *page = Screens::find(QStringLiteral("autoresponder"));
        ASSERT_NE(page, nullptr);
        const auto box = [page](const char *name) { return page->findChild<QComboBox *>(QLatin1String(name)); };
        const auto button = [page](const char *name) { return page->findChild<QPushButton *>(QLatin1String(name)); };
        QComboBox *map = box("mapname_c");
        ASSERT_TRUE(map && box("greet_c") && box("flinedyn_c"));
        const int i = map->findText(QStringLiteral("Enquiries"));
        ASSERT_GE(i, 0);
        map->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
        // emitted by hand for the page to react to the map.
        Q_EMIT map->activated(i);
        box("greet_c")->setEditText(QStringLiteral("Dear"));
        box("flinedyn_c")->setCurrentText(QStringLiteral("Customer"));
        page->findChild<QLineEdit *>(QStringLiteral("mapsubject_t"))->setText(QStringLiteral("Your enquiry"));
        page->findChild<QPlainTextEdit *>(QStringLiteral("mapcontent_t"))
            ->setPlainText(QStringLiteral("Thank you for your enquiry."));
        click(button("enable_b"));
        click(button("autosubmit_s"));
        click(button("autocancel_s"));
    });
    click(last->autoresp_chk);
    settle();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    click(last->Command1);
    settle();

    // The next enquiry, fetched by the fetch window into the inbox.
    enquiry(QStringLiteral("Chloé Lee"), QStringLiteral("chloe@client.example"), QStringLiteral("York"), 2);
    Screens::show(QStringLiteral("mfetchinprogress_frm"));
    auto *fetch = Screens::find<intake::mfetchinprogress_frm>(QStringLiteral("mfetchinprogress_frm"));
    ASSERT_NE(fetch, nullptr);
    // Called directly instead of waiting for the window's timer.
    fetch->Timer1_Timer();
    settle();
    EXPECT_EQ(scalar(QStringLiteral("SELECT Customer || '|' || MailAddress || '|' || City FROM Enquiries "
                                    "WHERE lqx_email = 'chloe@client.example'"))
                  .toString(),
              QStringLiteral("Chloé Lee|chloe@client.example|York"));
    // Two rows: the first enquiry from the wizard and this one.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Enquiries")).toInt(), 2);

    const QList<ReceivedMail> sent = smtp.received(1);
    // Exactly one mail reached the peer, addressed only to the second enquiry's sender.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).rcptTo, QStringList{QStringLiteral("chloe@client.example")});
    // The raw message is written to a file so the mail store's reader can parse it and give its
    // body.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reply.eml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(sent.at(0).data);
    f.close();
    const auto reply = platform::MailStore::readMessage(path);
    ASSERT_TRUE(reply.has_value());
    // The reply opens with the greeting word followed by the Customer field's value, and the
    // body's label is not carried into it.
    EXPECT_TRUE(reply->body.startsWith(QStringLiteral("Dear Chloé Lee"))) << reply->body.toStdString();
    EXPECT_FALSE(reply->body.contains(QStringLiteral("Name:")));
}

} // namespace
