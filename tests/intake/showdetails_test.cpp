#include "intakefixture.h"

#include "core/appflags.h"
#include "core/aside.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/programend.h"
#include "core/settings.h"
#include "core/ui/bodyfill.h"
#include "core/ui/menufrm.h"
#include "core/ui/qtprompts.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "core/unsentmail.h"
#include "intake/automail.h"
#include "intake/intakestate.h"
#include "intake/reply.h"
#include "intake/replyrecord.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/showdetails.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/ui/logondialog.h"
#include "support/boxfillwatch.h"
#include "support/databaseholder.h"
#include "support/mimeparts.h"
#include "support/programending.h"
#include "support/turnwatch.h"
#include "support/windowsystem.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <functional>

using namespace intake;
using core::Screens;

namespace {

class ShowdetailsTest : public IntakeFixture {
protected:
    QWidget *open(const QString &from, const QString &subject, const QString &body)
    {
        reply_handover() = ReplyHandover{from, subject, body};
        Screens::show(QStringLiteral("Showdetails"));
        return Screens::find(QStringLiteral("Showdetails"));
    }

    // What a Reply on a listed mail does: hand it over and show the reply window for it.
    static QWidget *replyTo(const QString &from, const QString &subject, const QString &body)
    {
        reply_handover() = ReplyHandover{from, subject, body};
        show_reply_window();
        return Screens::find(QStringLiteral("Showdetails"));
    }

    template <class T> static T *child(QWidget *w, const char *name)
    {
        T *c = w->findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A reply to Ann ready to send while another program (tool) holds the database, by default
    // with a change open; nullptr when it cannot be laid out.
    QWidget *replyToAnnWhileAnotherProgramHolds(DatabaseHolder &tool,
                                                DatabaseHolder::As as = DatabaseHolder::As::Changing)
    {
        addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
        platform::Clock::setFixed(QDateTime(QDate(2024, 3, 2), QTime(14, 5, 0)));
        QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
        if (!startSmtp() || !w || !tool.hold(core::database_path(), 0, as))
            return nullptr;
        child<QComboBox>(w, "send_c")->setCurrentIndex(1);
        return w;
    }

    // Sends the reply laid out by replyToAnnWhileAnotherProgramHolds: the server gets it and the
    // user is told once that it went. That one message; "" when it was not so.
    QString sendToldOnceItWent(QWidget *w)
    {
        child<QPushButton>(w, "send_b")->click();
        waitForMails();
        EXPECT_EQ(smtp.received(1).size(), 1);
        const QStringList told = prompts.messages();
        EXPECT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
        if (told.size() != 1)
            return {};
        EXPECT_TRUE(told.at(0).startsWith(QStringLiteral("The reply to ann@x.com was sent")))
            << told.at(0).toStdString();
        return told.at(0);
    }

    // Waits until every mail handed over has ended and its window has reacted.
    static void waitForMails()
    {
        ASSERT_TRUE(
            QTest::qWaitFor([] { return core::aside_underway() == 0 && automatic_mails_underway() == 0; }, 120000))
            << "the mails handed over did not end within 120 s";
        settle();
    }

    // Clicks Send in w and, once `when` holds, closes the window with closeIt. How long after the
    // close the window was gone; -1 when it was not closed and gone within waitMs.
    qint64 sendAndCloseWhen(QWidget *w, const std::function<bool()> &when,
                            const std::function<void(QWidget *)> &closeIt, int waitMs = 60000)
    {
        QPointer<QWidget> window(w);
        QElapsedTimer sinceClose;
        QTimer close;
        QObject::connect(&close, &QTimer::timeout, [&] {
            if (sinceClose.isValid() || !window || !when())
                return;
            sinceClose.start();
            closeIt(window);
        });
        close.start(50);
        child<QPushButton>(w, "send_b")->click();
        const bool gone = QTest::qWaitFor([&] { return sinceClose.isValid() && window.isNull(); }, waitMs);
        close.stop();
        EXPECT_TRUE(gone) << "the reply window was not closed within " << waitMs / 1000 << " s";
        return gone ? sinceClose.elapsed() : -1;
    }

    // The replies in the sent items as the audit reads them, sentitems_tbl's own defaults shown.
    QString loggedReplies() const
    {
        return scalar(
                   QStringLiteral("SELECT group_concat(lqx_to || '|' || lqx_subject || '|' || lqx_sentdate || '|' || "
                                  "lqx_sentaccount || '|' || lqx_sentmailid || '|' || ifnull(lqx_sentformat, "
                                  "'null') || '|' || ifnull(matchid, 'null'), '#') FROM sentitems_tbl"))
            .toString();
    }

    // The user has been told once, as the reply window's error trap tells it, that the reply to
    // `to` with `subject` may have arrived: its description naming it, then its number; the error
    // log holds it once under the window's labels.
    void expectToldOnceItMayHaveArrived(const QString &to, const QString &subject)
    {
        const QStringList told = prompts.messages();
        ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('|')).toStdString(); // description, then number
        EXPECT_TRUE(told.at(0).startsWith(QStringLiteral("Reply to %1, subject \"%2\": ").arg(to, subject)))
            << told.at(0).toStdString();
        EXPECT_TRUE(told.at(0).endsWith(QStringLiteral("may have arrived."))) << told.at(0).toStdString();
        bool number = false;
        told.at(1).toInt(&number);
        EXPECT_TRUE(number) << told.at(1).toStdString();
        QFile log(core::errorlog_path());
        const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        EXPECT_EQ(logged.count(told.at(0) + QStringLiteral("\r\nShowdetails\r\nsend_b")), 1) << logged.toStdString();
    }

    // A server takes the whole reply to Ann (its final ".") and never answers; closeIt closes
    // the window meanwhile. The window goes at once. The user is told once that the reply may
    // have arrived, naming it, as when the server is given up on, and the error log has it; the
    // sent items hold it as that end logs it (a sent reply's row); the server has it once.
    void closeAReplyTheServerTookWhole(const std::function<void(QWidget *)> &closeIt)
    {
        addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
        platform::Clock::setFixed(QDateTime(QDate(2024, 3, 2), QTime(14, 5, 0)));
        ASSERT_TRUE(startSmtp({QStringLiteral("--hang-at"), QStringLiteral("1")}));
        QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
        child<QComboBox>(w, "send_c")->setCurrentIndex(1);
        const qint64 afterClose = sendAndCloseWhen(
            w, [this] { return !smtp.received(1, 0).isEmpty(); }, closeIt);
        waitForMails();

        ASSERT_GE(afterClose, 0) << "the screen thread waited on the server";
        EXPECT_LT(afterClose, 10000); // the server itself would be given up on only after 30 s
        EXPECT_TRUE(QTest::qWaitFor([this] { return !prompts.messages().isEmpty(); }, 30000))
            << "the user was not told that the reply may have arrived";
        expectToldOnceItMayHaveArrived(QStringLiteral("ann@x.com"), QStringLiteral("Re: Offer"));
        EXPECT_EQ(loggedReplies(), QStringLiteral("ann@x.com|Re: Offer|3/2/2024 2:05:00 PM|sales||null|null"));
        EXPECT_EQ(smtp.received(2, 1000).size(), 1);
        EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Showdetails")));
    }

    // A fetch's automatic response waits on a server that answers each mail 20 s late; a
    // reply handed over meanwhile waits behind it, and closeIt closes the reply's window.
    // The reply is withdrawn at once and never reaches the server; the response arrives.
    void closeAReplyWaitingBehindAnotherMail(const std::function<void(QWidget *)> &closeIt)
    {
        addSalesWithLeadsMap();
        writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
                  QStringLiteral("Name: Ann"), QDateTime(QDate(2024, 3, 2), QTime(10, 0)));
        ASSERT_TRUE(startSmtp({QStringLiteral("--slow-mail"), QStringLiteral("20")}));
        QPointer<QWidget> window;
        QElapsedTimer sinceClose;
        qint64 closedAfter = -1;
        bool replied = false;
        // Two timers: a timer does not fire again while its own handler waits.
        QTimer reply;
        QObject::connect(&reply, &QTimer::timeout, [&] {
            if (replied || smtp.received(1, 0).isEmpty())
                return;
            // The server holds the automatic response: a reply is sent and waits behind it.
            replied = true;
            QWidget *w = open(QStringLiteral("al@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
            child<QComboBox>(w, "send_c")->setCurrentIndex(1);
            window = w;
            child<QPushButton>(w, "send_b")->click();
        });
        QTimer close;
        QObject::connect(&close, &QTimer::timeout, [&] {
            if (!window || sinceClose.isValid() || child<QPushButton>(window, "send_b")->isEnabled())
                return;
            sinceClose.start();
            closeIt(window);
        });
        reply.start(50);
        close.start(50);

        Screens::load(QStringLiteral("mailfrm"));
        Screens::unload(QStringLiteral("mailfrm"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return sinceClose.isValid() && window.isNull(); }, 60000))
            << "the reply window was not closed within 60 s";
        closedAfter = sinceClose.isValid() && window.isNull() ? sinceClose.elapsed() : -1;
        waitForMails();
        reply.stop();
        close.stop();

        ASSERT_TRUE(replied) << "the automatic response never reached the server";
        ASSERT_GE(closedAfter, 0) << "the reply was not closed while it waited";
        EXPECT_LT(closedAfter, 8000); // the mail ahead of it holds the server for 20 s
        EXPECT_TRUE(window.isNull());
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
        const QList<ReceivedMail> got = smtp.received(1);
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got.at(0).rcptTo, QStringList{QStringLiteral("ann@x.com")});
        EXPECT_EQ(smtp.received(2, 1000).size(), 1);
        EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
        EXPECT_EQ(rowCount(QStringLiteral("Leads")), 1);
    }

