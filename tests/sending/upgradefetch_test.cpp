#include "intakefixture.h"
#include "offermailing.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/ui/screens.h"
#include "intake/mailtable.h"
#include "intake/ui/mailfrm.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"
#include "recipients/listgen.h"
#include "sending/sendqueue.h"
#include "sending/ui/register.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>

#include <ctime>
#include <functional>

using core::Screens;
using intake::mailfrm;

namespace {

const QDateTime kWhen(QDate(2024, 3, 1), QTime(10, 15, 30));

// The domains of the senders below, as the release before senders were read in their
// ASCII form stored them: in Unicode.
const QList<QPair<QString, QString>> kEarlierDomains{
    {QStringLiteral("xn--bcher-kva.de"), QStringLiteral("b\u00fccher.de")},
    {QStringLiteral("xn--mller-kva.de"), QStringLiteral("m\u00fcller.de")},
    {QStringLiteral("xn--caf-dma.fr"), QStringLiteral("caf\u00e9.fr")},
};

// A folder the earlier release used: its mails fetched by it, the user deleting one in
// the inbox, then the program upgraded.
class UpgradeFetch : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        sending::register_screens(); // as the program: the restore plays the sending journals first
        ASSERT_TRUE(startSmtp());
        addSalesWithLeadsMap();
    }
    void TearDown() override
    {
        Screens::reset();
        IntakeFixture::TearDown();
    }

    // jorg writes his domain in its ASCII form, uwe in Unicode; pat's mail is the one the
    // user deletes in the inbox; mia's address is plain.
    void jorg() { enquiry(QStringLiteral("J\u00f6rg <jorg@xn--bcher-kva.de>"), 0); }
    void uwe() { enquiry(QStringLiteral("Uwe <uwe@m\u00fcller.de>"), 10); }
    void pat() { enquiry(QStringLiteral("pat@xn--caf-dma.fr"), 20); }
    void mia() { enquiry(QStringLiteral("mia@x.com"), 30); }

    void enquiry(const QString &from, int second)
    {
        writeMail(from, QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
                  QStringLiteral("Name: %1\n").arg(from.section(QLatin1Char('@'), 0, 0)), kWhen.addSecs(second));
    }

    // A fetch as Fetch Mail runs it: the inbox window's load.
    mailfrm *load()
    {
        Screens::unload(QStringLiteral("mailfrm"));
        return Screens::load<mailfrm>(QStringLiteral("mailfrm"));
    }

    void deleteInInbox(const QString &sender)
    {
        mailfrm *w = load();
        ASSERT_NE(w, nullptr);
        auto *list = w->findChild<QTreeWidget *>(QStringLiteral("LV_sub"));
        ASSERT_NE(list, nullptr);
        list->clearSelection();
        bool found = false;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const bool his = list->topLevelItem(i)->text(0) == sender;
            list->topLevelItem(i)->setSelected(his);
            found = found || his;
        }
        ASSERT_TRUE(found) << sender.toStdString();
        w->findChild<QPushButton *>(QStringLiteral("Indelete_b"))->click();
        Screens::unload(QStringLiteral("mailfrm"));
    }

    // Every sender the database keeps as the earlier release kept it.
    static void storeAsTheEarlierRelease(const QSqlDatabase &file)
    {
        for (const auto &[ascii, unicode] : kEarlierDomains) {
            for (const QString &statement :
                 {QStringLiteral("UPDATE sales SET lqx_Email = replace(lqx_Email, ?1, ?2)"),
                  QStringLiteral("UPDATE Leads SET lqx_email = replace(lqx_email, ?1, ?2)"),
                  QStringLiteral("UPDATE lq_deleted_mail SET email = replace(email, ?1, ?2)")})
                platform::sql::exec(file, statement, {ascii, unicode});
        }
    }

    void storeFileAsTheEarlierRelease(const QString &path)
    {
        const QString name = QStringLiteral("earlier_release");
        {
            QSqlDatabase file = platform::sql::openSqlite(path, name);
            storeAsTheEarlierRelease(file);
            file.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QStringList column(const QString &statement) const
    {
        QStringList out;
        QSqlQuery q = platform::sql::exec(db(), statement);
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    QStringList stored() const { return column(QStringLiteral("SELECT lqx_Email FROM sales ORDER BY lqx_recdate")); }
    QStringList contacts() const { return column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")); }

    // The automatic responses the server got, one address key each, sorted; one more than
    // expected is waited for a while, so that a response too many shows.
    QStringList answered(int expected)
    {
        QStringList to;
        for (const ReceivedMail &mail : smtp.received(expected + 1, 1500)) {
            if (!mail.data.contains("Subject: Offer"))
                to << core::address_key(mail.rcptTo.join(QLatin1Char(',')));
        }
        to.sort();
        return to;
    }

    // A list mailing to the whole contact table, as the wizard selects it: how many mails
    // each person (by address key) got.
    QHash<QString, int> mailLeads(int expected)
    {
        recipients::GenerateRequest request;
        request.table = QStringLiteral("Leads");
        request.completeList = true;
        const recipients::SelectOutcome selected = recipients::select_recipients(db(), request);
        EXPECT_FALSE(selected.refusal);
        QStringList to;
        for (const auto &record : selected.selection.records)
            to << record.mail;
        const platform::MailClientConfig config = platform::MailClientConfig::load();
        const qint64 id = openOfferMailing(db(), to, QStringLiteral("news@acme.com"));
        platform::SmtpSender sender(config);
        EXPECT_EQ(sending::run_mailing(db(), id, sender).end, sending::RunReport::Finished);
        QHash<QString, int> times;
        for (const ReceivedMail &mail : smtp.received(expected + 1, 1500)) {
            if (mail.data.contains("Subject: Offer"))
                ++times[core::address_key(mail.rcptTo.join(QLatin1Char(',')))];
        }
        return times;
    }

    const QStringList kAll{QStringLiteral("jorg@xn--bcher-kva.de"), QStringLiteral("mia@x.com"),
                           QStringLiteral("pat@xn--caf-dma.fr"), QStringLiteral("uwe@xn--mller-kva.de")};
};

// Where the store is only read, the mails the earlier release took are still in the inbox.
TEST_F(UpgradeFetch, AStoreOnlyReadGivesNothingTwiceAfterTheUpgrade)
{
    useMailtoHandler(QStringLiteral("mailreader.desktop"));
    jorg();
    uwe();
    pat();
    mia();
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(answered(4), kAll);
    deleteInInbox(QStringLiteral("pat@xn--caf-dma.fr"));
    if (HasFatalFailure())
        return;
    storeAsTheEarlierRelease(db());
    const QStringList before = stored();
    const QStringList contactsBefore = contacts();
    ASSERT_EQ(before, (QStringList{QStringLiteral("jorg@b\u00fccher.de"), QStringLiteral("uwe@m\u00fcller.de"),
                                   QStringLiteral("mia@x.com")}));

    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(stored(), before) << "round " << round;
        EXPECT_EQ(contacts(), contactsBefore) << "round " << round;
    }
    EXPECT_EQ(messageFiles().size(), 4);
    EXPECT_EQ(answered(4), kAll);

    const QHash<QString, int> times = mailLeads(4 + 4);
    EXPECT_EQ(times.size(), 4);
    for (const QString &person : kAll)
        EXPECT_EQ(times.value(person), 1) << person.toStdString();
}

// Mails fetched by the earlier release before and after its backup; after the upgrade
// the backup is restored. Where taken mails are moved (param true) they come back from
// the program's folder, else from the inbox.
class UpgradeThenRestore : public UpgradeFetch, public ::testing::WithParamInterface<bool> {};

TEST_P(UpgradeThenRestore, NothingIsStoredAnsweredOrMailedTwice)
{
    useMailtoHandler(GetParam() ? QString() : QStringLiteral("mailreader.desktop"));
    jorg();
    ASSERT_NE(load(), nullptr);
    const QString backup = QDir(home()).filePath(QStringLiteral("backup.mdb"));
    core::copy_database_to(backup);
    uwe();
    pat();
    mia();
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(answered(4), kAll);
    deleteInInbox(QStringLiteral("pat@xn--caf-dma.fr"));
    if (HasFatalFailure())
        return;
    storeAsTheEarlierRelease(db());
    storeFileAsTheEarlierRelease(backup);

    ASSERT_FALSE(core::restore_database(backup).isEmpty());
    ASSERT_TRUE(core::open_database());
    ASSERT_EQ(stored(), QStringList{QStringLiteral("jorg@b\u00fccher.de")});

    // uwe's and mia's mails come back, in today's form; jorg's and the deleted pat's do not.
    const QStringList expected{QStringLiteral("jorg@b\u00fccher.de"), QStringLiteral("uwe@xn--mller-kva.de"),
                               QStringLiteral("mia@x.com")};
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(stored(), expected) << "round " << round;
        EXPECT_EQ(contacts(), expected) << "round " << round;
        EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_processed = 0")), 0);
    }
    EXPECT_EQ(answered(4), kAll);

    const QHash<QString, int> times = mailLeads(4 + 3);
    EXPECT_EQ(times.size(), 3);
    for (const QString &person : expected)
        EXPECT_EQ(times.value(core::address_key(person)), 1) << person.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FolderOrInbox, UpgradeThenRestore, ::testing::Bool());

// An HTML-only enquiry laid out as a webmail writes one, a form's Message-ID or none.
QByteArray htmlEnquiry(const QString &from, const QString &messageId, const QString &name, const QString &words,
                       const QDateTime &when)
{
    QByteArray data = "From: " + from.toUtf8() + "\r\nTo: sales@acme.com\r\nSubject: Web enquiry\r\nDate: " +
                      when.toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    if (!messageId.isEmpty())
        data += "Message-ID: <" + messageId.toUtf8() + ">\r\n";
    data += "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    data += QStringLiteral("<div dir=\"ltr\">Name: %1<div><br></div></div><br><div class=\"gmail_quote\"><br><br>"
                           "<!--[if mso]><table><tr><td><![endif]--><p>%2</p><!--[if mso]></td></tr></table>"
                           "<![endif]--></div>\r\n")
                .arg(name, words)
                .toUtf8();
    return data;
}

