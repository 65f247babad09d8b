/*
 * Exercises mailings from queue to server and back: prepare_mailing stores a mailing with one
 * queue row per recipient, run_mailing sends those rows through an SmtpSender to a scripted local
 * SMTP peer, and each test then reads what the peer received. It also reads the sentitems_tbl log,
 * match_tbl and the queue row states. Peer options make the server hang up, fall silent, refuse,
 * defer, drop a reply or hold at a chosen step. Other threads and raw connections lock or change
 * the database mid-run. Across all of it the tests check that no recipient is mailed twice, that
 * each outcome (sent, refused, deferred, skipped, in doubt) is recorded, and that a later run
 * picks up exactly what is left. The fixture builds on TestHome, whose db(), sql(), scalar() and
 * homeFile() the tests use throughout.
 */
#include "composer/composedbody.h"
#include "core/settings.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"
#include "sending/merge.h"
#include "sending/queuerows.h"
#include "sending/queuestates.h"
#include "sending/runtexts.h"
#include "sending/sendjournal.h"
#include "sending/sendqueue.h"
#include "sending/unsubdata.h"
#include "support/peers.h"
#include "support/testhome.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

using namespace sending;
using namespace platform;

namespace {

// Returns one header's value from raw message bytes, matching the name case-insensitively. Folded
// lines are joined first, so "Subject: a" followed by " b" reads as "a b". An absent header gives
// an empty array and a repeated one gives "<several>", which lets a test tell a missing header
// from an injected duplicate.
QByteArray header(const QByteArray &data, const QByteArray &name)
{
    const int end = data.indexOf("\r\n\r\n");
    // A CRLF followed by a space or tab continues the previous header line, so it is replaced by
    // one space before the lines are split.
    const QByteArray block = data.left(end).replace("\r\n ", " ").replace("\r\n\t", " ");
    QByteArray found;
    int count = 0;
    // Splits on LF only; the CR left at the end of each line is removed by trimmed().
    for (const QByteArray &line : block.split('\n')) {
        const int colon = line.indexOf(':');
        // colon > 0 skips lines that have no colon or start with one.
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) {
            found = line.mid(colon + 1).trimmed();
            ++count;
        }
    }
    return count == 1 ? found : (count == 0 ? QByteArray() : QByteArray("<several>"));
}

// Writes the bytes to a temporary .eml file and reads them through MailStore::readMessage, so
// tests see the subject and body decoded the way the mail store reads them. The temporary
// directory and its file go away when the function returns.
std::optional<MailItem> parseBack(const QByteArray &data)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("m.eml"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    f.close();
    return MailStore::readMessage(path);
}

class SendQueueTest : public TestHome {
protected:
    MailClientConfig configFor(const SmtpPeer &peer) const
    {
        return smtpConfig(peer.port(), QStringLiteral("news@acme.com"), home());
    }
    // A plain list mailing: "Offer for <value> today", first line "Dear <name> ,".
    MailingSpec listSpec(const QStringList &addresses, const QStringList &values = {})
    {
        MailingSpec s;
        s.list = true;
        // The surrounding spaces and the "Keyword Entry no:" token are deliberate. The first test
        // shows the spaces trimmed and the token replaced by the keyword and the recipient's entry
        // number.
        s.body = QStringLiteral("  Our offer.\r\nReply with Keyword Entry no: to stop.  ");
        s.firstLineOn = true;
        s.account = QStringLiteral("sales");
        s.subject_field = QStringLiteral("City");
        // The first and third of these values reappear as match_tbl's from_dt and sub_contains in
        // the first test.
        s.matchValues = {QStringLiteral("3/1/2024"), QStringLiteral("3/5/2024"), QStringLiteral("City")};
        for (int i = 0; i < addresses.size(); ++i) {
            // Rows beyond the end of values fall back to one default city, so a shorter value list
            // (or none) is allowed.
            const QString v = i < values.size() ? values[i] : QStringLiteral("Leeds");
            // Subject built from a prefix, the contact value and a suffix. The greeting is the
            // mailing's first line, prepended to the body once the mailing is composed.
            s.rows.append({addresses[i], merged_piece(QStringLiteral("Offer for"), v, QStringLiteral("today")),
                           merged_piece(QStringLiteral("Dear"), QStringLiteral("Ann"), QStringLiteral(","))});
        }
        return s;
    }
    // A negative matchid (the default) counts every log row in the database; any other value
    // counts one mailing's match only.
    qint64 logRows(qint64 matchid = -1)
    {
        return matchid < 0 ? scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toLongLong()
                           : scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE matchid = ?"), {matchid})
                                 .toLongLong();
    }
    // One string per received mail, with its RCPT TO addresses joined by commas. A single list
    // comparison then checks both arrival order and one message per recipient.
    static QStringList rcpts(const QList<ReceivedMail> &mails)
    {
        QStringList out;
        for (const ReceivedMail &m : mails)
            out << m.rcptTo.join(QLatin1Char(','));
        return out;
    }
    // The unsubscribe settings as saved (a new database has none): numbering from 300.
    void numbering(int noformat)
    {
        // Starts from the defaults because a new database has no saved detail. noformat chooses
        // how entry numbers are written: the first test uses 2, the others 0.
        UnsubDetail d = default_unsub_detail(db());
        d.noformat = noformat;
        write_unsub_detail(db(), d);
    }
    void enableUnsubscribe()
    {
        // Keeps any saved detail, such as the numbering set just before, and turns unsubscribing
        // on. The enabled date setting is needed as well: the later test shows that clearing it
        // stops the header.
        UnsubDetail d = read_unsub_detail(db()).value_or(default_unsub_detail(db()));
        d.enable_unsub = true;
        write_unsub_detail(db(), d);
        core::save_setting(QStringLiteral("enabledUnsubDate"), QStringLiteral("3/5/2025"));
    }
};

TEST_F(SendQueueTest, MergedMailsArriveOverOneConnectionAndAreLoggedWithTheMailingsNumber)
{
    numbering(2);
    // Maps the account name to the address that the log records as lqx_sentmailid.
    sql(QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES ('sales', 'sales@acme.com', 't')"));
    const QStringList to = {QStringLiteral("ann@x.com"), QStringLiteral("bob@y.com"), QStringLiteral("cy@z.com")};
    // Only the first recipient has an entry number, so only that body carries a number. The second
    // body shows the keyword with nothing after it.
    assign_entry_numbers(db(), {QStringLiteral("ann@x.com")});
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    SmtpSender sender(configFor(peer));
    const qint64 id = prepare_mailing(db(), listSpec(to), QStringLiteral("news@acme.com"));
    std::vector<std::pair<int, int>> progress;
    // The callback receives (mails so far, total) and, as checked below, runs once per mail.
    const RunReport r = run_mailing(db(), id, sender, [&](int n, int m) { progress.emplace_back(n, m); });
    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.sentNow, 3);
    // All three mails go over one SMTP connection rather than one each.
    EXPECT_EQ(sender.connectionsOpened(), 1);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    const QList<ReceivedMail> got = peer.received(3);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(rcpts(got), to);
    const auto first = parseBack(got[0].data);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->subject, QStringLiteral("Offer for Leeds today"));
    // The reader gives LF line ends; the line below shows the wire itself uses CRLF.
    EXPECT_EQ(first->body.trimmed(), QStringLiteral("Dear Ann ,\nOur offer.\nReply with UNSUBSCRIBE 030001 to stop."));
    EXPECT_TRUE(got[0].data.contains("Dear Ann ,\r\nOur offer."));
    const QStringList bodies = [&] {
        QStringList out;
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT lqx_body FROM sentitems_tbl ORDER BY sentid"));
        while (q.next())
            out << q.value(0).toString();
        return out;
    }();
    ASSERT_EQ(bodies.size(), 3);
    // The log keeps the body exactly as composed, with CRLF line ends.
    EXPECT_EQ(bodies[0], QStringLiteral("Dear Ann ,\r\nOur offer.\r\nReply with UNSUBSCRIBE 030001 to stop."));
    EXPECT_EQ(bodies[1], QStringLiteral("Dear Ann ,\r\nOur offer.\r\nReply with UNSUBSCRIBE  to stop.")); // no number

    // One match row per list mailing; all three log rows point to it.
    const qint64 matchid = scalar(QStringLiteral("SELECT max(matchid) FROM match_tbl")).toLongLong();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM match_tbl")).toLongLong(), 1);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT ac_name || '|' || from_dt || '|' || sub_contains FROM match_tbl")).toString(),
        QStringLiteral("sales|3/1/2024|City"));
    EXPECT_EQ(logRows(matchid), 3);
    // scalar reads only the first row, which the ORDER BY makes the first recipient's.
    EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_to || '|' || lqx_subject || '|' || lqx_sentaccount || '|' || "
                                    "lqx_sentmailid || '|' || lqx_sentformat FROM sentitems_tbl ORDER BY sentid"))
                  .toString(),
              QStringLiteral("ann@x.com|Offer for Leeds today|sales|sales@acme.com|City"));
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