    // Another program holds the database while the server takes a reply to Ann; once the
    // reply's thread waits for the database, closeIt closes the window. The window goes, the
    // user is told once that the reply went and its record waits, and once the database is
    // free its row is written, once. The mail reaches the server once.
    void closeAReplyWhoseRowWaits(const std::function<void(QWidget *)> &closeIt)
    {
        DatabaseHolder tool;
        QWidget *w = replyToAnnWhileAnotherProgramHolds(tool);
        ASSERT_NE(w, nullptr);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w)) << "the reply window did not become active within 5 s";
        QPointer<QWidget> window(w);
        bool closed = false;
        QTimer close;
        QObject::connect(&close, &QTimer::timeout, [&] {
            // The server has taken the reply once its record is kept; its row waits then.
            if (closed || ReplyRecord::kept().isEmpty())
                return;
            closed = true;
            // On a busy machine the reply may have ended first and closed its window itself.
            if (window)
                closeIt(window);
        });
        close.start(20);

        child<QPushButton>(w, "send_b")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed && window.isNull(); }, 60000))
            << "the reply window was not closed within 60 s";
        waitForMails();
        close.stop();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !prompts.messages().isEmpty(); }, 30000))
            << "the user was not told that the reply went";
        EXPECT_EQ(smtp.received(1).size(), 1);
        EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
        EXPECT_EQ(reply_rows_waiting(), 1);

        tool.release();
        EXPECT_TRUE(QTest::qWaitFor([] { return reply_rows_waiting() == 0; }, 30000))
            << "the row was not written within 30 s of the database being free";
        EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(lqx_to || '|' || lqx_subject || '|' || lqx_sentdate, "
                                        "'#') FROM sentitems_tbl"))
                      .toString(),
                  QStringLiteral("ann@x.com|Re: Offer|3/2/2024 2:05:00 PM"));
        const QStringList told = prompts.messages();
        ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(told.at(0).startsWith(
            QStringLiteral("The reply to ann@x.com was sent, but the database could not take its record now (")))
            << told.at(0).toStdString();
        EXPECT_TRUE(told.at(0).endsWith(
            QStringLiteral(". The record is kept and written to the sent items once the database is free.")))
            << told.at(0).toStdString();
        EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Showdetails")));
        EXPECT_EQ(smtp.received(2, 1000).size(), 1);
    }

    // Once held() says the server holds the reply, the user fetches (or the automatic fetch
    // does), once. A timer of its own: a timer does not fire again while its own handler waits.
    void fetchOnceWhen(QTimer &timer, bool &fetched, std::function<bool()> held)
    {
        QObject::connect(&timer, &QTimer::timeout, [&fetched, held = std::move(held)] {
            if (fetched || !held())
                return;
            fetched = true;
            Screens::load(QStringLiteral("mailfrm"));
            Screens::unload(QStringLiteral("mailfrm"));
        });
        timer.start(50);
    }

    // A reply waits on a server that answers each mail 20 s late; meanwhile a fetch takes an
    // enquiry whose automatic response queues behind the reply. closeIt closes the reply's
    // window, which goes at once: the response it does not wait for arrives later, and the
    // reply, which may have arrived, is logged and told as such.
    void closeAReplyWhileAFetchsResponseWaitsBehindIt(const std::function<void(QWidget *)> &closeIt)
    {
        addSalesWithLeadsMap();
        writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
                  QStringLiteral("Name: Ann"), QDateTime(QDate(2024, 3, 2), QTime(10, 0)));
        ASSERT_TRUE(startSmtp({QStringLiteral("--slow-mail"), QStringLiteral("20")}));
        QWidget *w = open(QStringLiteral("al@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
        child<QComboBox>(w, "send_c")->setCurrentIndex(1);
        bool fetched = false;
        QTimer fetch;
        fetchOnceWhen(fetch, fetched, [this] { return !smtp.received(1, 0).isEmpty(); });
        // Once the enquiry is stored and its response handed over, behind the reply.
        const qint64 closedAfter = sendAndCloseWhen(
            w, [&fetched, this] { return fetched && rowCount(QStringLiteral("Leads")) > 0; }, closeIt, 90000);
        waitForMails();
        fetch.stop();

        ASSERT_TRUE(fetched) << "the server never held the reply";
        ASSERT_GE(closedAfter, 0) << "the reply was not closed";
        EXPECT_LT(closedAfter, 3000); // the response behind it holds the server for 20 s
        expectToldOnceItMayHaveArrived(QStringLiteral("al@x.com"), QStringLiteral("Re: Offer"));
        QStringList arrived;
        for (const ReceivedMail &m : smtp.received(2))
            arrived += m.rcptTo;
        EXPECT_EQ(arrived, (QStringList{QStringLiteral("al@x.com"), QStringLiteral("ann@x.com")}));
        EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1); // the reply, which may have arrived
        EXPECT_EQ(rowCount(QStringLiteral("Leads")), 1);
    }
};

TEST_F(ShowdetailsTest, AReplyToOfferGoesOutOnceAndIsLogged)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(startSmtp());
    platform::Clock::setFixed(QDateTime(QDate(2024, 3, 2), QTime(14, 5, 0)));
    QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(child<QLineEdit>(w, "mailid_t")->text(), QStringLiteral("ann@x.com"));
    EXPECT_TRUE(child<QLineEdit>(w, "mailid_t")->isReadOnly());
    EXPECT_EQ(child<QLineEdit>(w, "subject_T")->text(), QStringLiteral("Re: Offer"));
    EXPECT_EQ(child<QPlainTextEdit>(w, "Text1")->toPlainText(),
              QStringLiteral("\n\n\n-----Your Original Message-----\nHello"));
    auto *accounts = child<QComboBox>(w, "send_c");
    EXPECT_EQ(accounts->itemText(0), QStringLiteral("Select Account"));
    accounts->setCurrentIndex(1);

    child<QPushButton>(w, "send_b")->click();
    waitForMails();
    const QList<ReceivedMail> got = smtp.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcptTo, QStringList{QStringLiteral("ann@x.com")});
    EXPECT_TRUE(got[0].data.contains("Subject: Re: Offer\r\n"));
    EXPECT_TRUE(got[0].data.trimmed().endsWith("-----Your Original Message-----\r\nHello"));
    EXPECT_EQ(smtp.received(2, 1000).size(), 1);

    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_to || '|' || lqx_subject || '|' || lqx_sentdate || '|' || "
                                    "lqx_sentaccount || '|' || lqx_sentmailid FROM sentitems_tbl"))
                  .toString(),
              QStringLiteral("ann@x.com|Re: Offer|3/2/2024 2:05:00 PM|sales|"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_body FROM sentitems_tbl")).toString(),
              QStringLiteral("\r\n\r\n\r\n-----Your Original Message-----\r\nHello"));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Showdetails")));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// A booking or form service mails from its own address and names the visitor in Reply-To:
// the inbox's Reply answers the visitor, as every mail program does (RFC 5322 3.6.2), and
// the mail stays stored under its sender. A Reply-To that names no usable address leaves
// the reply to the sender.
TEST_F(ShowdetailsTest, ReplyFromTheInboxGoesWhereTheMailsReplyToSays)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(startSmtp());
    const QString service = QStringLiteral("bookings@service.example");
    struct Case {
        const char *replyTo; // the header's value; nullptr: none
        QString answered;
    };
    const QList<Case> cases{
        {"Ann Visitor <ann@visitor.example>", QStringLiteral("ann@visitor.example")},
        {"ann@visitor.example, desk@service.example", QStringLiteral("ann@visitor.example")},
        {"Visitors: ann@visitor.example, bob@visitor.example;", QStringLiteral("ann@visitor.example")},
        {"Ann <ann@bücher.example>", QStringLiteral("ann@xn--bcher-kva.example")},
        {"not an address", service},
        {"Ann <ann@-visitor.example>, bob@visitor.example", service},
        {nullptr, service},
    };
    const QDateTime when(QDate(2024, 3, 2), QTime(10, 0));
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        const QString reply = c.replyTo ? QString::fromUtf8(c.replyTo) : QStringLiteral("(none)");
        SCOPED_TRACE(reply.toStdString());
        const QString subject = QStringLiteral("Booking %1").arg(i);
        writeMail(service, QStringLiteral("sales@acme.com"), subject, QStringLiteral("Name: Ann\nRoom: 2"),
                  when.addSecs(60 * i),
                  c.replyTo ? QStringLiteral("Reply-To: %1\r\n").arg(QString::fromUtf8(c.replyTo)) : QString());
        QPointer<mailfrm> inbox = Screens::load<mailfrm>(QStringLiteral("mailfrm"));
        ASSERT_TRUE(inbox);
        auto *list = child<QTreeWidget>(inbox, "LV_sub");
        const QList<QTreeWidgetItem *> rows = list->findItems(subject, Qt::MatchExactly, 1);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first()->text(0), service); // listed under its sender
        list->setCurrentItem(rows.first());
        child<QPushButton>(inbox, "Inreply_b")->click();
        settle();
        QWidget *w = Screens::find(QStringLiteral("Showdetails"));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(child<QLineEdit>(w, "mailid_t")->text(), c.answered);
        child<QComboBox>(w, "send_c")->setCurrentIndex(1);
        child<QPushButton>(w, "send_b")->click();
        waitForMails();
        const QList<ReceivedMail> got = smtp.received(i + 1);
        ASSERT_EQ(got.size(), i + 1);
        EXPECT_EQ(got.last().rcptTo, QStringList{c.answered});
        EXPECT_TRUE(got.last().data.contains("\r\nTo: " + c.answered.toUtf8() + "\r\n"))
            << got.last().data.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_Email FROM sales WHERE lqx_subject = ?"), {subject}).toString(),
                  service);
        EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_to FROM sentitems_tbl ORDER BY sentid DESC LIMIT 1")).toString(),
                  c.answered);
    }
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(ShowdetailsTest, WhileASlowServerTakesTheReplyTheWindowIsDrawnAndTakesNoSecondSend)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(startSmtp({QStringLiteral("--slow-mail"), QStringLiteral("3")}));
    QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QComboBox>(w, "send_c")->setCurrentIndex(1);
    auto *send = child<QPushButton>(w, "send_b");
    // Once the server holds the mail, the user clicks Send again.
    bool triedWhileWaiting = false;
    bool disabledWhileWaiting = false;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (triedWhileWaiting || smtp.received(1, 0).isEmpty())
            return;
        triedWhileWaiting = true;
        disabledWhileWaiting = !send->isEnabled() && !child<QPlainTextEdit>(w, "Text1")->isEnabled();
        send->click();
    });
    poke.start(50);

    send->click();
    waitForMails();
    poke.stop();

    EXPECT_TRUE(triedWhileWaiting) << "the screen thread waited on the server";
    EXPECT_TRUE(disabledWhileWaiting);
    EXPECT_EQ(smtp.received(2, 4000).size(), 1);
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Showdetails")));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// A server that keeps the reply and never answers: Close breaks the reply off and the
// window goes; the user is told once that it may have arrived, and it is logged; the next
// reply goes out.
TEST_F(ShowdetailsTest, CloseWhileTheServerSaysNothingBreaksTheReplyOff)
{
    closeAReplyTheServerTookWhole([](QWidget *w) { child<QPushButton>(w, "Command2")->click(); });
    prompts.clear();

    QWidget *again = open(QStringLiteral("bob@x.com"), QStringLiteral("Visit"), QStringLiteral("Hi"));
    child<QComboBox>(again, "send_c")->setCurrentIndex(1);
    child<QPushButton>(again, "send_b")->click();
    waitForMails();
    const QList<ReceivedMail> got = smtp.received(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(1).rcptTo, QStringList{QStringLiteral("bob@x.com")});
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 2);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// The same by Esc, and by the close box (the window system's close of the window).
TEST_F(ShowdetailsTest, EscWhileTheServerSaysNothingTellsOnceThatTheReplyMayHaveArrived)
{
    closeAReplyTheServerTookWhole([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
}

TEST_F(ShowdetailsTest, TheCloseBoxWhileTheServerSaysNothingTellsOnceThatTheReplyMayHaveArrived)
{
    closeAReplyTheServerTookWhole([](QWidget *w) {
        ASSERT_NE(w->windowHandle(), nullptr);
        w->windowHandle()->close();
    });
}

// Close while the server has not taken the whole reply (it says nothing to DATA): the reply
// is withdrawn without a word. Nothing reaches the server, nothing is logged.
TEST_F(ShowdetailsTest, CloseBeforeTheServerTookTheWholeReplyWithdrawsItWithoutAWord)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(startSmtp({QStringLiteral("--silent-at"), QStringLiteral("data")}));
    QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QComboBox>(w, "send_c")->setCurrentIndex(1);
    EXPECT_GE(sendAndCloseWhen(
                  w, [this] { return !smtp.silences().isEmpty(); },
                  [](QWidget *window) { child<QPushButton>(window, "Command2")->click(); }),
              0);
    waitForMails();

    EXPECT_EQ(smtp.silences(), QStringList{QStringLiteral("data")});
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
    EXPECT_EQ(reply_rows_waiting(), 0);
    QFile log(core::errorlog_path());
    const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_FALSE(logged.contains(QStringLiteral("Showdetails"))) << logged.toStdString();
    EXPECT_TRUE(smtp.received(1, 1000).isEmpty());
}

// A server that takes the whole reply and never answers, and nobody closes the window:
// the reply is given up on within the sender's time-out (the library alone waited over a
// minute), the user is told it may have arrived, and the log keeps it as sent, as for a
// reply broken off by Close. The window stays, as after any failed Send.
TEST_F(ShowdetailsTest, AReplyTheServerNeverAnswersIsGivenUpOnAndLoggedAsOneThatMayHaveArrived)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    platform::Clock::setFixed(QDateTime(QDate(2024, 3, 2), QTime(14, 5, 0)));
    ASSERT_TRUE(startSmtp({QStringLiteral("--silent-at"), QStringLiteral("dot")}));
    QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QComboBox>(w, "send_c")->setCurrentIndex(1);
    QElapsedTimer timer;
    timer.start();
    child<QPushButton>(w, "send_b")->click();
    waitForMails();
    const qint64 took = timer.elapsed();

    EXPECT_EQ(smtp.silences(), QStringList{QStringLiteral("dot")});
    EXPECT_LT(took, 45000); // 30 s and a busy machine's slack
    expectToldOnceItMayHaveArrived(QStringLiteral("ann@x.com"), QStringLiteral("Re: Offer"));
    EXPECT_EQ(loggedReplies(), QStringLiteral("ann@x.com|Re: Offer|3/2/2024 2:05:00 PM|sales||null|null"));
    EXPECT_EQ(smtp.received(2, 1000).size(), 1);
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Showdetails")));
}

