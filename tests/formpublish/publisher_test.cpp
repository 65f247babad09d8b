/*
 * Tests the publisher functions that turn the generated form page into an upload. They cover how a
 * typed script folder becomes a URL path, the script copy with its recipients, relay host and
 * recognition text filled in, the FTP upload list, and the redirect and subject hidden inputs
 * added to the saved page. Each test starts from the sample design plus a second recipient, with
 * the clock fixed and the page generated once, so later calls edit that saved page. The last two
 * tests read the shipped ASP scripts as text only.
 */
#include "sampledesign.h"

#include "core/settings.h"
#include "formdesign/designstate.h"
#include "formpublish/formpage.h"
#include "formpublish/publisher.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>

using namespace formdesign;
using namespace formpublish;

namespace {

class PublisherTest : public SampleDesignTest {
protected:
    void SetUp() override
    {
        SampleDesignTest::SetUp();
        loadSampleDesign();
        // In SQL the doubled '' stores one apostrophe, so recipient 4 is help"me'@acme.com, an
        // address with both kinds of quote that the script copy must quote correctly.
        sql(QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) VALUES (4, 'Help', "
                           "'help\"me''@acme.com', 'Help')"));
        platform::Clock::setFixed(QDateTime(QDate(2002, 5, 30), QTime(21, 5, 7)));
        // Generated here once, because the later calls rewrite this saved page's form action and
        // hidden inputs and the tests compare against it.
        generate_form_page(true);
    }
    QString savedPage() const { return platform::readTextFile(saved_page_path()); }
    // Reads a file written beside the page in the form save folder, which is where the generated
    // script copy lands.
    QString savedFile(const QString &name) const
    {
        return platform::readTextFile(QDir(state().form_save_folder).filePath(name));
    }
};

TEST_F(PublisherTest, ScriptFolderGivesTheExactUploadList)
{
    QString path;
    // The leading slash is dropped and a trailing one added, so "/cgi-bin" becomes "cgi-bin/",
    // which then prefixes the form action and the upload note.
    ASSERT_TRUE(script_url_path(QStringLiteral("/cgi-bin"), path));
    EXPECT_EQ(path, QStringLiteral("cgi-bin/"));
    // Windows host with the Cdonts mailer and no relay host; the list below is compared byte for
    // byte, CRLF line ends included.
    generate_script(HostType::Windows, QStringLiteral("Cdonts"), QString(), path);

    QFile list(ftp_details_path());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The list ends by naming its own saved path, ftpdetail.txt in the home folder, so the
    // expected bytes append that path.
    const QByteArray expected = "FTP details for contact.htm\r\n********************************\r\n\r\n\r\n       "
                                "Files to be uploaded\r\n\r\ncontact.htm\r\nlogo.gif\r\nt1_corner.jpg\r\n"
                                "cvprocess.asp (Copy this script file alone to cgi-bin/)\r\n\r\n"
                                "********************************\r\n\r\n\r\nThis text file has been saved in " +
                                homeFile(QStringLiteral("ftpdetail.txt")).toUtf8();
    EXPECT_EQ(list.readAll().toStdString(), expected.toStdString());
    EXPECT_TRUE(savedPage().contains(QStringLiteral("action=cgi-bin/cvprocess.asp method=post")));
    EXPECT_TRUE(QFile::exists(QDir(state().form_save_folder).filePath(QStringLiteral("cvprocess.asp"))));
}

TEST_F(PublisherTest, ScriptPathsBecomeUrlPaths)
{
    // Empty input stays empty, backslashes become slashes, a bare slash or backslash gives "/",
    // and ".." is kept; spaces, angle brackets, apostrophes and double quotes are refused.
    struct Case {
        const char *typed;
        const char *path; // nullptr: refused
    } cases[] = {{"", ""},
                 {"/cgi-bin", "cgi-bin/"},
                 {"cgi-bin/", "cgi-bin/"},
                 {"\\cgi-bin\\forms", "cgi-bin/forms/"},
                 {"/", "/"},
                 {"\\", "/"},
                 {"../cgi-bin", "../cgi-bin/"},
                 {"cgi bin", nullptr},
                 {"a>b", nullptr},
                 {"x'onmouseover=alert(1)", nullptr},
                 {"a\"b", nullptr}};
    for (const Case &c : cases) {
        // The output is compared only for accepted inputs; for refused ones only the false return
        // is checked.
        QString path = QStringLiteral("unchanged");
        EXPECT_EQ(script_url_path(QString::fromUtf8(c.typed), path), c.path != nullptr) << c.typed;
        if (c.path) {
            EXPECT_EQ(path, QString::fromUtf8(c.path)) << c.typed;
        }
    }
}

