/*
 * Runs a published form end to end. The sample design is published with a Unix Perl script, the
 * web root is laid out in a temporary folder served by a CGI peer, and each post to the script is
 * checked against the mails an SMTP peer takes in. Further tests read those mails back through the
 * mail store and the intake, compare address checks across the program, the page, and the Perl and
 * ASP scripts, and send unusual posts. Subclasses change the setup through beforePublishing, or
 * add an inbox to test unsubscribe handling.
 */
#include "formpost.h"
#include "sampledesign.h"
#include "support/browserpage.h"
#include "support/peers.h"

#include "core/checks.h"
#include "core/settings.h"
#include "formdesign/designstate.h"
#include "formpublish/formpage.h"
#include "formpublish/publisher.h"
#include "intake/fetch.h"
#include "intake/parsingengine.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEngineProfile>

#include <iostream>

using namespace formdesign;
using namespace formpublish;

namespace {

// Chromium needs these before the first web view of the test program.
const bool kWebEngineEnvironment = [] {
    // This runs at static initialisation, so the environment and the attribute are in place before
    // the application object or any web view is created.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// The shared table of addresses as typed in a form's field, whether their form is taken,
// and (where blanks surround it) the address taken once they are trimmed.
struct AddressCase {
    QString typed;
    bool taken = false;
    QString address;
};
// Reads rows of the form [typed, taken, address] from the shared JSON fixture. When the third item
// is absent, the address is the typed text itself. A file that cannot be opened gives an empty
// list, which the size check in the test then rejects.
QList<AddressCase> addressCases()
{
    QFile f(QStringLiteral(LQ_FIXTURES_DIR "/addresses/address_form_cases.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<AddressCase> cases;
    for (const QJsonValue &value : QJsonDocument::fromJson(f.readAll()).array()) {
        const QJsonArray row = value.toArray();
        const QString typed = row.at(0).toString();
        cases.append({typed, row.at(1).toBool(), row.size() > 2 ? row.at(2).toString() : typed});
    }
    return cases;
}
std::string shown(const QString &address)
{
    // Prints an address as a JSON string so that blanks, quotes and control characters are visible
    // in failure messages.
    return QString::fromUtf8(QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact)).toStdString();
}

// Undoes quoted-printable encoding. A soft break "=\r\n" is dropped, "=XX" becomes the byte with
// that hex value (for example "=C3=A9" gives the two UTF-8 bytes of é), and every other byte is
// copied as is.
QByteArray quotedPrintableDecoded(const QByteArray &in)
{
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        // The whole soft break is skipped: the += 2 moves past the CR, and the loop's ++i moves
        // past the LF.
        if (in.at(i) == '=' && i + 2 < in.size() && in.at(i + 1) == '\r' && in.at(i + 2) == '\n') {
            i += 2;
        } else if (in.at(i) == '=' && i + 2 < in.size()) {
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in.at(i);
        }
    }
    return out;
}

QList<QByteArray> headerLines(const QByteArray &mail)
{
    // The header block ends at the first blank line. Splitting on LF leaves each line's CR at its
    // end, which is why the tests look for lines ending in "\r". With no blank line, left(-1)
    // returns the whole mail.
    return mail.left(mail.indexOf("\r\n\r\n")).split('\n');
}

// The post with one field's value set as a browser would send it (added when missing).
QByteArray withValue(const QByteArray &post, const QByteArray &name, const QByteArray &value)
{
    // The pair must start the post or follow an "&", so a field named "email" does not match
    // inside "xemail=".
    const QRegularExpression re(QStringLiteral("(^|&)%1=[^&]*").arg(QString::fromUtf8(name)));
    QString s = QString::fromUtf8(post);
    // Only the value is percent-encoded, as a browser sends it; for example "a b" becomes "a%20b".
    const QString pair = QString::fromUtf8(name + '=' + QUrl::toPercentEncoding(QString::fromUtf8(value)));
    // Every existing pair of that name is replaced, keeping its leading "&" through \1. A name
    // that is not present is appended at the end.
    if (s.contains(re))
        s.replace(re, QStringLiteral("\\1") + pair);
    else
        s += QLatin1Char('&') + pair;
    return s.toUtf8();
}

// A mail the server took, read back as its recipient's mail program reads it.
std::optional<platform::MailItem> readBack(const ReceivedMail &mail)
{
    // The temporary folder is deleted when the function returns, after readMessage has already
    // read the file.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("mail.eml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return std::nullopt;
    f.write(mail.data);
    f.close();
    // Returns nullopt when the file cannot be written; otherwise it returns whatever the mail
    // store makes of the raw data.
    return platform::MailStore::readMessage(path);
}

class CgiLoopTest : public SampleDesignTest {
protected:
    void SetUp() override
    {
        SampleDesignTest::SetUp();
        loadSampleDesign();
        beforePublishing();
        // The SMTP peer picks its port when it starts, so it must be running before the port can
        // be placed in FORM_SMTP_PORT.
        ASSERT_TRUE(smtp.start());
        qputenv("FORM_SMTP_HOST", "127.0.0.1");
        qputenv("FORM_SMTP_PORT", QByteArray::number(smtp.port()));

        // The order matters. The page is generated first, then the redirect and the subject are
        // applied, and finally the script is generated with the cgi-bin path from script_url_path,
        // which must succeed.
        generate_form_page(true);
        state().form_redirect_url = QStringLiteral("@@");
        apply_redirect();
        apply_subject(QStringLiteral("Website enquiry"));
        QString path;
        ASSERT_TRUE(script_url_path(QStringLiteral("cgi-bin"), path));
        generate_script(HostType::Unix, QString(), QString(), path);

        // The web root as the upload list lays it out: the page's files, the script in cgi-bin.
        ASSERT_TRUE(web.isValid());
        // Run as root, the server drops to "nobody" before it starts a script.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
        // The web root and cgi-bin get owner read, write and execute, and group and other read and
        // execute, so the server, running as "nobody", can enter them and run the script.
        QFile::setPermissions(web.path(), open);
        const QDir saved(state().form_save_folder);
        QDir(web.path()).mkpath(QStringLiteral("cgi-bin"));
        QFile::setPermissions(web.filePath(QStringLiteral("cgi-bin")), open);
        // Every file in the save folder is copied over. cvprocess.pl goes into cgi-bin and the
        // rest into the web root, and each copy keeps its original permissions so the script stays
        // executable.
        for (const QString &name : saved.entryList(QDir::Files)) {
            const QString target = name == QLatin1String("cvprocess.pl")
                                       ? web.filePath(QStringLiteral("cgi-bin/cvprocess.pl"))
                                       : web.filePath(name);
            ASSERT_TRUE(QFile::copy(saved.filePath(name), target));
            QFile::setPermissions(target, QFile::permissions(saved.filePath(name)));
        }
        // A host gives a script a few seconds of processor time; a post is read well within it.
        ASSERT_TRUE(cgi.start(web.path(), 5));
        base = QStringLiteral("http://127.0.0.1:%1/").arg(cgi.port());
        // page holds the served contact.htm as text. annPost builds its posts from the fields in
        // this page.
        page = platform::readTextFile(web.filePath(QStringLiteral("contact.htm")));
    }
    // Hook that runs after the sample design is loaded and before the page and script are
    // generated. Subclasses change a setting or the script template here so the published files
    // carry the change.
    virtual void beforePublishing() {}
    void TearDown() override
    {
        qunsetenv("FORM_SMTP_HOST");
        qunsetenv("FORM_SMTP_PORT");
        SampleDesignTest::TearDown();
    }
    // Posts the way the served page's form would, with contact.htm as the Referer. The reply's
    // Location header is later checked against that same URL.
    HttpReply post(const QByteArray &body)
    {
        return httpRequest(QStringLiteral("POST"), base + QStringLiteral("cgi-bin/cvprocess.pl"), body,
                           {"Content-Type: application/x-www-form-urlencoded",
                            "Referer: " + (base + QStringLiteral("contact.htm")).toUtf8()});
    }
    QByteArray annPost()
    {
        // A post built from the page's own fields: two text boxes, a text area with two lines, a
        // menu choice, and two checkbox values. One of the checkbox values holds "&", so the value
        // encoding is exercised.
        return formPost(
            page,
            {{QStringLiteral("text1_RO"), QStringLiteral("Ann")},
             {QStringLiteral("text2_RE"), QStringLiteral("ann@example.org")},
             {QStringLiteral("textarea1_OO"), QStringLiteral("Line one\r\nLine two")}},
            {QStringLiteral("menu1=Don't know"), QStringLiteral("checkbox1=A & B"), QStringLiteral("checkbox1=C")});
    }

    // The mail taken in by the account's intake through a map of its lines: the contact
    // rows it made (lqx_email, then the five fields).
    QList<QStringList> contactsFrom(const QByteArray &mail)
    {
        namespace psql = platform::sql;
        // Builds what the intake needs: an account table "Sales", a map "Enquiries" for account 3
        // that splits the mail into lines, one format row per label, and one text column per
        // label.
        psql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("Sales"));
        sql(QStringLiteral("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator, "
                           "subject) VALUES ('Enquiries', '2024-03-01', 3, -1, 'Line', 'Website enquiry')"));
        const int map =
            scalar(QStringLiteral("SELECT table_id FROM table_list_tbl WHERE table_name = 'Enquiries'")).toInt();
        psql::cloneTable(db(), QStringLiteral("model_tbl"), QStringLiteral("Enquiries"));
        const QStringList labels = {QStringLiteral("First Name"), QStringLiteral("E-mail"), QStringLiteral("Enquiry"),
                                    QStringLiteral("Colour"), QStringLiteral("Extras")};
        for (int i = 0; i < labels.size(); ++i) {
            // Labels take positions in order, so "Colour" is at Line4. Each uses ":" as its ignore
            // text.
            sql(QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, table_id, fcodegen) "
                               "VALUES (?, ?, ':', 0, ?, 0)"),
                {labels.at(i), QStringLiteral("Line%1").arg(i + 1), map});
            psql::addTextColumn(db(), QStringLiteral("Enquiries"), labels.at(i));
        }
        // A maildir needs cur, new and tmp. The mail goes into new as an unread message, and the
        // saved configuration points the mail client at this folder.
        QTemporaryDir maildir;
        for (const char *sub : {"cur", "new", "tmp"})
            QDir(maildir.path()).mkpath(QLatin1String(sub));
        QFile file(QDir(maildir.path()).filePath(QStringLiteral("new/1700000000.1.test")));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(mail);
        file.close();
        platform::MailClientConfig config;
        config.maildir = maildir.path();
        config.smtpHost = QStringLiteral("127.0.0.1");
        config.fromAddress = QStringLiteral("office@acme.com");
        config.save();

