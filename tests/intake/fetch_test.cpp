/*
 * Checks the mail intake end to end and its parts one by one: MailIntake takes mails for
 * configured accounts from the fixture's maildir into each account's table, and MailTableWriter
 * decides per mail whether it is new, already stored or deleted by the user. Each intake is used
 * as open(), then fetch_mail(), then status_text(), and the count in that text covers every mail
 * read, including those for no account. The transport follows the registered mailto handler: the
 * automation path moves taken mails into the program's subfolder, while the Simple MAPI path
 * leaves them in place and must find them as duplicates on every later fetch. Lower-level checks
 * cover a mail's identity, its content key, line-end normalisation and the index behind the
 * duplicate test.
 */
#include "intakefixture.h"

#include "intake/fetch.h"
#include "intake/mailtable.h"
#include "platform/lqerror.h"
#include "platform/mailstore.h"
#include "platform/settings.h"
#include "platform/sqldb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <QSqlQuery>

using namespace intake;

namespace {

// Base received time; tests add seconds so that mails meant to be distinct differ in their second,
// which the duplicate test looks them up by.
const QDateTime kWhen(QDate(2024, 3, 1), QTime(10, 15, 30));

// Runs on IntakeFixture, which supplies the maildir, the database, accounts, the mailto handler
// setting and the recorded prompts.
class FetchTest : public IntakeFixture {
protected:
    // One intake as a load of the inbox runs it; returns its status text.
    QString fetch()
    {
        // A new intake per call, so nothing read by one fetch carries into the next. EXPECT_TRUE
        // rather than ASSERT_TRUE, since gtest's ASSERT macros cannot be used in a function
        // returning a value.
        MailIntake intake;
        EXPECT_TRUE(intake.open());
        intake.fetch_mail();
        return intake.status_text();
    }

    // One column's values as text, in message_id order. The table name is quoted, but the column
    // name goes into the SQL as given, so it must be a plain column name.
    QStringList column(const QString &table, const QString &column) const
    {
        QStringList values;
        QSqlQuery q = platform::sql::exec(
            db(),
            QStringLiteral("SELECT %1 FROM %2 ORDER BY message_id").arg(column, platform::sql::quoteIdent(table)));
        while (q.next())
            values.append(q.value(0).toString());
        return values;
    }
};

// Four mails are read, but only the three addressed to the account are counted as processed. A
// second fetch sees just the one left behind.
TEST_F(FetchTest, ThreeMailsForTheAccountAreStoredAndMovedAndNotStoredAgain)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    for (int i = 1; i <= 3; ++i)
        writeMail(QStringLiteral("c%1@x.com").arg(i), QStringLiteral("sales@acme.com"),
                  QStringLiteral("Enquiry %1").arg(i), QStringLiteral("Body %1").arg(i), kWhen.addSecs(i));
    // This mail is counted in the total but matches no account, so it is neither stored nor moved.
    writeMail(QStringLiteral("d@x.com"), QStringLiteral("someone@else.com"), QStringLiteral("Other"),
              QStringLiteral("Not ours"), kWhen);

    EXPECT_EQ(fetch(), QStringLiteral("3 of 4 mails processed"));
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 3);
    EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_Status = 'new' AND lqx_processed = 0")), 3);
    EXPECT_EQ(column(QStringLiteral("sales"), QStringLiteral("lqx_subject")),
              (QStringList{QStringLiteral("Enquiry 1"), QStringLiteral("Enquiry 2"), QStringLiteral("Enquiry 3")}));
    // The first mail was written at kWhen plus one second, so its stored time reads 10:15:31, in
    // year-month-day form.
    EXPECT_EQ(column(QStringLiteral("sales"), QStringLiteral("lqx_recdate")).first(),
              QStringLiteral("2024-03-01 10:15:31"));
    // The three taken mails lie in the program's subfolder; the other one stays.
    EXPECT_EQ(messageFiles(QStringLiteral("Lumen_Quill_wizard")).size(), 3);
    // Without a folder name, messageFiles() counts the inbox itself.
    EXPECT_EQ(messageFiles().size(), 1);

    // Moved mails are out of the inbox, so this fetch reads only the foreign one and stores
    // nothing.
    EXPECT_EQ(fetch(), QStringLiteral("0 of 1 mails processed"));
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 3);
}

