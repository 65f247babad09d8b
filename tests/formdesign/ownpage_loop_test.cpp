/*
 * Drives the whole own-page loop end to end against live peers: an SMTP peer, a CGI web server
 * rooted in a temporary folder, a QtWebEngine browser, and a Maildir that the mail is fetched
 * from. The first test builds a form on the user's page through the wizard screens, saves and
 * publishes it, lays out the site as the FTP details list it, submits the form, and fetches the
 * mail into the mapped table. It then amends the page with a fourth field and submits again. The
 * second test calls the store and publish functions directly to check that letters a Windows-1252
 * page lacks reach the table as typed. The helpers share state(), the fixture database and the
 * prompts stub, and only work in the order the tests call them.
 */
#include "ownpagefixture.h"
#include "support/browserpage.h"
#include "support/peers.h"

#include "core/appflags.h"
#include "core/formtables.h"
#include "core/ui/screens.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/entry.h"
#include "formdesign/ui/fieldeditor.h"
#include "formdesign/ui/of_stage1_frm.h"
#include "formdesign/ui/of_stage3_frm.h"
#include "formdesign/ui/selecttempl_frm.h"
#include "formpublish/ownpage.h"
#include "formpublish/publisher.h"
#include "formpublish/ui/acknow_frm.h"
#include "formpublish/ui/finish02.h"
#include "intake/fetch.h"
#include "intake/parsingengine.h"
#include "platform/mailsender.h"
#include "platform/sqldb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>

using namespace formdesign;
using namespace formpublish;

namespace {

// How long the page, its script and the mail server may take before the test takes them for
// hung: a guard only, as a busy machine runs them slowly.
constexpr int kPeerGuardMs = 180000;

// The posts the browser sends, as it sends them.
class PostsSent : public QWebEngineUrlRequestInterceptor {
public:
    // Counts every POST made through the profile this interceptor is set on, so the test can tell
    // whether the form was really sent.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.requestMethod() == "POST")
            ++sent;
    }
    std::atomic_int sent{0};
};

class OwnPageLoopTest : public OwnPageTest {
protected:
    // The SMTP peer starts first so its port is known when the mail host and port variables are
    // set.
    void SetUp() override
    {
        OwnPageTest::SetUp();
        ASSERT_TRUE(smtp.start());
        qputenv("FORM_SMTP_HOST", "127.0.0.1");
        qputenv("FORM_SMTP_PORT", QByteArray::number(smtp.port()));
        ASSERT_TRUE(web.isValid());
        // The web root and cgi-bin are made readable and searchable by group and others.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(web.path(), open);
        QDir(web.path()).mkpath(QStringLiteral("cgi-bin"));
        QFile::setPermissions(web.filePath(QStringLiteral("cgi-bin")), open);
        ASSERT_TRUE(cgi.start(web.path()));
    }
    // The mail variables are removed again so no later test inherits this test's mail peer.
    void TearDown() override
    {
        qunsetenv("FORM_SMTP_HOST");
        qunsetenv("FORM_SMTP_PORT");
        OwnPageTest::TearDown();
    }