        intake::MailIntake fetch;
        if (!fetch.open())
            return {};
        // fetch_mail reads the maildir, flush writes what was read, and only then does
        // process_new_mails apply the map to make contact rows.
        fetch.fetch_mail();
        fetch.flush();
        intake::process_new_mails();

        QList<QStringList> rows;
        // The columns come in a fixed order, lqx_email first and then the five labelled fields,
        // matching the six values read below.
        QSqlQuery q = psql::exec(db(), QStringLiteral("SELECT lqx_email, \"First Name\", \"E-mail\", Enquiry, "
                                                      "Colour, Extras FROM Enquiries"));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < 6; ++i)
                row << q.value(i).toString();
            rows << row;
        }
        return rows;
    }

    // smtp takes the script's mails, cgi serves the web root and runs the script, and base is the
    // server's root URL ending in "/".
    SmtpPeer smtp;
    CgiPeer cgi;
    QTemporaryDir web;
    QString base;
    QString page;
};

TEST_F(CgiLoopTest, SubmittedFormArrivesAsOneMailToTheAccount)
{
    // The form posts to the script by its relative path and declares UTF-8 as the charset for what
    // it sends.
    EXPECT_TRUE(page.contains(QStringLiteral("action=cgi-bin/cvprocess.pl method=post accept-charset='UTF-8'>")));
    const HttpReply reply = post(annPost());
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    // Back to the page: the Location header, and a refresh for servers that drop Status.
    EXPECT_EQ(reply.header("Location"), (base + QStringLiteral("contact.htm")).toUtf8());
    EXPECT_TRUE(reply.body.contains("content=\"0;url=" + (base + QStringLiteral("contact.htm")).toUtf8() + "\""))
        << reply.body.toStdString();

    const QList<ReceivedMail> mails = smtp.received(1);
    ASSERT_EQ(mails.size(), 1);
    const ReceivedMail &mail = mails.first();
    // Both the envelope sender and the recipient are the account's address. Only the From header
    // carries the visitor's address.
    EXPECT_EQ(mail.rcptTo, QStringList{QStringLiteral("sales@acme.com")});
    EXPECT_EQ(mail.mailFrom, QStringLiteral("sales@acme.com"));
    const QList<QByteArray> headers = headerLines(mail.data);
    EXPECT_TRUE(headers.contains("From: ann@example.org\r"));
    EXPECT_TRUE(headers.contains("Subject: Website enquiry\r"));
    EXPECT_TRUE(mail.data.contains("\r\nDate: "));
    EXPECT_TRUE(mail.data.contains("\r\nMessage-ID: <"));
    // The body starts after the first blank line. It is decoded first so that escapes and soft
    // breaks do not break up the text being compared.
    const QByteArray text = quotedPrintableDecoded(mail.data.mid(mail.data.indexOf("\r\n\r\n") + 4));
    // The text area's CRLF becomes a single space, and the two checkbox values are joined with ",
    // ".
    EXPECT_EQ(text.toStdString(), "First Name: Ann\r\nE-mail: ann@example.org\r\nEnquiry: Line one Line two\r\n"
                                  "Colour: Don't know\r\nExtras: A & B, C\r\n");
}

