/*
 * Generates the final page from a template and handles the file side of publishing.
 * generate_form_page first reads and validates the page settings and names, then fills the
 * template's <!--#...--> markers with the title, colours, logo, heading, fonts, form block, meta
 * tags, links and snapshot. Only after that does it touch the disk. It clears the html folder of
 * everything except pictures, copies the template files and the logo there, and writes the page.
 * For a preview it then opens the page through a replaceable opener. When saving, it copies the
 * published files into a time-stamped folder under forms/forms/<account> and leaves an upload list
 * in the state. copy_replacing and writePage go through QSaveFile, so an interrupted write leaves
 * any earlier file in place.
 */
#include "formpublish/formpage.h"

#include "core/checks.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formpublish/formblock.h"
#include "formpublish/htmltext.h"
#include "formpublish/snapshot.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/textfile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

namespace formpublish {

namespace {

// A function-local static, so the default opener exists before set_url_opener can replace it,
// whatever the order of static initialisation.
std::function<void(const QUrl &)> &urlOpener()
{
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

// Every file failure in this file becomes an LqError with the File error number.
[[noreturn]] void fail(const QString &text)
{
    throw platform::LqError(platform::errnum::File, text);
}

// Replaces the first `limit` occurrences (0: all) of what, compared as cs says.
QString replaced(QString text, const QString &what, const QString &with, Qt::CaseSensitivity cs, int limit = 0)
{
    // The search resumes after the inserted text, so a replacement that contains the search text
    // is not scanned again. For example, replacing "a" with "aa" in "aa" gives "aaaa" and ends the
    // loop.
    int from = 0;
    int done = 0;
    while ((limit == 0 || done < limit) && (from = text.indexOf(what, from, cs)) >= 0) {
        text.replace(from, what.size(), with);
        from += with.size();
        ++done;
    }
    return text;
}

void writePage(const QString &path, const QString &text)
{
    // QSaveFile writes to a temporary file and takes the target's name only on commit. A failed
    // open or commit throws and leaves any earlier page in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    file.write(text.toUtf8());
    if (!file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

bool is_picture_file(const QString &fileName)
{
    // The extension is taken from the first dot. For example, "logo.jpg" counts as a picture, but
    // "logo.v2.jpg" gives ".V2.JPG" and does not.
    const int dot = fileName.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString ext = fileName.mid(dot).toUpper();
    return ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG") || ext == QLatin1String(".GIF") ||
           ext == QLatin1String(".BMP");
}

void copy_replacing(const QString &from, const QString &to)
{
    // The copy is whole before it takes the name: a failed copy leaves the old file.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot copy %1 to %2: %3").arg(from, to, in.errorString()));
    // An existing target is made owner-writable first so that it can be replaced.
    if (QFile::exists(to))
        QFile::setPermissions(to, QFile::permissions(to) | QFile::WriteOwner);
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot copy %1 to %2: %3").arg(from, to, out.errorString()));
    while (!in.atEnd()) {
        // The file is copied in 1 MiB chunks. An empty chunk together with a read error ends the
        // loop, and the error is reported just below.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(chunk) != chunk.size())
            break;
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        fail(QStringLiteral("Cannot copy %1 to %2: %3").arg(from, to, in.errorString()));
    }
    if (!out.commit())
        fail(QStringLiteral("Cannot copy %1 to %2: %3").arg(from, to, out.errorString()));
    // The finished copy is made owner-writable so that the next run can delete it from the html
    // folder or replace it.
    QFile::setPermissions(to, QFile::permissions(to) | QFile::WriteOwner);
}

bool is_template_page_name(const QString &name)
{
    // The comparison ignores case and surrounding spaces, so " IDEA1_CHG " also counts as the
    // template's own page name.
    return name.trimmed().compare(QLatin1String("idea1_chg"), Qt::CaseInsensitive) == 0;
}

bool valid_page_name(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty() || n.startsWith(QLatin1Char('.')) || n.contains(QLatin1String("..")))
        return false;
    if (is_template_page_name(n))
        return false;
    for (const QChar c : n)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    return true;
}

QString save_stamp(const QDateTime &moment)
{
    // The stamp is month, day, four-digit year, an underscore, then the 24-hour hour and minute.
    // The C locale keeps the digits ASCII whatever the user's locale. Two saves in the same minute
    // get the same folder.
    return QLocale::c().toString(moment, QStringLiteral("MMddyyyy_HHmm"));
}

void set_url_opener(std::function<void(const QUrl &)> opener)
{
    urlOpener() = std::move(opener);
}

void generate_form_page(bool save)
{
    auto &st = formdesign::state();
    const QDir home(platform::ProgramFolder::path());

    // Everything is read and checked first, so a failure leaves html and forms as they were.
    const auto settings = formdesign::read_page_settings();
    if (!settings)
        fail(QStringLiteral("The form has no page settings yet."));
    const formdesign::PageSettings &p = *settings;
    if (!valid_page_name(p.htmlfile))
        fail(QStringLiteral("\"%1\" cannot be used as the page's file name.").arg(p.htmlfile));
    // The template name becomes a folder name under forms/templates, so it must pass the same
    // checks as a page name.
    if (!valid_page_name(st.form_template_name))
        fail(QStringLiteral("No template is chosen."));
    const QDir templateDir(home.filePath(QStringLiteral("forms/templates/") + st.form_template_name));
    const QString templatePage = templateDir.filePath(QStringLiteral("idea1_chg.htm"));
    if (!QFile::exists(templatePage))
        fail(QStringLiteral("The template %1 is missing its page idea1_chg.htm.").arg(st.form_template_name));
    // The account's query name becomes a folder under forms/forms, but it is checked only when
    // saving, because a preview never creates that folder.
    if (save && !core::valid_name_text(st.form_query_name))
        fail(QStringLiteral("\"%1\" cannot name the account's folder.").arg(st.form_query_name));
    if (!p.uplgif.isEmpty() && !valid_page_name(p.uplgif))
        fail(QStringLiteral("\"%1\" cannot be used as the logo's file name.").arg(p.uplgif));
    QString page = platform::readTextFile(templatePage);

    // These state values must be set before generate_form_code below, which reads form_bgcolor and
    // the text font name and size. The font size is copied into the state only when a font name is
    // also set.
    if (!p.bgcolor.isEmpty())
        st.form_bgcolor = p.bgcolor;
    QString fontStart, fontEnd;
    if (!p.font_res_name.isEmpty()) {
        fontStart = QStringLiteral("<font face=") + html_attr(p.font_res_name) + QStringLiteral(">");
        fontEnd = QStringLiteral("</font>");
        st.form_text_font_name = p.font_res_name;
        st.form_text_font_size = p.font_res_size;
    }
    if (!p.font_res_size.isEmpty()) {
        fontStart += QStringLiteral("<font size=") + html_attr(p.font_res_size) + QStringLiteral(">");
        fontEnd += QStringLiteral("</font>");
    }
    const QString formCode = generate_form_code(save);
    QString metaCode;
    // The meta tags come only from used_meta, with both the name and the content
    // attribute-escaped.
    for (const formdesign::MetaRow &m : formdesign::used_meta())
        metaCode += QStringLiteral("<META NAME=") + html_attr(m.meta_name) + QStringLiteral("  CONTENT=") +
                    html_attr(m.meta_desc) + QStringLiteral(">");
    const QList<formdesign::LinkRow> links = formdesign::read_links();
    QString linkCode;
    if (!links.isEmpty()) {
        linkCode = QStringLiteral("<table align=center><tr><td><font face=") + html_attr(st.form_text_font_name) +
                   QStringLiteral(" size=") + html_attr(st.form_text_font_size) + QStringLiteral(">");
        for (const formdesign::LinkRow &l : links)
            linkCode += QStringLiteral("&nbsp;&nbsp;<a href=") + html_attr(l.link_file) + QStringLiteral(">") +
                        l.link_name + QStringLiteral("</a>");
        linkCode += QStringLiteral("<br></font></td></tr></table>");
    }
    const QString snapshot = full_snapshot_comment();

    // The markers are filled in this order on the text read from the template. Every occurrence of
    // a marker is replaced unless a limit is given.
    page = replaced(page, QStringLiteral("<!--#pagetitlecode-->"), st.form_page_title, Qt::CaseSensitive);
    if (!p.bgcolor.isEmpty()) {
        // At most the first two bgcolor markers are filled. The text colour marker is filled only
        // when a background colour is set.
        page = replaced(page, QStringLiteral("<!--#bgcolor-->"), p.bgcolor, Qt::CaseInsensitive, 2);
        page = replaced(page, QStringLiteral("<!--#textcolor-->"), p.fgcolor, Qt::CaseInsensitive);
    }
    page = replaced(page, QStringLiteral("<!--#topbarcolor-->"), st.form_topbar_color, Qt::CaseInsensitive);
    if (!p.uplgif.isEmpty())
        page = replaced(page, QStringLiteral("<!--#imgcode-->"),
                        QStringLiteral("<img src=") + html_attr(p.uplgif) + QStringLiteral(" alt=") +
                            html_attr(p.description) + QStringLiteral(">"),
                        Qt::CaseSensitive);
    if (!p.heading.isEmpty()) {
        QString heading = QStringLiteral("<font face=") + html_attr(p.fontname) + QStringLiteral(" size=") +
                          html_attr(p.fontsize) + QStringLiteral(">");
        if (p.fontbold)
            heading += QStringLiteral("<b>");
        if (p.fontitalic)
            heading += QStringLiteral("<i>");
        heading += p.heading; // the user's own markup, as typed
        if (p.fontitalic)
            heading += QStringLiteral("</i>");
        if (p.fontbold)
            heading += QStringLiteral("</b>");
        heading += QStringLiteral("</font>");
        page = replaced(page, QStringLiteral("<!--#titletext-->"), heading, Qt::CaseSensitive);
    }
    page = replaced(page, QStringLiteral("<!--#restfontstart-->"), fontStart, Qt::CaseSensitive);
    page = replaced(page, QStringLiteral("<!--#restfontend-->"), fontEnd, Qt::CaseSensitive);
    page = replaced(page, QStringLiteral("<!--#formcode-->"), formCode, Qt::CaseSensitive);
    page = replaced(page, QStringLiteral("<!--#metacode-->"), metaCode, Qt::CaseSensitive);
    // The link marker is filled only when links exist; otherwise it is left in the page as it
    // stands.
    if (!links.isEmpty())
        page = replaced(page, QStringLiteral("<!--#linkcode-->"), linkCode, Qt::CaseSensitive);
    page = replaced(page, QStringLiteral("<!--#comment-->"), snapshot, Qt::CaseSensitive);

    // Now the folders.
    const QString htmlPath = home.filePath(QStringLiteral("html"));
    if (!QDir().mkpath(htmlPath) || !home.mkpath(QStringLiteral("forms")))
        fail(QStringLiteral("Cannot create %1").arg(htmlPath));
    QDir html(htmlPath);
    // Pictures stay in the html folder across runs. Every other file is made writable and deleted,
    // and the first file that cannot be deleted stops the run.
    for (const QString &name : html.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (is_picture_file(name))
            continue;
        QFile::setPermissions(html.filePath(name), QFile::permissions(html.filePath(name)) | QFile::WriteOwner);
        if (!QFile::remove(html.filePath(name)))
            fail(QStringLiteral("Cannot delete %1").arg(html.filePath(name)));
    }
    copy_replacing(templatePage, html.filePath(QStringLiteral("idea1_chg.htm")));
    // The entries are listed by name. IDEA1.HTM is left out, compared in upper case.
    for (const QString &name : templateDir.entryList(QDir::Files, QDir::Name))
        if (name.toUpper() != QLatin1String("IDEA1.HTM"))
            copy_replacing(templateDir.filePath(name), html.filePath(name));
    const QString logo = home.filePath(QStringLiteral("logos/") + p.uplgif);
    // The logo is copied only when the named file exists under logos. The img tag above is written
    // whether or not the file exists.
    if (!p.uplgif.isEmpty() && QFile::exists(logo))
        copy_replacing(logo, html.filePath(p.uplgif));

    // The page always gets ".htm" added to the trimmed name, which is why takePageName strips a
    // typed ending.
    const QString pageFile = p.htmlfile.trimmed() + QStringLiteral(".htm");
    writePage(html.filePath(pageFile), page);
    st.form_page_file = pageFile;

    if (!save) {
        // A preview ends here, after the page is written, without making a save folder or an
        // upload list.
        urlOpener()(QUrl::fromLocalFile(html.filePath(pageFile)));
        return;
    }

    const QString stamp = save_stamp(platform::Clock::now());
    const QString relative = QStringLiteral("forms/forms/") + st.form_query_name + QLatin1Char('/') + stamp;
    if (!home.mkpath(relative))
        fail(QStringLiteral("Cannot create %1").arg(home.filePath(relative)));
    const QDir folder(home.filePath(relative));
    st.form_save_folder = folder.absolutePath();
    const QString crlf = QStringLiteral("\r\n");
    QString list = QStringLiteral("FTP details for ") + pageFile + crlf + QString(32, QLatin1Char('*')) + crlf + crlf +
                   crlf + QStringLiteral("       Files to be uploaded") + crlf + crlf;
    // The template's preview picture is the designer's thumbnail, not part of the page
    // (unless the user's logo bears its name).
    const bool logoIsPreview =
        p.uplgif.compare(QLatin1String("preview.jpg"), Qt::CaseInsensitive) == 0 && QFile::exists(logo);
    // The html folder is re-listed so the saved copy matches what was just written there, except
    // for the template page and, usually, preview.jpg. Each copied name is added to the upload
    // list, one per CRLF line.
    for (const QString &name : html.entryList(QDir::Files, QDir::Name)) {
        if (name.toUpper() == QLatin1String("IDEA1_CHG.HTM"))
            continue;
        if (name.compare(QLatin1String("preview.jpg"), Qt::CaseInsensitive) == 0 && !logoIsPreview)
            continue;
        copy_replacing(html.filePath(name), folder.filePath(name));
        list += name + crlf;
    }
    // The list is left in the state; nothing is written to disk here.
    st.ftp_details_text = list;
}

} // namespace formpublish