TEST_F(SendQueueTest, ContactValuesCannotAddHeadersOrMarkup)
{
    numbering(0);
    struct Case {
        QString value;
        QString subject; // as the reader decodes it
    };
    // A CRLF in a contact value ends up as two spaces in the subject, not as a new header line. A
    // non-ASCII value must arrive intact.
    const std::vector<Case> cases = {
        {QStringLiteral("Leeds\r\nBcc: evil@x.com"), QStringLiteral("Offer for Leeds  Bcc: evil@x.com today")},
        {QStringLiteral("Zoë"), QStringLiteral("Offer for Zoë today")},
    };
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    int n = 0;
    for (const Case &c : cases) {
        // A new sender for each mailing, all sending to the same peer.
        SmtpSender sender(configFor(peer));
        const qint64 id = prepare_mailing(db(), listSpec({QStringLiteral("ann@x.com")}, {c.value}), QString());
        ASSERT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
        // The peer keeps every mail from the whole test, so this asks for all n so far and checks
        // the newest.
        const QList<ReceivedMail> got = peer.received(++n);
        ASSERT_EQ(got.size(), n);
        const ReceivedMail &m = got.back();
        EXPECT_EQ(m.rcptTo, QStringList{QStringLiteral("ann@x.com")});
        EXPECT_TRUE(header(m.data, "bcc").isEmpty());
        // Exactly one Subject header; the value's CRLF has not split it in two.
        EXPECT_NE(header(m.data, "subject"), QByteArray("<several>"));
        EXPECT_EQ(parseBack(m.data)->subject, c.subject);
        // The log holds the subject trimmed.
        EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_subject FROM sentitems_tbl ORDER BY sentid DESC")).toString(),
                  QString(c.subject).trimmed());
    }
    // The non-ASCII subject travels as an RFC 2047 encoded word, which is why the raw bytes
    // contain "=?".
    EXPECT_TRUE(header(peer.received(2).back().data, "subject").contains("=?"));

    // HTML: the first line and the token are text, not markup.
    MailingSpec html = listSpec({QStringLiteral("ann@x.com")});
    html.html = true;
    html.body = QStringLiteral("<html><body><p>&lt;FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS&gt;</p><p>Offer</p>"
                               "<p>keyword ENTRY NO:</p></body></html>");
    // Markup put in as the first line must be HTML-escaped in the body, as the check below shows.
    html.rows[0].firstLine = QStringLiteral("<img src=x onerror=alert(1)>");
    SmtpSender sender(configFor(peer));
    ASSERT_EQ(run_mailing(db(), prepare_mailing(db(), html, QString()), sender).end, RunReport::Finished);
    const QString logged = scalar(QStringLiteral("SELECT lqx_body FROM sentitems_tbl ORDER BY sentid DESC")).toString();
    EXPECT_TRUE(logged.contains(QStringLiteral("<p>&lt;img src=x onerror=alert(1)&gt;</p>"))) << logged.toStdString();
    // The keyword token is replaced inside HTML even in other letter case. No entry number follows
    // because none was assigned in this test.
    EXPECT_TRUE(logged.contains(QStringLiteral("<p>UNSUBSCRIBE </p>")));
    const QByteArray wire = peer.received(3).back().data;
    // An HTML mailing goes out as multipart/alternative with a plain-text part.
    EXPECT_TRUE(wire.contains("multipart/alternative"));
    EXPECT_TRUE(wire.contains("text/plain"));
}

TEST_F(SendQueueTest, ListUnsubscribeOnlyWhileRequestsAreHonouredAndForOneAddress)
{
    numbering(0);
    // Entry numbers for the list recipient and for the two-address single row, so only the
    // unsubscribe rules decide whether a header appears.
    assign_entry_numbers(db(), {QStringLiteral("ann@x.com"), QStringLiteral("a@x.com;b@y.com")});
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    auto sendOne = [&](const MailingSpec &spec, const QString &from = QStringLiteral("news@acme.com")) {
        SmtpSender sender(configFor(peer));
        run_mailing(db(), prepare_mailing(db(), spec, from), sender);
        static int n = 0;
        const QList<ReceivedMail> got = peer.received(++n);
        return got.size() == n ? header(got.back().data, "list-unsubscribe") : QByteArray("<none arrived>");
    };
    // Unsubscribing is not yet enabled, so no header.
    EXPECT_EQ(sendOne(listSpec({QStringLiteral("ann@x.com")})), QByteArray());
    enableUnsubscribe();
    // The mailto names the From address; the subject carries the keyword and the number, its space
    // encoded as %20.
    EXPECT_EQ(sendOne(listSpec({QStringLiteral("ann@x.com")})),
              QByteArray("<mailto:news@acme.com?subject=UNSUBSCRIBE%2010300>"));
    // A From address with a name: the header carries the address alone.
    for (const QString &from :
         {QStringLiteral("News <news@acme.com>"), QStringLiteral("\"Acme, News\" <news@acme.com>")})
        EXPECT_EQ(sendOne(listSpec({QStringLiteral("ann@x.com")}), from),
                  QByteArray("<mailto:news@acme.com?subject=UNSUBSCRIBE%2010300>"))
            << from.toStdString();
    // A From that holds no address leaves nothing to write a mailto to, so no header.
    EXPECT_EQ(sendOne(listSpec({QStringLiteral("ann@x.com")}), QStringLiteral("News")), QByteArray());
    MailingSpec single;
    single.list = false;
    single.body = QStringLiteral("Hello");
    single.rows.append({QStringLiteral("a@x.com;b@y.com"), QStringLiteral("Hi"), QString()});
    // A single mail to two addresses gets no header even while unsubscribing is enabled.
    EXPECT_EQ(sendOne(single), QByteArray());
    core::save_setting(QStringLiteral("enabledUnsubDate"), QString());
    // With the enabled date cleared, requests are no longer honoured and the header goes again.
    EXPECT_EQ(sendOne(listSpec({QStringLiteral("ann@x.com")})), QByteArray());
}