TEST_F(FetchTest, TheSameMailWithOtherLineEndsIsStoredOnceInOtherLetterCaseOrOneSecondApartTwice)
{
    // This handler makes open() choose Transport::Mapi, as checked below.
    useMailtoHandler(QStringLiteral("mailreader.desktop")); // the Simple MAPI path: nothing is moved
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price"),
              QStringLiteral("Send prices\n"), kWhen);
    // Copies under its Message-ID: one with other line ends is the mail, one whose sender
    // wrote other letters is another.
    const auto underTheFirstId = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray text = file.readAll();
        text.replace("<m2@client.example>", "<m1@client.example>")
            .replace("<m3@client.example>", "<m1@client.example>");
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(text), text.size());
    };
    // Same Message-ID, same text, CRLF line ends: this is the one copy of the four that is not
    // stored.
    underTheFirstId(writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price"),
                              QStringLiteral("Send prices\r\n"), kWhen));
    // Same Message-ID, but sender, subject and body in capitals: stored as a mail of its own.
    underTheFirstId(writeMail(QStringLiteral("ANN@X.COM"), QStringLiteral("sales@acme.com"), QStringLiteral("PRICE"),
                              QStringLiteral("SEND PRICES\r\n"), kWhen));
    // Identical to the first mail but one second later: new, which makes three stored.
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Price"),
              QStringLiteral("Send prices\n"), kWhen.addSecs(1));

    MailIntake intake;
    ASSERT_TRUE(intake.open());
    EXPECT_EQ(intake.transport(), Transport::Mapi);
    intake.fetch_mail();
    EXPECT_EQ(intake.status_text(), QStringLiteral("3 of 4 mails processed"));
    // The Simple MAPI path re-reads every mail and stores none twice.
    EXPECT_EQ(fetch(), QStringLiteral("0 of 4 mails processed"));
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 3);
    EXPECT_EQ(messageFiles().size(), 4);
}

TEST_F(FetchTest, LineEndsAreStoredAsOneCrLfAndStillFoundAsDuplicates)
{
    useMailtoHandler(QStringLiteral("mailreader.desktop"));
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    struct Case {
        QString body;
    };
    // One body with bare LF, one with CRLF, and one with doubled bare CR.
    const QList<Case> cases{{QStringLiteral("Name: Ann\nCity: Leeds\n")},
                            {QStringLiteral("Name: Bob\r\nCity: York\r\n")},
                            {QStringLiteral("Name: Cy\r\rCity: Hull")}};
    // Counts up so each mail gets its own second and none is taken as a duplicate of another.
    int second = 0;
    for (const Case &c : cases) {
        // No body is given here; the body is appended raw below, after the headers writeMail
        // produced.
        QString path = writeMail(QStringLiteral("a@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Form"),
                                 QString(), kWhen.addSecs(++second));
        // The file carries the body's line ends exactly as given.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(c.body.toUtf8());
    }
    EXPECT_EQ(fetch(), QStringLiteral("3 of 3 mails processed"));
    // Stored bodies are CRLF while the files keep their own line ends, yet all three are still
    // found.
    EXPECT_EQ(fetch(), QStringLiteral("0 of 3 mails processed"));
    const QStringList bodies = column(QStringLiteral("sales"), QStringLiteral("lqx_body"));
    ASSERT_EQ(bodies.size(), 3);
    // Bare LF is stored as CRLF. The CRLF body is stored unchanged.
    EXPECT_EQ(bodies.at(0), QStringLiteral("Name: Ann\r\nCity: Leeds\r\n"));
    EXPECT_EQ(bodies.at(1), QStringLiteral("Name: Bob\r\nCity: York\r\n"));
    // For every body, including the doubled-CR one, no bare CR pair is left and every LF belongs
    // to a CRLF.
    for (const QString &body : bodies) {
        EXPECT_FALSE(body.contains(QStringLiteral("\r\r"))) << body.toStdString();
        EXPECT_EQ(body.count(QLatin1Char('\n')), body.count(QStringLiteral("\r\n")));
    }
}

