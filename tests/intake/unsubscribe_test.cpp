#include "automailwait.h"
#include "intakefixture.h"

#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "intake/fetch.h"
#include "intake/unsubscribe.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace intake;

namespace {

const QDateTime kEnabled(QDate(2024, 3, 1), QTime(9, 0, 0));

class UnsubscribeTest : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        useMailtoHandler(QStringLiteral("mailreader.desktop")); // every fetch re-reads the inbox
        addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
        sql(QStringLiteral("INSERT INTO unsub_detail VALUES ('Reply with Keyword Entry no:', 'UNSUBSCRIBE', 'Arial', "
                           "'2', -1, 0, 'Short', 300)"));
        sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('joe@x.com', '1001')"));
        sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('amy@x.com', '1002')"));
        core::save_setting(QStringLiteral("enabledUnsubDate"), QStringLiteral("3/1/2024 9:00:00 AM"));
    }

    QString fetch()
    {
        MailIntake intake;
        EXPECT_TRUE(intake.open());
        intake.fetch_mail();
        waitForAutomaticMails();
        return intake.status_text();
    }

    platform::MailItem request(const QString &from, const QString &subject, const QDateTime &received) const
    {
        platform::MailItem m;
        m.subject = subject;
        m.senderAddress = from;
        m.toAddress = QStringLiteral("sales@acme.com");
        m.received = received;
        m.messageId = QStringLiteral("<r1@x.com>");
        return m;
    }

    int blocked(const QString &address) const
    {
        return rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = '%1'").arg(address));
    }

    // As the Subscription Manager's Unblock, saved, leaves the table.
    void unblock(const QString &address)
    {
        sql(QStringLiteral("DELETE FROM unsubscribe_tbl WHERE email = ?"), {address});
    }

    // The confirmations the server got, each to its recipients; one more than expected is
    // waited for a while, so that a confirmation too many shows.
    QList<QStringList> confirmations(int expected)
    {
        QList<QStringList> out;
        for (const ReceivedMail &m : smtp.received(expected + 1, 1500))
            out << m.rcptTo;
        return out;
    }

    // The text of a message as it arrived, read back by the mail store.
    static QString textOf(const ReceivedMail &mail)
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("m.eml"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(mail.data);
        f.close();
        const auto item = platform::MailStore::readMessage(path);
        return item ? item->body : QString();
    }
};

TEST_F(UnsubscribeTest, ARequestBlocksTheAddressAndIsConfirmedOnce)
{
    ASSERT_TRUE(startSmtp());
    writeMail(QStringLiteral("joe@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("unsubscribe: 1001"),
              QStringLiteral("please"), kEnabled.addDays(1));

    EXPECT_EQ(fetch(), QStringLiteral("1 of 1 mails processed"));
    EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), 1);
    const QList<ReceivedMail> got = smtp.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcptTo, QStringList{QStringLiteral("joe@x.com")});
    EXPECT_TRUE(got[0].data.contains("Subject: You have been unsubscribed"));
    EXPECT_TRUE(got[0].data.contains("In-Reply-To:"));

    // Met again on the next fetch: no second row, no second confirmation.
    EXPECT_EQ(fetch(), QStringLiteral("0 of 1 mails processed"));
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl")), 1);
    EXPECT_EQ(smtp.received(2, 1500).size(), 1);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
}

TEST_F(UnsubscribeTest, WithoutTheEnabledDateNothingHappens)
{
    core::save_setting(QStringLiteral("enabledUnsubDate"), QString());
    writeMail(QStringLiteral("joe@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("unsubscribe: 1001"),
              QStringLiteral("please"), kEnabled.addDays(1));
    EXPECT_EQ(fetch(), QStringLiteral("1 of 1 mails processed"));
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl")), 0);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(UnsubscribeTest, TheDateGateOpensAtTheEnabledMoment)
{
    ASSERT_TRUE(startSmtp());
    const UnsubSettings settings = read_unsub_settings();
    ASSERT_EQ(settings.enabledSince, kEnabled);
    EXPECT_FALSE(handle_unsubscribe_request(
        request(QStringLiteral("joe@x.com"), QStringLiteral("UNSUBSCRIBE 1001"), kEnabled.addSecs(-60)), nullptr,
        Transport::Mapi, settings));
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl")), 0);
    EXPECT_TRUE(
        handle_unsubscribe_request(request(QStringLiteral("joe@x.com"), QStringLiteral("UNSUBSCRIBE 1001"), kEnabled),
                                   nullptr, Transport::Mapi, settings));
    EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), 1);
}

