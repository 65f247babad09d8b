/*
 * Drives whole user paths through the real screens against a local SMTP peer. Before each test,
 * AuditorEndToEnd registers each module's screens and resets the current mailing and the composer
 * values. After each test it unloads all screens, flushes deferred deletions and clears the
 * auditor and reply-from-auditor flags, so no window or flag carries into the next test. The first
 * test sends a three-recipient mailing, opens the Mail Auditor, lists the mails, replies to one
 * and prints a PDF. ReplyDuringAnExport sends a reply through a slow server while a text export
 * runs, and checks when the reply's row is written and when its window closes.
 */
#include "intakefixture.h"

#include "composer/composervalues.h"
#include "composer/templates.h"
#include "core/appflags.h"
#include "core/aside.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/reportdialogs.h"
#include "core/ui/screens.h"
#include "dbmanager/exportjob.h"
#include "dbmanager/ui/exportwaitbox.h"
#include "intake/intakestate.h"
#include "intake/replyrecord.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/register.h"
#include "intake/ui/showdetails.h"
#include "platform/clock.h"
#include "platform/mailsender.h"
#include "platform/screenwait.h"
#include "platform/sqldb.h"
#include "recipients/currentmailing.h"
#include "sending/ui/newmail.h"
#include "sending/ui/printrpt.h"
#include "sending/ui/register.h"
#include "support/peers.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <functional>

using namespace sending;
using core::Screens;
using recipients::current_mailing;

namespace {

class AuditorEndToEnd : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        // Screens are registered before any of them is shown or found by name below.
        core::register_screens();
        intake::register_screens();
        register_screens();
        core::install_report_dialogs();
        // The current mailing and the composer values are process-wide, so each test starts from
        // default-constructed ones.
        current_mailing() = recipients::CurrentMailing();
        composer::composer_values() = composer::ComposerValues();
    }
    void TearDown() override
    {
        Screens::unloadAll();
        // Deletions posted by unloaded windows are flushed here, so no widget outlives this test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        core::set_auditor_mode(false);
        core::set_reply_from_auditor(false);
        IntakeFixture::TearDown();
    }
};

TEST_F(AuditorEndToEnd, AMailingIsAuditedAnsweredAndReported)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    sendThroughPort(peer.port());

    // A three-recipient mailing through the mailing-list manager.
    recipients::CurrentMailing &m = current_mailing();
    // With the subject generator on and the prefix set, every sent subject must begin with Spring
    // offer, which the auditor listing checks later.
    m.mail_list_mode = QStringLiteral("FILTEROROPEN");
    m.mail_account_query = QStringLiteral("sales");
    m.subject_generator_on = true;
    m.subject_prefix = QStringLiteral("Spring offer");
    const QStringList to{QStringLiteral("ann@x.com"), QStringLiteral("bob@y.com"), QStringLiteral("cy@z.com")};
    for (int i = 0; i < to.size(); ++i) {
        recipients::RecipientRow r;
        r.mail = to[i];
        r.message_id = QString::number(i + 1);
        r.sub_dyn = r.line_dyn = QStringLiteral(" ");
        m.rows.append(r);
    }
    m.subject_values = {recipients::ValueEntry{}};
    m.first_line_values = {recipients::ValueEntry{}};
    composer::composer_values().plain_body = QStringLiteral("Our spring offer.");
    Screens::show(QStringLiteral("NewMail"));
    QPointer<NewMail> send = Screens::find<NewMail>(QStringLiteral("NewMail"));
    ASSERT_TRUE(send);
    // The spy is made before the click, so a sendEnded emitted early is still caught. The wait
    // allows a minute for all three sends.
    QSignalSpy ended(send.data(), &NewMail::sendEnded);
    QTest::mouseClick(send->send_b, Qt::LeftButton);
    ASSERT_TRUE(ended.wait(60000));
    ASSERT_EQ(peer.received(3, 30000).size(), 3);
    // Flushes the send window's deferred deletions before the menu opens the auditor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Mail > Mail Auditor, the account, Generate report.
    auto *menu = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(menu);
    // Calls the menu's handler directly; it must show mailfrm with the sent-items frame visible.
    menu->mauditor_mnu_Click();
    auto *w = Screens::find<intake::mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->findChild<QWidget *>(QStringLiteral("sentitems_fr"))->isVisible());
    // Picks the account as a user does, setting the index and then emitting activated, then clicks
    // Generate report and returns the list view. The lambda is used again after the reply, when a
    // fresh listing is needed.
    auto generate = [](QWidget *window) {
        auto *account = window->findChild<QComboBox *>(QStringLiteral("account_c"));
        account->setCurrentIndex(account->findText(QStringLiteral("sales")));
        Q_EMIT account->activated(account->currentIndex());
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("genrep_b")), Qt::LeftButton);
        return window->findChild<QTreeView *>(QStringLiteral("LV_sub_si"));
    };
    QTreeView *list = generate(w);
    const QAbstractItemModel *rows = list->model();
    ASSERT_EQ(rows->rowCount(), 3);
    QStringList listedTo;
    for (int i = 0; i < 3; ++i) {
        listedTo.append(rows->index(i, 0).data().toString());
        // Each listed subject must start with the prefix and equal the logged sent-items subject
        // for the same recipient. This shows the list reads what was logged.
        const QString subject = rows->index(i, 1).data().toString();
        EXPECT_TRUE(subject.startsWith(QStringLiteral("Spring offer"))) << subject.toStdString();
        EXPECT_EQ(subject, platform::sql::scalar(db(),
                                                 QStringLiteral("SELECT lqx_subject FROM sentitems_tbl WHERE "
                                                                "lqx_to = ?"),
                                                 {rows->index(i, 0).data()})
                               .toString());
    }
    // Only membership is checked. The expected list is already in sorted order, so sorting the
    // listed addresses makes the comparison independent of the listing's order.
    listedTo.sort();
    EXPECT_EQ(listedTo, to);

    // Reply on one, then Close: the auditor is back.
    list->selectionModel()->select(rows->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("SReply_b")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget *reply = Screens::find(QStringLiteral("Showdetails"));
    ASSERT_TRUE(reply);
    // Command2 closes the reply window. After events are processed, the auditor must be found by
    // name again, visible, with its sent-items frame showing.
    QTest::mouseClick(reply->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QCoreApplication::processEvents();
    w = Screens::find<intake::mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->findChild<QWidget *>(QStringLiteral("sentitems_fr"))->isVisible());

    // Print report and save it as PDF.
    generate(w);
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("prnrep_t")), Qt::LeftButton);
    auto *report = Screens::find<PrintRpt>(QStringLiteral("PrintRpt"));
    ASSERT_TRUE(report);
    const QString path = homeFile(QStringLiteral("audit.pdf"));
    // The path answer is queued before the PDF click asks for it. The saved file must then start
    // with the PDF signature bytes.
    prompts.answerPath(path);
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("pdf_b")), Qt::LeftButton);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.read(4), QByteArray("%PDF"));
}