TEST_F(CgiLoopTest, IntakeTurnsTheMailIntoAContactRow)
{
    ASSERT_TRUE(post(annPost()).ok);
    const QList<ReceivedMail> mails = smtp.received(1);
    ASSERT_EQ(mails.size(), 1);
    const QList<QStringList> rows = contactsFrom(mails.first().data);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first(), (QStringList{QStringLiteral("ann@example.org"), QStringLiteral("Ann"),
                                         QStringLiteral("ann@example.org"), QStringLiteral("Line one Line two"),
                                         QStringLiteral("Don't know"), QStringLiteral("A & B, C")}));
}

// One form of an address, held by the program's check, the sender, the published page's
// own check and the processing scripts alike: an address one takes, all take.
TEST_F(CgiLoopTest, TheProgramThePageAndTheScriptsTakeTheSameAddresses)
{
    (void)kWebEngineEnvironment;
    const QList<AddressCase> cases = addressCases();
    // An unreadable fixture gives zero cases and stops the test here, instead of letting it pass
    // with nothing checked.
    ASSERT_GT(cases.size(), 30);

    // The screens' check, and the sender taking the address as it stands.
    for (const AddressCase &c : cases) {
        // The program's check and the sender are both given the already trimmed address, not the
        // text as typed.
        EXPECT_EQ(core::valid_email(c.address), c.taken) << shown(c.address);
        EXPECT_EQ(core::sendable_address(c.address), c.taken) << shown(c.address);
    }

    // The published page's own check, run by the browser on the page as served: the value
    // as typed, its blanks trimmed as the page trims them.
    QWebEngineProfile profile;
    Browser browser(&profile);
    ASSERT_TRUE(browser.open(QUrl(base + QStringLiteral("contact.htm"))));
    QJsonArray addresses;
    for (const AddressCase &c : cases)
        addresses.append(c.typed);
    // Runs the page's own lqTrim and lqValid on every typed value in a single call. The result is
    // a JSON array of [valid, trimmed] pairs in the same order as cases.
    const QVariant answers = browser.run(
        QStringLiteral("JSON.stringify(%1.map(function (a) { return [lqValid('E', lqTrim(a)), lqTrim(a)]; }))")
            .arg(QString::fromUtf8(QJsonDocument(addresses).toJson(QJsonDocument::Compact))));
    const QJsonArray page = QJsonDocument::fromJson(answers.toString().toUtf8()).array();
    ASSERT_EQ(page.size(), cases.size()) << answers.toString().toStdString();
    for (int i = 0; i < cases.size(); ++i) {
        const AddressCase &c = cases.at(i);
        EXPECT_EQ(page.at(i).toArray().at(0).toBool(), c.taken) << "page: " << shown(c.typed);
        if (c.taken) {
            EXPECT_EQ(page.at(i).toArray().at(1).toString(), c.address) << "page: " << shown(c.typed);
        }
    }

    // The published Perl script: an address it takes is the mail's sender; for any other
    // the mail comes from the account itself.
    int posted = 0;
    // Each post changes only text2_RE. smtp.received(n) waits for n mails in total, so posted
    // counts every mail sent so far.
    for (const AddressCase &c : cases) {
        const HttpReply reply = post(withValue(annPost(), "text2_RE", c.typed.toUtf8()));
        ASSERT_TRUE(reply.ok) << shown(c.typed) << reply.error.toStdString();
        const QList<ReceivedMail> mails = smtp.received(++posted);
        ASSERT_EQ(mails.size(), posted) << shown(c.typed) << reply.body.toStdString();
        // An address the cases take must appear in From as trimmed. For any other address, From is
        // the account's own address.
        const QByteArray from = "From: " + (c.taken ? c.address.toUtf8() : QByteArray("sales@acme.com")) + '\r';
        EXPECT_TRUE(headerLines(mails.last().data).contains(from)) << "script: " << shown(c.typed);
        EXPECT_EQ(mails.last().rcptTo, QStringList{QStringLiteral("sales@acme.com")});
        // Read by the intake with the sender as the script wrote him.
        const std::optional<platform::MailItem> item = readBack(mails.last());
        ASSERT_TRUE(item) << shown(c.address);
        // mid(6) drops "From: " and chopped(1) drops the trailing CR, leaving only the bare
        // address.
        EXPECT_EQ(item->senderAddress, QString::fromUtf8(from.mid(6).chopped(1))) << "read: " << shown(c.address);
    }

    // The ASP scripts, read as text: the same blanks trimmed, the same expression, the same limit.
    static const QRegularExpression aspBlanks(
        QStringLiteral("Function Blankless\\(text\\)[^\"]*re\\.Pattern = \"([^\"]*)\""));
    // Captures the pattern each ASP script passes to Matches(address, ...). aspBlanks, above,
    // captures the re.Pattern set inside Blankless.
    static const QRegularExpression aspCheck(QStringLiteral("Matches\\(address, \"([^\"]*)\"\\)"));
    // VBScript's escapes in PCRE's words: a letter by its four hex digits, and the vertical tab
    // alone (PCRE's is every vertical blank).
    const auto asPcre = [](QString pattern) {
        static const QRegularExpression unicode(QStringLiteral("\\\\u([0-9A-Fa-f]{4})"));
        pattern.replace(unicode, QStringLiteral("\\x{\\1}"));
        // VBScript's \v is only the vertical tab, 0x0B. PCRE's \v would also match line feed and
        // other vertical blanks.
        return pattern.replace(QStringLiteral("\\v"), QStringLiteral("\\x0B"));
    };
    // All three ASP variants must trim with their own Blankless pattern, check with Matches, and
    // keep the 254-character limit.
    for (const char *name : {"cvprocess.asp", "cvprocess_aspemail.asp", "cvprocess_smtpemail.asp"}) {
        const QString script = platform::readTextFile(homeFile(QStringLiteral("scripts/") + QLatin1String(name)));
        const QRegularExpressionMatch blanks = aspBlanks.match(script);
        const QRegularExpressionMatch m = aspCheck.match(script);
        ASSERT_TRUE(blanks.hasMatch()) << name;
        ASSERT_TRUE(m.hasMatch()) << name;
        EXPECT_TRUE(script.contains(QStringLiteral("address = Blankless(text)"))) << name;
        EXPECT_TRUE(script.contains(QStringLiteral("If Len(address) <= 254 And Matches(address, "))) << name;
        // VBScript's RegExp as the script sets it: "$" only at the very end, any case; the
        // blanks replaced throughout (Global).
        const QRegularExpression trim(asPcre(blanks.captured(1)));
        const QRegularExpression form(m.captured(1), QRegularExpression::CaseInsensitiveOption);
        ASSERT_TRUE(trim.isValid()) << name << trim.errorString().toStdString();
        ASSERT_TRUE(form.isValid()) << name;
        for (const AddressCase &c : cases) {
            // remove() drops every match of the blank pattern, just as a Global Replace does in
            // VBScript.
            const QString address = QString(c.typed).remove(trim);
            // A trailing line feed is refused separately because QRegularExpression's "$" also
            // matches just before a final newline.
            const bool taken =
                address.size() <= 254 && form.match(address).hasMatch() && !address.endsWith(QLatin1Char('\n'));
            EXPECT_EQ(taken, c.taken) << name << ": " << shown(c.typed);
            if (c.taken) {
                EXPECT_EQ(address, c.address) << name << ": " << shown(c.typed);
            }
        }
    }
}