// A mailing goes on from the From it began with, whatever the Mail Settings say by then;
// one begun by an earlier release, which kept no From, from the address its mails'
// unsubscribe header names. The start's offer names that From when the settings name another.
TEST_F(SendQueueTest, AMailingGoesOnFromTheFromItBeganWith)
{
    numbering(0);
    enableUnsubscribe();
    assign_entry_numbers(db(), {QStringLiteral("ann@x.com")});
    // The settings now name another From on port 2525, so each mailing below must keep its own
    // From but take the server from the settings.
    MailClientConfig now = smtpConfig(2525, QStringLiteral("other@acme.com"));
    now.fromName = QStringLiteral("Other");
    struct Case {
        const char *what;
        QString from, name;
        bool earlierRelease;
        QString address, keptName;
    };
    const Case cases[] = {
        {"its own From", QStringLiteral("news@acme.com"), QStringLiteral("Acme News"), false,
         QStringLiteral("news@acme.com"), QStringLiteral("Acme News")},
        {"an earlier release's", QStringLiteral("News <news@acme.com>"), QString(), true,
         QStringLiteral("news@acme.com"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 id = prepare_mailing(db(), listSpec({QStringLiteral("ann@x.com")}), c.from, c.name);
        // Nulling the stored From makes the row look like one from an earlier release.
        // config_for_mailing then takes the address from the queue rows' unsubscribe header.
        if (c.earlierRelease)
            sql(QStringLiteral("UPDATE send_mailing_tbl SET from_address = NULL, from_name = NULL WHERE mailingid = ?"),
                {id});
        const MailClientConfig used = config_for_mailing(db(), id, now);
        EXPECT_EQ(used.fromAddress, c.address);
        EXPECT_EQ(used.fromName, c.keptName);
        EXPECT_EQ(used.smtpPort, 2525); // the server is the settings' own
        const QueueState s = queue_state(db(), id);
        // The offer names the From the mailing goes on from. In the earlier-release case that is
        // the bare address recovered, not the "Name <address>" form first given.
        EXPECT_TRUE(unfinished_offer(s, now.fromAddress)
                        .offer.contains(QStringLiteral(" It goes on from %1, the address it began with, and not "
                                                       "from other@acme.com of the Mail Settings. ")
                                            .arg(c.earlierRelease ? c.address : c.from)))
            << unfinished_offer(s, now.fromAddress).offer.toStdString();
        // A settings From that differs only in display name and letter case counts as the same
        // address, so the offer adds no "goes on" sentence.
        EXPECT_FALSE(
            unfinished_offer(s, QStringLiteral("News <NEWS@acme.com>")).offer.contains(QStringLiteral("goes on")));
    }
}

// A mailing of an earlier release kept no From name: while the Mail Settings name the
// address its mails went from, it goes on with the settings' name, as its first mails went.
// A mailing that kept its own From keeps its own name, none included.
TEST_F(SendQueueTest, AnEarlierReleasesMailingGoesOnWithTheSettingsNameForTheSameAddress)
{
    numbering(0);
    enableUnsubscribe();
    assign_entry_numbers(db(), {QStringLiteral("ann@x.com")});
    struct Case {
        const char *what;
        QString settingsFrom;
        bool earlierRelease;
        QString keptName;
    };
    // The settings' name is taken only for an earlier-release mailing, and only when the settings'
    // address matches its address ignoring case. A mailing that kept its own From keeps its own
    // name, even an empty one.
    const Case cases[] = {
        {"the same address", QStringLiteral("news@harbour.test"), true, QStringLiteral("Harbour News")},
        {"the same address in other case", QStringLiteral("NEWS@Harbour.test"), true, QStringLiteral("Harbour News")},
        {"another address", QStringLiteral("desk@harbour.test"), true, QString()},
        {"a mailing that kept its From, with no name", QStringLiteral("news@harbour.test"), false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Prepared with an empty From name on purpose: the last case checks that this empty name
        // is kept.
        const qint64 id = prepare_mailing(db(), listSpec({QStringLiteral("ann@x.com")}),
                                          QStringLiteral("news@harbour.test"), QString());
        if (c.earlierRelease)
            sql(QStringLiteral("UPDATE send_mailing_tbl SET from_address = NULL, from_name = NULL WHERE mailingid = ?"),
                {id});
        MailClientConfig now = smtpConfig(2525, c.settingsFrom);
        now.fromName = QStringLiteral("Harbour News");
        const MailClientConfig used = config_for_mailing(db(), id, now);
        EXPECT_EQ(used.fromAddress, QStringLiteral("news@harbour.test"));
        EXPECT_EQ(used.fromName, c.keptName);
        OutgoingMail mail;
        mail.to = {QStringLiteral("ann@x.com")};
        // The From header is composed with the chosen config, so the name appears only when one
        // was kept.
        const QByteArray from = header(composeMessage(mail, used), "from");
        EXPECT_EQ(from, c.keptName.isEmpty() ? QByteArray("news@harbour.test")
                                             : QByteArray("Harbour News <news@harbour.test>"));
    }
}

// The unsubscribe header's mailto URI names the From whatever it holds (RFC 6068): "#",
// "?", "%" and "&" are encoded, and read back as they were; a header an earlier release
// wrote, the address unencoded, still gives the address a resumed mailing goes on from.
TEST_F(SendQueueTest, TheUnsubscribeUriNamesTheFromWhateverItHolds)
{
    struct Case {
        QString from, uri;
    };
    // "#", "?", "%", "&" and "=" are percent-encoded, e.g. "news#uk" becomes "news%23uk", and
    // "%25" becomes "%2525". "'" and "+" stay as they are.
    const Case cases[] = {
        {QStringLiteral("news@acme.com"), QStringLiteral("mailto:news@acme.com")},
        {QStringLiteral("news#uk@acme.com"), QStringLiteral("mailto:news%23uk@acme.com")},
        {QStringLiteral("news?uk@acme.com"), QStringLiteral("mailto:news%3Fuk@acme.com")},
        {QStringLiteral("100%25off@acme.com"), QStringLiteral("mailto:100%2525off@acme.com")},
        {QStringLiteral("a&b=c@acme.com"), QStringLiteral("mailto:a%26b%3Dc@acme.com")},
        {QStringLiteral("o'neil+news@acme.com"), QStringLiteral("mailto:o'neil+news@acme.com")},
    };
    numbering(0);
    enableUnsubscribe();
    assign_entry_numbers(db(), {QStringLiteral("ann@x.com")});
    const MailClientConfig now = smtpConfig(2525, QStringLiteral("other@acme.com"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.toStdString());
        const QString written = list_unsubscribe_header(c.from, QStringLiteral("UNSUBSCRIBE"), QStringLiteral("10300"));
        EXPECT_EQ(written, QLatin1Char('<') + c.uri + QStringLiteral("?subject=UNSUBSCRIBE%2010300>"));
        // What a mail program makes of it.
        const QUrl url(written.mid(1, written.size() - 2));
        EXPECT_EQ(url.path(), c.from);
        EXPECT_EQ(url.query(QUrl::FullyDecoded), QStringLiteral("subject=UNSUBSCRIBE 10300"));
        // list_unsubscribe_address reverses the encoding, giving the address as it was before.
        EXPECT_EQ(list_unsubscribe_address(written), c.from);
        // A mailing sent with it goes on from its From.
        const qint64 id = prepare_mailing(db(), listSpec({QStringLiteral("ann@x.com")}), c.from);
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT list_unsubscribe FROM send_queue_tbl WHERE mailingid = ?"), {id}).toString(),
            written);
        sql(QStringLiteral("UPDATE send_mailing_tbl SET from_address = NULL, from_name = NULL WHERE mailingid = ?"),
            {id});
        EXPECT_EQ(config_for_mailing(db(), id, now).fromAddress, c.from);
    }
    // As an earlier release wrote them.
    for (const QString &from : {QStringLiteral("news#uk@acme.com"), QStringLiteral("news?uk@acme.com"),
                                QStringLiteral("news@acme.com"), QStringLiteral("50%off@acme.com")}) {
        SCOPED_TRACE(from.toStdString());
        // The unencoded form, where the address may itself hold "?" or a "%" not followed by two
        // hex digits, must still give the address back unchanged.
        const QString raw = QStringLiteral("<mailto:") + from + QStringLiteral("?subject=UNSUBSCRIBE%2010300>");
        EXPECT_EQ(list_unsubscribe_address(raw), from);
        const qint64 id = prepare_mailing(db(), listSpec({QStringLiteral("ann@x.com")}), QStringLiteral("x@acme.com"));
        sql(QStringLiteral("UPDATE send_mailing_tbl SET from_address = NULL, from_name = NULL WHERE mailingid = ?"),
            {id});
        sql(QStringLiteral("UPDATE send_queue_tbl SET list_unsubscribe = ? WHERE mailingid = ?"), {raw, id});
        EXPECT_EQ(config_for_mailing(db(), id, now).fromAddress, from);
    }
}

TEST_F(SendQueueTest, ASingleMailToTwoAddressesIsOneMessageAndOneLogRow)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    SmtpSender sender(configFor(peer));
    MailingSpec single;
    single.list = false;
    single.body = QStringLiteral("Hello UNSUBSCRIBE 10300");
    single.account = QStringLiteral("sales");
    // One row, two semicolon-separated addresses, in a single (non-list) mailing.
    single.rows.append({QStringLiteral("a@x.com;b@y.com"), QStringLiteral("Hi there"), QString()});
    ASSERT_EQ(run_mailing(db(), prepare_mailing(db(), single, QString()), sender).end, RunReport::Finished);
    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    // One message with two RCPT TO addresses, not one message per address.
    EXPECT_EQ(got[0].rcptTo, (QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}));
    EXPECT_TRUE(header(got[0].data, "to").contains("b@y.com"));
    // One log row holding the whole address string. Its matchid is 0 and the next line shows no
    // match row is made for a single mail.
    EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_to || '|' || matchid FROM sentitems_tbl")).toString(),
              QStringLiteral("a@x.com;b@y.com|0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM match_tbl")).toLongLong(), 0);
}