TEST_F(PublisherTest, AspEmailHostFillsTheCopyOnly)
{
    // The shipped template is read first to prove that generation fills a copy in the save folder
    // and leaves the template itself untouched.
    const QString shipped = platform::readTextFile(homeFile(QStringLiteral("scripts/cvprocess_aspemail.asp")));
    generate_script(HostType::Windows, QStringLiteral("ASPEmail"), QStringLiteral("mail.acme.com"), QString());
    const QString copy = savedFile(QStringLiteral("cvprocess.asp"));
    EXPECT_TRUE(copy.contains(QStringLiteral("Relay = \"mail.acme.com\"")));
    // The shipped template holds "smtphost" once (checked further down), so its absence here shows
    // that the placeholder was replaced by the relay host.
    EXPECT_FALSE(copy.contains(QStringLiteral("smtphost"), Qt::CaseInsensitive));
    // Each recipient line pairs the query id with its address; for id 4 the double quote is
    // doubled inside the quoted string while the apostrophe stays single.
    EXPECT_TRUE(copy.contains(QStringLiteral("Recipients.Add \"3\", \"sales@acme.com\"\r\n")));
    EXPECT_TRUE(copy.contains(QStringLiteral("Recipients.Add \"4\", \"help\"\"me'@acme.com\"\r\n")));
    EXPECT_TRUE(copy.contains(QStringLiteral("Const Recognition = \"LumenquillForm\"")));
    EXPECT_EQ(platform::readTextFile(homeFile(QStringLiteral("scripts/cvprocess_aspemail.asp"))), shipped);
    EXPECT_TRUE(savedPage().contains(QStringLiteral("action=cvprocess.asp method=post")));
}

TEST_F(PublisherTest, WhatWasFilledInIsNeverFilledAgain)
{
    // The address and recognition text contain "smtphost" on purpose, so filling the relay host
    // must not touch text that was already filled in.
    sql(QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) VALUES (5, 'Relay', "
                       "'smtphost@acme.com', 'Relay')"));
    core::save_setting(QStringLiteral("form_recognition"), QStringLiteral("SmtpHost form"));
    generate_script(HostType::Windows, QStringLiteral("ASPEmail"), QStringLiteral("mail.isp.net"), QString());
    const QString copy = savedFile(QStringLiteral("cvprocess.asp"));
    EXPECT_TRUE(copy.contains(QStringLiteral("Recipients.Add \"5\", \"smtphost@acme.com\"\r\n")));
    EXPECT_TRUE(copy.contains(QStringLiteral("Const Recognition = \"SmtpHost form\"")));
    EXPECT_TRUE(copy.contains(QStringLiteral("Relay = \"mail.isp.net\"")));
    // Exactly one occurrence shows the relay host replaced only the placeholder, not the
    // "smtphost" inside the filled-in values.
    EXPECT_EQ(copy.count(QStringLiteral("mail.isp.net")), 1);
}

TEST_F(PublisherTest, BadHostOrMailerChangesNothing)
{
    const QString page = savedPage();
    // The refused hosts have a quote with a semicolon, are empty, contain a space, have two port
    // parts, or start with a dash.
    for (const char *host : {"mail.acme.com\";x", "", "mail acme", "mail.acme.com:25:26", "-x"})
        EXPECT_THROW(generate_script(HostType::Windows, QStringLiteral("ASPEmail"), QString::fromUtf8(host),
                                     QStringLiteral("cgi-bin/")),
                     platform::LqError)
            << host;
    // The Sendmail mailer with a Windows host is refused as well.
    EXPECT_THROW(generate_script(HostType::Windows, QStringLiteral("Sendmail"), QString(), QString()),
                 platform::LqError);
    // Every refusal must happen before anything is written: the page is unchanged, and neither the
    // script copy nor the upload list exists.
    EXPECT_EQ(savedPage(), page);
    EXPECT_FALSE(QFile::exists(QDir(state().form_save_folder).filePath(QStringLiteral("cvprocess.asp"))));
    EXPECT_FALSE(QFile::exists(ftp_details_path()));
    // A single port suffix after the host name is accepted.
    EXPECT_TRUE(valid_smtp_host(QStringLiteral("mail.acme.com:2525")));
}

TEST_F(PublisherTest, RetryDoesNotAddTheFolderTwice)
{
    // Generating twice with the same folder must prefix the action only once, so a repeated
    // publish attempt keeps a valid action.
    generate_script(HostType::Unix, QString(), QString(), QStringLiteral("cgi-bin/"));
    generate_script(HostType::Unix, QString(), QString(), QStringLiteral("cgi-bin/"));
    EXPECT_TRUE(savedPage().contains(QStringLiteral("action=cgi-bin/cvprocess.pl method=post")));
    EXPECT_FALSE(savedPage().contains(QStringLiteral("cgi-bin/cgi-bin")));
}