// A visitor types an address with an apostrophe in the published page: the page takes it,
// the script sends the enquiry from it, and the intake makes it the contact's address.
TEST_F(CgiLoopTest, AnAddressWithAnApostropheTypedInThePageIsTheSenderAndTheContactsAddress)
{
    (void)kWebEngineEnvironment;
    const QString obrien = QStringLiteral("o'brien@example.ie");
    QWebEngineProfile profile;
    Browser browser(&profile);
    ASSERT_TRUE(browser.open(QUrl(base + QStringLiteral("contact.htm"))));
    // loads counts finished page loads. The redirect back after the submit raises it by one.
    const int loaded = browser.loads;
    // Everything runs in one script. Any thrown error comes back as its text, so the comparison
    // with "ok" shows what failed.
    const QVariant filled =
        browser.run(QStringLiteral("try { var f = document.forms['cvform'];"
                                   "f.elements['text1_RO'].value = 'Ann';"
                                   "f.elements['text2_RE'].value = \"o'brien@example.ie\";"
                                   "f.elements['textarea1_OO'].value = 'Hello';"
                                   "f.elements['menu1'].value = 'Red';"
                                   "f.querySelector('input[type=submit]').click(); 'ok' } catch (e) { String(e) }"));
    EXPECT_EQ(filled.toString(), QStringLiteral("ok"));
    // A new load means the post was answered and the browser followed the redirect back to the
    // page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.loads > loaded; }, 30000));
    // No alert means the page's own check accepted the apostrophe in the address.
    EXPECT_TRUE(browser.alerts.isEmpty()) << browser.alerts.join(QLatin1Char('|')).toStdString();

    const QList<ReceivedMail> mails = smtp.received(1, 30000);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(headerLines(mails.first().data).contains("From: " + obrien.toUtf8() + '\r'))
        << mails.first().data.toStdString();
    const std::optional<platform::MailItem> item = readBack(mails.first());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->senderAddress, obrien);
    const QList<QStringList> rows = contactsFrom(mails.first().data);
    ASSERT_EQ(rows.size(), 1);
    // value(0) is lqx_email and value(2) is the E-mail column; both must hold the address with its
    // apostrophe.
    EXPECT_EQ(rows.first().value(0), obrien);
    EXPECT_EQ(rows.first().value(2), obrien);
}