TEST_F(SendQueueTest, AServerThatHangsUpIsResumedWithoutSendingAnyoneTwice)
{
    SmtpPeer peer;
    // --fail-after 2 makes the peer hang up after two mails; the run reports the 421 reply and
    // names the third recipient.
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--fail-after"), QStringLiteral("2")}));
    QStringList to;
    for (int i = 1; i <= 5; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    {
        SmtpSender sender(configFor(peer));
        const RunReport r = run_mailing(db(), id, sender);
        EXPECT_EQ(r.end, RunReport::Failed);
        EXPECT_EQ(r.outcome.code, 421);
        EXPECT_EQ(r.failedAddress, QStringLiteral("r3@x.com"));
        EXPECT_EQ(r.sentNow, 2);
    }
    // After the failure the mailing is listed as unfinished, with the three mails that never went
    // still pending.
    const QVector<QueueState> open = unfinished_mailings(db());
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].sent, 2);
    EXPECT_EQ(open[0].total, 5);
    EXPECT_EQ(open[0].pending, 3);
    {
        SmtpSender sender(configFor(peer));
        EXPECT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
    }
    // The second run sends only the three left, so the five arrive in order and once each.
    EXPECT_EQ(rcpts(peer.received(5)), to);
    // Waiting a further 300 ms for a sixth mail proves that none was sent twice.
    EXPECT_EQ(peer.received(6, 300).size(), 5);
    // Both runs log under the mailing's single match row.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM match_tbl")).toLongLong(), 1);
    EXPECT_EQ(logRows(), 5);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// A server silent after RCPT TO while nobody stops the mailing: the run fails within
// the sender's time-out (the library alone waited two minutes, then again for QUIT), the
// mail is pending again, and the next run mails everyone once.
TEST_F(SendQueueTest, AServerSilentAfterRcptToFailsTheRunWithinTheTimeOut)
{
    SmtpPeer peer;
    // The peer stops answering after RCPT TO, so the sender's own time-out has to end the run.
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--silent-at"), QStringLiteral("rcpt")}));
    QStringList to;
    for (int i = 1; i <= 5; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    QElapsedTimer timer;
    timer.start();
    {
        SmtpSender sender(configFor(peer));
        const RunReport r = run_mailing(db(), id, sender);
        EXPECT_EQ(r.end, RunReport::Failed);
        EXPECT_EQ(r.failedAddress, QStringLiteral("r1@x.com"));
        EXPECT_EQ(r.sentNow, 0);
    }
    // The limit is the sender's 30 s time-out plus slack for a busy machine.
    EXPECT_LT(timer.elapsed(), 45000); // 30 s and a busy machine's slack
    EXPECT_EQ(peer.silences(), QStringList{QStringLiteral("rcpt")});
    const QueueState s = queue_state(db(), id);
    // The mail never got past RCPT TO, so it goes back to pending, with none left in the
    // attempting state.
    EXPECT_EQ(s.pending, 5);
    EXPECT_EQ(s.attempting, 0);
    {
        SmtpSender sender(configFor(peer));
        EXPECT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
    }
    EXPECT_EQ(rcpts(peer.received(5)), to);
    EXPECT_EQ(peer.received(6, 300).size(), 5);
    EXPECT_EQ(logRows(), 5);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

TEST_F(SendQueueTest, ARefusedRecipientIsNamedAndTheOthersGo)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, QStringLiteral("bad")));
    SmtpSender sender(configFor(peer));
    const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("bad@x.com"), QStringLiteral("c@x.com"),
                            QStringLiteral("d@x.com")};
    const RunReport r = run_mailing(db(), prepare_mailing(db(), listSpec(to), QString()), sender);
    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.refused, QStringList{QStringLiteral("bad@x.com")});
    EXPECT_EQ(peer.received(3).size(), 3);
    // No log row for the refused recipient.
    EXPECT_EQ(logRows(), 3);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// A refusal that is not about one recipient (the login, the sender, the server
// itself) fails the run: nobody is charged with it, every mail stays pending and
// the mailing goes out once the setup is mended.
TEST_F(SendQueueTest, ARefusalOfTheLoginTheSenderOrTheServerLeavesEveryMailPending)
{
    struct Case {
        const char *what;
        QStringList peerOptions;
        bool wrongPassword;
        const char *reply;
    };
    // Refusals at AUTH, at MAIL FROM and at the greeting. None is about one recipient, so each
    // must fail the run without marking anyone refused.
    const std::vector<Case> cases = {
        {"535 at AUTH", {}, true, "535"},
        {"550 at MAIL FROM", {QStringLiteral("--reject-sender")}, false, "550 5.7.1"},
        {"554 greeting", {QStringLiteral("--refuse-greeting")}, false, "554 5.3.2"},
    };
    const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 id = prepare_mailing(db(), listSpec(to), QString());
        {
            SmtpPeer bad;
            // The peer expects one password and the config below gives another, which brings the
            // 535 at AUTH.
            if (c.wrongPassword)
                ASSERT_TRUE(bad.start(QStringLiteral("office"), QStringLiteral("right")));
            else
                ASSERT_TRUE(bad.start({}, {}, {}, c.peerOptions));
            MailClientConfig config = configFor(bad);
            if (c.wrongPassword) {
                config.smtpUser = QStringLiteral("office");
                config.smtpPassword = QStringLiteral("wrong");
            }
            SmtpSender sender(config);
            const RunReport r = run_mailing(db(), id, sender);
            EXPECT_EQ(r.end, RunReport::Failed);
            EXPECT_TRUE(r.outcome.text.contains(QString::fromUtf8(c.reply))) << r.outcome.text.toStdString();
            EXPECT_TRUE(r.refused.isEmpty());
        }
        const QueueState s = queue_state(db(), id);
        // All three mails stay pending and nothing is recorded as refused.
        EXPECT_EQ(s.pending, 3);
        EXPECT_EQ(s.refused, 0);
        EXPECT_TRUE(refused_mails(db(), id).isEmpty());
        const QVector<QueueState> open = unfinished_mailings(db());
        ASSERT_EQ(open.size(), 1);
        EXPECT_EQ(open[0].mailingid, id);

        // A working peer stands in for the corrected setup; the same mailing then goes out in
        // full.
        SmtpPeer mended;
        ASSERT_TRUE(mended.start());
        SmtpSender sender(configFor(mended));
        EXPECT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
        EXPECT_EQ(rcpts(mended.received(3)), to);
        EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    }
}