// A server that keeps the reply and hangs up before it answers: the user is told the reply
// may have arrived, not that it could not be sent, and the log keeps it.
TEST_F(ShowdetailsTest, AReplyTheServerKeptThenHungUpOnIsToldAsOneThatMayHaveArrived)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(startSmtp({QStringLiteral("--drop-at"), QStringLiteral("1")}));
    QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QComboBox>(w, "send_c")->setCurrentIndex(1);
    child<QPushButton>(w, "send_b")->click();
    waitForMails();

    ASSERT_EQ(prompts.messages().size(), 2); // description, then number
    EXPECT_TRUE(prompts.messages().at(0).contains(QStringLiteral("may have arrived")))
        << prompts.messages().at(0).toStdString();
    EXPECT_FALSE(prompts.messages().at(0).contains(QStringLiteral("could not be sent")))
        << prompts.messages().at(0).toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1);
    EXPECT_EQ(smtp.received(1).size(), 1);
    EXPECT_EQ(smtp.received(2, 1000).size(), 1);
}

// The reply waits on a server that took it and says nothing; meanwhile a fetch (as the
// automatic one loads the inbox) queues its automatic mails behind the reply. Close breaks
// off the reply alone: the unsubscribe confirmation and the responses behind it go, each
// once, over a new connection, and none is logged as not sent.
TEST_F(ShowdetailsTest, CloseBreaksOffTheReplyAloneAndTheAutomaticMailsBehindItGo)
{
    addSalesWithLeadsMap();
    sql(QStringLiteral("INSERT INTO unsub_detail VALUES ('Reply with Keyword Entry no:', 'UNSUBSCRIBE', 'Arial', '2', "
                       "-1, 0, 'Short', 300)"));
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('joe@x.com', '1001')"));
    core::save_setting(QStringLiteral("enabledUnsubDate"), QStringLiteral("3/1/2024 9:00:00 AM"));
    const QDateTime when(QDate(2024, 3, 2), QTime(10, 0));
    writeMail(QStringLiteral("joe@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("unsubscribe: 1001"),
              QStringLiteral("please"), when);
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
              QStringLiteral("Name: Ann"), when.addSecs(60));
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
              QStringLiteral("Name: Bob"), when.addSecs(120));
    ASSERT_TRUE(startSmtp({QStringLiteral("--silent-at"), QStringLiteral("dot")}));
    QWidget *w = open(QStringLiteral("al@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QComboBox>(w, "send_c")->setCurrentIndex(1);
    QPointer<QWidget> window(w);
    bool fetched = false;
    QTimer fetch;
    fetchOnceWhen(fetch, fetched, [this] { return !smtp.silences().isEmpty(); });
    bool closed = false;
    QTimer close;
    QObject::connect(&close, &QTimer::timeout, [&] {
        if (closed || !fetched || core::intake_running() || rowCount(QStringLiteral("unsubscribe_tbl")) == 0)
            return;
        // The fetch has ended; its confirmation and responses wait behind the reply.
        closed = true;
        child<QPushButton>(w, "Command2")->click();
    });
    close.start(50);

    child<QPushButton>(w, "send_b")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed && window.isNull(); }, 60000));
    waitForMails();
    fetch.stop();
    close.stop();

    ASSERT_TRUE(closed) << "the fetch queued nothing behind the reply";
    EXPECT_TRUE(window.isNull());
    QStringList arrived;
    for (const ReceivedMail &m : smtp.received(4))
        arrived += m.rcptTo;
    arrived.sort();
    EXPECT_EQ(arrived, (QStringList{QStringLiteral("al@x.com"), QStringLiteral("ann@x.com"),
                                    QStringLiteral("bob@x.com"), QStringLiteral("joe@x.com")}));
    EXPECT_EQ(smtp.received(5, 1000).size(), 4);
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("Leads")), 2);
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1); // the reply, which may have arrived
    QFile log(core::errorlog_path());
    const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_FALSE(logged.contains(QStringLiteral("not sent"))) << logged.toStdString();
}

// Mail Settings > OK while a reply is on its way to a slow server: the reply ends on the
// sender it began with and arrives once; the next reply goes with the new settings.
TEST_F(ShowdetailsTest, MailSettingsChangedWhileAReplyIsOnItsWayLeaveThatReplyItsSender)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(startSmtp({QStringLiteral("--slow-mail"), QStringLiteral("3")}));
    QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QComboBox>(w, "send_c")->setCurrentIndex(1);
    bool changed = false;
    bool changedWhileOnItsWay = false;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (changed || smtp.received(1, 0).isEmpty())
            return;
        // The server holds the reply: the user changes the mail settings meanwhile.
        changed = true;
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit *>(QStringLiteral("fromNameEdit"))->setText(QStringLiteral("Sales Desk"));
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
        });
        changedWhileOnItsWay = platform::editMailSettings() && Screens::isLoaded(QStringLiteral("Showdetails"));
    });
    poke.start(50);

    child<QPushButton>(w, "send_b")->click();
    waitForMails();
    poke.stop();

    EXPECT_TRUE(changedWhileOnItsWay);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Showdetails")));
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1);
    QList<ReceivedMail> got = smtp.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.at(0).rcptTo, QStringList{QStringLiteral("ann@x.com")});
    EXPECT_FALSE(got.at(0).data.contains("Sales Desk"));

    QWidget *again = open(QStringLiteral("bob@x.com"), QStringLiteral("Visit"), QStringLiteral("Hi"));
    child<QComboBox>(again, "send_c")->setCurrentIndex(1);
    child<QPushButton>(again, "send_b")->click();
    waitForMails();
    got = smtp.received(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(1).rcptTo, QStringList{QStringLiteral("bob@x.com")});
    EXPECT_TRUE(got.at(1).data.contains("From: Sales Desk <office@acme.com>")) << got.at(1).data.left(400).data();
    EXPECT_EQ(smtp.received(3, 1000).size(), 2);
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 2);
}

// A fetch's automatic response waits on a slow server; a reply handed over meanwhile waits
// behind it. Close withdraws the reply at once: it never reaches the server and nothing is
// logged, while the automatic response still arrives.
TEST_F(ShowdetailsTest, AReplyWaitingBehindAnotherMailIsWithdrawnAtOnceByClose)
{
    closeAReplyWaitingBehindAnotherMail([](QWidget *w) { child<QPushButton>(w, "Command2")->click(); });
}