TEST_F(CgiLoopTest, HostilePostsAddNoRecipientHeaderOrRedirect)
{
    const QByteArray good = annPost();
    // Each case starts from the good post and changes a single field.
    auto with = [&](const QByteArray &name, const QByteArray &value) { return withValue(good, name, value); };
    // Placed in the first name field. The mail must still be sent, and the text must appear in it
    // unchanged.
    const QByteArray shell = "`id`; $(rm -rf /) | cat /etc/passwd > x && echo 'o\"k'";
    struct Case {
        const char *label;
        QByteArray body;
        bool sent;
        QByteArray notInHeaders; // must not appear as a header of the mail or reply
    } cases[] = {
        {"extra recipient in email", with("email", "x@evil.com") + "&email=y@evil.com", true, "evil.com"},
        {"unknown account", with("query", "99"), false, {}},
        {"account not a number", with("query", "3 OR 1=1"), false, {}},
        {"Bcc in the subject", with("mailsubject", "Hi\r\nBcc: evil@x.com"), true, "Bcc:"},
        {"Bcc in From", with("text2_RE", "ann@example.org\r\nBcc: evil@x.com"), true, "Bcc:"},
        {"javascript redirect", with("redirurl", "javascript:alert(1)"), true, "Location:"},
        {"header in the redirect", with("redirurl", "http://ok.example/\r\nSet-Cookie: a=1"), true, "Set-Cookie:"},
        {"shell metacharacters", with("text1_RO", shell), true, {}},
        {"no recognition text", with("tocheck", "something else"), false, {}},
    };
    // expected counts the mails so far. A refused post adds none and waits only 500 ms, instead of
    // 30 s, to see that nothing arrives.
    int expected = 0;
    for (const Case &c : cases) {
        const HttpReply reply = post(c.body);
        ASSERT_TRUE(reply.ok) << c.label << reply.error.toStdString();
        if (c.sent)
            ++expected;
        const QList<ReceivedMail> mails = smtp.received(expected, c.sent ? 30000 : 500);
        ASSERT_EQ(mails.size(), expected) << c.label << reply.body.toStdString();
        if (!c.sent) {
            // A refused post is answered with Status: 400 among its CGI headers.
            EXPECT_TRUE(reply.headers.contains("Status: 400")) << c.label;
            continue;
        }
        const ReceivedMail &mail = mails.last();
        EXPECT_EQ(mail.rcptTo, QStringList{QStringLiteral("sales@acme.com")}) << c.label;
        if (!c.notInHeaders.isEmpty()) {
            // The search uses a leading "\n", so a match counts only at the start of a header
            // line, not inside another header's value.
            EXPECT_FALSE(mail.data.left(mail.data.indexOf("\r\n\r\n")).contains("\n" + c.notInHeaders)) << c.label;
            EXPECT_FALSE(reply.headers.contains("\n" + c.notInHeaders)) << c.label;
        }
    }
    const QByteArray shellMail = quotedPrintableDecoded(smtp.received(expected).last().data);
    Q_UNUSED(shellMail);
    bool verbatim = false;
    // Any of the mails may hold the shell text. It must appear verbatim as a full First Name line.
    for (const ReceivedMail &m : smtp.received(expected))
        verbatim = verbatim || quotedPrintableDecoded(m.data).contains("First Name: " + shell + "\r\n");
    EXPECT_TRUE(verbatim);
}

TEST_F(CgiLoopTest, BytesThatAreNotUtf8AreReadAsWindows1252)
{
    QByteArray body = annPost();
    // %E9 and %80 are not valid UTF-8 here. Read as Windows-1252, they are é and the euro sign,
    // and "+" is a space.
    body.replace("text1_RO=Ann", "text1_RO=Caf%E9+%80");
    ASSERT_TRUE(post(body).ok);
    const QList<ReceivedMail> mails = smtp.received(1);
    ASSERT_EQ(mails.size(), 1);
    const QByteArray text = quotedPrintableDecoded(mails.first().data.mid(mails.first().data.indexOf("\r\n\r\n") + 4));
    EXPECT_TRUE(text.startsWith(QStringLiteral("First Name: Caf\u00e9 \u20ac\r\n").toUtf8())) << text.toStdString();
}