// A full mailbox defers its recipient: the others go, the deferred one is tried
// again at the end of the run and stays pending for the next Send.
TEST_F(SendQueueTest, AMailboxFullDefersOnlyThatRecipient)
{
    const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("full@x.com"), QStringLiteral("c@x.com")};
    {
        // Full once: room again by the end of the run.
        SmtpPeer peer;
        // Deferred once: the end-of-run retry succeeds, so the deferred recipient arrives last and
        // the run leaves nothing deferred.
        ASSERT_TRUE(peer.start({}, {}, {},
                               {QStringLiteral("--defer-rcpt"), QStringLiteral("full"), QStringLiteral("--defer-times"),
                                QStringLiteral("1")}));
        SmtpSender sender(configFor(peer));
        const RunReport r = run_mailing(db(), prepare_mailing(db(), listSpec(to), QString()), sender);
        EXPECT_EQ(r.end, RunReport::Finished);
        EXPECT_EQ(r.sentNow, 3);
        EXPECT_TRUE(r.deferred.isEmpty());
        EXPECT_EQ(rcpts(peer.received(3)), (QStringList{to[0], to[2], to[1]}));
        EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    }
    // Full for the whole run: the next Send delivers it.
    SmtpPeer peer;
    // Deferred twice: both the turn in order and the end-of-run retry are deferred, so the mail
    // stays pending for the next run.
    ASSERT_TRUE(peer.start({}, {}, {},
                           {QStringLiteral("--defer-rcpt"), QStringLiteral("full"), QStringLiteral("--defer-times"),
                            QStringLiteral("2")}));
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    {
        SmtpSender sender(configFor(peer));
        const RunReport r = run_mailing(db(), id, sender);
        EXPECT_EQ(r.end, RunReport::Finished);
        EXPECT_EQ(r.sentNow, 2);
        EXPECT_TRUE(r.refused.isEmpty());
        ASSERT_EQ(r.deferred.size(), 1);
        EXPECT_EQ(r.deferred[0].first, QStringLiteral("full@x.com"));
        // The deferral carries the server's own reply text.
        EXPECT_TRUE(r.deferred[0].second.contains(QStringLiteral("452 4.2.2 Mailbox full")))
            << r.deferred[0].second.toStdString();
    }
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{to[0], to[2]}));
    const QueueState s = queue_state(db(), id);
    EXPECT_EQ(s.pending, 1);
    EXPECT_EQ(s.sent, 2);
    ASSERT_EQ(unfinished_mailings(db()).size(), 1);
    SmtpSender sender(configFor(peer));
    const RunReport r = run_mailing(db(), id, sender);
    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.sentNow, 1);
    EXPECT_EQ(rcpts(peer.received(3)), (QStringList{to[0], to[2], to[1]}));
    EXPECT_EQ(peer.received(4, 300).size(), 3);
    // Three log rows from each of the two mailings in this test.
    EXPECT_EQ(logRows(), 3 + 3);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// The refusals of every run of a mailing, for its final report.
TEST_F(SendQueueTest, TheRefusalsOfEarlierRunsStayWithTheMailing)
{
    SmtpPeer peer;
    // Refuses addresses containing "bad" and hangs up after two accepted mails. The first run
    // therefore refuses bad1 and fails before bad2; the second refuses bad2.
    ASSERT_TRUE(peer.start({}, {}, QStringLiteral("bad"), {QStringLiteral("--fail-after"), QStringLiteral("2")}));
    const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("bad1@x.com"), QStringLiteral("c@x.com"),
                            QStringLiteral("bad2@x.com")};
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    {
        SmtpSender sender(configFor(peer));
        const RunReport r = run_mailing(db(), id, sender);
        EXPECT_EQ(r.end, RunReport::Failed);
        EXPECT_EQ(r.refused, QStringList{QStringLiteral("bad1@x.com")});
    }
    SmtpSender sender(configFor(peer));
    const RunReport r = run_mailing(db(), id, sender);
    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.refused, QStringList{QStringLiteral("bad2@x.com")});
    // refused_mails gathers the refusals of every run of the mailing, in queue order.
    EXPECT_EQ(refused_mails(db(), id), (QStringList{QStringLiteral("bad1@x.com"), QStringLiteral("bad2@x.com")}));
}

// Another connection holds the database for 7 seconds in the middle of a mailing:
// the mailing waits for it and logs every mail once.
TEST_F(SendQueueTest, AWriteLockElsewhereDelaysTheMailingAndLosesNoLogRow)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    QStringList to;
    // Four hundred recipients keep the run going long after the lock is taken at the fiftieth.
    for (int i = 0; i < 400; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    const QString path = homeFile(QStringLiteral("mailapp.mdb"));
    std::atomic_bool locked = false;
    std::atomic_bool lockOk = false;
    std::thread holder;
    // Takes a write lock on its own named connection (BEGIN IMMEDIATE plus an insert) and holds it
    // for 7 s. The inner scope destroys the QSqlDatabase handle before removeDatabase is called,
    // as Qt requires.
    auto holdLock = [&] {
        {
            QSqlDatabase other = platform::sql::openSqlite(path, QStringLiteral("other-writer"));
            QSqlQuery q(other);
            lockOk = q.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                     q.exec(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('someone@else.com')"));
            locked = true;
            QThread::msleep(7000);
            lockOk = lockOk && q.exec(QStringLiteral("COMMIT"));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other-writer"));
    };
    SmtpSender sender(configFor(peer));
    RunReport r;
    QString error;
    try {
        // When the count reaches 50, starts the holder and waits until it has the lock, so the
        // rest of the run meets it.
        r = run_mailing(db(), id, sender, [&](int n, int) {
            if (n == 50) {
                holder = std::thread(holdLock);
                while (!locked)
                    QThread::msleep(1);
            }
        });
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (holder.joinable())
        holder.join();
    EXPECT_TRUE(lockOk);
    // No exception: the run waits for the lock instead of giving up.
    EXPECT_EQ(error, QString());
    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.sentNow, 400);
    EXPECT_EQ(peer.received(400, 20000).size(), 400);
    EXPECT_EQ(logRows(), 400);
    // Four hundred distinct addresses in the log: no mail was logged twice.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT lqx_to) FROM sentitems_tbl")).toLongLong(), 400);
    // The other writer's row was committed too, so its transaction was not lost.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = 'someone@else.com'")).toLongLong(),
        1);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// Every way out of a run puts the mails reserved ahead back: none is left in doubt
// that never reached the server.
TEST_F(SendQueueTest, AStoppedOrFailedRunLeavesOnlyPendingMailsBehind)
{
    QStringList to;
    for (int i = 0; i < 40; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    SmtpPeer peer;
    // The peer hangs up after ten mails, which ends the first run with a failure.
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--fail-after"), QStringLiteral("10")}));
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    // Counts the mailing's queue rows by state, e.g. "pending=30".
    auto states = [&] {
        QStringList out;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT state, count(*) FROM send_queue_tbl WHERE mailingid = ? GROUP BY state "
                                 "ORDER BY state"));
        q.addBindValue(id);
        q.exec();
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
        return out;
    };
    {
        SmtpSender sender(configFor(peer));
        EXPECT_EQ(run_mailing(db(), id, sender).end, RunReport::Failed);
    }
    // Only pending and sent rows remain; no reserved row is left behind by the failure.
    EXPECT_EQ(states(), (QStringList{QStringLiteral("pending=30"), QStringLiteral("sent=10")}));
    std::stop_source stop;
    {
        SmtpSender sender(configFor(peer));
        // Stop is requested from the 20th callback on; twenty sent rows remain.
        const RunReport r = run_mailing(
            db(), id, sender,
            [&](int n, int) {
                if (n >= 20)
                    stop.request_stop();
            },
            stop.get_token());
        EXPECT_EQ(r.end, RunReport::Stopped);
    }
    EXPECT_EQ(states(), (QStringList{QStringLiteral("pending=20"), QStringLiteral("sent=20")}));
    // The run's journal file is named after the database with "-sending-" and the mailing id, and
    // is gone once the run ends normally.
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("mailapp.mdb-sending-%1").arg(id))));
}