    // Account Sales and a map of the mail's three lines, as the mapping wizard leaves them.
    void accountAndMap()
    {
        // Account id 3 matches the query id the saved fields and the snapshot use.
        sql(QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) VALUES (3, 'Sales', "
                           "'sales@acme.com', 'Sales')"));
        namespace psql = platform::sql;
        psql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("Sales"));
        // The map's subject is the text publish gives as the mail subject, and its separator is
        // "Line".
        sql(QStringLiteral("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator, "
                           "subject) VALUES ('Enquiries', '2026-12-14', 3, -1, 'Line', 'Website enquiry')"));
        const int map =
            scalar(QStringLiteral("SELECT table_id FROM table_list_tbl WHERE table_name = 'Enquiries'")).toInt();
        psql::cloneTable(db(), QStringLiteral("model_tbl"), QStringLiteral("Enquiries"));
        const QList<std::pair<QString, QString>> fields = {{QStringLiteral("FirstName"), QStringLiteral("First Name:")},
                                                           {QStringLiteral("EmailAddress"), QStringLiteral("E-mail:")},
                                                           {QStringLiteral("Enquiry"), QStringLiteral("Enquiry:")}};
        // Each field is mapped to Line1 to Line3 with its label text in fignore, and gets a text
        // column in the Enquiries table.
        for (int i = 0; i < fields.size(); ++i) {
            sql(QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, table_id, fcodegen) "
                               "VALUES (?, ?, ?, 1, ?, 0)"),
                {fields.at(i).first, QStringLiteral("Line%1").arg(i + 1), fields.at(i).second, map});
            psql::addTextColumn(db(), QStringLiteral("Enquiries"), fields.at(i).first);
        }
        // The names the field editor offers. Telephone is only used by the amend.
        for (const char *name : {"First Name", "E-mail", "Enquiry", "Telephone"})
            add_field_name(QString::fromLatin1(name));
    }

    // One page of the field editor, filled as the user would, then Next (or Finish).
    void defineField(const QString &name, const QString &kind, bool capture, bool finish)
    {
        // The field editor page is found under the screen name of_stage2_frm, although its class
        // is step6_frm.
        auto *step = screen<step6_frm>(QStringLiteral("of_stage2_frm"));
        ASSERT_TRUE(step);
        step->fname_c->setCurrentText(name);
        step->ftype_c->setCurrentText(kind);
        // Marking a field as the mail's address also sets the validation type the page's script
        // checks.
        if (capture) {
            step->Mail_ch->setChecked(true);
            step->validate_th->setText(QStringLiteral("1")); // what the validation window stores for e-mail
        }
        click(finish ? step->finish_b : step->next_b);
        settle();
    }

    void publish()
    {
        auto *fin = screen<finish02>(QStringLiteral("finish02"));
        ASSERT_TRUE(fin);
        // Linux/Unix is picked in the host type box before generating.
        fin->hosttype_c->setCurrentIndex(fin->hosttype_c->findText(QStringLiteral("Linux/Unix")));
        // Each prompt answer is queued before the click that raises the prompt.
        prompts.answerInput(QStringLiteral("Website enquiry"));
        click(fin->subject_b);
        // The zero-time timer fires inside the modal dialog's event loop. It checks that the
        // default option is selected and submits the dialog, which lets the blocking click below
        // return.
        QTimer::singleShot(0, [] {
            auto *d = qobject_cast<acknow_frm *>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            EXPECT_TRUE(d->Option1->isChecked()); // "Redirect to same Page"
            QTest::mouseClick(d->submit, Qt::LeftButton);
        });
        click(fin->acknow_b);
        prompts.answerInput(QStringLiteral("cgi-bin"));
        click(fin->generate_b);
        // A disabled generate button means generation succeeded. Otherwise the last message says
        // why it failed.
        ASSERT_FALSE(fin->generate_b->isEnabled()) << prompts.lastMessage().toStdString();
    }

    // The web root as ftpdetail.txt lays it out: the listed files, the script in cgi-bin.
    void layOutSite()
    {
        const QDir saved(state().form_save_folder);
        // ftp details use CR LF line ends, so the text is split on CR LF.
        const QStringList lines = QString::fromUtf8(readBytes(ftp_details_path())).split(QStringLiteral("\r\n"));
        // The file list starts two lines below the heading, past the empty line, and ends at the
        // next empty line.
        const int first = int(lines.indexOf(QStringLiteral("       Files to be uploaded"))) + 2;
        for (int i = first; i < lines.size() && !lines.at(i).isEmpty(); ++i) {
            const QString line = lines.at(i);
            const QString name = line.section(QLatin1Char(' '), 0, 0);
            // The script's line is marked to go to cgi-bin. Every other file goes to the web root.
            const QString target = line.contains(QStringLiteral("(Copy this script file alone to cgi-bin/)"))
                                       ? web.filePath(QStringLiteral("cgi-bin/") + name)
                                       : web.filePath(name);
            // The old file is removed first, because QFile::copy does not overwrite an existing
            // file.
            QFile::remove(target);
            ASSERT_TRUE(QFile::copy(saved.filePath(name), target)) << name.toStdString();
            QFile::setPermissions(target,
                                  QFile::permissions(saved.filePath(name)) | QFile::ReadOther | QFile::ReadGroup);
        }
        // The CGI server can only run the script if others may execute it.
        ASSERT_TRUE(QFile::permissions(web.filePath(QStringLiteral("cgi-bin/cvprocess.pl"))) & QFile::ExeOther);
    }

    // The page's form filled in and submitted; true when the browser came back to the page.
    void submit(Browser &browser, const QStringList &values, bool expectBack)
    {
        ASSERT_TRUE(browser.open(QUrl(base() + QStringLiteral("enquiry.htm"))));
        QString fill = QStringLiteral("var t = document.querySelectorAll('form[name=cvform] input[type=text], "
                                      "form[name=cvform] textarea');");
        for (int i = 0; i < values.size(); ++i)
            fill += QStringLiteral("t[%1].value = %2;").arg(i).arg(values.at(i));
        browser.run(fill);
        const int before = browser.loads;
        browser.run(QStringLiteral("document.querySelector('form[name=cvform] input[type=submit]').click();"));
        if (expectBack) {
            // The wait ends when the browser is idle and it has either loaded more than once since
            // the click, or loaded once and landed back on enquiry.htm.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return browser.idle() &&
                           (browser.loads > before + 1 ||
                            (browser.loads > before && browser.url().path().endsWith(QLatin1String("enquiry.htm"))));
                },
                kPeerGuardMs));
            EXPECT_TRUE(browser.url().path().endsWith(QLatin1String("enquiry.htm")))
                << browser.url().toString().toStdString();
        }
    }

    // Fetch Mail: the mail from a Maildir into the map's table.
    void fetchIntoTheMap(const QByteArray &mail)
    {
        // A Maildir needs all three subfolders. The mail is put in new, where unseen mail lies.
        for (const char *sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir(maildir.path()).mkpath(QLatin1String(sub)));
        writeBytes(QDir(maildir.path()).filePath(QStringLiteral("new/1700000000.1.test")), mail);
        platform::MailClientConfig config;
        config.maildir = maildir.path();
        config.smtpHost = QStringLiteral("127.0.0.1");
        config.fromAddress = QStringLiteral("office@acme.com");
        // The client settings are saved so that MailIntake reads this Maildir when it opens.
        config.save();
        intake::MailIntake fetch;
        ASSERT_TRUE(fetch.open());
        // The fetch stores the mail, flush writes it out, and only then does process_new_mails
        // parse it into the map's table.
        fetch.fetch_mail();
        fetch.flush();
        intake::process_new_mails();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(cgi.port()); }

    // Replaces everything from the Start marker through the End marker with "[form]", so two saves
    // can be compared outside the form only.
    static QByteArray outsideForm(const QByteArray &page)
    {
        const int start = int(page.indexOf("<!--StartVeviduvirevodo-->"));
        const QByteArray end("<!--EndVeviduvirevodo-->");
        const int stop = int(page.indexOf(end, start)) + int(end.size());
        return page.left(start) + "[form]" + page.mid(stop);
    }

    SmtpPeer smtp;
    CgiPeer cgi;
    QTemporaryDir web;
    QTemporaryDir maildir;
};