// RFC 5322 2.1.1: no line over 998 characters; RFC 2047 2: encoded words of at most 75,
// on lines of at most 76. A long subject of wide letters is several encoded words on
// folded lines, and reads as posted.
TEST_F(CgiLoopTest, ALongSubjectOfWideLettersGoesOutFoldedAndReadsAsPosted)
{
    // U+1F600 is four bytes in UTF-8, so 200 of them are far more than one encoded word can hold.
    const QString grin = QString::fromUcs4(U"\U0001F600");
    const QStringList subjects = {
        grin.repeated(200),
        QStringLiteral("\u00e9").repeated(200),
        QStringLiteral("Offer: ") + QStringLiteral("\u65e5\u672c ").repeated(60) + grin + QStringLiteral(" end"),
        QStringLiteral("Gr\u00fc\u00dfe ") + QStringLiteral("a").repeated(150) + grin,
    };
    // Matches a single RFC 2047 encoded word of the form =?charset?B?text?= or =?charset?Q?text?=.
    static const QRegularExpression encodedWord(QStringLiteral("=\\?[^?\\s]+\\?[BbQq]\\?[^?\\s]*\\?="));
    for (int i = 0; i < subjects.size(); ++i) {
        const QString &subject = subjects.at(i);
        const HttpReply reply = post(withValue(annPost(), "mailsubject", subject.toUtf8()));
        ASSERT_TRUE(reply.ok) << i << reply.error.toStdString();
        EXPECT_FALSE(reply.headers.contains("Status: 4") || reply.headers.contains("Status: 5"))
            << i << reply.body.toStdString();
        const QList<ReceivedMail> mails = smtp.received(i + 1);
        ASSERT_EQ(mails.size(), i + 1) << i << reply.body.toStdString();
        const QByteArray head = mails.last().data.left(mails.last().data.indexOf("\r\n\r\n"));
        for (const QByteArray &line : head.split('\n')) {
            EXPECT_LE(line.size(), 998 + 1) << i; // the CR stays on the line
            const bool encoded = encodedWord.match(QString::fromLatin1(line)).hasMatch();
            if (encoded) {
                // trimmed() drops the CR and the folding blank before the line is measured against
                // 76.
                EXPECT_LE(line.trimmed().size(), 76) << i << ": " << line.toStdString();
            }
        }
        QRegularExpressionMatchIterator words = encodedWord.globalMatch(QString::fromLatin1(head));
        int count = 0;
        while (words.hasNext()) {
            EXPECT_LE(words.next().capturedLength(), 75) << i;
            ++count;
        }
        // More than one encoded word shows that the subject was split and not sent as one long
        // word.
        EXPECT_GT(count, 1) << i;
        const std::optional<platform::MailItem> item = readBack(mails.last());
        ASSERT_TRUE(item) << i;
        // The mail store must decode the words and join them back into exactly the subject that
        // was posted.
        EXPECT_EQ(item->subject, subject) << i;
    }
}

TEST_F(CgiLoopTest, PostOfManyFieldsUnderTheCapIsAnswered)
{
    // Unlabelled text fields on top of the page's own, each line of the mail: over 6,000
    // fields, under the 100 KB cap.
    QByteArray body = annPost();
    // The pairs for n from 10 to 5969 are 15, 16 or 17 bytes each, about 100,240 bytes in all,
    // which keeps the body with annPost under 102,400 bytes.
    const int extra = 5960;
    for (int n = 10; n < 10 + extra; ++n)
        body += "&desc_h_text" + QByteArray::number(n) + '=';
    ASSERT_LT(body.size(), 100 * 1024);
    ASSERT_GT(body.count('&') + 1, 6000);
    QElapsedTimer clock;
    clock.start();
    const HttpReply reply = post(body);
    std::cout << "answer to " << body.count('&') + 1 << " fields (" << body.size() << " bytes) after "
              << clock.elapsed() << " ms" << std::endl;
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_FALSE(reply.headers.contains("Status: 4")) << reply.headers.toStdString();
    const QList<ReceivedMail> mails = smtp.received(1);
    ASSERT_EQ(mails.size(), 1);
    const QByteArray text = quotedPrintableDecoded(mails.first().data.mid(mails.first().data.indexOf("\r\n\r\n") + 4));
    EXPECT_TRUE(text.startsWith("First Name: Ann\r\n")) << text.left(200).toStdString();
    // Each added field gives exactly one line ": \r", with nothing on either side of the colon, so
    // the number of such lines equals extra.
    EXPECT_EQ(text.split('\n').count(": \r"), extra);
}

// A label posted again and again would list all of its field's values each time: a
// small post would become a mail hundreds of times its size. Each field is listed once.
TEST_F(CgiLoopTest, ARepeatedLabelListsItsFieldOnce)
{
    ASSERT_TRUE(post(annPost()).ok);
    QList<ReceivedMail> mails = smtp.received(1);
    ASSERT_EQ(mails.size(), 1);
    const QByteArray plain = quotedPrintableDecoded(mails.first().data.mid(mails.first().data.indexOf("\r\n\r\n") + 4));

    QByteArray body = annPost();
    // If each of the 2000 repeated labels listed all 5000 ", x" values, the mail would grow to
    // about 2000 × 5000 × 3 bytes, roughly 30 MB.
    const int labels = 2000;
    const int values = 5000;
    for (int i = 0; i < labels; ++i)
        body += "&desc_h_text1=";
    for (int i = 0; i < values; ++i)
        body += "&text1_RO=x";
    ASSERT_LT(body.size(), 100 * 1024);
    const HttpReply reply = post(body);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    mails = smtp.received(2);
    ASSERT_EQ(mails.size(), 2) << reply.headers.toStdString();
    const ReceivedMail &mail = mails.last();
    // A mail under twice the post's size shows the field was listed only once.
    EXPECT_LT(mail.data.size(), 2 * body.size());
    const QByteArray text = quotedPrintableDecoded(mail.data.mid(mail.data.indexOf("\r\n\r\n") + 4));
    // The same lines as the plain post's mail, the first one carrying every value.
    EXPECT_EQ(text.count('\n'), plain.count('\n'));
    QByteArray first = "First Name: Ann";
    for (int i = 0; i < values; ++i)
        first += ", x";
    EXPECT_TRUE(text.startsWith(first + "\r\n")) << text.left(200).toStdString();
}