// A reply goes while the user exports a table: the reply's end (its window closing) lands only
// after the export, while the server takes the reply during it.
class ReplyDuringAnExport : public AuditorEndToEnd {
protected:
    // Sends Ann a reply through a server that keeps it a second before it answers, and exports
    // a table meanwhile: during runs at the export's start, while the export holds the screen,
    // and with it the export goes on, repainting. Then waits for the reply's end to land.
    void replyWhileExporting(const std::function<void()> &during)
    {
        addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
        // A fixed clock makes the reply's logged send date exactly the one expectOneRowForTheReply
        // compares.
        platform::Clock::setFixed(QDateTime(QDate(2024, 3, 2), QTime(14, 5, 0)));
        ASSERT_TRUE(startSmtp({QStringLiteral("--slow-mail"), QStringLiteral("1")}));
        // The handover fills the reply window with recipient, subject and body. The logged subject
        // later reads Re: Offer.
        intake::reply_handover() = {QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello")};
        intake::show_reply_window();
        QPointer<QWidget> reply = Screens::find(QStringLiteral("Showdetails"));
        ASSERT_TRUE(reply);
        reply->findChild<QComboBox *>(QStringLiteral("send_c"))->setCurrentIndex(1);
        QTest::mouseClick(reply->findChild<QPushButton *>(QStringLiteral("send_b")), Qt::LeftButton);

        dbmanager::tempmsg_frm waitBox;
        dbmanager::ExportJob job;
        job.table = QStringLiteral("email_tbl");
        job.fields = {QStringLiteral("query")};
        job.target = homeFile(QStringLiteral("accounts.txt"));
        job.append = false;
        // held makes the hook call during only at the first progress report. Every later report
        // just updates the wait box.
        bool held = false;
        bool windowDuringTheExport = false;
        job.progress = [&](qint64 done, qint64 total) {
            waitBox.showProgress(done, total);
            if (held)
                return;
            held = true;
            during();
            // Records whether the reply window was still open when during returned, that is,
            // whether the reply's end had not yet landed inside the export.
            windowDuringTheExport = reply && reply->isVisible();
        };
        // The export must complete, and the hook must have run at least once.
        ASSERT_EQ(dbmanager::run_export(dbmanager::ExportFileType::Text, job), dbmanager::ExportEnd::Completed);
        ASSERT_TRUE(held);
        EXPECT_TRUE(windowDuringTheExport) << "the reply's end landed inside the export";
        // After the export, no aside may still be underway and the reply window must have been
        // deleted, which nulls the QPointer, within a minute.
        EXPECT_TRUE(QTest::qWaitFor([&] { return core::aside_underway() == 0 && reply.isNull(); }, 60000))
            << "the reply's end did not land within 60 s of the export's end";
    }

    // Lets the export go on, repainting, until until() holds, a minute at most; true when it did.
    bool exportUntil(const std::function<bool()> &until)
    {
        // Polls until() every 5 ms while ScreenWait handles pending work, since the export holds
        // the screen. The result is until() read once more, so a timeout returns false.
        QElapsedTimer waited;
        waited.start();
        while (!until() && waited.elapsed() < 60000) {
            platform::ScreenWait::handlePending();
            QThread::msleep(5);
        }
        return until();
    }

    void expectOneRowForTheReply()
    {
        // No prompt may have appeared; on failure, the joined messages are printed.
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1);
        // Exactly one row in the form recipient|subject|date|account|mail id. The date is the
        // fixed clock's time in month/day/year text, and the sender mail id is empty.
        EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_to || '|' || lqx_subject || '|' || lqx_sentdate || '|' || "
                                        "lqx_sentaccount || '|' || lqx_sentmailid FROM sentitems_tbl"))
                      .toString(),
                  QStringLiteral("ann@x.com|Re: Offer|3/2/2024 2:05:00 PM|sales|"));
        // Asking for two mails with a one-second wait must still find only one, so the reply went
        // out once.
        EXPECT_EQ(smtp.received(2, 1000).size(), 1);
    }
};