// Stop pressed while another connection holds the database: the run cannot commit
// and ends with its rows still reserved, what went being noted in its journal only.
// A recipient taken out of the mailing then is not mailed by the next run, and the
// mails that went are logged once.
TEST_F(SendQueueTest, ARecipientTakenOutAfterARunThatCouldNotCommitIsNotMailed)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    QStringList to;
    for (int i = 0; i < 20; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    const QString path = homeFile(QStringLiteral("mailapp.mdb"));
    std::atomic_bool locked = false;
    std::thread holder;
    auto holdLock = [&] {
        {
            QSqlDatabase other = platform::sql::openSqlite(path, QStringLiteral("other-writer"));
            QSqlQuery q(other);
            q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            locked = true;
            // Held longer than a connection waits by itself, so the run's final commit fails
            // instead of waiting the lock out.
            QThread::msleep(6000); // longer than a connection waits by itself
            q.exec(QStringLiteral("COMMIT"));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other-writer"));
    };
    std::stop_source stop;
    QString error;
    {
        SmtpSender sender(configFor(peer));
        try {
            run_mailing(
                db(), id, sender,
                [&](int n, int) {
                    if (n == 3) {
                        holder = std::thread(holdLock);
                        while (!locked)
                            QThread::msleep(1);
                        // Stop is requested while the lock is held, so ending the run needs a
                        // write it cannot make.
                        stop.request_stop();
                    }
                },
                stop.get_token());
        } catch (const LqError &e) {
            error = e.description();
        }
    }
    if (holder.joinable())
        holder.join();
    // The run could not put its reserved rows back.
    ASSERT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
    // Reserved rows are left, and the three mails that went are recorded only in the journal.
    ASSERT_GT(scalar(QStringLiteral("SELECT count(*) FROM send_queue_tbl WHERE state = 'reserved'")).toLongLong(), 0);
    const int sentBefore = int(peer.received(3).size());
    ASSERT_EQ(sentBefore, 3);

    // Takes out the recipient at position 10 before the next run.
    EXPECT_TRUE(drop_queued_row(db(), id, 10));
    SmtpSender sender(configFor(peer));
    EXPECT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
    QStringList expected = to;
    expected.removeAt(10);
    // The three earlier mails are not sent again and the recipient taken out never gets one, so 19
    // arrive in all.
    EXPECT_EQ(rcpts(peer.received(19)), expected);
    EXPECT_EQ(peer.received(20, 500).size(), 19);
    EXPECT_EQ(logRows(), 19);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// A row that reached the queue with an address the sender will not take (changed in
// the database meanwhile, or queued by an earlier release) is that recipient's alone:
// it is marked refused with the reason and everyone after it gets the mail, on the
// first Send and not only after someone mends the row.
TEST_F(SendQueueTest, ARowWhoseAddressTheSenderRefusesIsMarkedRefusedAndTheRunGoesOn)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    // Malformed addresses, and one carrying a CRLF with a Bcc line, that the sender will not
    // accept.
    const QStringList bad = {QStringLiteral("ann@@x.com"), QStringLiteral("bob"), QStringLiteral("cy@x..com"),
                             QStringLiteral("dee@x.com\r\nBcc: evil@x.com")};
    QStringList to;
    for (int i = 0; i < bad.size(); ++i)
        to << QStringLiteral("good%1@x.com").arg(i) << QStringLiteral("placeholder%1@x.com").arg(i);
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    // The queue position of the i-th bad address is 2i+1, the placeholder's slot.
    for (int i = 0; i < bad.size(); ++i)
        sql(QStringLiteral("UPDATE send_queue_tbl SET address = ? WHERE mailingid = ? AND pos = ?"),
            {bad[i], id, 2 * i + 1});
    SmtpSender sender(configFor(peer));
    const RunReport r = run_mailing(db(), id, sender);
    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.sentNow, bad.size());
    // Each bad address is reported refused, in queue order.
    EXPECT_EQ(r.refused, bad);
    QStringList good;
    for (int i = 0; i < bad.size(); ++i)
        good << QStringLiteral("good%1@x.com").arg(i);
    EXPECT_EQ(rcpts(peer.received(bad.size())), good);
    EXPECT_EQ(peer.received(bad.size() + 1, 300).size(), bad.size());
    const QList<RefusedMail> refused = refused_with_reasons(db(), id);
    ASSERT_EQ(refused.size(), bad.size());
    for (int i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(refused[i].address, bad[i]);
        // The stored reason mentions "Unknown recipient".
        EXPECT_TRUE(refused[i].reason.contains(QStringLiteral("Unknown recipient"))) << refused[i].reason.toStdString();
    }
    EXPECT_EQ(logRows(), bad.size());
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// Stop while a server that keeps a mail never answers it (nor QUIT): the run ends
// within the bound the user waits for Stop, the mail on the connection is in doubt,
// nothing else went and the rest goes by the next run, once.
TEST_F(SendQueueTest, StopEndsTheRunWhileTheServerSaysNothing)
{
    SmtpPeer silent;
    // The peer takes the second mail and then answers nothing more, not even QUIT.
    ASSERT_TRUE(silent.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("2")}));
    QStringList to;
    for (int i = 1; i <= 5; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    std::stop_source stop;
    RunReport r;
    QElapsedTimer stopped;
    // As the program runs it: on a thread of its own, with a connection of its own.
    std::thread run([&] {
        {
            QSqlDatabase own =
                platform::sql::openSqlite(homeFile(QStringLiteral("mailapp.mdb")), QStringLiteral("stopped-run"));
            SmtpSender sender(configFor(silent));
            r = run_mailing(own, id, sender, {}, stop.get_token());
            own.close();
            // The sender goes too, without waiting for the server's goodbye.
        }
        QSqlDatabase::removeDatabase(QStringLiteral("stopped-run"));
    });
    // Stop is pressed only after the peer has kept two mails (waiting up to 30 s), so the second
    // mail is sitting on the connection.
    const bool kept = silent.received(2, 30000).size() == 2;
    stopped.start();
    stop.request_stop();
    run.join();
    const qint64 took = stopped.elapsed();
    ASSERT_TRUE(kept);
    // The run must end within 2 s of Stop even though the server never answers.
    EXPECT_LT(took, 2000);
    EXPECT_EQ(r.end, RunReport::Stopped);
    // The first mail went and the second is in doubt; nothing else was sent.
    EXPECT_EQ(r.sentNow, 1);
    EXPECT_EQ(r.failedAddress, QStringLiteral("r2@x.com"));
    EXPECT_EQ(mails_in_doubt(db(), id), QStringList{QStringLiteral("r2@x.com")});
    const QueueState s = queue_state(db(), id);
    EXPECT_EQ(s.sent, 1);
    EXPECT_EQ(s.pending, 3);
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("mailapp.mdb-sending-%1").arg(id))));

    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    // Deciding not to resend the mail in doubt leaves the remaining three for the next run.
    resolve_doubt(db(), id, false);
    SmtpSender sender(configFor(peer));
    EXPECT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
    EXPECT_EQ(rcpts(peer.received(3)), (QStringList{to[2], to[3], to[4]}));
    EXPECT_EQ(peer.received(4, 300).size(), 3);
    // Five log rows: four sent, plus the one in doubt logged as one that may have gone.
    EXPECT_EQ(logRows(), 5); // r2 logged as a mail that may have gone
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