TEST_F(ShowdetailsTest, WithoutAnAccountNothingIsSent)
{
    QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QPushButton>(w, "send_b")->click();
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("Please select an account by which you are going to send the mail(s)")});
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Showdetails")));
}

TEST_F(ShowdetailsTest, AnUnknownRecipientIsReportedAndTheWindowStays)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(startSmtp());
    QWidget *w = open(QStringLiteral("Ann Smith"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QComboBox>(w, "send_c")->setCurrentIndex(1);
    child<QPushButton>(w, "send_b")->click();
    waitForMails();
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(prompts.messages().at(1), QStringLiteral("The Recipient name is unknown."));
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
    EXPECT_EQ(smtp.received(1, 500).size(), 0);
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Showdetails")));
}

TEST_F(ShowdetailsTest, AFailingSendIsTrappedAndLogsNoRow)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    QWidget *w = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QComboBox>(w, "send_c")->setCurrentIndex(1);
    child<QPushButton>(w, "send_b")->click(); // no server listens on the configured port
    waitForMails();
    ASSERT_EQ(prompts.messages().size(), 2); // description, then number
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("Showdetails"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("send_b"));
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Showdetails")));
}

TEST_F(ShowdetailsTest, ASubjectThatStartsWithReGetsThePrefixAgain)
{
    EXPECT_EQ(reply_subject_text(QStringLiteral("Re: Offer")), QStringLiteral("Re: Re: Offer"));
    EXPECT_EQ(reply_text(QStringLiteral("a\r\nb")),
              QStringLiteral("\r\n\r\n\r\n-----Your Original Message-----\r\na\r\nb"));
}

// A mail whose address or subject is longer than its line box holds (32,767 characters) is never
// answered with it cut: an address is refused in words, a subject too until the user writes one
// in its box, which then goes as written. A subject the box holds whole goes whole.
TEST_F(ShowdetailsTest, AnAddressOrSubjectLongerThanItsBoxHoldsIsRefusedInWordsNeverSentCut)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(startSmtp());
    const QString ann = QStringLiteral("ann@x.com");
    const QString longName = QStringLiteral("Ann ") + QString(40000, QLatin1Char('n')) + QStringLiteral(" <ann@x.com>");
    const QString fits = QString(32767 - 4, QLatin1Char('f')); // "Re: " and it fill the box
    const QString tooLong = QString(40000 - 4, QLatin1Char('s'));
    struct Case {
        const char *what;
        QString to;
        QString subject;
        QString refusal; // "": it goes as handed over
    };
    const Case cases[] = {
        {"an address longer than the To box", longName, QStringLiteral("Offer"),
         QStringLiteral("The address to reply to is 40016 characters long, longer than the To box can hold (32767). "
                        "The reply cannot be sent to it.")},
        {"a subject longer than the Subject box", ann, tooLong,
         QStringLiteral("The subject is 40000 characters long, longer than the Subject box can hold (32767), which "
                        "shows only its beginning. Please shorten the subject before sending.")},
        {"a subject the Subject box holds whole", ann, fits, QString()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        sql(QStringLiteral("DELETE FROM sentitems_tbl"));
        prompts.clear();
        const int before = smtp.received().size();
        QPointer<QWidget> w = open(k.to, k.subject, QStringLiteral("Hello"));
        ASSERT_TRUE(w);
        child<QComboBox>(w, "send_c")->setCurrentIndex(1);
        child<QPushButton>(w, "send_b")->click();
        waitForMails();
        if (k.refusal.isEmpty()) {
            EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
            EXPECT_EQ(smtp.received(before + 1).size(), before + 1);
            EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_subject FROM sentitems_tbl")).toString(),
                      QStringLiteral("Re: ") + k.subject);
            EXPECT_TRUE(w.isNull());
            continue;
        }
        EXPECT_EQ(prompts.messages(), QStringList{k.refusal});
        EXPECT_EQ(smtp.received(before + 1, 1000).size(), before) << "sent cut";
        EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
        ASSERT_TRUE(w);
        EXPECT_TRUE(child<QPushButton>(w, "send_b")->isEnabled());
        if (k.to != ann) {
            w->close();
            settle();
            continue;
        }
        // The user writes the subject the reply goes with.
        auto *subject = child<QLineEdit>(w, "subject_T");
        subject->setFocus();
        subject->selectAll();
        QTest::keyClicks(subject, QStringLiteral("Re: Your offer"));
        prompts.clear();
        child<QPushButton>(w, "send_b")->click();
        waitForMails();
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
        const QList<ReceivedMail> got = smtp.received(before + 1);
        ASSERT_EQ(got.size(), before + 1);
        EXPECT_TRUE(got.last().data.contains("Subject: Re: Your offer\r\n"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_to || '|' || lqx_subject FROM sentitems_tbl")).toString(),
                  QStringLiteral("ann@x.com|Re: Your offer"));
        EXPECT_TRUE(w.isNull());
    }
}

// A reply window nobody typed in holds nothing to lose, whatever the quoted mail's characters
// became in its box (a no-break space, a lone CR, a line or a paragraph separator), also when a
// long quote is placed in turns. A key typed in the text or the subject makes it a reply the
// program's end names; the text's edits undone, it holds nothing again.
TEST_F(ShowdetailsTest, AReplyWindowNobodyTypedInHoldsNothingWhateverTheQuotedMailHolds)
{
    struct Odd {
        const char *what;
        QString text;
    };
    const Odd oddOnes[] = {{"a no-break space", QStringLiteral("Price\u00a0list")},
                           {"a lone CR", QStringLiteral("Line one\rLine two")},
                           {"a line separator", QStringLiteral("one\u2028two")},
                           {"a paragraph separator", QStringLiteral("one\u2029two")}};
    for (const bool long_ : {false, true}) {
        for (const auto &[what, odd] : oddOnes) {
            SCOPED_TRACE(std::string(what) + (long_ ? " in a long mail" : ""));
            QString body = odd;
            if (long_) {
                body.clear();
                for (int i = 0; i < 20000; ++i)
                    body += QStringLiteral("Row %1 %2\r\n").arg(i).arg(odd);
            }
            reply_handover() = ReplyHandover{QStringLiteral("ann@x.com"), QStringLiteral("Offer"), body};
            QPointer<Showdetails> w = Screens::load<Showdetails>(QStringLiteral("Showdetails"));
            ASSERT_TRUE(w);
            w->show();
            auto *text = child<QPlainTextEdit>(w, "Text1");
            auto *subject = child<QLineEdit>(w, "subject_T");
            ASSERT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>(w, "send_b")->isEnabled(); }, 60000))
                << "the quote was not whole within 60 s";
            EXPECT_FALSE(w->holdsWrittenReply());
            EXPECT_TRUE(core::unsent_work().isEmpty());

            text->setFocus();
            text->moveCursor(QTextCursor::Start);
            QTest::keyClick(text, Qt::Key_T);
            EXPECT_TRUE(w->holdsWrittenReply());
            const QList<core::UnsentWork> held = core::unsent_work();
            ASSERT_EQ(held.size(), 1);
            EXPECT_EQ(held.front().kind, core::UnsentWork::Kind::Reply);
            EXPECT_EQ(held.front().name, QStringLiteral("ann@x.com"));
            text->undo();
            EXPECT_FALSE(w->holdsWrittenReply());

            subject->setFocus();
            subject->end(false);
            QTest::keyClick(subject, Qt::Key_Exclam, Qt::ShiftModifier);
            EXPECT_TRUE(w->holdsWrittenReply());
            w->close();
            settle();
            EXPECT_TRUE(w.isNull());
        }
    }
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
}

// A reply to a mail of 400,000 lines: the quoted mail is placed in turns and the window is drawn
// meanwhile. Until the quote is whole, keys typed in the text change nothing and Send waits; then
// the caret is where the window put it, above the quote, and what is typed goes there and can be
// undone, the quote cannot. A window closed meanwhile ends its fill.
TEST_F(ShowdetailsTest, AQuotedBigMailIsPlacedInTurnsAndTakesTypingOnceItIsWhole)
{
    QString body;
    for (int i = 0; i < 400000; ++i)
        body += QStringLiteral("Row %1 of the listing\r\n").arg(i);
    const QString quoted = QStringLiteral("\n\n\n-----Your Original Message-----\n") +
                           QString(body).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    reply_handover() = ReplyHandover{QStringLiteral("ann@x.com"), QStringLiteral("Listing"), body};

    int turnsForWhole = 0;
    {
        QPointer<Showdetails> w = Screens::load<Showdetails>(QStringLiteral("Showdetails"));
        ASSERT_TRUE(w);
        auto *text = child<QPlainTextEdit>(w, "Text1");
        auto *send = child<QPushButton>(w, "send_b");
        BoxFillWatch watch(text, quoted);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.partTurns > 0; }, 60000));
        EXPECT_FALSE(send->isEnabled());
        QTest::keyClicks(text, QStringLiteral("Early"));
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(text, QStringLiteral("Late"));
        QTest::keyClick(text, Qt::Key_Delete);
        EXPECT_FALSE(w->holdsWrittenReply());
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.holdsWhole(); }, 120000));
        EXPECT_GT(watch.partPaints, 0);
        EXPECT_EQ(text->toPlainText(), quoted);
        EXPECT_TRUE(send->isEnabled());
        EXPECT_FALSE(w->holdsWrittenReply());
        turnsForWhole = watch.turns;

        EXPECT_EQ(text->textCursor().position(), 0);
        QTest::keyClicks(text, QStringLiteral("Thx"));
        EXPECT_EQ(text->toPlainText(), QStringLiteral("Thx") + quoted);
        EXPECT_TRUE(w->holdsWrittenReply());
        while (text->document()->isUndoAvailable())
            text->undo();
        EXPECT_EQ(text->toPlainText(), quoted);
        child<QPushButton>(w, "Command2")->click();
        settle();
        EXPECT_TRUE(w.isNull());
    }
    {
        SCOPED_TRACE("closed while the quote is placed");
        QPointer<Showdetails> w = Screens::load<Showdetails>(QStringLiteral("Showdetails"));
        ASSERT_TRUE(w);
        BoxFillWatch watch(child<QPlainTextEdit>(w, "Text1"), quoted);
        w->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.partTurns > 0; }, 60000));
        child<QPushButton>(w, "Command2")->click();
        settle();
        EXPECT_TRUE(w.isNull());
        // Long enough for the rest of the quote to have been placed twice over.
        EXPECT_TRUE(watch.turn(2 * turnsForWhole + 2));
    }
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