// The server takes the reply while the export runs: its row is in the sent items before the
// export ends, and stays the only one.
TEST_F(ReplyDuringAnExport, AReplyTheServerTakesWhileAnExportRunsHasItsRowBeforeTheExportEnds)
{
    // -1 stays when the hook never ran.
    int mailsDuringTheExport = -1;
    int rowsDuringTheExport = -1;
    replyWhileExporting([&] {
        // Lets the export repaint until the reply's row appears, then records the mails and rows
        // seen while the export still runs.
        exportUntil([this] { return rowCount(QStringLiteral("sentitems_tbl")) > 0; });
        mailsDuringTheExport = int(smtp.received(1, 0).size());
        rowsDuringTheExport = rowCount(QStringLiteral("sentitems_tbl"));
    });
    EXPECT_EQ(mailsDuringTheExport, 1);
    EXPECT_EQ(rowsDuringTheExport, 1) << "the reply the server took had no row while the export ran";
    expectOneRowForTheReply();
}

// The row cannot be written as the server takes the reply (the database refuses it then): it is
// kept in the program folder meanwhile, written once after the export, and nothing is told.
TEST_F(ReplyDuringAnExport, AReplyWhoseRowCouldNotBeWrittenAsTheServerTookItGetsItOnceItsEndLands)
{
    // Stands for a database that will not take the row for now.
    sql(QStringLiteral("CREATE TABLE gate (shut INTEGER)"));
    // While gate holds 1, the trigger fails every sent-items insert with a locked error. The hook
    // sets gate to 0 once the reply has been kept.
    sql(QStringLiteral("INSERT INTO gate VALUES (1)"));
    sql(QStringLiteral("CREATE TRIGGER held BEFORE INSERT ON sentitems_tbl WHEN (SELECT shut FROM gate) BEGIN "
                       "SELECT RAISE(FAIL, 'database is locked'); END"));
    bool keptDuringTheExport = false;
    replyWhileExporting([&] {
        // The reply counts as kept when exactly one ReplyRecord is held and there is still no row.
        // Only then does the gate open, so the row is written after the export.
        keptDuringTheExport = exportUntil([] { return intake::ReplyRecord::kept().size() == 1; }) &&
                              rowCount(QStringLiteral("sentitems_tbl")) == 0;
        sql(QStringLiteral("UPDATE gate SET shut = 0"));
    });
    EXPECT_TRUE(keptDuringTheExport) << "the row the database refused was not kept while the export ran";
    // reply_rows_waiting reaching 0 means the kept row has been written.
    EXPECT_TRUE(QTest::qWaitFor([] { return intake::reply_rows_waiting() == 0; }, 30000));
    expectOneRowForTheReply();
}

} // namespace