TEST_F(UnsubscribeTest, OnlyTheEntrysOwnAddressCanTakeItOff)
{
    const UnsubSettings settings = read_unsub_settings();
    // joe names amy's number: nothing changes and nothing is sent (no server runs).
    EXPECT_FALSE(handle_unsubscribe_request(
        request(QStringLiteral("joe@x.com"), QStringLiteral("unsubscribe 1002"), kEnabled.addDays(1)), nullptr,
        Transport::Mapi, settings));
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl")), 0);

    ASSERT_TRUE(startSmtp());
    EXPECT_TRUE(handle_unsubscribe_request(
        request(QStringLiteral("AMY@X.com"), QStringLiteral("unsubscribe 1002"), kEnabled.addDays(1)), nullptr,
        Transport::Mapi, settings));
    EXPECT_EQ(blocked(QStringLiteral("amy@x.com")), 1);
}

TEST_F(UnsubscribeTest, TheEntryNumberIsWhatTheSubjectHoldsBesideTheKeyword)
{
    const struct {
        QString subject, number;
    } cases[] = {
        {QStringLiteral("unsubscribe: 1001"), QStringLiteral("1001")},
        {QStringLiteral("UnSubscribe:1001"), QStringLiteral("1001")},
        {QStringLiteral("unsubscribe 1001 UNSUBSCRIBE"), QStringLiteral("1001")},
        {QStringLiteral("  unsubscribe  00300 "), QStringLiteral("00300")},
        {QStringLiteral("unsubscribe"), QString()},
        {QStringLiteral("unsubscribe: abc"), QString()},
        {QStringLiteral("Re: UNSUBSCRIBE 10303"), QStringLiteral("10303")},
        {QStringLiteral("AW:UNSUBSCRIBE 10303"), QStringLiteral("10303")},
        {QStringLiteral("SV: Fwd: unsubscribe 10303"), QStringLiteral("10303")},
        {QStringLiteral("unsubscribe 10303"), QStringLiteral("10303")},
        {QStringLiteral("UNSUBSCRIBE 10303 10304"), QString()},
        {QStringLiteral("UNSUBSCRIBE abc"), QString()},
        {QStringLiteral("UNSUBSCRIBE 10303abc"), QString()},
        {QStringLiteral("UNSUBSCRIBE 1e5"), QString()},
        {QStringLiteral("UNSUBSCRIBE -300"), QString()},
        {QStringLiteral("10303"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(entry_number(c.subject, QStringLiteral("UNSUBSCRIBE")), c.number) << c.subject.toStdString();

    EXPECT_TRUE(subject_has_keyword(QStringLiteral("please UNSUBSCRIBE me"), QStringLiteral("unsubscribe")));
    EXPECT_FALSE(subject_has_keyword(QStringLiteral("anything"), QStringLiteral("  ")));
    EXPECT_FALSE(subject_has_keyword(QStringLiteral("anything"), QString()));
}

TEST_F(UnsubscribeTest, ReplyPrefixesDoNotHideTheNumberAndTwoNumbersNameNoOne)
{
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('kim@x.com', '10303')"));
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('lee@x.com', '10304')"));
    ASSERT_TRUE(startSmtp());
    const struct {
        QString subject;
        bool honoured;
    } cases[] = {
        {QStringLiteral("Re: UNSUBSCRIBE 10303"), true}, {QStringLiteral("AW:UNSUBSCRIBE 10303"), true},
        {QStringLiteral("unsubscribe 10303"), true},     {QStringLiteral("UNSUBSCRIBE 10303 10304"), false},
        {QStringLiteral("UNSUBSCRIBE abc"), false},
    };
    for (const auto &c : cases) {
        sql(QStringLiteral("DELETE FROM unsubscribe_tbl"));
        // As the intake meets it: a mail in the inbox, fetched. The inbox holds that mail alone.
        for (const char *sub : {"new", "cur"}) {
            QDir box(QDir(maildir()).filePath(QLatin1String(sub)));
            for (const QString &file : box.entryList(QDir::Files))
                box.remove(file);
        }
        writeMail(QStringLiteral("kim@x.com"), QStringLiteral("sales@acme.com"), c.subject, QStringLiteral("please"),
                  kEnabled.addDays(1));
        fetch();
        EXPECT_EQ(blocked(QStringLiteral("kim@x.com")), c.honoured ? 1 : 0) << c.subject.toStdString();
        EXPECT_EQ(blocked(QStringLiteral("lee@x.com")), 0) << c.subject.toStdString();
    }
}

// A web form's mail carries the address the visitor typed in From: it speaks for
// nobody. So do mails the organisation's own address sent for someone, as the forms'
// scripts of earlier releases did (their envelope or Sender is the account's address).
TEST_F(UnsubscribeTest, AMailWrittenForItsSenderBySomeoneElseUnsubscribesNobody)
{
    ASSERT_TRUE(startSmtp());
    const struct {
        const char *label;
        QString headers;
        bool honoured;
    } cases[] = {
        {"sent through a form", QStringLiteral("X-Lumenquill-Form: yes\r\n"), false},
        {"form mark in other case", QStringLiteral("x-lumenquill-form: yes\r\n"), false},
        {"the account's envelope", QStringLiteral("Return-Path: <sales@acme.com>\r\n"), false},
        {"the account's envelope, other case", QStringLiteral("Return-Path: <Sales@Acme.com>\r\n"), false},
        {"the account as Sender", QStringLiteral("Sender: sales@acme.com\r\n"), false},
        {"his own envelope", QStringLiteral("Return-Path: <joe@x.com>\r\n"), true},
        {"his provider's envelope", QStringLiteral("Return-Path: <bounce-77@mail.x.com>\r\n"), true},
        {"no envelope written", QString(), true},
    };
    int confirmations = 0;
    int serial = 0;
    for (const auto &c : cases) {
        sql(QStringLiteral("DELETE FROM unsubscribe_tbl"));
        sql(QStringLiteral("DELETE FROM sales"));
        for (const char *sub : {"new", "cur"}) {
            QDir box(QDir(maildir()).filePath(QLatin1String(sub)));
            for (const QString &file : box.entryList(QDir::Files))
                box.remove(file);
        }
        writeMail(QStringLiteral("joe@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Re: UNSUBSCRIBE 1001"),
                  QStringLiteral("please"), kEnabled.addDays(1).addSecs(++serial), c.headers); // a mail of its own
        fetch();
        EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), c.honoured ? 1 : 0) << c.label;
        confirmations += c.honoured ? 1 : 0;
        // The confirmation has ended with the fetch's mails: what arrived is all there is.
        EXPECT_EQ(smtp.received(confirmations + 1, 300).size(), confirmations) << c.label;
        // The mail itself is kept as any mail of the account.
        EXPECT_EQ(rowCount(QStringLiteral("sales")), 1) << c.label;
    }
}

TEST_F(UnsubscribeTest, TheConfirmationCarriesTheAccountLineAndTheSignature)
{
    ASSERT_TRUE(startSmtp());
    sql(QStringLiteral("UPDATE unsubconfirm_tbl SET mailcontent = 'You are off the list.', addquery = 1, "
                       "signature = 'Office'"));
    sql(QStringLiteral("INSERT INTO sign (signtitle, signtext) VALUES ('Office', 'Acme Sales')"));
    const MailId account{QStringLiteral("sales@acme.com"), QStringLiteral("sales"), 1};
    EXPECT_TRUE(handle_unsubscribe_request(
        request(QStringLiteral("joe@x.com"), QStringLiteral("unsubscribe 1001"), kEnabled.addDays(1)), &account,
        Transport::Mapi, read_unsub_settings()));
    const QList<ReceivedMail> got = smtp.received(1);
    ASSERT_EQ(got.size(), 1);
    const QString text = textOf(got[0]).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(text.trimmed(), QStringLiteral("You are off the list.\nsales@acme.com\n\nAcme Sales"));
}

TEST_F(UnsubscribeTest, MissingSettingsRowsOrABlankKeywordNeverStopTheFetch)
{
    writeMail(QStringLiteral("joe@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("unsubscribe: 1001"),
              QStringLiteral("please"), kEnabled.addDays(1));

    // A blank keyword matches nothing.
    sql(QStringLiteral("UPDATE unsub_detail SET unsub_keyword = ' '"));
    EXPECT_EQ(fetch(), QStringLiteral("1 of 1 mails processed"));
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl")), 0);

    // No unsub_detail row: unsubscribing is off.
    sql(QStringLiteral("DELETE FROM unsub_detail"));
    sql(QStringLiteral("DELETE FROM sales"));
    EXPECT_EQ(fetch(), QStringLiteral("1 of 1 mails processed"));
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl")), 0);

    // No confirmation row: the address is blocked, nothing is sent, the log says so.
    sql(QStringLiteral("INSERT INTO unsub_detail (unsub_keyword, enable_unsub) VALUES ('UNSUBSCRIBE', -1)"));
    sql(QStringLiteral("DELETE FROM unsubconfirm_tbl"));
    sql(QStringLiteral("DELETE FROM sales"));
    EXPECT_EQ(fetch(), QStringLiteral("1 of 1 mails processed"));
    EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), 1);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    QFile log(homeFile(QStringLiteral("errorlog.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("joe@x.com was unsubscribed without one"));
}

// A mail's display name is its sender's own words: it never changes what is kept for
// another address. joe writes from "amy@x.com" <joe@x.com> on the default path (no other
// mail program registered) while amy is blocked.
TEST_F(UnsubscribeTest, ADisplayNameNeverChangesWhatIsKeptForAnotherAddress)
{
    useMailtoHandler(QString());
    ASSERT_TRUE(startSmtp());
    const struct {
        const char *label;
        QString subject;
        bool joeBlocked;
    } cases[] = {
        {"his own number", QStringLiteral("unsubscribe 1001"), true},
        {"her number", QStringLiteral("unsubscribe 1002"), false},
    };
    int confirmations = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        sql(QStringLiteral("DELETE FROM unsubscribe_tbl"));
        sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('amy@x.com')"));
        writeMail(QStringLiteral("\"amy@x.com\" <joe@x.com>"), QStringLiteral("sales@acme.com"), c.subject,
                  QStringLiteral("please"), kEnabled.addDays(1));
        fetch();
        EXPECT_EQ(blocked(QStringLiteral("amy@x.com")), 1);
        EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), c.joeBlocked ? 1 : 0);
        EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl")), c.joeBlocked ? 2 : 1);
        confirmations += c.joeBlocked ? 1 : 0;
        const QList<ReceivedMail> got = smtp.received(confirmations, 30000);
        EXPECT_EQ(smtp.received(confirmations + 1, 300).size(), confirmations);
        for (const ReceivedMail &m : got)
            EXPECT_EQ(m.rcptTo, QStringList{QStringLiteral("joe@x.com")});
    }
}