// A row stored by an earlier release keeps the sender's domain in Unicode; today's
// reading gives its ASCII form. The duplicate test, of kept rows and of mails the user
// deleted, knows a sender in whichever form either side has him.
TEST_F(FetchTest, TheDuplicateTestKnowsTheSenderInEitherFormOfHisAddress)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    const QString table = quoted_mail_table(QStringLiteral("sales"));
    // Rows below are inserted directly rather than by a fetch, so the duplicate index is prepared
    // first.
    ensure_duplicate_index(QStringLiteral("sales"));
    // Each pair sets a sender as an earlier row stored it against the form a fetch reads now. The
    // first three pairs set a Unicode domain against an ASCII form that must count as the same,
    // and the second also differs in local-part case. The last two differ only by a letter's
    // spelling, so they are other senders.
    const struct {
        QString stored;
        QString fetched;
        bool same;
    } cases[] = {
        {QStringLiteral("jorg@b\u00fccher.de"), QStringLiteral("jorg@xn--bcher-kva.de"), true},
        {QStringLiteral("J\u00d6RG@B\u00dcCHER.DE"), QStringLiteral("j\u00f6rg@xn--bcher-kva.de"), true},
        {QStringLiteral("uwe@xn--mller-kva.de"), QStringLiteral("Uwe@M\u00fcller.de"), true},
        {QStringLiteral("ann@x.com"), QStringLiteral("ANN@X.COM"), true},
        {QStringLiteral("ann@xn--i-7iq.ws"), QStringLiteral("ann@xn--i-7iq.ws"), true},
        {QStringLiteral("jorg@bucher.de"), QStringLiteral("jorg@xn--bcher-kva.de"), false},
        {QStringLiteral("uwe@m\u00fcller.de"), QStringLiteral("uwe@mueller.de"), false},
    };
    // Each case gets its own second, so rows left by earlier cases in the same table are not
    // found.
    int second = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString() + " / " + c.fetched.toStdString());
        const QDateTime when = kWhen.addSecs(++second);
        // Stored by the earlier release, which kept nothing else to know it by.
        const qint64 row =
            insert_mail(table, {QStringLiteral("Web enquiry"), when, c.stored, QStringLiteral("Hi\r\n"), QString()});
        // The fetched mail has an LF body and an identity the stored row lacks, so a match can
        // rest only on sender, subject and time.
        const FetchedMail fetched{QStringLiteral("Web enquiry"), when, c.fetched, QStringLiteral("Hi\n"),
                                  QStringLiteral("id:%1@client.example").arg(second)};
        MailTableWriter writer(table);
        // duplicateOf gives the stored row's message_id when it finds one and 0 for a new mail.
        EXPECT_EQ(writer.duplicateOf(fetched), c.same ? row : 0);
        // Deleted by the user in the inbox, it stays deleted.
        remember_deleted(QStringLiteral("sales"), row);
        sql(QStringLiteral("DELETE FROM sales WHERE message_id = ?"), {row});
        // A writer built after the deletion answers -1 for a mail the user deleted and still 0 for
        // an unrelated one.
        EXPECT_EQ(MailTableWriter(table).duplicateOf(fetched), c.same ? -1 : 0);
    }
}