// The user writes a reply and, before sending it, answers another mail: that mail gets a
// window of its own, ready to write, and the reply being written stays as it was. Reply on
// the mail a window is being written for brings that window back as it is.
// A reply to a mail of one long line (a base64 line sent as text, an HTML mail of one paragraph):
// the quote is placed in turns none of which holds the screen thread for long, and once it is
// whole a key typed in the text is answered at once. The long line is shown in rows; what is
// typed, deleted or undone in them changes the reply as it would the line, and the reply goes
// out with the quoted line whole, as the mail had it.
TEST_F(ShowdetailsTest, AQuoteOfOneLongLineTakesNoLongTurnAndGoesOutAsTheMailHadIt)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(startSmtp());
    QString line;
    while (line.size() < 2 * 1024 * 1024)
        line += QStringLiteral("We would like to book the cottage for two weeks in August, if it is free. ");
    const QString body = QStringLiteral("Dear team,\r\n") + line + QStringLiteral("\r\nAnn");
    const QString quoted =
        QStringLiteral("\n\n\n-----Your Original Message-----\nDear team,\n") + line + QStringLiteral("\nAnn");

    QPointer<QWidget> w = open(QStringLiteral("ann@x.com"), QStringLiteral("Booking"), body);
    ASSERT_TRUE(w);
    auto *text = child<QPlainTextEdit>(w, "Text1");
    auto *send = child<QPushButton>(w, "send_b");
    auto *fill = text->findChild<core::BodyFill *>();
    ASSERT_TRUE(fill);
    // From the window's first drawing on: its own making is not what is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    TurnWatch watch;
    ASSERT_TRUE(watch.turnUntil([&] { return send->isEnabled(); }, kScreenTurnBoundMs));
    EXPECT_LE(watch.longestMs, kScreenTurnBoundMs) << "placing the quote: " << watch.told().toStdString();
    ASSERT_TRUE(send->isEnabled());
    ASSERT_TRUE(fill->text() == quoted);
    EXPECT_FALSE(qobject_cast<Showdetails *>(w)->holdsWrittenReply());

    {
        SCOPED_TRACE("keys typed above the quote");
        watch.restart();
        QTest::keyClicks(text, QStringLiteral("Thank you"));
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClick(text, Qt::Key_Backspace);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.turns > 10; }));
        EXPECT_LE(watch.longestMs, kScreenTurnBoundMs) << watch.told().toStdString();
        EXPECT_TRUE(fill->text() == QStringLiteral("Thank you") + quoted);
        EXPECT_TRUE(qobject_cast<Showdetails *>(w)->holdsWrittenReply());
    }

    // The line's second row, and where it begins in the reply: one row end before it is no
    // character of the reply.
    const QString typed = fill->text();
    QTextBlock second = text->document()->begin();
    while (second.isValid() && second.length() < 1000)
        second = second.next();
    second = second.next();
    ASSERT_TRUE(second.isValid());
    const int row = second.position();
    const int at = row - 1;
    ASSERT_TRUE(typed.mid(at, 20) == second.text().left(20));
    struct Edit {
        const char *name;
        int from, to; // the selection the keys are typed on
        QList<Qt::Key> keys;
        QString expected;
    };
    const QList<Edit> edits{
        {"a letter at the row's start", row, row, {Qt::Key_X}, QString(typed).insert(at, u'x')},
        {"Enter amid the row", row + 10, row + 10, {Qt::Key_Return}, QString(typed).insert(at + 10, u'\n')},
        {"Enter at the row's start", row, row, {Qt::Key_Return}, QString(typed).insert(at, u'\n')},
        {"Backspace at the row's start", row, row, {Qt::Key_Backspace}, typed},
        {"Delete at the end of the row before", row - 1, row - 1, {Qt::Key_Delete}, typed},
        {"a letter over a selection across the rows",
         row - 5,
         row + 5,
         {Qt::Key_X},
         QString(typed).replace(at - 4, 9, u'x')},
        {"Enter in the row emptied of its letters",
         row,
         row + second.length() - 1,
         {Qt::Key_Delete, Qt::Key_Return},
         QString(typed).replace(at, second.length() - 1, u'\n')},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        const int steps = text->document()->availableUndoSteps();
        QTextCursor c(text->document());
        c.setPosition(edit.from);
        c.setPosition(edit.to, QTextCursor::KeepAnchor);
        text->setTextCursor(c);
        for (Qt::Key key : edit.keys)
            QTest::keyClick(text, key);
        EXPECT_TRUE(fill->text() == edit.expected) << fill->text().mid(at - 20, 60).toStdString();
        while (text->document()->availableUndoSteps() > steps)
            text->undo();
        ASSERT_TRUE(fill->text() == typed);
        ASSERT_EQ(text->document()->findBlock(row).position(), row);
    }

    child<QComboBox>(w, "send_c")->setCurrentIndex(1);
    send->click();
    waitForMails();
    const QList<ReceivedMail> got = smtp.received(1);
    ASSERT_EQ(got.size(), 1);
    QByteArray top;
    const QList<MimePart> parts = mime_parts(got[0].data, &top);
    ASSERT_EQ(parts.size(), 1);
    // The wire ends the message with a line end of its own.
    QString sent = QString(parts[0].text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (sent.endsWith(QLatin1Char('\n')))
        sent.chop(1);
    EXPECT_TRUE(sent == typed);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT lqx_body FROM sentitems_tbl"))
                    .toString()
                    .replace(QLatin1String("\r\n"), QLatin1String("\n")) == typed);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(ShowdetailsTest, ReplyOnAnotherMailOpensAWindowOfItsOwnAndKeepsTheOneBeingWritten)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    QPointer<QWidget> toAnn = replyTo(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    ASSERT_TRUE(toAnn);
    child<QPlainTextEdit>(toAnn, "Text1")->setPlainText(QStringLiteral("Dear Ann"));

    QPointer<QWidget> toBob = replyTo(QStringLiteral("bob@x.com"), QStringLiteral("Visit"), QStringLiteral("Hi"));
    ASSERT_TRUE(toBob);
    EXPECT_NE(toBob, toAnn);
    EXPECT_TRUE(toBob->isVisible());
    EXPECT_EQ(child<QLineEdit>(toBob, "mailid_t")->text(), QStringLiteral("bob@x.com"));
    EXPECT_EQ(child<QLineEdit>(toBob, "subject_T")->text(), QStringLiteral("Re: Visit"));
    EXPECT_EQ(child<QPlainTextEdit>(toBob, "Text1")->toPlainText(),
              QStringLiteral("\n\n\n-----Your Original Message-----\nHi"));
    EXPECT_TRUE(child<QPushButton>(toBob, "send_b")->isEnabled());
    ASSERT_TRUE(toAnn);
    EXPECT_TRUE(toAnn->isVisible());
    EXPECT_EQ(child<QLineEdit>(toAnn, "mailid_t")->text(), QStringLiteral("ann@x.com"));
    EXPECT_EQ(child<QPlainTextEdit>(toAnn, "Text1")->toPlainText(), QStringLiteral("Dear Ann"));

    child<QPlainTextEdit>(toBob, "Text1")->setPlainText(QStringLiteral("Dear Bob"));
    EXPECT_EQ(replyTo(QStringLiteral("bob@x.com"), QStringLiteral("Visit"), QStringLiteral("Hi")), toBob.data());
    EXPECT_EQ(child<QPlainTextEdit>(toBob, "Text1")->toPlainText(), QStringLiteral("Dear Bob"));
    EXPECT_TRUE(prompts.messages().isEmpty());

    // Ann's window, which no Reply shows again, goes once it is closed.
    toAnn->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toAnn.isNull(); }, 10000))
        << "waiting for the closed window of the earlier reply to be deleted";
    EXPECT_TRUE(toBob);
}

// The user writes to Ann, answers Bob meanwhile, then presses Reply on Ann's mail again: the
// window being written to Ann comes back, as it was, and no second one opens for her. Reply on
// Bob's mail then brings his back.
TEST_F(ShowdetailsTest, ReplyOnAMailWhoseReplyIsBeingWrittenBringsItsWindowBackWhicheverOpenedLast)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    const auto replyWindows = [] {
        int n = 0;
        for (QWidget *w : QApplication::allWidgets())
            n += qobject_cast<Showdetails *>(w) != nullptr;
        return n;
    };
    QPointer<QWidget> toAnn = replyTo(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    ASSERT_TRUE(toAnn);
    child<QPlainTextEdit>(toAnn, "Text1")->setPlainText(QStringLiteral("Dear Ann"));
    child<QComboBox>(toAnn, "send_c")->setCurrentIndex(1);
    QPointer<QWidget> toBob = replyTo(QStringLiteral("bob@x.com"), QStringLiteral("Visit"), QStringLiteral("Hi"));
    ASSERT_TRUE(toBob);
    ASSERT_NE(toBob, toAnn);
    child<QPlainTextEdit>(toBob, "Text1")->setPlainText(QStringLiteral("Dear Bob"));

    EXPECT_EQ(replyTo(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello")), toAnn.data());
    settle();
    ASSERT_TRUE(toAnn);
    EXPECT_TRUE(toAnn->isVisible());
    EXPECT_EQ(child<QPlainTextEdit>(toAnn, "Text1")->toPlainText(), QStringLiteral("Dear Ann"));
    EXPECT_EQ(child<QComboBox>(toAnn, "send_c")->currentIndex(), 1);
    ASSERT_TRUE(toBob);
    EXPECT_TRUE(toBob->isVisible());
    EXPECT_EQ(replyWindows(), 2);

    EXPECT_EQ(replyTo(QStringLiteral("bob@x.com"), QStringLiteral("Visit"), QStringLiteral("Hi")), toBob.data());
    settle();
    ASSERT_TRUE(toBob);
    EXPECT_EQ(child<QPlainTextEdit>(toBob, "Text1")->toPlainText(), QStringLiteral("Dear Bob"));
    ASSERT_TRUE(toAnn);
    EXPECT_TRUE(toAnn->isVisible());
    EXPECT_EQ(replyWindows(), 2);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();

    // A window closed meanwhile is not brought back: Reply on its mail opens a new one.
    toAnn->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toAnn.isNull(); }, 10000))
        << "waiting for the closed window of Ann's reply to be deleted";
    QPointer<QWidget> again = replyTo(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    ASSERT_TRUE(again);
    EXPECT_NE(again, toBob);
    EXPECT_EQ(child<QPlainTextEdit>(again, "Text1")->toPlainText(),
              QStringLiteral("\n\n\n-----Your Original Message-----\nHello"));
}