// The text the release before read of it and stored (its reader gave eight line breaks
// after the name; today's reading of the same mail may give another number).
QString readByTheReleaseBefore(const QString &name, const QString &words)
{
    return QStringLiteral("Name: ") + name + QStringLiteral("\r\n").repeated(8) + words;
}

// HTML-only enquiries fetched by the release before from a store it only read (another
// mail program registered for mail links): joe's; two of ann's sent by a form in one
// second under one subject; kim's, which names no Message-ID; pat's, which the user then
// deleted in the inbox. Then the upgrade; param: with a restore of the release before's
// backup after the first fetch.
class HtmlUpgrade : public UpgradeFetch, public ::testing::WithParamInterface<bool> {};

TEST_P(HtmlUpgrade, NothingTheReleaseBeforeTookIsStoredAnsweredOrMailedTwice)
{
    useMailtoHandler(QStringLiteral("mailreader.desktop"));
    const struct {
        QString from, messageId, name, words;
        int second;
    } mails[] = {
        {QStringLiteral("joe@x.com"), QStringLiteral("f1@forms.example"), QStringLiteral("joe"),
         QStringLiteral("Please call me"), 0},
        {QStringLiteral("ann@x.com"), QStringLiteral("f2@forms.example"), QStringLiteral("ann"), QStringLiteral("Tea"),
         10},
        {QStringLiteral("ann@x.com"), QStringLiteral("f3@forms.example"), QStringLiteral("ann"),
         QStringLiteral("Coffee"), 10},
        {QStringLiteral("kim@x.com"), QString(), QStringLiteral("kim"), QStringLiteral("Brochure"), 20},
        {QStringLiteral("pat@x.com"), QStringLiteral("f4@forms.example"), QStringLiteral("pat"), QStringLiteral("Cake"),
         30},
    };
    int n = 0;
    for (const auto &m : mails) {
        QFile f(QDir(maildir()).filePath(QStringLiteral("new/1700000100.%1.html").arg(++n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_GT(f.write(htmlEnquiry(m.from, m.messageId, m.name, m.words, kWhen.addSecs(m.second))), 0);
    }
    const QStringList everyone{QStringLiteral("ann@x.com"), QStringLiteral("ann@x.com"), QStringLiteral("joe@x.com"),
                               QStringLiteral("kim@x.com"), QStringLiteral("pat@x.com")};
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(answered(5), everyone);
    deleteInInbox(QStringLiteral("pat@x.com"));
    if (HasFatalFailure())
        return;
    // What the release before kept: the bodies as it read them, nothing else to know a mail by.
    for (const auto &m : mails) {
        const QString earlier = readByTheReleaseBefore(m.name, m.words);
        if (m.name == QLatin1String("pat")) {
            sql(QStringLiteral("UPDATE lq_deleted_mail SET body_key = ?"), {intake::body_key(earlier)});
            continue;
        }
        sql(QStringLiteral("UPDATE sales SET lqx_body = ? WHERE lqx_body LIKE ?"),
            {earlier, QStringLiteral("%") + m.words});
        ASSERT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_body = '%1'").arg(earlier)), 1);
    }
    sql(QStringLiteral("DROP TABLE IF EXISTS lq_mail_identity"));
    sql(QStringLiteral("DROP TABLE IF EXISTS lq_unsub_request"));
    const QStringList before = column(QStringLiteral("SELECT message_id || ' ' || lqx_Email FROM sales ORDER BY 1"));
    ASSERT_EQ(before.size(), 4);
    const QStringList contactsBefore = contacts();

    if (GetParam()) {
        const QString backup = QDir(home()).filePath(QStringLiteral("backup.mdb"));
        core::copy_database_to(backup);
        ASSERT_NE(load(), nullptr);
        ASSERT_FALSE(core::restore_database(backup).isEmpty());
        ASSERT_TRUE(core::open_database());
    }
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(column(QStringLiteral("SELECT message_id || ' ' || lqx_Email FROM sales ORDER BY 1")), before)
            << "round " << round;
        EXPECT_EQ(contacts(), contactsBefore) << "round " << round;
    }
    EXPECT_EQ(messageFiles().size(), 5);
    EXPECT_EQ(answered(5), everyone);

    // ann asked twice, so she is on the list twice; everyone else once.
    const QHash<QString, int> times = mailLeads(5 + 5);
    EXPECT_EQ(times, (QHash<QString, int>{{QStringLiteral("ann@x.com"), 2},
                                          {QStringLiteral("joe@x.com"), 1},
                                          {QStringLiteral("kim@x.com"), 1},
                                          {QStringLiteral("pat@x.com"), 1}}));
}

INSTANTIATE_TEST_SUITE_P(WithoutOrWithRestore, HtmlUpgrade, ::testing::Bool());

// A mail as its mail program changes its file, the mail itself left as it was.
enum class Rewrite { StatusAdded, StatusChangedInPlace, LineAddedByAFilter };

std::string rewriteName(const ::testing::TestParamInfo<std::tuple<Rewrite, bool>> &info)
{
    static const char *const names[] = {"StatusAdded", "StatusChangedInPlace", "LineAddedByAFilter"};
    return std::string(names[int(std::get<0>(info.param))]) +
           (std::get<1>(info.param) ? "AfterAnUpgrade" : "TakenByThisRelease");
}

// Who took the mails first: this release, the release before (it knew a mail by its
// Message-ID or its file alone) or an earlier one (it knew nothing more than the row).
enum class TakenBy { ThisRelease, ReleaseBefore, EarlierRelease };

// Mails of a store that is only read, some with unsubscribe requests: the user deletes
// one in the inbox and unblocks the requests' senders in the Subscription Manager.
class KnownMail : public UpgradeFetch {
protected:
    void SetUp() override
    {
        UpgradeFetch::SetUp();
        useMailtoHandler(QStringLiteral("mailreader.desktop"));
        sql(QStringLiteral("INSERT INTO unsub_detail VALUES ('Reply with Keyword Entry no:', 'UNSUBSCRIBE', 'Arial', "
                           "'2', -1, 0, 'Short', 300)"));
        sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('joe@x.com', '1001')"));
        sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('amy@x.com', '1002')"));
        core::save_setting(QStringLiteral("enabledUnsubDate"), QStringLiteral("3/1/2024 9:00:00 AM"));
    }

    QString write(const QString &from, const QString &subject, const QString &body, int second,
                  const QString &extraHeaders = {}, const QString &to = QStringLiteral("sales@acme.com"))
    {
        return writeMail(from, to, subject, body, kWhen.addSecs(second), extraHeaders);
    }

    // The file with its Message-ID line put as given, "" for none.
    static void setMessageId(const QString &path, const QByteArray &messageId)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray data = f.readAll();
        const qsizetype at = data.indexOf("Message-ID: ");
        ASSERT_GE(at, 0);
        const qsizetype end = data.indexOf("\r\n", at) + 2;
        data.replace(at, end - at, messageId.isEmpty() ? QByteArray() : "Message-ID: " + messageId + "\r\n");
        ASSERT_TRUE(f.resize(0));
        ASSERT_EQ(f.write(data), data.size());
    }

    static void rewrite(const QString &path, Rewrite how)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray data = f.readAll();
        const qsizetype headerEnd = data.indexOf("\r\n\r\n") + 2;
        ASSERT_GT(headerEnd, 2);
        switch (how) {
        case Rewrite::StatusAdded:
            data.insert(headerEnd, "Status: RO\r\nX-Status: A\r\n");
            break;
        case Rewrite::StatusChangedInPlace:
            ASSERT_TRUE(data.contains("Status: O \r\n"));
            data.replace("Status: O \r\n", "Status: RO\r\n");
            break;
        case Rewrite::LineAddedByAFilter:
            data.prepend("X-Spam-Status: No, score=-1.2\r\n");
            break;
        }
        ASSERT_TRUE(f.resize(0));
        ASSERT_EQ(f.write(data), data.size());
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

    // What an earlier release kept: neither the mails' identities nor the request mails met.
    void keptAsAnEarlierRelease()
    {
        sql(QStringLiteral("DROP TABLE IF EXISTS lq_mail_identity"));
        sql(QStringLiteral("DROP TABLE IF EXISTS lq_unsub_request"));
    }

    // The user unblocks joe (whose request went to the account) and amy (to no account);
    // then what who kept of the mails taken so far is left. An earlier release kept no record
    // of the requests it met: after an unblock under it, a request to no account is honoured
    // once more, so amy stays blocked there. Whether amy was unblocked.
    bool unblockRequestersKeptBy(TakenBy who)
    {
        unblock(QStringLiteral("joe@x.com"));
        const bool amy = who != TakenBy::EarlierRelease;
        if (amy)
            unblock(QStringLiteral("amy@x.com"));
        keptBy(who);
        return amy;
    }

    // What who kept of the mails taken so far.
    void keptBy(TakenBy who)
    {
        if (who == TakenBy::ReleaseBefore) {
            sql(QStringLiteral("UPDATE lq_mail_identity SET mail_key = NULL, received_at = NULL, adopted = NULL, "
                               "origin = NULL, head = NULL, text_key = NULL, sender_text = NULL"));
            sql(QStringLiteral("UPDATE lq_unsub_request SET received_at = NULL, origin = NULL, head = NULL, "
                               "text_key = NULL, sender_text = NULL"));
        } else if (who == TakenBy::EarlierRelease) {
            keptAsAnEarlierRelease();
        }
    }

    QStringList rows() const
    {
        return column(QStringLiteral("SELECT message_id || ' ' || lqx_Email || ' ' || lqx_subject FROM sales "
                                     "ORDER BY message_id"));
    }
};

// Mails without a Message-ID: ann's enquiry, pat's (deleted in the inbox), joe's request
// (he is unblocked since). Then the mail program rewrites each file; param: taken by this
// release, or by an earlier release and met by this one before the rewrite.
class RewrittenMail : public KnownMail, public ::testing::WithParamInterface<std::tuple<Rewrite, bool>> {};

TEST_P(RewrittenMail, IsNotTakenAnsweredOrHonouredAgain)
{
    const auto [how, upgraded] = GetParam();
    const QString status = how == Rewrite::StatusChangedInPlace ? QStringLiteral("Status: O \r\n") : QString();
    const QStringList files{
        write(QStringLiteral("ann@x.com"), QStringLiteral("Web enquiry"), QStringLiteral("Name: ann\nPrices please\n"),
              0, status),
        write(QStringLiteral("pat@x.com"), QStringLiteral("Web enquiry"), QStringLiteral("Name: pat\nA brochure\n"), 10,
              status),
        write(QStringLiteral("joe@x.com"), QStringLiteral("unsubscribe: 1001"), QStringLiteral("please"), 20, status)};
    for (const QString &file : files)
        setMessageId(file, {});
    const QStringList everyone{QStringLiteral("ann@x.com"), QStringLiteral("joe@x.com"), QStringLiteral("pat@x.com")};
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(answered(3), everyone);
    ASSERT_EQ(blocked(QStringLiteral("joe@x.com")), 1);
    deleteInInbox(QStringLiteral("pat@x.com"));
    if (HasFatalFailure())
        return;
    unblock(QStringLiteral("joe@x.com"));
    if (upgraded) {
        keptAsAnEarlierRelease();
        ASSERT_NE(load(), nullptr);
    }
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 2);
    const QStringList contactsBefore = contacts();
    ASSERT_EQ(contactsBefore, (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("pat@x.com")}));

    for (const QString &file : files)
        rewrite(file, how);
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(rows(), before) << "round " << round;
        EXPECT_EQ(contacts(), contactsBefore) << "round " << round;
        EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), 0) << "round " << round;
    }
    EXPECT_EQ(answered(3), everyone);
    // The release before, opening this database, knows each mail by its file as it is now.
    for (const QString &file : files) {
        const auto mail = platform::MailStore::readMessage(file);
        ASSERT_TRUE(mail.has_value());
        EXPECT_EQ(rowCount(QStringLiteral("lq_mail_identity"),
                           QStringLiteral("WHERE ident = '%1'").arg(intake::mail_identity(*mail))),
                  1)
            << file.toStdString();
    }
    const QHash<QString, int> times = mailLeads(3 + 2);
    EXPECT_EQ(times, (QHash<QString, int>{{QStringLiteral("ann@x.com"), 1}, {QStringLiteral("pat@x.com"), 1}}));
}