// What the duplicate test knows a mail of one second by, never its body as a release
// read it. Stored first: rows kept with the mail's identity (its Message-ID, else the
// digest of its file) or by an earlier release with none, and mails the user deleted in
// the inbox, under this release or an earlier one. Then mails fetched one after another:
// each is found as a stored row (its place in the stored list, mails stored as new after
// them), as deleted, or is new and stored as the fetch stores it.
TEST_F(FetchTest, AMailIsKnownByItsIdentityAndAnEarlierReleasesRowBySenderAndSubject)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    const QString table = quoted_mail_table(QStringLiteral("sales"));
    ensure_duplicate_index(QStringLiteral("sales"));
    // Kept rows carry their identity. Earlier ones are stored with an empty identity. Both deleted
    // kinds are stored, remembered as deleted, then removed.
    enum Kind { Kept, KeptEarlier, Deleted, DeletedEarlier };
    struct Stored {
        Kind kind;
        const char *sender, *subject, *body, *ident;
    };
    // Sentinels for Fetched::is. Any value of zero or more is an index into the case's list of
    // rows.
    constexpr int kNew = -1;
    constexpr int kGone = -2;
    struct Fetched {
        const char *sender, *subject, *body, *ident;
        int is;
    };
    // The subject shared by most mails below.
    const char *const we = "Web enquiry";
    const struct {
        const char *label;
        QList<Stored> stored;
        QList<Fetched> fetched;
    } cases[] = {
        {"its Message-ID, the body read otherwise",
         {{Kept, "ann@x.com", we, "Name: Ann\r\n\r\nTea", "id:a1@x"}},
         {{"ann@x.com", we, "Name: Ann\r\nTea", "id:a1@x", 0}}},
        {"another Message-ID, all else alike",
         {{Kept, "ann@x.com", we, "Tea", "id:a1@x"}},
         {{"ann@x.com", we, "Tea", "id:a2@x", kNew}, {"ann@x.com", we, "Tea", "id:a2@x", 1}}},
        {"no Message-ID: the digest of its file, else, its file rewritten, a body that reads alike",
         {{Kept, "kim@x.com", we, "Brochure", "sha256:aa"}},
         {{"kim@x.com", we, "Brochure\r\n\r\n", "sha256:aa", 0},
          {"kim@x.com", we, "Brochure", "sha256:bb", 0},
          {"kim@x.com", we, "Leaflet", "sha256:cc", kNew}}},
        {"one sender's two mails in one second under one subject",
         {{Kept, "ann@x.com", we, "Tea", "id:t@x"}, {Kept, "ann@x.com", we, "Coffee", "id:c@x"}},
         {{"ann@x.com", we, "Coffee\r\n", "id:c@x", 1},
          {"ann@x.com", we, "Tea\r\n", "id:t@x", 0},
          {"ann@x.com", we, "Tea", "id:x@x", kNew}}},
        {"an earlier release's row is one mail of its sender and subject",
         {{KeptEarlier, "ann@x.com", we, "Tea\r\n\r\n", ""}},
         {{"ANN@X.COM", "WEB ENQUIRY", "Tea", "id:t@x", 0},
          {"ann@x.com", we, "Tea", "id:u@x", kNew},
          {"ann@x.com", we, "Tea", "id:t@x", 0}}},
        {"two earlier rows are two mails, the one that reads alike first",
         {{KeptEarlier, "ann@x.com", we, "Tea", ""}, {KeptEarlier, "ann@x.com", we, "Coffee", ""}},
         {{"ann@x.com", we, "Coffee", "sha256:cc", 1},
          {"ann@x.com", we, "Tea\r\n\r\n", "id:t@x", 0},
          {"ann@x.com", we, "Cake", "id:k@x", kNew}}},
        {"an earlier row of another subject or sender is another mail",
         {{KeptEarlier, "ann@x.com", "Order", "Tea", ""}, {KeptEarlier, "bob@x.com", we, "Tea", ""}},
         {{"ann@x.com", we, "Tea", "id:t@x", kNew}}},
        {"deleted, known by its identity",
         {{Deleted, "ann@x.com", we, "Tea", "id:t@x"}},
         {{"ann@x.com", we, "Tea\r\n\r\n", "id:t@x", kGone}, {"ann@x.com", we, "Tea", "id:u@x", kNew}}},
        {"deleted under an earlier release: one mail of its sender and subject",
         {{DeletedEarlier, "ann@x.com", we, "Tea\r\n\r\n", ""}},
         {{"ann@x.com", we, "Tea", "id:t@x", kGone},
          {"ann@x.com", we, "Tea", "id:u@x", kNew},
          {"ann@x.com", we, "Tea", "id:t@x", kGone}}},
        {"an earlier row and an earlier deletion: the one that reads alike",
         {{KeptEarlier, "ann@x.com", we, "Tea", ""}, {DeletedEarlier, "ann@x.com", we, "Coffee", ""}},
         {{"ann@x.com", we, "Coffee", "id:c@x", kGone}, {"ann@x.com", we, "Tea\r\n\r\n", "id:t@x", 0}}},
    };
    int second = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Cases lie ten seconds apart, and all mails of one case share one second.
        const QDateTime when = kWhen.addSecs(second += 10);
        QList<qint64> rows;
        for (const Stored &s : c.stored) {
            // Earlier-release rows drop their identity, whatever the case lists for it.
            const bool earlier = s.kind == KeptEarlier || s.kind == DeletedEarlier;
            const qint64 row =
                insert_mail(table, {QString::fromUtf8(s.subject), when, QString::fromUtf8(s.sender),
                                    QString::fromUtf8(s.body), earlier ? QString() : QString::fromUtf8(s.ident)});
            if (s.kind == Deleted || s.kind == DeletedEarlier) {
                remember_deleted(QStringLiteral("sales"), row);
                sql(QStringLiteral("DELETE FROM sales WHERE message_id = ?"), {row});
            }
            // Deleted rows keep their place in the list too, so the indices in the fetched entries
            // count every stored mail.
            rows << row;
        }
        // One writer per case, so a mail it inserts is found by the fetches after it. In "another
        // Message-ID", for example, the kNew mail becomes index 1, and the next fetch with the
        // same identity expects that row.
        MailTableWriter writer(table);
        int n = 0;
        for (const Fetched &f : c.fetched) {
            SCOPED_TRACE(++n);
            const FetchedMail mail{QString::fromUtf8(f.subject), when, QString::fromUtf8(f.sender),
                                   QString::fromUtf8(f.body), QString::fromUtf8(f.ident)};
            const qint64 found = writer.duplicateOf(mail);
            if (f.is == kNew) {
                EXPECT_EQ(found, 0);
                // insert() returns the new row's message_id, which later entries refer to by
                // index.
                rows << writer.insert(mail);
            } else if (f.is == kGone) {
                EXPECT_EQ(found, -1);
            } else {
                // QList::value gives 0 for an index past the end, which would then expect a new
                // mail.
                EXPECT_EQ(found, rows.value(f.is));
            }
        }
    }
}