TEST_F(SendQueueTest, AMailWhoseReplyNeverCameIsInDoubt)
{
    SmtpPeer peer;
    // --drop-at 3 makes the peer keep the third mail but close without a reply, so the run ends
    // InDoubt with an Unknown outcome.
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--drop-at"), QStringLiteral("3")}));
    QStringList to;
    for (int i = 1; i <= 4; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    {
        SmtpSender sender(configFor(peer));
        const RunReport r = run_mailing(db(), id, sender);
        EXPECT_EQ(r.end, RunReport::InDoubt);
        EXPECT_EQ(r.outcome.kind, SendOutcome::Unknown);
    }
    EXPECT_EQ(mails_in_doubt(db(), id), QStringList{QStringLiteral("r3@x.com")});
    // Two log rows: a mail is logged only once the server has accepted it.
    EXPECT_EQ(logRows(), 2); // no log row without acceptance
    resolve_doubt(db(), id, false);
    SmtpSender sender(configFor(peer));
    EXPECT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
    // The third mail the peer kept in the first run counts among the four arrivals; only the
    // fourth is new.
    EXPECT_EQ(rcpts(peer.received(4)), to); // the kept third and the fourth, nobody twice
    EXPECT_EQ(peer.received(5, 300).size(), 4);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// A mail in doubt that is not sent again may still have reached the server: whichever
// way it is given up on, it is logged as a sent mail and marked as one that may have
// gone, never as one that was not sent.
TEST_F(SendQueueTest, AMailInDoubtGivenUpOnIsLoggedAsOneThatMayHaveGone)
{
    struct Way {
        const char *what;
        std::function<void(qint64 mailingid)> giveUp;
    };
    // Four ways of giving up on the mail in doubt. Each must log it as having possibly gone and
    // leave its row "unconfirmed".
    const Way ways[] = {
        {"not sent again", [&](qint64 id) { resolve_doubt(db(), id, false); }},
        {"the rest of the mailing dropped", [&](qint64 id) { drop_mailing(db(), id); }},
        {"the recipient taken out", [&](qint64 id) { EXPECT_TRUE(drop_queued_row(db(), id, 2)); }},
        {"sent again, the recipient blocked meanwhile",
         [&](qint64 id) {
             const QString address = mails_in_doubt(db(), id).value(0);
             sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"), {address});
             resolve_doubt(db(), id, true);
         }},
    };
    int n = 0;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        SmtpPeer peer;
        ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--drop-at"), QStringLiteral("3")}));
        QStringList to;
        for (int i = 1; i <= 4; ++i)
            to << QStringLiteral("w%1.r%2@x.com").arg(++n).arg(i);
        const qint64 id = prepare_mailing(db(), listSpec(to), QString());
        {
            SmtpSender sender(configFor(peer));
            ASSERT_EQ(run_mailing(db(), id, sender).end, RunReport::InDoubt);
        }
        ASSERT_EQ(mails_in_doubt(db(), id), QStringList{to[2]});
        way.giveUp(id);
        EXPECT_TRUE(mails_in_doubt(db(), id).isEmpty());
        // The third row (index 2) is the one that was in doubt.
        EXPECT_EQ(queue_row_states(db(), id).value(2), QStringLiteral("unconfirmed"));
        QSqlQuery q = sql::exec(db(),
                                QStringLiteral("SELECT lqx_subject, lqx_body, lqx_sentaccount, matchid FROM "
                                               "sentitems_tbl WHERE lqx_to = ?"),
                                {to[2]});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("Offer for Leeds today"));
        EXPECT_TRUE(q.value(1).toString().startsWith(QStringLiteral("Dear Ann ,\r\nOur offer.")))
            << q.value(1).toString().toStdString();
        EXPECT_EQ(q.value(2).toString(), QStringLiteral("sales"));
        // The log row belongs to the mailing's match, with the mailing's subject, body and
        // account.
        EXPECT_EQ(q.value(3).toLongLong(), queue_state(db(), id).matchid);
        EXPECT_FALSE(q.next()); // once
        // No way of giving up sends the mail again: the peer holds only the three from the first
        // run.
        EXPECT_EQ(peer.received(3).size(), 3);
    }
}

// A journal is read only into the mailing it was written for: its first line holds the
// mailing's token. Mailings of an earlier release have no token, nor their journals.
TEST_F(SendQueueTest, AJournalIsReadOnlyIntoTheMailingItWasWrittenFor)
{
    const QVariant none;
    struct Case {
        const char *what;
        QVariant writtenFor; // the mailing's token when the journal was written
        QVariant readBy;     // and when it is read
        bool read;
    };
    // The journal is read only when the two tokens are equal, and two absent tokens count as
    // equal.
    const Case cases[] = {
        {"its own mailing", QStringLiteral("a1"), QStringLiteral("a1"), true},
        {"another mailing under its number", QStringLiteral("a1"), QStringLiteral("b2"), false},
        {"a mailing of an earlier release", none, none, true},
        {"an earlier release's journal, a new mailing under its number", none, QStringLiteral("b2"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("b@x.com")};
        const qint64 id = prepare_mailing(db(), listSpec(to), QString());
        const qint64 first =
            scalar(QStringLiteral("SELECT min(queueid) FROM send_queue_tbl WHERE mailingid = ?"), {id}).toLongLong();
        // The token is set before the journal is written, because the journal records it in its
        // first line.
        sql(QStringLiteral("UPDATE send_mailing_tbl SET journal_token = ? WHERE mailingid = ?"), {c.writtenFor, id});
        {
            // The journal is closed at the end of this scope, before the state is read.
            SendJournal journal(db(), id);
            ASSERT_TRUE(journal.open());
            ASSERT_TRUE(journal.outcome(first, QStringLiteral("sent"), QStringLiteral("3/1/2024 9:00:00 AM"), {}));
        }
        sql(QStringLiteral("UPDATE send_mailing_tbl SET journal_token = ? WHERE mailingid = ?"), {c.readBy, id});
        // Reading the queue state applies a journal whose token matches, giving one sent mail and
        // one log row. A journal that does not match is renamed with ".unmatched" instead.
        const QueueState state = queue_state(db(), id);
        EXPECT_EQ(state.sent, c.read ? 1 : 0);
        EXPECT_EQ(logRows(state.matchid), c.read ? 1 : 0);
        const QString path = homeFile(QStringLiteral("mailapp.mdb-sending-%1").arg(id));
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(QFile::exists(path + QStringLiteral(".unmatched")), !c.read);
        // Dropped so the next case starts from a clean mailing.
        drop_mailing(db(), id);
    }
}

// Another program that holds the database in WAL mode keeps it so while it has it open: a
// list mailing runs beside it, looking at the blocked list as each mail goes.
TEST_F(SendQueueTest, AMailingRunsWhileAnotherProgramHoldsTheDatabaseInWalMode)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")};
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    sqlite3 *other = nullptr;
    // A plain sqlite3 handle, outside Qt, stands in for another program holding the database.
    ASSERT_EQ(sqlite3_open(homeFile(QStringLiteral("mailapp.mdb")).toUtf8().constData(), &other), SQLITE_OK);
    const auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
    // Switches the file to WAL journaling on the other handle, which stays open (closed by the
    // guard) while the mailing runs.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "INSERT INTO unsubscribe_tbl (email) VALUES ('b@x.com')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    SmtpSender sender(configFor(peer));
    const RunReport r = run_mailing(db(), id, sender);
    EXPECT_EQ(r.end, RunReport::Finished) << r.outcome.text.toStdString();
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{QStringLiteral("a@x.com"), QStringLiteral("c@x.com")}));
    EXPECT_EQ(logRows(), 2);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

TEST_F(SendQueueTest, StopAndUnsubscribedMeanwhile)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")};
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    std::stop_source stop;
    {
        SmtpSender sender(configFor(peer));
        const RunReport r = run_mailing(
            db(), id, sender,
            [&](int n, int) {
                // Stop is requested at the first callback; one mail still goes.
                if (n >= 1)
                    stop.request_stop();
            },
            stop.get_token());
        EXPECT_EQ(r.end, RunReport::Stopped);
        EXPECT_EQ(r.sentNow, 1);
    }
    // Stored with spaces and in upper case, and skip_unsubscribed still matches it and takes out
    // one row.
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (' C@X.COM ')")); // as some stored rows are
    EXPECT_EQ(skip_unsubscribed(db(), id), 1);
    SmtpSender sender(configFor(peer));
    EXPECT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@x.com")}));
    EXPECT_EQ(peer.received(3, 300).size(), 2);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// The blocked list is looked at as each mail is handed to the server: addresses blocked