INSTANTIATE_TEST_SUITE_P(ByTheMailProgram, RewrittenMail,
                         ::testing::Combine(::testing::Values(Rewrite::StatusAdded, Rewrite::StatusChangedInPlace,
                                                              Rewrite::LineAddedByAFilter),
                                            ::testing::Bool()),
                         rewriteName);

// What the way does to a mail after it was taken, what its sender wrote left as it was.
enum class OnTheWay {
    Tagged,
    ListFooter,
    WrappedInAReport,
    DisclaimerPartAfter,
    DeliveredAgain,
    FoldedFilterField,
    QuotedPrintable,
    Latin1,
    StatusAndLfLineEnds,
};

std::string onTheWayName(const ::testing::TestParamInfo<std::tuple<OnTheWay, bool, TakenBy>> &info)
{
    static const char *const ways[] = {"Tagged",
                                       "ListFooter",
                                       "WrappedInAReport",
                                       "DisclaimerPartAfter",
                                       "DeliveredAgain",
                                       "FoldedFilterField",
                                       "QuotedPrintable",
                                       "Latin1",
                                       "StatusAndLfLineEnds"};
    static const char *const takers[] = {"ThisRelease", "ReleaseBefore", "EarlierRelease"};
    return std::string(ways[int(std::get<0>(info.param))]) + (std::get<1>(info.param) ? "Moved" : "Read") + "TakenBy" +
           takers[int(std::get<2>(info.param))];
}