TEST_F(OwnPageLoopTest, BuildPublishSubmitFetchAmendAndSubmitAgain)
{
    accountAndMap();
    const QString user = copyUserPage();
    const QByteArray original = readBytes(user);

    // Form Building Wizard, own page.
    core::set_form_redirect_url(QStringLiteral("@@"));
    // The build mode is set and the form tables cleared before the entry screen opens.
    core::set_form_build_mode(QStringLiteral("build"));
    core::clear_form_tables();
    auto *entry = open<formbuilding_frm>(QStringLiteral("formbuilding_frm"));
    ASSERT_TRUE(entry);
    // The click lands inside the radio button's area to select the own-page option.
    QTest::mouseClick(entry->owntemp_o, Qt::LeftButton, {}, QPoint(5, 5));
    entry->templatepath_t->setText(user);
    click(entry->ok_b);
    settle();
    auto *place = screen<of_stage1_Frm>(of_stage1_Frm::formName());
    ASSERT_TRUE(place);
    QTextCursor c = place->DHTMLEdit1->textCursor();
    // The editor counts CR LF as one character, so each CR LF before the mark is taken off. With
    // 10 CR LFs before byte offset 400, the cursor goes to 390.
    c.setPosition(markedOffset(original) - int(original.left(markedOffset(original)).count("\r\n")));
    place->DHTMLEdit1->setTextCursor(c);
    // Yes answers the confirm prompt raised by placing the form.
    prompts.answer(core::MsgAnswer::Yes);
    click(place->Placeform_t);
    QTest::keyClicks(place->contact_t, QStringLiteral("enquiry"));
    EXPECT_EQ(place->query_c->currentText(), QStringLiteral("Sales"));
    click(place->Build_b);
    settle();

    defineField(QStringLiteral("First Name"), QStringLiteral("Textbox"), false, false);
    defineField(QStringLiteral("E-mail"), QStringLiteral("Textbox"), true, false);
    defineField(QStringLiteral("Enquiry"), QStringLiteral("TextArea"), false, false);
    // The third field is defined with Next, so Finish is clicked on the empty page that follows.
    click(screen<step6_frm>(QStringLiteral("of_stage2_frm"))->finish_b);
    settle();
    auto *last = screen<of_stage3_frm>(of_stage3_frm::formName());
    ASSERT_TRUE(last) << prompts.lastMessage().toStdString();
    click(last->save_b);
    ASSERT_TRUE(last->pageSaved()) << prompts.lastMessage().toStdString();
    const QString savedPage = QDir(state().form_save_folder).filePath(QStringLiteral("enquiry.htm"));
    const QByteArray firstSave = readBytes(savedPage);
    click(last->Next_b);
    settle();
    publish();
    layOutSite();

    PostsSent posts;
    QWebEngineProfile profile;
    // Each page as the server has it now: a page kept from before the amend would be fresh for a
    // while by the browser's own reckoning, however long the machine took over the amend.
    profile.setHttpCacheType(QWebEngineProfile::NoCache);
    profile.setUrlRequestInterceptor(&posts);
    Browser browser(&profile);
    // A bad address: the page's check stops the post.
    submit(browser, {QStringLiteral("'Ann'"), QStringLiteral("'not-an-address'"), QStringLiteral("'x'")}, false);
    // The page's own check returns false for the bad address and shows the alert text.
    EXPECT_EQ(browser.run(QStringLiteral("btnClick()")).toBool(), false);
    EXPECT_TRUE(browser.alerts.contains(QStringLiteral("Please enter a valid e-mail address in E-mail.")))
        << browser.alerts.join(QLatin1Char('|')).toStdString();
    // A post the click set off would have left before the page is loaded anew.
    ASSERT_TRUE(browser.open(QUrl(base() + QStringLiteral("enquiry.htm"))));
    EXPECT_EQ(posts.sent, 0);

    // The \n in the JavaScript string puts a real line break into the textarea.
    submit(browser,
           {QStringLiteral("'Ann'"), QStringLiteral("'ann@example.org'"), QStringLiteral("'Line one\\nLine two'")},
           true);
    // Waits, within the guard time, until the peer has received one mail.
    const QList<ReceivedMail> mails = smtp.received(1, kPeerGuardMs);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(posts.sent, 1);
    EXPECT_EQ(mails.first().rcptTo, QStringList{QStringLiteral("sales@acme.com")});

    fetchIntoTheMap(mails.first().data);
    QSqlQuery q = platform::sql::exec(
        db(), QStringLiteral("SELECT FirstName, EmailAddress, Enquiry, lqx_email, lqx_subject FROM Enquiries"));
    ASSERT_TRUE(q.next()) << mails.first().data.toStdString();
    QStringList row;
    for (int i = 0; i < 5; ++i)
        row << q.value(i).toString();
    // The fetch joins the two enquiry lines with a space. lqx_email holds the address from the
    // field marked as the mail's address, and lqx_subject holds the subject given in publish.
    EXPECT_EQ(
        row, (QStringList{QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("Line one Line two"),
                          QStringLiteral("ann@example.org"), QStringLiteral("Website enquiry")}));
    EXPECT_FALSE(q.next());

    // Amend the page: a fourth field.
    core::Screens::unload(QStringLiteral("finish02"));
    settle();
    core::set_form_build_mode(QStringLiteral("amend"));
    auto *amend = open<SelectTempl_frm>(SelectTempl_frm::formName());
    ASSERT_TRUE(amend);
    prompts.answerPath(savedPage);
    click(amend->browse_b);
    click(amend->ok_b);
    settle();
    // The three stored fields come back in order and are passed unchanged with Next.
    for (int i = 0; i < 3; ++i) {
        auto *step = screen<step6_frm>(QStringLiteral("of_stage2_frm"));
        ASSERT_TRUE(step) << prompts.lastMessage().toStdString();
        click(step->next_b);
        settle();
    }
    defineField(QStringLiteral("Telephone"), QStringLiteral("Textbox"), false, true);
    last = screen<of_stage3_frm>(of_stage3_frm::formName());
    ASSERT_TRUE(last) << prompts.lastMessage().toStdString();
    click(last->save_b);
    ASSERT_TRUE(last->pageSaved()) << prompts.lastMessage().toStdString();
    // The amend changes only the form: every byte outside the markers matches the first save.
    EXPECT_EQ(outsideForm(readBytes(savedPage)), outsideForm(firstSave));
    EXPECT_TRUE(readBytes(savedPage).contains("Telephone"));
    click(last->Next_b);
    settle();
    // The site is published and laid out again, replacing the old page and script.
    publish();
    layOutSite();
    submit(browser,
           {QStringLiteral("'Ann'"), QStringLiteral("'ann@example.org'"), QStringLiteral("'Line one'"),
            QStringLiteral("'0123 456'")},
           true);
    // Two mails are now expected in all. The second one's body starts after the blank line that
    // ends its headers.
    const QList<ReceivedMail> both = smtp.received(2, kPeerGuardMs);
    ASSERT_EQ(both.size(), 2);
    const QByteArray body = both.at(1).data.mid(both.at(1).data.indexOf("\r\n\r\n") + 4);
    const QList<QByteArray> lines = body.split('\n');
    ASSERT_GE(lines.size(), 4);
    // The new field is appended as the fourth line of the mail body.
    EXPECT_TRUE(lines.at(3).startsWith("Telephone: 0123 456")) << body.toStdString();
    core::Screens::unloadAll();
    settle();
}