// A number given by an earlier release to a contact's whole text ("Ann Lee <ann@x.com>")
// is that address's: her reply from it is honoured, and her address is what is blocked.
TEST_F(UnsubscribeTest, ANumberGivenToAWholeTextBelongsToItsAddress)
{
    ASSERT_TRUE(startSmtp());
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('Ann Lee <ann@x.com>', '1003')"));
    writeMail(QStringLiteral("Ann <ANN@x.com>"), QStringLiteral("sales@acme.com"),
              QStringLiteral("Re: UNSUBSCRIBE 1003"), QString(), kEnabled.addDays(1));
    fetch();
    EXPECT_EQ(blocked(QStringLiteral("ann@x.com")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl")), 1);
    const QList<ReceivedMail> got = smtp.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcptTo, QStringList{QStringLiteral("ANN@x.com")});
}

// A request is honoured in the words the mail that carried its number asked for: the
// keyword of a mail that went, after the keyword was changed; not one no mail went with.
TEST_F(UnsubscribeTest, TheKeywordAMailWentWithStillUnsubscribes)
{
    ASSERT_TRUE(startSmtp());
    sql(QStringLiteral("CREATE TABLE IF NOT EXISTS send_queue_tbl (queueid INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "mailingid INTEGER, pos INTEGER, address TEXT COLLATE NOCASE, subject TEXT, first_line TEXT, "
                       "token TEXT, list_unsubscribe TEXT, state TEXT COLLATE NOCASE, detail TEXT)"));
    sql(QStringLiteral(
        "INSERT INTO send_queue_tbl (mailingid, pos, address, token, state) VALUES "
        "(1, 0, 'joe@x.com', 'UNSUBSCRIBE 1001', 'sent'), (1, 1, 'amy@x.com', 'LEAVE 1002', 'pending')"));
    sql(QStringLiteral("UPDATE unsub_detail SET unsub_keyword = 'STOP'"));
    const struct {
        QString from;
        QString subject;
        bool honoured;
    } cases[] = {
        {QStringLiteral("joe@x.com"), QStringLiteral("Re: unsubscribe 1001"), true}, // as his mail asked
        {QStringLiteral("amy@x.com"), QStringLiteral("LEAVE 1002"), false},          // no mail went with it
        {QStringLiteral("amy@x.com"), QStringLiteral("stop 1002"), true},            // the keyword of now
    };
    for (const auto &c : cases) {
        EXPECT_EQ(handle_unsubscribe_request(request(c.from, c.subject, kEnabled.addDays(1)), nullptr, Transport::Mapi,
                                             read_unsub_settings()),
                  c.honoured)
            << c.subject.toStdString();
        EXPECT_EQ(blocked(c.from), c.honoured ? 1 : 0) << c.subject.toStdString();
    }
}

// RFC 3834: an automatic mail is never answered automatically. A request that one
// carries is honoured all the same.
TEST_F(UnsubscribeTest, AnAutomaticRequestIsHonouredButNotAnswered)
{
    ASSERT_TRUE(startSmtp());
    writeMail(QStringLiteral("joe@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("UNSUBSCRIBE 1001"),
              QString(), kEnabled.addDays(1), QStringLiteral("Auto-Submitted: auto-generated\r\n"));
    fetch();
    EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), 1);
    EXPECT_EQ(smtp.received(1, 1500).size(), 0);
}