// One mail as its sender's program wrote it, under the receiving server's line.
struct Sent {
    QString from, to, subject, body; // lines end with LF
    int second;
    QByteArray messageId; // "" for none
};

QByteArray crlf(const QString &text)
{
    return text.toUtf8().replace("\n", "\r\n");
}

QByteArray receivedLine(const QByteArray &by, int second)
{
    return "Received: from mx.example.net by " + by + "; " + kWhen.addSecs(second).toString(Qt::RFC2822Date).toUtf8() +
           "\r\n";
}

QByteArray senderFields(const Sent &m, const QString &subject)
{
    QByteArray fields = "From: " + m.from.toUtf8() + "\r\nTo: " + m.to.toUtf8() + "\r\nSubject: " + subject.toUtf8() +
                        "\r\nDate: " + kWhen.addSecs(m.second).toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    if (!m.messageId.isEmpty())
        fields += "Message-ID: " + m.messageId + "\r\n";
    return fields + "MIME-Version: 1.0\r\n";
}

QByteArray asWritten(const Sent &m)
{
    return receivedLine("mail.acme.com", m.second) + senderFields(m, m.subject) +
           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + crlf(m.body);
}

QByteArray quotedPrintable(const QByteArray &text)
{
    QByteArray out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 33 && u <= 126 && u != '=') || c == ' ' || c == '\r' || c == '\n')
            out += c;
        else
            out += '=' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