TEST_F(OwnPageLoopTest, AWindows1252PageTakesLettersItLacksAsTyped)
{
    accountAndMap();
    // The state the wizard screens would leave is set directly.
    auto &st = state();
    st.form_redirect_url = QStringLiteral("@@");
    st.form_query_name = QStringLiteral("Sales");
    st.form_query_id = QStringLiteral("3");
    st.form_build_mode = QStringLiteral("build");
    st.own_form_font_name = QStringLiteral("Arial");
    st.own_form_font_size = QStringLiteral("2");
    st.own_form_font_color = QStringLiteral("    ");
    const struct {
        const char *name, *kind;
        int fvtype;
        bool mayBeEmpty;
    } fields[] = {
        {"First Name", "Textbox", 3, false}, {"E-mail", "Textbox", 1, false}, {"Enquiry", "TextArea", 3, true}};
    // The e-mail field gets validation type 1 (as defineField stores) and fdtype "yes", and the
    // enquiry may be left empty.
    for (int i = 0; i < 3; ++i) {
        FieldRow f;
        f.fdesc = QString::fromLatin1(fields[i].name);
        f.fftype = QString::fromLatin1(fields[i].kind);
        f.fposition = i;
        f.fvtype = fields[i].fvtype;
        f.Fnull = fields[i].mayBeEmpty;
        f.fquery = 3;
        f.fdtype = i == 1 ? QStringLiteral("yes") : QStringLiteral("no");
        save_field(f);
    }
    store_htmlfile(QStringLiteral("enquiry"), true);
    // The user's page is Windows-1252 and says so; the form goes after "Form below:".
    const QString user = copyUserPage();
    QByteArray temp = readBytes(user);
    // The fixture page must declare windows-1252, so the browser submits the form in that
    // encoding.
    ASSERT_TRUE(temp.contains("charset=windows-1252"));
    temp.insert(markedOffset(temp), own_page_placeholder().toLatin1());
    writeBytes(work_file(QStringLiteral("temp.htm")), temp);
    st.own_page_path = user;
    save_own_page(QDateTime(QDate(2026, 12, 14), QTime(15, 30)));
    // The redirect, subject and script steps of publish are called directly, without the finish
    // screen.
    apply_redirect();
    apply_subject(QStringLiteral("Website enquiry"));
    generate_script(HostType::Unix, QString(), QString(), QStringLiteral("cgi-bin/"));
    layOutSite();

    QWebEngineProfile profile;
    Browser browser(&profile);
    // The JavaScript escapes type letters outside the page's encoding, in both the name and the
    // enquiry.
    submit(browser,
           {QStringLiteral("'\\u0141ukasz \\u041f\\u0440\\u0438\\u0432\\u0435\\u0442'"),
            QStringLiteral("'lukasz@example.org'"), QStringLiteral("'\\u017c\\u00f3\\u0142w \\u20ac \\u65e5\\u672c'")},
           true);
    EXPECT_EQ(browser.run(QStringLiteral("document.characterSet")).toString(), QStringLiteral("windows-1252"));
    const QList<ReceivedMail> mails = smtp.received(1);
    ASSERT_EQ(mails.size(), 1);
    // The mail must hold no numeric references, and the table must end up with the letters exactly
    // as they were typed.
    EXPECT_FALSE(mails.first().data.contains("&#")) << mails.first().data.toStdString();

    fetchIntoTheMap(mails.first().data);
    QSqlQuery q = platform::sql::exec(db(), QStringLiteral("SELECT FirstName, EmailAddress, Enquiry FROM Enquiries"));
    ASSERT_TRUE(q.next()) << mails.first().data.toStdString();
    EXPECT_EQ(q.value(0).toString(), QString::fromUtf8("Łukasz Привет"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("lukasz@example.org"));
    EXPECT_EQ(q.value(2).toString(), QString::fromUtf8("żółw € 日本"));
}

} // namespace