// A request still in the inbox is met again by each fetch: where the store is only read,
// every request; where taken mails are moved, one that found its address blocked already.
// It is honoured once: an unblock in the Subscription Manager since stands, and only a new
// request mail blocks the address again. The requests go to no account's address, so only
// an honoured one is moved.
TEST_F(UnsubscribeTest, ARequestMetAgainAfterAnUnblockIsNotHonouredAgain)
{
    ASSERT_TRUE(startSmtp());
    const QString joe = QStringLiteral("joe@x.com");
    const QStringList toJoe{joe};
    const struct {
        const char *label;
        QString handler;
        int requests; // mails asking before the unblock
    } cases[] = {
        {"a store that is only read", QStringLiteral("mailreader.desktop"), 1},
        {"a store that is only read, two requests", QStringLiteral("mailreader.desktop"), 2},
        {"taken mails moved, the second request met blocked", QString(), 2},
    };
    int sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        useMailtoHandler(c.handler);
        for (const char *sub : {"new", "cur"}) {
            QDir box(QDir(maildir()).filePath(QLatin1String(sub)));
            for (const QString &file : box.entryList(QDir::Files))
                box.remove(file);
        }
        const int day = sent + 1; // each case's mails are mails of their own
        for (int i = 0; i < c.requests; ++i)
            writeMail(joe, QStringLiteral("office@acme.com"), QStringLiteral("unsubscribe: 1001"),
                      QStringLiteral("please"), kEnabled.addDays(day).addSecs(i));
        fetch();
        ASSERT_EQ(blocked(joe), 1);
        ++sent;
        ASSERT_EQ(confirmations(sent).size(), sent);

        unblock(joe);
        fetch();
        fetch();
        EXPECT_EQ(blocked(joe), 0);
        EXPECT_EQ(confirmations(sent).size(), sent);

        // A new request from him is honoured and confirmed.
        writeMail(joe, QStringLiteral("office@acme.com"), QStringLiteral("Re: UNSUBSCRIBE 1001"),
                  QStringLiteral("please"), kEnabled.addDays(day).addSecs(100));
        fetch();
        EXPECT_EQ(blocked(joe), 1);
        ++sent;
        const QList<QStringList> got = confirmations(sent);
        EXPECT_EQ(got.size(), sent);
        for (const QStringList &to : got)
            EXPECT_EQ(to, toJoe);
        unblock(joe);
        sent = int(got.size());
    }
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
}