QByteArray onTheWay(const Sent &m, OnTheWay how)
{
    const QByteArray written = asWritten(m);
    const qsizetype headerEnd = written.indexOf("\r\n\r\n") + 2;
    const QByteArray textPart = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    switch (how) {
    case OnTheWay::Tagged:
        return receivedLine("mail.acme.com", m.second) + senderFields(m, QStringLiteral("[SPAM] ") + m.subject) +
               textPart + crlf(m.body);
    case OnTheWay::ListFooter:
        return written + "-- \r\nsales mailing list\r\nhttps://lists.example.net/sales\r\n";
    case OnTheWay::WrappedInAReport:
        return receivedLine("mail.acme.com", m.second) + senderFields(m, QStringLiteral("***SPAM*** ") + m.subject) +
               "Content-Type: multipart/mixed; boundary=\"report\"\r\nX-Spam-Flag: YES\r\n\r\n--report\r\n"
               "Content-Type: text/plain; charset=us-ascii\r\n\r\nSpam detection software has identified this "
               "mail as possible spam.\r\n\r\n--report\r\nContent-Type: message/rfc822; x-spam-type=original\r\n"
               "Content-Disposition: inline\r\n\r\n" +
               written + "\r\n--report--\r\n";
    case OnTheWay::DisclaimerPartAfter:
        return receivedLine("mail.acme.com", m.second) + senderFields(m, m.subject) +
               "Content-Type: multipart/mixed; boundary=\"parts\"\r\n\r\n--parts\r\n" + textPart + crlf(m.body) +
               "\r\n--parts\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThis mail was scanned for "
               "viruses.\r\n--parts--\r\n";
    case OnTheWay::DeliveredAgain:
        return receivedLine("store.acme.com", m.second + 900) + written;
    case OnTheWay::FoldedFilterField:
        return written.left(headerEnd) + "X-Spam-Status: No, score=-1.2 required=5.0\r\n\ttests=ALL_TRUSTED\r\n" +
               written.mid(headerEnd);
    case OnTheWay::QuotedPrintable:
        return receivedLine("mail.acme.com", m.second) + senderFields(m, m.subject) +
               "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
               quotedPrintable(crlf(m.body));
    case OnTheWay::Latin1:
        return receivedLine("mail.acme.com", m.second) + senderFields(m, m.subject) +
               "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
               m.body.toLatin1().replace("\n", "\r\n");
    case OnTheWay::StatusAndLfLineEnds:
        return QByteArray(written.left(headerEnd) + "Status: RO\r\n" + written.mid(headerEnd)).replace("\r\n", "\n");
    }
    return written;
}