// (in other spellings) just before their mails' turn, by another connection, get none.
TEST_F(SendQueueTest, AnAddressBlockedBetweenTwoMailsOfARunIsNotMailed)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    // One address carries a display name, so the blocked-list match has to pull out the bare
    // address.
    const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("Bo Lind <bo@x.se>"), QStringLiteral("c@x.com"),
                            QStringLiteral("d@x.com")};
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    const QString path = homeFile(QStringLiteral("mailapp.mdb"));
    bool blockedOk = false;
    SmtpSender sender(configFor(peer));
    // The callback for n == 2 runs before the second mail is handed over, as the skipped list
    // shows.
    const RunReport r = run_mailing(db(), id, sender, [&](int n, int) {
        if (n != 2)
            return;
        {
            QSqlDatabase other = platform::sql::openSqlite(path, QStringLiteral("blocker"));
            QSqlQuery q(other);
            // Upper-case and space-padded spellings of queued addresses, added by another
            // connection.
            blockedOk = q.exec(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('BO@X.SE'), (' C@X.COM ')"));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("blocker"));
    });
    EXPECT_TRUE(blockedOk);
    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.sentNow, 2);
    // Skipped recipients are reported in their queued spelling.
    EXPECT_EQ(r.skipped, (QStringList{QStringLiteral("Bo Lind <bo@x.se>"), QStringLiteral("c@x.com")}));
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{QStringLiteral("a@x.com"), QStringLiteral("d@x.com")}));
    EXPECT_EQ(peer.received(3, 500).size(), 2);
    const QueueState s = queue_state(db(), id);
    EXPECT_EQ(s.sent, 2);
    EXPECT_EQ(s.skipped, 2);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// The run reads the blocked list again only when its change count moved: every change
// moves it, an edited row too, and where the count is gone (a restore leaves a backup's
// triggers behind, a row deleted by hand) it is made again or the list read at every
// change of the file.
TEST_F(SendQueueTest, EveryChangeOfTheBlockedListDuringARunIsSeen)
{
    const QString path = homeFile(QStringLiteral("mailapp.mdb"));
    struct Case {
        const char *what;
        QString before; // run before the mailing
        QString during; // run by another connection as b's turn comes
    };
    const Case cases[] = {
        {"a row added", QString(), QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('B@X.COM')")},
        {"a row edited", QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('zed@x.com')"),
         QStringLiteral("UPDATE unsubscribe_tbl SET email = 'Bee <b@x.com>' WHERE email = 'zed@x.com'")},
        {"the count and its triggers gone", QStringLiteral("DROP TABLE lq_blocked_count"),
         QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('b@x.com')")},
        {"the count's row deleted", QStringLiteral("DELETE FROM lq_blocked_count"),
         QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('b@x.com')")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the list so each case starts without blocks.
        sql(QStringLiteral("DELETE FROM unsubscribe_tbl"));
        const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")};
        SmtpPeer peer;
        ASSERT_TRUE(peer.start());
        {
            // A run made the count; now it may be gone again.
            SmtpSender sender(configFor(peer));
            // A first run creates the change count. The before-step may then remove it again.
            ASSERT_EQ(
                run_mailing(db(), prepare_mailing(db(), listSpec({QStringLiteral("z@x.com")}), QString()), sender).end,
                RunReport::Finished);
        }
        ASSERT_EQ(peer.received(1).size(), 1);
        if (!c.before.isEmpty())
            sql(c.before);
        const qint64 id = prepare_mailing(db(), listSpec(to), QString());
        bool changed = false;
        SmtpSender sender(configFor(peer));
        const RunReport r = run_mailing(db(), id, sender, [&](int n, int) {
            if (n != 2)
                return;
            {
                QSqlDatabase other = platform::sql::openSqlite(path, QStringLiteral("changer"));
                QSqlQuery q(other);
                // The change is made by another connection when b's turn comes.
                changed = q.exec(c.during);
                other.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("changer"));
        });
        EXPECT_TRUE(changed);
        EXPECT_EQ(r.end, RunReport::Finished);
        EXPECT_EQ(r.skipped, QStringList{QStringLiteral("b@x.com")});
        const QList<ReceivedMail> got = peer.received(3);
        // mid(1) skips the mail of the warm-up run.
        EXPECT_EQ(rcpts(got.mid(1)), (QStringList{QStringLiteral("a@x.com"), QStringLiteral("c@x.com")}));
        EXPECT_EQ(peer.received(4, 500).size(), 3);
    }
}

// The blocked list is looked at again just before a mail's last bytes: an address blocked
// (in another spelling, by another connection) while the server holds that mail's greeting,
// its RCPT TO or its DATA reply gets nothing whole, and the mail counts as left out.
TEST_F(SendQueueTest, AnAddressBlockedWhileTheServerHoldsItsMailGetsNoneOfIt)
{
    const QString path = homeFile(QStringLiteral("mailapp.mdb"));
    for (const char *phase : {"greeting", "rcpt", "data"}) {
        SCOPED_TRACE(phase);
        QTemporaryDir gate;
        // The peer holds at the given step until this file exists.
        const QString letGo = QDir(gate.path()).filePath(QStringLiteral("go"));
        SmtpPeer peer;
        ASSERT_TRUE(peer.start(
            {}, {}, {},
            {QStringLiteral("--hold-at"), QString::fromLatin1(phase), QStringLiteral("--hold-until"), letGo}));
        sql(QStringLiteral("DELETE FROM unsubscribe_tbl"));
        const qint64 id =
            prepare_mailing(db(), listSpec({QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com")}), QString());
        bool held = false;
        bool blockedOk = false;
        // Waits until the peer reports holding at the step, blocks the first address in another
        // spelling, then creates the gate file. The file is created even if no hold was seen, so
        // the run cannot hang.
        std::thread blocker([&] {
            held = peer.holds(1) == QStringList{QString::fromLatin1(phase)};
            if (held) {
                {
                    QSqlDatabase other = platform::sql::openSqlite(path, QStringLiteral("blocker"));
                    QSqlQuery q(other);
                    blockedOk =
                        q.exec(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('Ann <ANN@X.COM>')"));
                    other.close();
                }
                QSqlDatabase::removeDatabase(QStringLiteral("blocker"));
            }
            QFile go(letGo);
            go.open(QIODevice::WriteOnly);
        });
        RunReport r;
        {
            SmtpSender sender(configFor(peer));
            r = run_mailing(db(), id, sender);
        }
        blocker.join();
        ASSERT_TRUE(held);
        ASSERT_TRUE(blockedOk);
        EXPECT_EQ(r.end, RunReport::Finished);
        EXPECT_EQ(r.sentNow, 1);
        // The first recipient's mail is stopped before its last bytes and counted as left out.
        EXPECT_EQ(r.skipped, QStringList{QStringLiteral("ann@x.com")});
        EXPECT_EQ(rcpts(peer.received(1)), QStringList{QStringLiteral("bob@x.com")});
        EXPECT_EQ(peer.received(2, 500).size(), 1);
        const QueueState st = queue_state(db(), id);
        EXPECT_EQ(st.sent, 1);
        EXPECT_EQ(st.skipped, 1);
        // Its queue row is left in the kSkipped state, with no log row.
        EXPECT_EQ(scalar(QStringLiteral("SELECT state FROM send_queue_tbl WHERE mailingid = ? AND address = "
                                        "'ann@x.com'"),
                         {id})
                      .toString(),
                  kSkipped);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE lqx_to = 'ann@x.com'")).toInt(), 0);
        EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    }
}

TEST_F(SendQueueTest, AddressesTheSenderWouldNotTakeAreFoundFirst)
{
    const MailingSpec s = listSpec(
        {QStringLiteral("ann@x.c>m"), QStringLiteral("ann@x.com"), QStringLiteral("bob"), QStringLiteral("a b@x.com")});
    // Rows 0, 2 and 3 need correcting: a ">" in the domain, no "@" at all, and a space.
    EXPECT_EQ(rows_needing_correction(s), (QVector<int>{0, 2, 3}));
    MailingSpec single = s;
    single.list = false;
    // A single mailing gets no such check here.
    EXPECT_TRUE(rows_needing_correction(single).isEmpty());
}

TEST_F(SendQueueTest, HtmlTextPartIsReadable)
{
    // Style blocks and comments are dropped, repeated spaces collapse, paragraphs and br become
    // CRLF, and entities are decoded.
    EXPECT_EQ(
        composer::plain_alternative(QStringLiteral("<html><head><style>p{}</style></head><body><p>Dear  Ann</p>"
                                                   "<p>Fish &amp; chips<br>today &lt;3</p><!-- x --></body></html>")),
        QStringLiteral("Dear Ann\r\nFish & chips\r\ntoday <3"));
}

} // namespace