TEST_F(PublisherTest, MarkersBecomeEscapedHiddenInputs)
{
    // The redirect holds an ampersand and apostrophes, and the subject has surrounding spaces, an
    // apostrophe and angle brackets.
    state().form_redirect_url = QStringLiteral("http://www.acme.com/thanks?a=1&b='2'");
    apply_redirect();
    apply_subject(QStringLiteral(" Don't <panic> "));
    const QString page = savedPage();
    // Both values are HTML-escaped inside single-quoted value attributes, and the subject is
    // trimmed; the redirect input comes right before the subject input.
    EXPECT_TRUE(page.contains(
        QStringLiteral("<input type=hidden name=redirurl value='http://www.acme.com/thanks?a=1&amp;b=&#39;2&#39;'>"
                       "<input type=hidden name=mailsubject value='Don&#39;t &lt;panic&gt;'>")));
    // The state keeps the subject trimmed but unescaped and the redirect URL exactly as set, so
    // the escaping lives only in the page.
    EXPECT_EQ(state().form_mail_subject, QStringLiteral("Don't <panic>"));
    EXPECT_EQ(state().form_redirect_url, QStringLiteral("http://www.acme.com/thanks?a=1&b='2'"));
}

TEST_F(PublisherTest, AspScriptsCheckedAsText)
{
    // Each of the three shipped templates must avoid the shell object and must contain the
    // recipients placeholder, the recognition constant, the lookup of the query among the
    // recipients, the POST-only and size checks, the header-value subject, a single sender address
    // and a redirect that is checked and HTML-encoded.
    for (const char *name : {"cvprocess.asp", "cvprocess_aspemail.asp", "cvprocess_smtpemail.asp"}) {
        const QString text = platform::readTextFile(homeFile(QStringLiteral("scripts/") + QString::fromUtf8(name)));
        EXPECT_FALSE(text.contains(QStringLiteral("WScript.Shell"), Qt::CaseInsensitive)) << name;
        for (const char *piece :
             {"'@recipients@", "Const Recognition = \"@recognition@\"", "Recipients.Exists(Query)",
              "If Request.ServerVariables(\"REQUEST_METHOD\") <> \"POST\"", "If Request.TotalBytes > MaxPost",
              "Subject = HeaderValue(Request.Form(\"mailsubject\"))", "Sender = OneAddress(Values)",
              "Function SafeRedirect(url)", "Server.HTMLEncode(Target)"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(piece))) << name << ": " << piece;
        // The posted address never becomes a recipient.
        EXPECT_FALSE(text.contains(QStringLiteral("Request.Form(\"email\")"))) << name;
    }
    // Exactly one occurrence in the AspEmail template is the placeholder that generate_script
    // replaces with the relay host.
    EXPECT_EQ(platform::readTextFile(homeFile(QStringLiteral("scripts/cvprocess_aspemail.asp")))
                  .count(QStringLiteral("smtphost"), Qt::CaseInsensitive),
              1);
}

// The ASP scripts cannot run here. Each marks its mail as a form's (the From address
// is the visitor's typing); AspEmail's, which encodes the subject itself, writes a
// long one as several short encoded words; none cuts a character in two.
TEST_F(PublisherTest, AspScriptsMarkTheirMailsAndFoldLongSubjects)
{
    // For each script, the lines that must appear and the lines that must not appear.
    const struct {
        const char *name;
        QStringList pieces;
        QStringList absent;
    } scripts[] = {
        {"cvprocess.asp", {QStringLiteral("Mail.Value(\"X-Lumenquill-Form\") = \"yes\"")}, {}},
        {"cvprocess_smtpemail.asp",
         {QStringLiteral("Mail.Fields(\"urn:schemas:mailheader:x-lumenquill-form\") = \"yes\""),
          QStringLiteral("Mail.Fields.Update")},
         {}},
        {"cvprocess_aspemail.asp",
         {QStringLiteral("Mail.AddCustomHeader \"X-Lumenquill-Form: yes\""),
          QStringLiteral("Mail.Subject = EncodedWords(Subject)"), QStringLiteral("Const MaxWordBytes = 39"),
          QStringLiteral("If whole > start And n < chars Then n = whole"),
          QStringLiteral("out = out & vbCrLf & \" \"")},
         {QStringLiteral("EncodeHeader")}},
    };
    // Each script is read from the home's scripts folder, as shipped.
    for (const auto &script : scripts) {
        const QString text =
            platform::readTextFile(homeFile(QStringLiteral("scripts/") + QString::fromUtf8(script.name)));
        for (const QString &piece : script.pieces)
            EXPECT_TRUE(text.contains(piece)) << script.name << ": " << piece.toStdString();
        for (const QString &piece : script.absent)
            EXPECT_FALSE(text.contains(piece)) << script.name << ": " << piece.toStdString();
        // A subject cut to its length keeps no half of a pair of surrogates.
        EXPECT_TRUE(text.contains(QStringLiteral("If c >= 55296 And c <= 56319 Then out = Left(out, Len(out) - 1)")))
            << script.name;
    }
}

} // namespace