TEST_F(CgiLoopTest, OnlySmallPostsAreRead)
{
    const HttpReply get = httpRequest(QStringLiteral("GET"),
                                      base + QStringLiteral("cgi-bin/cvprocess.pl?") + QString::fromUtf8(annPost()));
    // A GET is refused with 405, even though its query carries a complete post.
    EXPECT_TRUE(get.headers.contains("Status: 405")) << get.headers.toStdString();
    const HttpReply big = post(annPost() + "&pad=" + QByteArray(2 * 1024 * 1024, 'a'));
    // A 2 MB post is either cut off by the server or answered 413. In both cases no mail may
    // arrive within 800 ms.
    EXPECT_TRUE(!big.ok || big.headers.contains("Status: 413")) << big.headers.toStdString();
    EXPECT_TRUE(smtp.received(0, 800).isEmpty());
}

TEST_F(CgiLoopTest, ScriptPassesPerlsOwnTaintAndWarningCheck)
{
    QProcess perl;
    // -c compiles the script without running it, -T turns on taint checks, and -w turns on
    // warnings. The exit code must be 0, with stderr shown on failure.
    perl.start(QStringLiteral("perl"), {QStringLiteral("-cTw"), web.filePath(QStringLiteral("cgi-bin/cvprocess.pl"))});
    ASSERT_TRUE(perl.waitForFinished(20000));
    EXPECT_EQ(perl.exitCode(), 0) << perl.readAllStandardError().toStdString();
    const QString script = platform::readTextFile(web.filePath(QStringLiteral("cgi-bin/cvprocess.pl")));
    // With -T in the first line, taint mode is on whenever the server runs the script.
    EXPECT_TRUE(script.startsWith(QStringLiteral("#!/usr/bin/perl -T\n")));
    // The account map is written into the script as a Perl hash entry, here account 3 paired with
    // its address.
    EXPECT_TRUE(script.contains(QStringLiteral("    '3' => 'sales@acme.com',")));
    // These are plain substring checks, so none of these words may appear anywhere in the script,
    // comments included.
    for (const char *banned : {"system", "exec", "eval", "`", "sendmail", "open(", "CGI", "HTTP_X"})
        EXPECT_FALSE(script.contains(QString::fromUtf8(banned))) << banned;
    // Execute permission for others is needed because the server runs the script as "nobody".
    EXPECT_TRUE(QFileInfo(web.filePath(QStringLiteral("cgi-bin/cvprocess.pl"))).permissions() & QFile::ExeOther);
}

} // namespace

namespace {

// A recognition text with letters beyond ASCII, as a user may set it.
class CgiLoopAccentedRecognitionTest : public CgiLoopTest {
protected:
    void beforePublishing() override
    {
        // The setting is saved before the page and script are generated, so both carry the text
        // with ü.
        core::save_setting(QStringLiteral("form_recognition"), QStringLiteral("Anfrage f\u00fcr M\u00fcller"));
    }
};

TEST_F(CgiLoopAccentedRecognitionTest, PostsCarryingTheTextAreSentOthersRefused)
{
    EXPECT_TRUE(page.contains(QStringLiteral("name=tocheck value='Anfrage f\u00fcr M\u00fcller'")));
    const QByteArray good = annPost();
    // The page posts in UTF-8, so each ü arrives as %C3%BC.
    ASSERT_TRUE(good.contains("tocheck=Anfrage%20f%C3%BCr%20M%C3%BCller")) << good.toStdString();
    auto withCheck = [&](const QByteArray &encoded) {
        QByteArray b = good;
        return b.replace("tocheck=Anfrage%20f%C3%BCr%20M%C3%BCller", "tocheck=" + encoded);
    };
    struct Case {
        const char *label;
        QByteArray body;
        bool sent;
    } cases[] = {
        {"as the page posts it (UTF-8)", good, true},
        {"from a Windows-1252 page", withCheck("Anfrage+f%FCr+M%FCller"), true},
        {"without the accents", withCheck("Anfrage+fur+Muller"), false},
        {"the raw UTF-8 bytes read as Windows-1252", withCheck("Anfrage+f%C3%83%C2%BCr+M%C3%83%C2%BCller"), false},
    };
    int expected = 0;
    for (const Case &c : cases) {
        const HttpReply reply = post(c.body);
        ASSERT_TRUE(reply.ok) << c.label << reply.error.toStdString();
        EXPECT_EQ(reply.headers.contains("Status: 400"), !c.sent) << c.label << reply.body.toStdString();
        expected += c.sent ? 1 : 0;
        EXPECT_EQ(smtp.received(expected, c.sent ? 30000 : 500).size(), expected) << c.label;
    }
}

} // namespace