// Two replies wait on a server that takes each whole and never answers: each is given up on,
// and each box that says it may have arrived names its recipient and subject.
TEST_F(ShowdetailsTest, EachReplyThatMayHaveArrivedIsNamedInItsMessage)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // Silent after the first mail's final ".", and the second mail kept and never answered.
    ASSERT_TRUE(startSmtp(
        {QStringLiteral("--silent-at"), QStringLiteral("dot"), QStringLiteral("--hang-at"), QStringLiteral("2")}));
    QWidget *toAnn = replyTo(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    child<QComboBox>(toAnn, "send_c")->setCurrentIndex(1);
    child<QPushButton>(toAnn, "send_b")->click();
    QWidget *toBob = replyTo(QStringLiteral("bob@x.com"), QStringLiteral("Visit"), QStringLiteral("Hi"));
    ASSERT_NE(toBob, toAnn);
    child<QComboBox>(toBob, "send_c")->setCurrentIndex(1);
    child<QPushButton>(toBob, "send_b")->click();
    waitForMails();

    EXPECT_EQ(smtp.silences(), QStringList{QStringLiteral("dot")});
    const QList<ReceivedMail> got = smtp.received(2);
    ASSERT_EQ(got.size(), 2);
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 4) << told.join(QLatin1Char('|')).toStdString(); // description, then number, each
    // The two replies take the server's turn, and so end, in either order.
    const QStringList described{told.at(0), told.at(2)};
    for (const QString &text : described)
        EXPECT_TRUE(text.endsWith(QStringLiteral("may have arrived."))) << text.toStdString();
    for (const QString &named : {QStringLiteral("Reply to ann@x.com, subject \"Re: Offer\": "),
                                 QStringLiteral("Reply to bob@x.com, subject \"Re: Visit\": ")}) {
        int naming = 0;
        for (const QString &text : described)
            naming += text.startsWith(named) ? 1 : 0;
        EXPECT_EQ(naming, 1) << named.toStdString() << " in " << told.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 2);
}

class UnderWindowManagerShowdetails : public ShowdetailsTest {
protected:
    // The user fetches (the inbox's load takes the new mails), clicks the row's mail in the
    // list and then Reply, with the pointer; returns the reply window that opened.
    QWidget *fetchAndReplyByClicks(const QString &subject)
    {
        QPointer<mailfrm> inbox = Screens::load<mailfrm>(QStringLiteral("mailfrm"));
        EXPECT_TRUE(inbox);
        if (!inbox)
            return nullptr;
        inbox->show();
        EXPECT_TRUE(windowsystem::framed(inbox));
        windowsystem::window_manager_settled();
        auto *list = child<QTreeWidget>(inbox, "LV_sub");
        const QList<QTreeWidgetItem *> rows = list->findItems(subject, Qt::MatchExactly, 1);
        EXPECT_EQ(rows.size(), 1) << subject.toStdString();
        if (rows.size() != 1)
            return nullptr;
        windowsystem::clickAt(list->viewport()->mapToGlobal(list->visualItemRect(rows.first()).center()));
        EXPECT_TRUE(rows.first()->isSelected());
        windowsystem::click(child<QPushButton>(inbox, "Inreply_b"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return inbox.isNull(); }, 30000)) << "Reply left the inbox open";
        QWidget *reply = Screens::find(QStringLiteral("Showdetails"));
        EXPECT_NE(reply, nullptr);
        if (reply) {
            EXPECT_TRUE(windowsystem::framed(reply));
            windowsystem::window_manager_settled();
        }
        return reply;
    }

    // The program's main window, and in it the reply window for Ann's "Offer" as the inbox's
    // Reply opens it, an account chosen; nullptr when they do not open.
    QWidget *replyInTheMainWindow()
    {
        core::register_screens();
        auto *main = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
        EXPECT_NE(main, nullptr);
        if (!main)
            return nullptr;
        main->Timer1->stop(); // no automatic fetch meanwhile
        Screens::show(QStringLiteral("menuFrm"));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main));
        EXPECT_TRUE(windowsystem::managed(main));
        addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
        core::set_reply_from_auditor(false);
        QWidget *reply = replyTo(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
        EXPECT_NE(reply, nullptr);
        if (!reply)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isVisible(); }, 30000));
        windowsystem::window_manager_settled();
        child<QComboBox>(reply, "send_c")->setCurrentIndex(1);
        return reply;
    }

    // With the real message boxes, the user clicks Send in the reply window and, once held()
    // says the server holds the reply, Close, with the pointer. Each box that tells what became
    // of the reply is then the top window, and a click on its OK answers it: the inbox that Close
    // brings back, should it come while a box waits, comes first. whenTold runs as the first box
    // opens. The boxes' texts, in order, once `boxes` were answered and the inbox is back.
    QStringList sendCloseAndAnswer(QWidget *reply, const std::function<bool()> &held, int boxes,
                                   const std::function<void()> &whenTold = {})
    {
        core::QtPrompts onScreen;
        core::Prompts::install(&onScreen);
        const auto scripted = qScopeGuard([this] { core::Prompts::install(&prompts); });
        QPointer<QWidget> window(reply);
        QStringList told;
        QStringList notOnTop;
        QStringList unanswered;
        QList<QPointer<QMessageBox>> seen;
        bool closed = false;
        bool acting = false;
        // As the user, each once the screen shows what it needs. Two timers: a timer does not
        // fire again while its own handler waits, and the boxes may open inside Close's click.
        QTimer close;
        QObject::connect(&close, &QTimer::timeout, [&] {
            if (closed || !window || !held())
                return;
            closed = true;
            windowsystem::click(child<QPushButton>(window, "Command2"));
        });
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (acting || !closed)
                return;
            const QScopedValueRollback busy(acting, true);
            QPointer<QMessageBox> box;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *b = qobject_cast<QMessageBox *>(top);
                if (b && b->isVisible() && !seen.contains(b))
                    box = b;
            }
            if (!box)
                return;
            seen << box;
            told << box->text();
            if (told.size() == 1 && whenTold)
                whenTold();
            EXPECT_TRUE(windowsystem::framed(box));
            windowsystem::window_manager_settled();
            const auto inboxShown = [] {
                QWidget *inbox = Screens::find(QStringLiteral("mailfrm"));
                return inbox && inbox->isVisible();
            };
            if (Screens::isLoaded(QStringLiteral("mfetchinprogress_frm")) ||
                Screens::isLoaded(QStringLiteral("mailfrm"))) {
                // The inbox comes while the box waits: seen once it is on screen.
                EXPECT_TRUE(QTest::qWaitFor(inboxShown, 60000)) << "the inbox did not come within 60 s";
                if (QWidget *inbox = Screens::find(QStringLiteral("mailfrm"))) {
                    EXPECT_TRUE(windowsystem::framed(inbox));
                }
                windowsystem::window_manager_settled();
            }
            if (!box)
                return;
            const QList<quint64> order = windowsystem::stacking();
            if (order.isEmpty() || order.last() != box->winId())
                notOnTop << box->text();
            if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty())
                windowsystem::screen_image().save(
                    QStringLiteral("%1/%2_%3.png")
                        .arg(out, QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()))
                        .arg(told.size()));
            windowsystem::click(box->button(QMessageBox::Ok));
            if (!QTest::qWaitFor([&box] { return !box || !box->isVisible(); }, 10000)) {
                unanswered << box->text();
                box->button(QMessageBox::Ok)->click(); // so that the test goes on
            }
        });
        close.start(50);
        user.start(50);

        windowsystem::click(child<QPushButton>(reply, "send_b"));
        const auto inboxBack = [&] {
            QWidget *inbox = Screens::find(QStringLiteral("mailfrm"));
            return told.size() >= boxes && !acting && inbox && inbox->isVisible();
        };
        EXPECT_TRUE(QTest::qWaitFor(inboxBack, 90000))
            << "not " << boxes
            << " boxes answered and the inbox back within 90 s: " << told.join(QLatin1Char('|')).toStdString();
        close.stop();
        user.stop();
        waitForMails();
        EXPECT_TRUE(closed) << "the server never held the reply";
        EXPECT_TRUE(window.isNull());
        EXPECT_TRUE(notOnTop.isEmpty()) << "under another window: " << notOnTop.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(unanswered.isEmpty())
            << "a click on OK did not reach: " << unanswered.join(QLatin1Char('|')).toStdString();
        return told;
    }
};

