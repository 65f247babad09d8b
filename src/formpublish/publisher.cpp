/*
 * Finishes a published form in the saved page. It fills marker comments with hidden inputs, builds
 * the mail script from a shipped template and the accounts table, points the page at that script
 * and writes an upload list. Paths and choices come from the shared design state, every write goes
 * through a commit, and every failure is thrown as platform::LqError.
 */
#include "formpublish/publisher.h"

#include "formpublish/ownpage.h"

#include "core/database.h"
#include "formdesign/designstate.h"
#include "formpublish/formblock.h"
#include "formpublish/htmltext.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>

namespace formpublish {

namespace {

[[noreturn]] void fail(const QString &text, int number = platform::errnum::File)
{
    throw platform::LqError(number, text, QStringLiteral("finish02"), QStringLiteral("generate_b"));
}

// QSaveFile replaces the target only on commit, so a failed write leaves the old file as it was.
// The extra permission bits are added to those the new file already has.
void writeWhole(const QString &path, const QByteArray &bytes, QFileDevice::Permissions extra = {})
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    file.write(bytes);
    if (!file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (extra)
        QFile::setPermissions(path, QFile::permissions(path) | extra);
}

QString replacedAnyCase(QString text, const QString &marker, const QString &with)
{
    int at = 0;
    // The search resumes after the inserted text, so a replacement that itself contains the marker
    // is not replaced again and the loop ends.
    while ((at = text.indexOf(marker, at, Qt::CaseInsensitive)) >= 0) {
        text.replace(at, marker.size(), with);
        at += with.size();
    }
    return text;
}

void replaceMarker(const QString &marker, const QString &with)
{
    const QString path = saved_page_path();
    // The page keeps its own encoding (a user's page may be Windows-1252).
    const PageText page = read_page_file(path);
    writeWhole(path, encode_page(replacedAnyCase(page.text, marker, with), page.utf8));
}

QString perlQuoted(const QString &v)
{
    QString out = v;
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled: input a'b\c gives 'a\'b\\c'.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString vbQuoted(const QString &v)
{
    QString out = v;
    // Line breaks are dropped, because a VBScript string literal stays on one line, and a double
    // quote is doubled.
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString crlfJoin(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

QString saved_page_path()
{
    const auto &st = formdesign::state();
    QString file = st.form_page_file;
    // A name holding .htm anywhere, in any case, is kept as it is, so page.HTML stays and page
    // becomes page.htm.
    if (!file.contains(QLatin1String(".htm"), Qt::CaseInsensitive))
        file += QStringLiteral(".htm");
    return QDir(st.form_save_folder).filePath(file);
}

void apply_redirect()
{
    replaceMarker(QStringLiteral("<!--redirpage-->"), QStringLiteral("<input type=hidden name=redirurl value=") +
                                                          html_attr(formdesign::state().form_redirect_url) +
                                                          QStringLiteral(">"));
}

void apply_subject(const QString &subject)
{
    replaceMarker(QStringLiteral("<!--mailsubject-->"), QStringLiteral("<input type=hidden name=mailsubject value=") +
                                                            html_attr(subject) + QStringLiteral(">"));
    formdesign::state().form_mail_subject = core::trim_spaces(subject);
}

bool script_url_path(const QString &typed, QString &path)
{
    // Any character outside letters, digits and . _ ~ / - rejects the path and leaves path
    // unchanged. A non-empty result loses one leading slash and gains a trailing one, so \cgi-bin
    // becomes cgi-bin/; an empty entry stays empty.
    QString p = typed.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._~/-]*$"));
    if (!allowed.match(p).hasMatch())
        return false;
    if (!p.isEmpty()) {
        if (p.startsWith(QLatin1Char('/')))
            p.remove(0, 1);
        if (!p.endsWith(QLatin1Char('/')))
            p += QLatin1Char('/');
    }
    path = p;
    return true;
}

bool valid_smtp_host(const QString &host)
{
    // mail.example.com:25 passes; -mail and host: do not, since a host must begin and end with a
    // letter or digit and a port needs one to five digits.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    return re.match(host).hasMatch();
}

QString filled_script(HostType host, const QString &mailer, const QString &smtpHost, QString &savedName)
{
    QString source;
    // Unix always gets the Perl template, whatever the mailer. Only the ASPEmail template has the
    // SMTP host written in, so only that template checks it.
    if (host == HostType::Unix) {
        source = QStringLiteral("cvprocess.pl");
    } else if (mailer == QLatin1String("Cdonts")) {
        source = QStringLiteral("cvprocess.asp");
    } else if (mailer == QLatin1String("ASPEmail")) {
        source = QStringLiteral("cvprocess_aspemail.asp");
        if (!valid_smtp_host(smtpHost))
            fail(QStringLiteral("Please enter the SMTP host as a host name, optionally followed by \":\" and a port."),
                 platform::errnum::Invalid);
    } else if (mailer == QLatin1String("SMTPEmail")) {
        source = QStringLiteral("cvprocess_smtpemail.asp");
    } else {
        fail(QStringLiteral("Please choose Cdonts, ASPEmail or SMTPEmail as the mailer."), platform::errnum::Invalid);
    }
    savedName = host == HostType::Unix ? QStringLiteral("cvprocess.pl") : QStringLiteral("cvprocess.asp");
    QString text = platform::readTextFile(platform::ProgramFolder::file(QStringLiteral("scripts/") + source));

    // Every account, so forms of several accounts can share one script.
    QStringList entries;
    // Each account becomes a Perl hash line for Unix or a Recipients.Add call otherwise, with its
    // id and trimmed address quoted for that language.
    QSqlQuery q = platform::sql::exec(core::db_conn(), QStringLiteral("SELECT id, email FROM email_tbl ORDER BY id"));
    while (q.next()) {
        const QString id = QString::number(q.value(0).toLongLong());
        const QString email = core::trim_spaces(q.value(1).toString());
        entries << (host == HostType::Unix
                        ? QStringLiteral("    %1 => %2,").arg(perlQuoted(id), perlQuoted(email))
                        : QStringLiteral("Recipients.Add %1, %2").arg(vbQuoted(id), vbQuoted(email)));
    }
    const QString eol = host == HostType::Unix ? QStringLiteral("\n") : QStringLiteral("\r\n");
    const QString recognition = host == HostType::Unix ? perlQuoted(recognition_text()) : vbQuoted(recognition_text());
    const bool relay = source == QLatin1String("cvprocess_aspemail.asp");
    // Each place is filled once, in one pass over the shipped text: what was filled
    // in is never searched again (an account smtphost@acme.com stays itself).
    static const QRegularExpression places(
        QStringLiteral("(^[ \\t]*['#]@recipients@[ \\t]*(?=\\r?$))|('@recognition@'|\"@recognition@\")|((?i)smtphost)"),
        QRegularExpression::MultilineOption);
    // Group 1 is a line holding just the recipients marker after ' or #, and the whole line,
    // comment sign included, becomes the account entries. Group 2, the quoted recognition marker,
    // is filled only when its quote matches the language (single for Perl, double for VBScript).
    // Group 3, any smtphost, is overwritten only in the ASPEmail template.
    QString filled;
    filled.reserve(text.size());
    qsizetype done = 0;
    for (const QRegularExpressionMatch &m : places.globalMatch(text)) {
        QString with;
        if (m.capturedLength(1) > 0)
            with = entries.join(eol);
        else if (m.capturedLength(2) > 0)
            with = m.captured(2).startsWith(QLatin1Char(host == HostType::Unix ? '\'' : '"')) ? recognition
                                                                                              : m.captured(2);
        else
            with = relay ? smtpHost : m.captured(3);
        filled += QStringView(text).mid(done, m.capturedStart() - done);
        filled += with;
        done = m.capturedEnd();
    }
    // With no accounts, the recipients line comes out empty.
    filled += QStringView(text).mid(done);
    text = filled;
    return text;
}

void generate_script(HostType host, const QString &mailer, const QString &smtpHost, const QString &scriptPath)
{
    auto &st = formdesign::state();
    // The folder must be empty, a lone slash, or segments that each end in a slash: cgi-bin/
    // passes and cgi-bin is refused.
    static const QRegularExpression allowed(QStringLiteral("^([A-Za-z0-9._~-]+/)*$|^/$"));
    if (!allowed.match(scriptPath).hasMatch())
        fail(QStringLiteral("The script's folder may hold only letters, digits and . _ - ~ /"),
             platform::errnum::Invalid);
    QString savedName;
    const QString script = filled_script(host, mailer, smtpHost, savedName);

    // Everything is prepared before anything is written.
    const QString pagePath = saved_page_path();
    const PageText pageFile = read_page_file(pagePath);
    QString page = pageFile.text;
    // Only a bare script name is pointed at the copy, so a retry never adds the folder twice.
    static const QRegularExpression bare(QStringLiteral("(?<![A-Za-z0-9._~/-])cvprocess\\.asp"));
    // With cgi-bin/ on Unix, cvprocess.asp becomes cgi-bin/cvprocess.pl, while x/cvprocess.asp is
    // left as it is.
    page.replace(bare, scriptPath + savedName);

    QString list = st.ftp_details_text;
    // A list the state already holds is extended, with the script line and closing lines added
    // after it. Otherwise the header names the page file and lists every file now in the save
    // folder, by name, except the two script names.
    if (list.isEmpty()) {
        // The own-page save begins no list: the page's folder as it stands.
        list = QStringLiteral("FTP details for ") + QFileInfo(pagePath).fileName() + QStringLiteral("\r\n") +
               QString(32, QLatin1Char('*')) + QStringLiteral("\r\n\r\n\r\n       Files to be uploaded\r\n\r\n");
        for (const QString &name : QDir(st.form_save_folder).entryList(QDir::Files, QDir::Name))
            if (name != QLatin1String("cvprocess.asp") && name != QLatin1String("cvprocess.pl"))
                list += name + QStringLiteral("\r\n");
    }
    list += savedName + (scriptPath.isEmpty()
                             ? QStringLiteral(" (Copy all files to same folder)")
                             : QStringLiteral(" (Copy this script file alone to ") + scriptPath + QLatin1Char(')'));
    list +=
        QStringLiteral("\r\n") + crlfJoin({QString(), QString(32, QLatin1Char('*')), QString(), QString(),
                                           QStringLiteral("This text file has been saved in ") + ftp_details_path()});

    // The Unix script gets execute bits for everyone and read bits for group and others. Any
    // failed write throws, so the state keeps the list only after all three files are written.
    writeWhole(QDir(st.form_save_folder).filePath(savedName), script.toUtf8(),
               host == HostType::Unix
                   ? QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther
                   : QFileDevice::Permissions{});
    writeWhole(pagePath, encode_page(page, pageFile.utf8));
    writeWhole(ftp_details_path(), list.toUtf8());
    st.ftp_details_text = list;
}

QString ftp_details_path()
{
    return platform::ProgramFolder::file(QStringLiteral("ftpdetail.txt"));
}

} // namespace formpublish