namespace {

// A post becomes a mail from the organisation's own web host, with the address the
// visitor typed in From and the subject posted: whatever they hold, it takes nobody
// off the list. A reply of the address's own still does.
class CgiLoopUnsubscribeTest : public CgiLoopTest {
protected:
    void SetUp() override
    {
        CgiLoopTest::SetUp();
        // A fatal failure in the base SetUp leaves no servers running, so the rest of the setup is
        // skipped.
        if (HasFatalFailure())
            return;
        // The account's own table. Every post that reaches the intake becomes one row here, which
        // the test counts later.
        platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("Sales"));
        // Requests honoured since 2020, as the Subscription Manager leaves it.
        sql(QStringLiteral("INSERT INTO unsub_detail VALUES (?, 'UNSUBSCRIBE', 'Arial', '2', -1, 0, 'Standard', 310)"),
            {QStringLiteral("To stop these mails, reply with the subject Keyword Entry no:")});
        core::save_setting(QStringLiteral("enabledUnsubDate"), QStringLiteral("1/1/2020"));
        // Two entry numbers, 10304 for the victim and 10303 for Ann. The posts quote these numbers
        // in their subjects.
        sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('victim@example.net', '10304')"));
        sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('ann@example.org', '10303')"));
        ASSERT_TRUE(inbox.isValid());
        for (const char *sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir(inbox.path()).mkpath(QLatin1String(sub)));
        // The mail client sends through the SMTP peer and reads from the inbox maildir.
        smtpConfig(smtp.port(), QStringLiteral("office@acme.com"), inbox.path()).save();
        platform::setDefaultSender(nullptr);
    }
    void TearDown() override
    {
        platform::setDefaultSender(nullptr);
        CgiLoopTest::TearDown();
    }
    // Into the inbox as final delivery writes a mail: its envelope sender as Return-Path.
    void deliver(const QString &mailFrom, const QByteArray &data)
    {
        // Each delivery raises the counter, so every file in new gets a name of its own.
        QFile f(QDir(inbox.path()).filePath(QStringLiteral("new/%1.M1P1.host").arg(1700000000 + ++delivered)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Return-Path carries the envelope sender, which for the form's mails is the account's
        // address, not the typed one.
        f.write("Return-Path: <" + mailFrom.toUtf8() + ">\r\n" + data);
    }
    void fetch()
    {
        intake::MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
        intake.flush();
    }
    int blockedCount() { return scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl")).toInt(); }

    void postsUnsubscribeNobody()
    {
        // Each case puts a known address in text2_RE and an unsubscribe keyword with an entry
        // number in the subject, and some also in the enquiry.
        const struct {
            const char *label;
            QByteArray from, subject, enquiry;
        } cases[] = {
            {"a victim's address, the reply's subject", "victim@example.net", "Re: UNSUBSCRIBE 10304", "hello"},
            {"the keyword and number alone", "victim@example.net", "UNSUBSCRIBE 10304", "hello"},
            {"other case and a colon", "VICTIM@example.net", "unsubscribe: 10304", "UNSUBSCRIBE 10304"},
            {"the owner herself, through the form", "ann@example.org", "UNSUBSCRIBE 10303", "please remove me"},
        };
        int posted = 0;
        for (const auto &c : cases) {
            QByteArray body = withValue(annPost(), "text2_RE", c.from);
            body = withValue(body, "mailsubject", c.subject);
            body = withValue(body, "textarea1_OO", c.enquiry);
            const HttpReply reply = post(body);
            ASSERT_TRUE(reply.ok) << c.label << reply.error.toStdString();
            ++posted;
            const QList<ReceivedMail> mails = smtp.received(posted);
            ASSERT_EQ(mails.size(), posted) << c.label << reply.body.toStdString();
            // The mail is the form's as before: the typed address in From, the posted subject.
            const std::optional<platform::MailItem> item = readBack(mails.last());
            ASSERT_TRUE(item) << c.label;
            EXPECT_EQ(item->senderAddress.toLower(), QString::fromUtf8(c.from).toLower()) << c.label;
            EXPECT_EQ(item->subject, QString::fromUtf8(c.subject)) << c.label;
            // The mail is delivered into the inbox as it was sent, so the intake sees exactly what
            // the script produced.
            deliver(mails.last().mailFrom, mails.last().data);
        }
        fetch();
        // After fetching, none of the four posts added an unsubscribe row.
        EXPECT_EQ(blockedCount(), 0);
        // Nothing confirmed to anyone, and every post kept as the account's mail.
        EXPECT_EQ(smtp.received(posted + 1, 500).size(), posted);
        // Each post became exactly one row in the account's table.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), posted);

        // The victim's own reply to a mailing still takes him off, and is confirmed.
        deliver(QStringLiteral("victim@example.net"),
                "From: victim@example.net\r\nTo: office@acme.com\r\nSubject: Re: UNSUBSCRIBE 10304\r\n"
                "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\nMessage-ID: <own@example.net>\r\n\r\nplease\r\n");
        fetch();
        EXPECT_EQ(blockedCount(), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM unsubscribe_tbl")).toString(),
                  QStringLiteral("victim@example.net"));
        // The confirmation is the single extra mail, and it goes to the victim.
        const QList<ReceivedMail> all = smtp.received(posted + 1);
        ASSERT_EQ(all.size(), posted + 1);
        EXPECT_EQ(all.last().rcptTo, QStringList{QStringLiteral("victim@example.net")});
    }

    QTemporaryDir inbox;
    int delivered = 0;
};

TEST_F(CgiLoopUnsubscribeTest, NoPostToThePublishedFormUnsubscribesAnyone)
{
    postsUnsubscribeNobody();
}

// A form published by the release before: its script did not mark its mails, but
// sent them from the account's own address.
class CgiLoopEarlierScriptUnsubscribeTest : public CgiLoopUnsubscribeTest {
protected:
    void beforePublishing() override
    {
        // The script template is swapped for the earlier unmarked one before publishing, so the
        // published script is built from it.
        const QString script = homeFile(QStringLiteral("scripts/cvprocess.pl"));
        QFile::remove(script);
        ASSERT_TRUE(QFile::copy(QStringLiteral(LQ_FIXTURES_DIR "/scripts-earlier/unmarked/cvprocess.pl"), script));
    }
};

TEST_F(CgiLoopEarlierScriptUnsubscribeTest, NoPostToAFormOfTheReleaseBeforeUnsubscribesAnyone)
{
    // Confirms that the published script lacks the form-mail header mark, so the posts cannot be
    // recognised by that mark.
    ASSERT_FALSE(platform::readTextFile(web.filePath(QStringLiteral("cgi-bin/cvprocess.pl")))
                     .contains(QLatin1String(platform::kFormMailHeader)));
    postsUnsubscribeNobody();
}

} // namespace