// Enquiries and requests taken, then met again as the way changed them: ann's and bob's
// enquiries kept, pat's and kim's deleted in the inbox, joe's request to the account and
// amy's to no account unblocked since; half of them without a Message-ID. Where taken
// mails are moved (param), what the way changed comes as another delivery, else the file
// in the inbox is rewritten.
class MetOnTheWay : public KnownMail, public ::testing::WithParamInterface<std::tuple<OnTheWay, bool, TakenBy>> {};

TEST_P(MetOnTheWay, IsOneRowOneResponseOneMailingAndTheDeletionAndUnblockStand)
{
    const auto [how, moved, takenBy] = GetParam();
    useMailtoHandler(moved ? QString() : QStringLiteral("mailreader.desktop"));
    const QString enquiry = QStringLiteral("Web enquiry");
    const QList<Sent> mails{
        {"ann@x.com", "sales@acme.com", enquiry, QStringLiteral("Name: ann\nGr\u00fc\u00dfe aus K\u00f6ln\n"), 0,
         "<ann@x.example>"},
        {"bob@x.com", "sales@acme.com", enquiry, QStringLiteral("Name: bob\nBitte rufen Sie an\n"), 10, ""},
        {"pat@x.com", "sales@acme.com", enquiry, QStringLiteral("Name: pat\nEin Prospekt, bitte\n"), 20,
         "<pat@x.example>"},
        {"kim@x.com", "sales@acme.com", enquiry, QStringLiteral("Name: kim\nPreise f\u00fcr \u00d6l\n"), 30, ""},
        {"joe@x.com", "sales@acme.com", "unsubscribe: 1001", QStringLiteral("bitte\n"), 40, "<joe@x.example>"},
        {"amy@x.com", "office@acme.com", "unsubscribe: 1002", QStringLiteral("bitte\n"), 50, ""},
    };
    QStringList files;
    for (const Sent &m : mails) {
        files << QDir(maildir()).filePath(QStringLiteral("new/1700000200.%1.sent").arg(files.size()));
        QFile f(files.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_GT(f.write(asWritten(m)), 0);
    }
    const QStringList everyone{QStringLiteral("amy@x.com"), QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"),
                               QStringLiteral("joe@x.com"), QStringLiteral("kim@x.com"), QStringLiteral("pat@x.com")};
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(answered(6), everyone);
    ASSERT_EQ(blocked(QStringLiteral("joe@x.com")) + blocked(QStringLiteral("amy@x.com")), 2);
    for (const QString &sender : {QStringLiteral("pat@x.com"), QStringLiteral("kim@x.com")}) {
        deleteInInbox(sender);
        if (HasFatalFailure())
            return;
    }
    const bool amyUnblocked = unblockRequestersKeptBy(takenBy);
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 3);
    const QStringList contactsBefore = contacts();
    ASSERT_EQ(contactsBefore.size(), 4);

    for (int i = 0; i < mails.size(); ++i) {
        const QString path =
            moved ? QDir(maildir()).filePath(QStringLiteral("new/1700000300.%1.again").arg(i)) : files.at(i);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray changed = onTheWay(mails.at(i), how);
        ASSERT_EQ(f.write(changed), changed.size());
    }
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(rows(), before) << "round " << round;
        EXPECT_EQ(contacts(), contactsBefore) << "round " << round;
        EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), 0) << "round " << round;
        if (amyUnblocked) {
            EXPECT_EQ(blocked(QStringLiteral("amy@x.com")), 0) << "round " << round;
        }
    }
    EXPECT_EQ(answered(6), everyone);
    EXPECT_EQ(mailLeads(6 + 4), (QHash<QString, int>{{QStringLiteral("ann@x.com"), 1},
                                                     {QStringLiteral("bob@x.com"), 1},
                                                     {QStringLiteral("kim@x.com"), 1},
                                                     {QStringLiteral("pat@x.com"), 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    BothStores, MetOnTheWay,
    ::testing::Combine(::testing::Values(OnTheWay::Tagged, OnTheWay::ListFooter, OnTheWay::WrappedInAReport,
                                         OnTheWay::DisclaimerPartAfter, OnTheWay::DeliveredAgain,
                                         OnTheWay::FoldedFilterField, OnTheWay::QuotedPrintable, OnTheWay::Latin1,
                                         OnTheWay::StatusAndLfLineEnds),
                       ::testing::Bool(),
                       ::testing::Values(TakenBy::ThisRelease, TakenBy::ReleaseBefore, TakenBy::EarlierRelease)),
    onTheWayName);

// A form mailer gives every mail one Message-ID: two enquiries of one second from it
// (param: taken mails moved, or the store only read) are two mails; where the store is
// only read, the one deleted in the inbox stays deleted and the other stays.
class OneMessageId : public KnownMail, public ::testing::WithParamInterface<bool> {};

TEST_P(OneMessageId, TwoEnquiriesOfOneSecondAreTwoMails)
{
    const bool moved = GetParam();
    useMailtoHandler(moved ? QString() : QStringLiteral("mailreader.desktop"));
    const QString form = QStringLiteral("webform@site.example");
    for (const char *name : {"ann", "bob"}) {
        const QString file = write(form, QStringLiteral("Web enquiry"),
                                   QStringLiteral("Name: %1\nPlease call\n").arg(QLatin1String(name)), 0);
        setMessageId(file, "<enquiry@site.example>");
    }
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(rowCount(QStringLiteral("sales")), 2);
    ASSERT_EQ(answered(2), (QStringList{form, form}));
    const QStringList contactsBefore = contacts();
    ASSERT_EQ(contactsBefore.size(), 2);
    if (moved) {
        EXPECT_EQ(messageFiles(QStringLiteral("Lumen_Quill_wizard")).size(), 2);
        return;
    }

    // The user deletes ann's enquiry in the inbox.
    const qint64 ann =
        scalar(QStringLiteral("SELECT message_id FROM sales WHERE lqx_body LIKE 'Name: ann%'")).toLongLong();
    ASSERT_GT(ann, 0);
    intake::remember_deleted(QStringLiteral("sales"), ann);
    sql(QStringLiteral("DELETE FROM sales WHERE message_id = ?"), {ann});
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(column(QStringLiteral("SELECT lqx_body FROM sales")),
                  QStringList{QStringLiteral("Name: bob\r\nPlease call\r\n")})
            << "round " << round;
        EXPECT_EQ(contacts(), contactsBefore) << "round " << round;
    }
    EXPECT_EQ(answered(2), (QStringList{form, form}));
}

INSTANTIATE_TEST_SUITE_P(MovedOrRead, OneMessageId, ::testing::Bool());

// A mail without a Date and a server's line is known by what its sender wrote, never by its
// file's time: touched (read in place) or filed again (moved), it is taken once. Where a
// later copy is it with a footer, nothing tells whether its sender wrote a longer mail: both
// are kept and the doubt is named in the error log.
class NoDateNorReceived : public KnownMail, public ::testing::WithParamInterface<bool> {};

TEST_P(NoDateNorReceived, IsKnownByWhatItsSenderWroteNotByItsFileTime)
{
    const bool moved = GetParam();
    useMailtoHandler(moved ? QString() : QStringLiteral("mailreader.desktop"));
    const QByteArray written = "From: ann@x.com\r\nTo: sales@acme.com\r\nSubject: Web enquiry\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n\r\nName: ann\r\nPrices please\r\n";
    const auto put = [&](const QString &name, const QByteArray &data, const QDateTime &time) {
        QFile f(QDir(maildir()).filePath(QStringLiteral("new/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    };
    put(QStringLiteral("1700000400.1.first"), written, kWhen);
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(answered(1), QStringList{QStringLiteral("ann@x.com")});
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 1);

    put(moved ? QStringLiteral("1700000400.2.again") : QStringLiteral("1700000400.1.first"), written,
        kWhen.addSecs(3600));
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(rows(), before) << "round " << round;
    }
    EXPECT_EQ(answered(1), QStringList{QStringLiteral("ann@x.com")});

    put(QStringLiteral("1700000400.3.footer"), written + "-- \r\nsales mailing list\r\n", kWhen.addSecs(7200));
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 2);
    QFile log(core::errorlog_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("names neither a Date nor a Message-ID to tell"));
}

INSTANTIATE_TEST_SUITE_P(ReadOrMoved, NoDateNorReceived, ::testing::Bool());

// Two enquiries a form mailer sent in one second under one Message-ID, differing in what
// their senders wrote.
struct EnquiryPair {
    const char *name;
    QString first, second;               // the bodies
    QString firstReplyTo, secondReplyTo; // "" for none
};

const EnquiryPair kPairs[] = {
    {"OneField", QStringLiteral("Name: ann\nPlease call\n"), QStringLiteral("Name: bob\nPlease call\n"), {}, {}},
    {"LetterCase", QStringLiteral("Name: ann\nRef: ab12\n"), QStringLiteral("Name: ann\nRef: AB12\n"), {}, {}},
    {"ReplyTo", QStringLiteral("Name: ann\nPlease call\n"), QStringLiteral("Name: ann\nPlease call\n"),
     QStringLiteral("ann@visitor.example"), QStringLiteral("bob@visitor.example")},
    {"TrailingSpaces", QStringLiteral("Name: ann\nRef: ab12\n"), QStringLiteral("Name: ann\nRef: ab12  \n"), {}, {}},
    {"WordsAtTheEndOfTheLastLine",
     QStringLiteral("Name: ann\nRef: ab12\n"),
     QStringLiteral("Name: ann\nRef: ab12 and a brochure\n"),
     {},
     {}},
};

class TwoEnquiriesUnderOneId : public KnownMail, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(TwoEnquiriesUnderOneId, AreTwoRowsTwoResponsesAndStayTwo)
{
    const auto [pairIndex, moved] = GetParam();
    const EnquiryPair &pair = kPairs[pairIndex];
    useMailtoHandler(moved ? QString() : QStringLiteral("mailreader.desktop"));
    const QString form = QStringLiteral("webform@site.example");
    for (const auto &[body, replyTo] : {std::pair{pair.first, pair.firstReplyTo}, {pair.second, pair.secondReplyTo}}) {
        const QString file = write(form, QStringLiteral("Web enquiry"), body, 0,
                                   replyTo.isEmpty() ? QString() : QStringLiteral("Reply-To: %1\r\n").arg(replyTo));
        setMessageId(file, "<enquiry@site.example>");
    }
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(rowCount(QStringLiteral("sales")), 2) << "round " << round;
        EXPECT_EQ(contacts().size(), 2) << "round " << round;
    }
    EXPECT_EQ(answered(2).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(BothStores, TwoEnquiriesUnderOneId,
                         ::testing::Combine(::testing::Range(0, int(std::size(kPairs))), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>> &info) {
                             return std::string(kPairs[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "Moved" : "Read");
                         });

// A form sent twice in one second: an earlier release took the two mails as one row
// (param: the user deleted it in the inbox under that release). After the upgrade both
// are that row's mails, or that deletion's.
class FormSentTwice : public KnownMail, public ::testing::WithParamInterface<bool> {};

TEST_P(FormSentTwice, StaysOneMailAfterTheUpgrade)
{
    const bool deleted = GetParam();
    const auto send = [this] {
        write(QStringLiteral("ann@x.com"), QStringLiteral("Web enquiry"), QStringLiteral("Name: ann\nTea\n"), 0);
    };
    send();
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(answered(1), QStringList{QStringLiteral("ann@x.com")});
    if (deleted) {
        deleteInInbox(QStringLiteral("ann@x.com"));
        if (HasFatalFailure())
            return;
    }
    // The earlier release met the second mail as the first: it kept one row, or one deletion.
    send();
    keptAsAnEarlierRelease();
    const QStringList before = rows();
    ASSERT_EQ(before.size(), deleted ? 0 : 1);
    const QStringList contactsBefore = contacts();

    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(rows(), before) << "round " << round;
        EXPECT_EQ(contacts(), contactsBefore) << "round " << round;
    }
    EXPECT_EQ(answered(1), QStringList{QStringLiteral("ann@x.com")});
    EXPECT_EQ(mailLeads(1 + 1), (QHash<QString, int>{{QStringLiteral("ann@x.com"), 1}}));
}

INSTANTIATE_TEST_SUITE_P(KeptOrDeleted, FormSentTwice, ::testing::Bool());

// The machine's time zone changes between fetches of a store that is only read: ann's
// enquiry, pat's (deleted in the inbox), joe's request to the account and amy's to no
// account (both unblocked since). Param: who took them, before the upgrade the new zone
// came with.
class NewTimeZone : public KnownMail, public ::testing::WithParamInterface<TakenBy> {};

TEST_P(NewTimeZone, TakesNothingAgain)
{
    const TakenBy takenBy = GetParam();
    const QByteArray zoneBefore = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const auto zone = [](const QByteArray &name) {
        qputenv("TZ", name);
        ::tzset();
    };
    struct Back {
        std::function<void()> f;
        ~Back() { f(); }
    } back{[&] {
        if (hadZone)
            qputenv("TZ", zoneBefore);
        else
            qunsetenv("TZ");
        ::tzset();
    }};
    zone("Europe/Berlin");
    write(QStringLiteral("ann@x.com"), QStringLiteral("Web enquiry"), QStringLiteral("Name: ann\nPrices\n"), 0);
    write(QStringLiteral("pat@x.com"), QStringLiteral("Web enquiry"), QStringLiteral("Name: pat\nBrochure\n"), 10);
    write(QStringLiteral("joe@x.com"), QStringLiteral("unsubscribe: 1001"), QStringLiteral("please"), 20);
    write(QStringLiteral("amy@x.com"), QStringLiteral("unsubscribe: 1002"), QStringLiteral("please"), 30, {},
          QStringLiteral("office@acme.com"));
    const QStringList everyone{QStringLiteral("amy@x.com"), QStringLiteral("ann@x.com"), QStringLiteral("joe@x.com"),
                               QStringLiteral("pat@x.com")};
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(answered(4), everyone);
    deleteInInbox(QStringLiteral("pat@x.com"));
    if (HasFatalFailure())
        return;
    const bool amyUnblocked = unblockRequestersKeptBy(takenBy);
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 2);
    const QStringList contactsBefore = contacts();

    const qint64 taken = QDateTime(kWhen.date(), kWhen.time()).toSecsSinceEpoch();
    const QString clockBefore = QDateTime::fromSecsSinceEpoch(taken).toString(Qt::ISODate);
    zone("America/New_York");
    ASSERT_NE(QDateTime::fromSecsSinceEpoch(taken).toString(Qt::ISODate), clockBefore);
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(rows(), before) << "round " << round;
        EXPECT_EQ(contacts(), contactsBefore) << "round " << round;
        EXPECT_EQ(blocked(QStringLiteral("joe@x.com")), 0) << "round " << round;
        EXPECT_EQ(blocked(QStringLiteral("amy@x.com")), amyUnblocked ? 0 : 1) << "round " << round;
    }
    EXPECT_EQ(answered(4), everyone);
    EXPECT_EQ(mailLeads(4 + 2),
              (QHash<QString, int>{{QStringLiteral("ann@x.com"), 1}, {QStringLiteral("pat@x.com"), 1}}));
}

INSTANTIATE_TEST_SUITE_P(TakenBy, NewTimeZone,
                         ::testing::Values(TakenBy::ThisRelease, TakenBy::ReleaseBefore, TakenBy::EarlierRelease));

} // namespace