// A mail's identity is its Message-ID; a mail without one is known by its file's bytes.
TEST_F(FetchTest, AMailsIdentityIsItsMessageIdElseTheDigestOfItsFile)
{
    // A file with no Message-ID header, the base for all three cases.
    const QByteArray without = "From: ann@x.com\r\nTo: sales@acme.com\r\nSubject: Form\r\n"
                               "Date: Fri, 01 Mar 2024 10:15:30 +0000\r\n\r\nName: Ann\r\n";
    const struct {
        const char *label;
        QByteArray file;
        QString identity;
    } cases[] = {
        {"its Message-ID", QByteArray(without).insert(0, "Message-ID: <f1@forms.example>\r\n"),
         QStringLiteral("id:f1@forms.example")},
        {"none", without,
         QStringLiteral("sha256:") +
             QString::fromLatin1(QCryptographicHash::hash(without, QCryptographicHash::Sha256).toHex())},
        {"none, one byte otherwise", QByteArray(without).replace("Ann", "Anne"),
         QStringLiteral("sha256:") +
             QString::fromLatin1(
                 QCryptographicHash::hash(QByteArray(without).replace("Ann", "Anne"), QCryptographicHash::Sha256)
                     .toHex())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The label serves as the file name in the inbox's new folder.
        const QString path = QDir(maildir()).filePath(QStringLiteral("new/%1.eml").arg(QLatin1String(c.label)));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(c.file), c.file.size());
        f.close();
        const auto mail = platform::MailStore::readMessage(path);
        ASSERT_TRUE(mail.has_value());
        // Both the bare identity and the fetched mail built from the message must give the same
        // string.
        EXPECT_EQ(mail_identity(*mail), c.identity);
        EXPECT_EQ(fetched_mail(*mail).ident, c.identity);
    }
}