// A backup taken before a request: joe's request honoured, the user unblocks him, then the
// backup is restored. The request, still in the inbox, was honoured: the restore keeps that.
TEST_F(UnsubscribeTest, ARequestHonouredAfterTheBackupIsNotHonouredAgainAfterTheRestore)
{
    ASSERT_TRUE(startSmtp());
    const QString backup = QDir(home()).filePath(QStringLiteral("backup.mdb"));
    core::copy_database_to(backup);
    writeMail(QStringLiteral("joe@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("unsubscribe: 1001"),
              QStringLiteral("please"), kEnabled.addDays(1));
    fetch();
    ASSERT_EQ(blocked(QStringLiteral("joe@x.com")), 1);
    ASSERT_EQ(confirmations(1).size(), 1);
    unblock(QStringLiteral("joe@x.com"));

    ASSERT_FALSE(core::restore_database(backup).isEmpty());
    ASSERT_TRUE(core::open_database());
    fetch();
    EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), 0);
    EXPECT_EQ(confirmations(1).size(), 1);
}

// Joe's request to the sales account, taken and honoured by an earlier release, which kept
// no record of the request mails it met; the user unblocked him under it. Then the upgrade
// (param: the store only read, or taken mails moved), with or without a restore of the
// earlier release's backup first, taken before his request or after it.
enum class EarlierRestore { None, BackupBeforeTheRequest, BackupAfterTheRequest };
class RequestOfAnEarlierRelease : public UnsubscribeTest,
                                  public ::testing::WithParamInterface<std::tuple<bool, EarlierRestore>> {
protected:
    // The earlier release laid out neither record: the request mails met, the mails' identities.
    static void keptAsTheEarlierRelease(const QSqlDatabase &file)
    {
        for (const char *table : {"lq_unsub_request", "lq_mail_identity"})
            platform::sql::exec(file, QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)));
    }
    static void fileKeptAsTheEarlierRelease(const QString &path)
    {
        {
            QSqlDatabase file = platform::sql::openSqlite(path, QStringLiteral("earlier_release"));
            keptAsTheEarlierRelease(file);
            file.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("earlier_release"));
    }
};