// A reply waits on a slow server; meanwhile the user fetches another enquiry and presses
// the inbox's Reply on it, by real clicks. A window for that mail opens, ready to write,
// and stays while the first reply ends; each reply reaches the server once, to its own
// enquirer.
TEST_F(UnderWindowManagerShowdetails, ReplyOnAnotherMailWhileAReplyIsOnItsWayOpensAWindowForThatMail)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // The first reply is answered 10 s late, the second at once.
    ASSERT_TRUE(startSmtp(
        {QStringLiteral("--slow-mail"), QStringLiteral("10"), QStringLiteral("--slow-mails"), QStringLiteral("1")}));
    const QDateTime when(QDate(2024, 3, 2), QTime(10, 0));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price request"),
              QStringLiteral("Prices please"), when);
    QPointer<QWidget> toAnn = fetchAndReplyByClicks(QStringLiteral("Price request"));
    ASSERT_TRUE(toAnn);
    ASSERT_EQ(child<QLineEdit>(toAnn, "mailid_t")->text(), QStringLiteral("ann@x.com"));
    child<QComboBox>(toAnn, "send_c")->setCurrentIndex(1);
    windowsystem::click(child<QPushButton>(toAnn, "send_b"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !smtp.received(1, 0).isEmpty(); }, 60000))
        << "the first reply never reached the server";

    // The server holds the first reply: another enquiry is fetched and answered.
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Brochure"),
              QStringLiteral("A brochure please"), when.addSecs(60));
    QPointer<QWidget> toBob = fetchAndReplyByClicks(QStringLiteral("Brochure"));
    ASSERT_TRUE(toAnn && !child<QPushButton>(toAnn, "send_b")->isEnabled())
        << "the first reply ended before the second Reply was pressed";
    ASSERT_TRUE(toBob);
    EXPECT_NE(toBob, toAnn);
    EXPECT_EQ(child<QLineEdit>(toBob, "mailid_t")->text(), QStringLiteral("bob@x.com"));
    EXPECT_EQ(child<QLineEdit>(toBob, "subject_T")->text(), QStringLiteral("Re: Brochure"));
    EXPECT_TRUE(child<QPushButton>(toBob, "send_b")->isEnabled());
    auto *text = child<QPlainTextEdit>(toBob, "Text1");
    ASSERT_TRUE(text->isEnabled());
    EXPECT_TRUE(text->toPlainText().endsWith(QStringLiteral("A brochure please"))) << text->toPlainText().toStdString();
    // The user writes the answer at the top.
    windowsystem::click(text);
    windowsystem::keys({QStringLiteral("ctrl+Home"), QStringLiteral("T"), QStringLiteral("h"), QStringLiteral("x")});
    ASSERT_TRUE(text->toPlainText().startsWith(QStringLiteral("Thx\n"))) << text->toPlainText().toStdString();

    // The first reply ends and its window goes; the one being written stays as it is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return toAnn.isNull(); }, 60000)) << "the first reply never ended";
    ASSERT_TRUE(toBob);
    EXPECT_TRUE(toBob->isVisible());
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("Thx\n")));
    EXPECT_TRUE(child<QPushButton>(toBob, "send_b")->isEnabled());

    child<QComboBox>(toBob, "send_c")->setCurrentIndex(1);
    windowsystem::click(child<QPushButton>(toBob, "send_b"));
    waitForMails();
    EXPECT_TRUE(toBob.isNull());
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    const QList<ReceivedMail> got = smtp.received(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0).rcptTo, QStringList{QStringLiteral("ann@x.com")});
    EXPECT_TRUE(got.at(0).data.contains("Subject: Re: Price request\r\n"));
    EXPECT_TRUE(got.at(0).data.trimmed().endsWith("Prices please"));
    EXPECT_EQ(got.at(1).rcptTo, QStringList{QStringLiteral("bob@x.com")});
    EXPECT_TRUE(got.at(1).data.contains("Subject: Re: Brochure\r\n"));
    EXPECT_TRUE(got.at(1).data.contains("\r\n\r\nThx\r\n")) << got.at(1).data.toStdString();
    EXPECT_TRUE(got.at(1).data.trimmed().endsWith("A brochure please"));
    EXPECT_EQ(smtp.received(3, 1000).size(), 2);
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 2);
}

// In the program's main window the user fetches, clicks an enquiry that came to the second
// account and then Reply, and types at once: the reply window has the keyboard, the text goes
// where the answer is written, and the account the enquiry came to is the one chosen.
TEST_F(UnderWindowManagerShowdetails, TheInboxsReplyOpensReadyToWriteUnderTheAccountTheMailCameTo)
{
    core::register_screens();
    auto *main = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(main, nullptr);
    main->Timer1->stop(); // no automatic fetch meanwhile
    Screens::show(QStringLiteral("menuFrm"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(windowsystem::managed(main));
    addAccount(QStringLiteral("info"), QStringLiteral("info@acme.com"));
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price request"),
              QStringLiteral("Prices please"), QDateTime(QDate(2024, 3, 2), QTime(10, 0)));
    QPointer<mailfrm> inbox = Screens::load<mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_TRUE(inbox);
    inbox->show();
    ASSERT_TRUE(windowsystem::framed(inbox));
    windowsystem::window_manager_settled();
    auto *list = child<QTreeWidget>(inbox, "LV_sub");
    const QList<QTreeWidgetItem *> rows = list->findItems(QStringLiteral("Price request"), Qt::MatchExactly, 1);
    ASSERT_EQ(rows.size(), 1);
    windowsystem::clickAt(list->viewport()->mapToGlobal(list->visualItemRect(rows.first()).center()));
    windowsystem::click(child<QPushButton>(inbox, "Inreply_b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.isNull(); }, 30000)) << "Reply left the inbox open";
    QWidget *reply = Screens::find(QStringLiteral("Showdetails"));
    ASSERT_NE(reply, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([reply] { return reply->isVisible(); }, 30000));
    windowsystem::window_manager_settled();
    EXPECT_EQ(child<QComboBox>(reply, "send_c")->currentText(), QStringLiteral("sales"));

    windowsystem::keys({QStringLiteral("T"), QStringLiteral("h"), QStringLiteral("x")});
    auto *text = child<QPlainTextEdit>(reply, "Text1");
    EXPECT_TRUE(QTest::qWaitFor([text] { return text->toPlainText().startsWith(QStringLiteral("Thx\n")); }, 10000))
        << text->toPlainText().toStdString();
    EXPECT_TRUE(text->toPlainText().endsWith(QStringLiteral("-----Your Original Message-----\nPrices please")));
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty())
        windowsystem::screen_image().save(out + QStringLiteral("/reply_ready_to_write.png"));
}

// By real clicks in the inbox: Reply on Ann's enquiry and type, Reply on Bob's, Reply on Ann's
// again. Ann's window comes back over Bob's with what was typed, and no other opens.
TEST_F(UnderWindowManagerShowdetails, ReplyOnAnnBobAnnBringsBackTheWindowBeingWrittenToAnn)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    const QDateTime when(QDate(2024, 3, 2), QTime(10, 0));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price request"),
              QStringLiteral("Prices please"), when);
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Brochure"),
              QStringLiteral("A brochure please"), when.addSecs(60));
    QPointer<QWidget> toAnn = fetchAndReplyByClicks(QStringLiteral("Price request"));
    ASSERT_TRUE(toAnn);
    ASSERT_EQ(child<QLineEdit>(toAnn, "mailid_t")->text(), QStringLiteral("ann@x.com"));
    auto *text = child<QPlainTextEdit>(toAnn, "Text1");
    windowsystem::click(text);
    windowsystem::keys({QStringLiteral("ctrl+Home"), QStringLiteral("T"), QStringLiteral("h"), QStringLiteral("x")});
    ASSERT_TRUE(text->toPlainText().startsWith(QStringLiteral("Thx\n"))) << text->toPlainText().toStdString();

    QPointer<QWidget> toBob = fetchAndReplyByClicks(QStringLiteral("Brochure"));
    ASSERT_TRUE(toBob);
    ASSERT_NE(toBob, toAnn);
    ASSERT_EQ(child<QLineEdit>(toBob, "mailid_t")->text(), QStringLiteral("bob@x.com"));
    EXPECT_TRUE(windowsystem::stacked_above(toBob, toAnn));

    QPointer<QWidget> again = fetchAndReplyByClicks(QStringLiteral("Price request"));
    ASSERT_TRUE(toAnn);
    EXPECT_EQ(again, toAnn);
    EXPECT_TRUE(toAnn->isVisible());
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("Thx\n"))) << text->toPlainText().toStdString();
    EXPECT_TRUE(text->toPlainText().endsWith(QStringLiteral("Prices please")));
    ASSERT_TRUE(toBob);
    EXPECT_TRUE(toBob->isVisible());
    EXPECT_TRUE(windowsystem::stacked_above(toAnn, toBob));
    int windows = 0;
    for (QWidget *w : QApplication::allWidgets())
        windows += qobject_cast<Showdetails *>(w) != nullptr;
    EXPECT_EQ(windows, 2);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

// By a real click on Ann's enquiry and the Down key to Bob's, then Reply: the preview shows
// Bob's mail, and the reply goes to Bob quoting his own enquiry, nothing of Ann's.
TEST_F(UnderWindowManagerShowdetails, ReplyAfterTheDownKeyAnswersTheMailTheHighlightMovedTo)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    const QDateTime when(QDate(2024, 3, 2), QTime(10, 0));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price request"),
              QStringLiteral("Name: Ann Smith\nAddress: 1 Mill Lane\nPrices please"), when);
    writeMail(QStringLiteral("bob@y.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Brochure"),
              QStringLiteral("Name: Bob Jones\nAddress: 9 High St\nA brochure please"), when.addSecs(60));
    QPointer<mailfrm> inbox = Screens::load<mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_TRUE(inbox);
    inbox->show();
    ASSERT_TRUE(windowsystem::framed(inbox));
    windowsystem::window_manager_settled();
    auto *list = child<QTreeWidget>(inbox, "LV_sub");
    auto *body = child<QPlainTextEdit>(inbox, "txt_body");
    const QList<QTreeWidgetItem *> ann = list->findItems(QStringLiteral("ann@x.com"), Qt::MatchExactly, 0);
    ASSERT_EQ(ann.size(), 1);
    windowsystem::clickAt(list->viewport()->mapToGlobal(list->visualItemRect(ann.first()).center()));
    ASSERT_TRUE(body->toPlainText().startsWith(QStringLiteral("Name: Ann"))) << body->toPlainText().toStdString();
    windowsystem::keys({QStringLiteral("Down")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->toPlainText().startsWith(QStringLiteral("Name: Bob")); }, 30000))
        << body->toPlainText().toStdString();
    EXPECT_TRUE(child<QLabel>(inbox, "lbl_from")->text().startsWith(QStringLiteral("From:  bob@y.com")));
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty())
        windowsystem::screen_image().save(out + QStringLiteral("/inbox_after_down.png"));

    windowsystem::click(child<QPushButton>(inbox, "Inreply_b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.isNull(); }, 30000)) << "Reply left the inbox open";
    QWidget *reply = Screens::find(QStringLiteral("Showdetails"));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(child<QLineEdit>(reply, "mailid_t")->text(), QStringLiteral("bob@y.com"));
    EXPECT_EQ(child<QLineEdit>(reply, "subject_T")->text(), QStringLiteral("Re: Brochure"));
    const QString quoted = child<QPlainTextEdit>(reply, "Text1")->toPlainText();
    EXPECT_TRUE(quoted.endsWith(QStringLiteral("Name: Bob Jones\nAddress: 9 High St\nA brochure please")))
        << quoted.toStdString();
    EXPECT_FALSE(quoted.contains(QStringLiteral("Ann"))) << quoted.toStdString();
}

// By clicks in the main window: Close while the server holds the whole reply and says nothing.
// The user is told that it may have arrived in boxes on top, which a click answers, and then the
// inbox is back.
TEST_F(UnderWindowManagerShowdetails, AfterCloseTheBoxesThatTheReplyMayHaveArrivedAreOnTop)
{
    QWidget *reply = replyInTheMainWindow();
    ASSERT_NE(reply, nullptr);
    ASSERT_TRUE(startSmtp({QStringLiteral("--hang-at"), QStringLiteral("1")}));
    const QStringList told = sendCloseAndAnswer(
        reply, [this] { return !smtp.received(1, 0).isEmpty(); }, 2);
    ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told.at(0).startsWith(QStringLiteral("Reply to ann@x.com, subject \"Re: Offer\": ")))
        << told.at(0).toStdString();
    EXPECT_TRUE(told.at(0).endsWith(QStringLiteral("may have arrived."))) << told.at(0).toStdString();
    EXPECT_EQ(told.at(1), QString::number(platform::errnum::Mail));
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1);
    EXPECT_EQ(smtp.received(2, 1000).size(), 1);
}