// What makes a mail: the fields its sender wrote and its body's bytes. What its mail
// program or a filter does to its file leaves it; anything of the mail itself does not.
TEST_F(FetchTest, WhatMakesAMailIsItsSendersFieldsAndItsBody)
{
    // The status line ends in a space, which the in-place change below replaces with a letter of
    // the same length.
    const QByteArray mail = "From: ann@x.com\r\nTo: sales@acme.com\r\nSubject: Form\r\n"
                            "Date: Fri, 01 Mar 2024 10:15:30 +0000\r\nMessage-ID: <f1@forms.example>\r\n"
                            "Status: O \r\n\r\nName: Ann\r\nTea\r\n";
    // The key of the mail as written. Each case compares its own key with this one.
    const QByteArray key = platform::content_key(mail);
    const struct {
        const char *label;
        QByteArray file;
        bool same;
    } cases[] = {
        {"a status line added", QByteArray(mail).replace("\r\n\r\n", "\r\nStatus: RO\r\nX-Status: A\r\n\r\n"), true},
        {"its status changed in place", QByteArray(mail).replace("Status: O ", "Status: RO"), true},
        {"a line added by a filter", QByteArray("X-Spam-Status: No\r\n") + mail, true},
        {"a delivery's Received line on top",
         QByteArray("Received: from a by b; Fri, 01 Mar 2024 10:15:31 +0000\r\n") + mail, true},
        {"a field folded otherwise", QByteArray(mail).replace("Subject: Form", "Subject:\r\n Form"), true},
        {"line ends as LF", QByteArray(mail).replace("\r\n", "\n"), true},
        {"another body", QByteArray(mail).replace("Tea", "Coffee"), false},
        {"a body in other case", QByteArray(mail).replace("Tea", "TEA"), false},
        {"another subject", QByteArray(mail).replace("Subject: Form", "Subject: Order"), false},
        {"another sender", QByteArray(mail).replace("ann@x.com", "bob@x.com"), false},
        {"another date", QByteArray(mail).replace("10:15:30", "10:15:31"), false},
        {"another Message-ID", QByteArray(mail).replace("f1@", "f2@"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(platform::content_key(c.file) == key, c.same);
    }
    // A mail read from its file carries it, as its identity beside what the release before knew.
    const QString path = QDir(maildir()).filePath(QStringLiteral("new/key.eml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(mail), mail.size());
    f.close();
    const auto read = platform::MailStore::readMessage(path);
    ASSERT_TRUE(read.has_value());
    // The key of a read message equals content_key of its file's bytes.
    EXPECT_EQ(read->contentKey, key);
    // As a fetched mail's key it is "mail:" followed by the key in hex. The identity stays the
    // Message-ID form.
    EXPECT_EQ(fetched_mail(*read).key, QStringLiteral("mail:") + QString::fromLatin1(key.toHex()));
    EXPECT_EQ(fetched_mail(*read).ident, QStringLiteral("id:f1@forms.example"));
}

// A fetch leaves the body of a mail it knows already unread; where the table that now
// takes the mail does not know it (its address moved to another account), it is read whole
// and stored with its body.
TEST_F(FetchTest, AMailKnownOnlyToAnotherAccountsTableIsStoredWithItsBody)
{
    useMailtoHandler(QStringLiteral("mailreader.desktop"));
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
              QStringLiteral("Name: Ann\nTea\n"), kWhen);
    // Stored on the first fetch, and known on the second, which leaves the body unread.
    EXPECT_EQ(fetch(), QStringLiteral("1 of 1 mails processed"));
    EXPECT_EQ(fetch(), QStringLiteral("0 of 1 mails processed"));
    // Clearing the configured addresses lets the same address be given to the orders account.
    sql(QStringLiteral("DELETE FROM email_tbl"));
    addAccount(QStringLiteral("orders"), QStringLiteral("sales@acme.com"));
    // The orders table has never seen the mail, so it is read whole and stored with its body, in
    // CRLF form.
    EXPECT_EQ(fetch(), QStringLiteral("1 of 1 mails processed"));
    EXPECT_EQ(column(QStringLiteral("orders"), QStringLiteral("lqx_body")),
              QStringList{QStringLiteral("Name: Ann\r\nTea\r\n")});
    // Now known to orders as well, so it is not taken again.
    EXPECT_EQ(fetch(), QStringLiteral("0 of 1 mails processed"));
}

TEST_F(FetchTest, TheSenderIsStoredAsItsBareAddressOnBothPaths)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // An empty handler means the automation path and the named one the Simple MAPI path, so each
    // path takes one mail.
    for (const QString &handler : {QString(), QStringLiteral("mailreader.desktop")}) {
        useMailtoHandler(handler);
        // Sender and recipient carry display names. The subjects differ so the second mail is not
        // a duplicate of the first.
        writeMail(QStringLiteral("Ann Smith <Ann@X.com>"), QStringLiteral("Sales Desk <SALES@acme.com>"),
                  handler.isEmpty() ? QStringLiteral("One") : QStringLiteral("Two"), QStringLiteral("Hi"), kWhen);
        fetch();
    }
    // Both paths store only the address, with its letter case kept.
    EXPECT_EQ(column(QStringLiteral("sales"), QStringLiteral("lqx_Email")),
              (QStringList{QStringLiteral("Ann@X.com"), QStringLiteral("Ann@X.com")}));
}

TEST_F(FetchTest, AnExistingSubfolderInOtherCaseReceivesTheMails)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // Creates the subfolder with its three maildir directories, named in a case other than the
    // program's own.
    for (const char *sub : {"cur", "new", "tmp"})
        ASSERT_TRUE(QDir(maildir()).mkpath(QStringLiteral(".LUMEN_quill_WIZARD/") + QLatin1String(sub)));
    writeMail(QStringLiteral("a@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("S"), QStringLiteral("B"),
              kWhen);
    fetch();
    // The mail lands in the existing folder rather than in one of the program's spelling.
    EXPECT_EQ(messageFiles(QStringLiteral("LUMEN_quill_WIZARD")).size(), 1);
    const QStringList folders = QDir(maildir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    // Counts hidden folders too, since maildir subfolders begin with a dot. Exactly one must match
    // in any case.
    EXPECT_EQ(folders.filter(QStringLiteral("lumen"), Qt::CaseInsensitive).size(), 1);
}

TEST_F(FetchTest, AnEmptyInboxAndNoAccountTakeNoMail)
{
    // With no account and no mail, the intake prompts once that no addresses are configured.
    EXPECT_EQ(fetch(), QStringLiteral("0 of 0 mails processed"));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Mail ids not yet configured")});

    prompts.clear();
    writeMail(QStringLiteral("a@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("S"), QStringLiteral("B"),
              kWhen);
    // A mail with no account to take it is counted and left in the inbox.
    EXPECT_EQ(fetch(), QStringLiteral("0 of 1 mails processed"));
    EXPECT_EQ(messageFiles().size(), 1);
}

TEST_F(FetchTest, TheDuplicateTestUsesAnIndexOnTheReceivedTime)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    writeMail(QStringLiteral("a@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("S"), QStringLiteral("B"),
              kWhen);
    fetch();
    // SQLite's plan for the lookup by received time. Column 3 of each plan row holds its detail
    // text.
    QSqlQuery plan = platform::sql::exec(
        db(), QStringLiteral("EXPLAIN QUERY PLAN SELECT lqx_subject FROM sales WHERE lqx_recdate = ?"), {QString()});
    QString detail;
    while (plan.next())
        detail += plan.value(3).toString();
    EXPECT_TRUE(detail.contains(QStringLiteral("USING INDEX"))) << detail.toStdString();
}

TEST_F(FetchTest, NormalisedLineEnds)
{
    // Bare LF and bare CR each become CRLF, and CRLF stays. A CR before a CRLF becomes its own
    // line end, and a null string stays null.
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a\nb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("a\rb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("a\r\r\nb"), QStringLiteral("a\r\n\r\nb")},
        {QStringLiteral("\n\n"), QStringLiteral("\r\n\r\n")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalize_line_ends(c.in), c.out) << c.in.toStdString();
}

TEST_F(FetchTest, TheTransportFollowsTheMailtoHandler)
{
    // An empty handler, or a mail program's command line, prefers the automation path. A desktop
    // entry for another program does not.
    EXPECT_TRUE(automation_preferred(QString()));
    EXPECT_TRUE(automation_preferred(QStringLiteral("C:\\Program Files\\OUTLOOK.EXE /c ipm.note")));
    EXPECT_FALSE(automation_preferred(QStringLiteral("thunderbird.desktop")));

    // A mail program is registered but the client cannot sign on: the load's trap reports it.
    useMailtoHandler(QStringLiteral("mailreader.desktop"));
    // With no SMTP host, the MAPI client cannot sign on, and open() throws instead of returning.
    platform::Settings::save(QStringLiteral("mailclient"), QStringLiteral("smtp_host"), QString());
    MailIntake intake;
    EXPECT_THROW(intake.open(), platform::LqError);

    // Tried on the automation path, the same failure is skipped: no mail is taken.
    useMailtoHandler(QString());
    // A maildir that does not exist makes the automation path fail. open() reports that as false,
    // so no mail is taken.
    platform::Settings::save(QStringLiteral("mailclient"), QStringLiteral("maildir"), home() + QStringLiteral("/none"));
    MailIntake tried;
    EXPECT_FALSE(tried.open());
}

} // namespace