TEST_P(RequestOfAnEarlierRelease, IsNotHonouredAgainAndTheUnblockStands)
{
    const auto [moved, restore] = GetParam();
    useMailtoHandler(moved ? QString() : QStringLiteral("mailreader.desktop"));
    ASSERT_TRUE(startSmtp());
    const QString joe = QStringLiteral("joe@x.com");
    const QString backup = QDir(home()).filePath(QStringLiteral("backup.mdb"));
    if (restore == EarlierRestore::BackupBeforeTheRequest)
        core::copy_database_to(backup);
    writeMail(joe, QStringLiteral("sales@acme.com"), QStringLiteral("unsubscribe: 1001"), QStringLiteral("please"),
              kEnabled.addDays(1));
    fetch();
    ASSERT_EQ(blocked(joe), 1);
    ASSERT_EQ(confirmations(1).size(), 1);
    unblock(joe);
    if (restore == EarlierRestore::BackupAfterTheRequest)
        core::copy_database_to(backup);
    keptAsTheEarlierRelease(db());
    if (restore != EarlierRestore::None) {
        fileKeptAsTheEarlierRelease(backup);
        ASSERT_FALSE(core::restore_database(backup).isEmpty());
        ASSERT_TRUE(core::open_database());
        keptAsTheEarlierRelease(db()); // its restore lays out only the tables it knows
    }

    for (int round = 0; round < 2; ++round) {
        fetch();
        EXPECT_EQ(blocked(joe), 0) << "round " << round;
    }
    EXPECT_EQ(confirmations(1).size(), 1);

    // A new request from him is honoured and confirmed.
    writeMail(joe, QStringLiteral("sales@acme.com"), QStringLiteral("Re: UNSUBSCRIBE 1001"), QStringLiteral("please"),
              kEnabled.addDays(2));
    fetch();
    EXPECT_EQ(blocked(joe), 1);
    const QList<QStringList> got = confirmations(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(1), QStringList{joe});
    if (restore == EarlierRestore::None) {
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    }
}

using EarlierCase = std::tuple<bool, EarlierRestore>;
std::string earlierCaseName(const ::testing::TestParamInfo<EarlierCase> &info)
{
    static const char *const restores[] = {"NoRestore", "BackupBeforeTheRequest", "BackupAfterTheRequest"};
    return std::string(std::get<0>(info.param) ? "Moved" : "StoreOnlyRead") + restores[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(StoreAndRestore, RequestOfAnEarlierRelease,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(EarlierRestore::None,
                                                              EarlierRestore::BackupBeforeTheRequest,
                                                              EarlierRestore::BackupAfterTheRequest)),
                         earlierCaseName);

} // namespace