// The same while another program holds the database as the server takes the reply: the box
// that says it went and its record waits is on top, and the row is written once the database
// is free.
TEST_F(UnderWindowManagerShowdetails, AfterCloseTheBoxThatTheReplyWentWhileItsRowWaitsIsOnTop)
{
    QWidget *reply = replyInTheMainWindow();
    ASSERT_NE(reply, nullptr);
    ASSERT_TRUE(startSmtp());
    DatabaseHolder tool;
    ASSERT_TRUE(tool.hold(core::database_path(), 0, DatabaseHolder::As::Changing));
    const QStringList told = sendCloseAndAnswer(
        reply, [] { return !ReplyRecord::kept().isEmpty(); }, 1, [&tool] { tool.release(); });
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told.at(0).startsWith(
        QStringLiteral("The reply to ann@x.com was sent, but the database could not take its record now (")))
        << told.at(0).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return reply_rows_waiting() == 0; }, 30000))
        << "the row was not written within 30 s of the database being free";
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1);
    EXPECT_EQ(smtp.received(2, 1000).size(), 1);
}

TEST_F(ShowdetailsTest, CloseActsAtOnceWhileAFetchsResponseWaitsBehindTheReply)
{
    closeAReplyWhileAFetchsResponseWaitsBehindIt([](QWidget *w) { child<QPushButton>(w, "Command2")->click(); });
}

TEST_F(UnderWindowManagerShowdetails, ClickingCloseActsAtOnceWhileAFetchsResponseWaitsBehindTheReply)
{
    closeAReplyWhileAFetchsResponseWaitsBehindIt(
        [](QWidget *w) { windowsystem::click(child<QPushButton>(w, "Command2")); });
}

// The same by real clicks: the Close button, and the window's close box (the window
// manager's close of that window).
TEST_F(UnderWindowManagerShowdetails, ClickingCloseWithdrawsAReplyWaitingBehindAnotherMail)
{
    closeAReplyWaitingBehindAnotherMail([](QWidget *w) { windowsystem::click(child<QPushButton>(w, "Command2")); });
}

TEST_F(UnderWindowManagerShowdetails, TheCloseBoxWithdrawsAReplyWaitingBehindAnotherMail)
{
    // Named by the window, as the close box names it: a key binding acts on the window the
    // window manager has taken as focused, which on a busy machine may lag behind the program's.
    closeAReplyWaitingBehindAnotherMail([](QWidget *w) {
        ASSERT_TRUE(windowsystem::managed(w));
        windowsystem::close_by_window_manager(w);
    });
}

// Another program holds the database with a change open, longer than any wait of ours, while
// the server takes a reply: the user is told the reply went and its record waits, the window
// goes (no second Send), and the row is written once the database is free, once.
TEST_F(ShowdetailsTest, AReplyTheServerTookWhileAnotherProgramHoldsTheDatabaseGetsItsRowOnceItIsFree)
{
    DatabaseHolder tool;
    QWidget *w = replyToAnnWhileAnotherProgramHolds(tool);
    ASSERT_NE(w, nullptr);
    const QString told = sendToldOnceItWent(w);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.contains(QStringLiteral("database is locked"))) << told.toStdString();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Showdetails"))) << "Send is offered again";
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
    EXPECT_EQ(reply_rows_waiting(), 1);

    tool.release();
    EXPECT_TRUE(QTest::qWaitFor([] { return reply_rows_waiting() == 0; }, 30000))
        << "the row was not written within 30 s of the database being free";
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(lqx_to || '|' || lqx_subject || '|' || lqx_sentdate || '|' || "
                                    "lqx_sentaccount || '|' || lqx_sentmailid || '|' || lqx_body, '#') "
                                    "FROM sentitems_tbl"))
                  .toString(),
              QStringLiteral("ann@x.com|Re: Offer|3/2/2024 2:05:00 PM|sales||\r\n\r\n\r\n-----Your Original "
                             "Message-----\r\nHello"));
    EXPECT_EQ(smtp.received(2, 1000).size(), 1);
}

// The program ends while the reply's row waits for a database another program holds: the row
// is kept in the program folder, and the next start writes it once the database is free, once.
TEST_F(ShowdetailsTest, AReplyWhoseRowWaitsForTheDatabaseAtTheProgramsEndIsWrittenAtTheNextStart)
{
    DatabaseHolder tool;
    QWidget *w = replyToAnnWhileAnotherProgramHolds(tool);
    ASSERT_NE(w, nullptr);
    // Exit once the server has the reply: its thread waits for the database then.
    QTimer exitOnceTaken;
    QObject::connect(&exitOnceTaken, &QTimer::timeout, [this, &exitOnceTaken] {
        if (smtp.received(1, 0).size() == 1) {
            exitOnceTaken.stop();
            core::end_program(0);
        }
    });
    programending::runUntilTheEnd([&] {
        child<QPushButton>(w, "send_b")->click();
        exitOnceTaken.start(20);
    });
    ASSERT_EQ(smtp.received(1).size(), 1);
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
    EXPECT_EQ(ReplyRecord::kept().size(), 1);

    tool.release();
    // The next start, and one after it.
    for (int start = 1; start <= 2; ++start) {
        core::close_database();
        ASSERT_TRUE(core::open_database());
        write_waiting_reply_rows();
        EXPECT_EQ(reply_rows_waiting(), 0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(lqx_to || '|' || lqx_subject || '|' || lqx_sentdate, "
                                        "'#') FROM sentitems_tbl"))
                      .toString(),
                  QStringLiteral("ann@x.com|Re: Offer|3/2/2024 2:05:00 PM"));
    }
    EXPECT_EQ(smtp.received(2, 1000).size(), 1);
}

// Close, or Esc, while the row of a reply the server took waits for a database another
// program holds: the user is told once that the reply went, not left to think Close stopped it.
TEST_F(ShowdetailsTest, CloseWhileTheRowOfATakenReplyWaitsTellsOnceThatItWent)
{
    closeAReplyWhoseRowWaits([](QWidget *w) { child<QPushButton>(w, "Command2")->click(); });
}

TEST_F(ShowdetailsTest, EscWhileTheRowOfATakenReplyWaitsTellsOnceThatItWent)
{
    closeAReplyWhoseRowWaits([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
}

// Another program reads the database, so that each commit fails, while the same mail is
// answered twice with the same text in the same second: each reply is told as sent with its
// record waiting, and once the reader lets go each gets its row. Two mails, two rows.
TEST_F(ShowdetailsTest, TwoEqualRepliesWhileAnotherProgramReadsTheDatabaseGetARowEach)
{
    DatabaseHolder tool;
    QWidget *w = replyToAnnWhileAnotherProgramHolds(tool, DatabaseHolder::As::Reader);
    ASSERT_NE(w, nullptr);
    child<QPushButton>(w, "send_b")->click();
    waitForMails();
    QWidget *again = open(QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello"));
    ASSERT_NE(again, nullptr);
    child<QComboBox>(again, "send_c")->setCurrentIndex(1);
    child<QPushButton>(again, "send_b")->click();
    waitForMails();

    EXPECT_EQ(smtp.received(2).size(), 2);
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('|')).toStdString();
    for (const QString &text : told)
        EXPECT_TRUE(text.startsWith(QStringLiteral("The reply to ann@x.com was sent"))) << text.toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 0);
    EXPECT_EQ(reply_rows_waiting(), 2);

    tool.release();
    EXPECT_TRUE(QTest::qWaitFor([] { return reply_rows_waiting() == 0; }, 30000))
        << "the rows were not written within 30 s of the database being free";
    const QString row = QStringLiteral("ann@x.com|Re: Offer|3/2/2024 2:05:00 PM|sales|");
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(lqx_to || '|' || lqx_subject || '|' || lqx_sentdate || '|' || "
                                    "lqx_sentaccount || '|' || lqx_sentmailid, '#') FROM sentitems_tbl"))
                  .toString(),
              row + QLatin1Char('#') + row);
    EXPECT_EQ(smtp.received(3, 1000).size(), 2);
    EXPECT_EQ(prompts.messages().size(), 2);
}

// The program folder takes no record of a reply (something else has its record folder's
// name) while another program holds the database: the user is told the reply went and that
// its record is kept only until the program ends; its row is written once the database is free.
TEST_F(ShowdetailsTest, AReplyWhoseRecordTheProgramFolderCannotKeepIsToldAsKeptUntilTheProgramEnds)
{
    QFile blocking(homeFile(QStringLiteral(".replyrows")));
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    blocking.close();
    DatabaseHolder tool;
    QWidget *w = replyToAnnWhileAnotherProgramHolds(tool);
    ASSERT_NE(w, nullptr);
    const QString told = sendToldOnceItWent(w);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.endsWith(QStringLiteral(". The record is kept until the program ends and written to the "
                                             "sent items once the database is free.")))
        << told.toStdString();
    EXPECT_EQ(ReplyRecord::kept().size(), 0);
    EXPECT_EQ(reply_rows_waiting(), 1);

    tool.release();
    EXPECT_TRUE(QTest::qWaitFor([] { return reply_rows_waiting() == 0; }, 30000))
        << "the row was not written within 30 s of the database being free";
    EXPECT_EQ(rowCount(QStringLiteral("sentitems_tbl")), 1);
}

} // namespace
