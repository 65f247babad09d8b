/*
 * Reads, rewrites and writes the user's own HTML page around a generated form. Bytes are decoded
 * as UTF-8 or Windows-1252 by page_from_bytes and written back in that same encoding by
 * encode_page through write_page_file, so text the program does not touch keeps its bytes.
 * preview_own_page and save_own_page both take html/temp.htm, put the form built by insertion in
 * place of the placeholder, copy the pictures it names with copy_images and write the result; save
 * also records the folder, file and upload list in the shared design state. amend_page works the
 * other way: it finds the form between its marker comments, refills the design from the snapshot
 * inside it and leaves html/temp.htm with the placeholder in its place, ready for a later save.
 */
#include "formpublish/ownpage.h"

#include "core/checks.h"
#include "core/formtables.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formpublish/formblock.h"
#include "formpublish/formpage.h"
#include "formpublish/pagescan.h"
#include "formpublish/snapshot.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

namespace formpublish {

namespace {

// Comments enclosing the snapshot inside a saved form; amend_page matches them by their inner text
// among the page's comments.
const QString kSnapStart = QStringLiteral("<!--#comment_start-->");
const QString kSnapEnd = QStringLiteral("<!--#comment_end-->");
// Refusal text for a page whose snapshot markers are missing or whose snapshot cannot be read.
const QString kFormatMessage =
    QStringLiteral("Invalid file format. This template does not seem to be a Lumenquill Wizard template. Please check");

// Windows-1252 bytes 0x80..0x9F; the five it leaves undefined stand for themselves.
const char16_t kHigh1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Every file error here becomes an LqError numbered platform::errnum::File; noreturn lets callers
// treat the call as the end of the path.
[[noreturn]] void fail(const QString &text)
{
    throw platform::LqError(platform::errnum::File, text);
}

// A picture of the page's own folder tree as a reference names it: a relative
// path (no scheme, drive or leading slash) ending in a picture's extension, to a
// file that is there. Browsers read "\\" as "/" and decode %XX.
struct LocalPicture {
    QString source;   // the file
    QString fileName; // its name
    // Kept as written, so a rewritten reference keeps the page's own %-encoding of the name.
    QString segment;  // the reference's last part as written (maybe %-encoded)
    // Appended again after the new name, so a.gif?v=2 or a.gif#top keep their query or fragment.
    QString rest;     // a query or fragment, kept
};

// Returns true only when every test passes and the file exists; picture may be partly filled on
// false, so callers use it only on true. Example: img\a%20b.png?x becomes path img/a%20b.png,
// segment a%20b.png, fileName "a b.png", source <sourceFolder>/img/a b.png and rest ?x.
bool localPicture(const QString &value, const QString &sourceFolder, LocalPicture &picture)
{
    QString v = value.trimmed();
    // Backslashes are turned first, so \\host\pic.gif is refused below just like //host/pic.gif.
    v.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (v.isEmpty() || v.startsWith(QLatin1Char('/')))
        return false; // the site's root or another host: nothing beside the page
    static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
    // The extension and name are judged on the path before the query or fragment, so a.gif?size=2
    // still counts.
    const qsizetype cut = v.indexOf(queryOrFragment);
    const QString path = cut < 0 ? v : v.left(cut);
    // slash is -1 for a bare name, so slash + 1 below takes the whole path as the segment and
    // leaves an empty folder part.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A colon before the first slash is a scheme or a drive.
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    if (colon >= 0 && (path.indexOf(QLatin1Char('/')) < 0 || colon < path.indexOf(QLatin1Char('/'))))
        return false;
    bool named = false;
    // Matched case-insensitively at the very end of the path, so PHOTO.JPG counts and
    // photo.jpg.txt does not.
    for (const char *ext : {".jpg", ".jpeg", ".gif", ".png"})
        named = named || path.endsWith(QLatin1String(ext), Qt::CaseInsensitive);
    if (!named)
        return false;
    picture.segment = path.mid(slash + 1);
    // Decoding can turn %2F into a slash, which would point into a folder; the test below refuses
    // such a name.
    picture.fileName = QUrl::fromPercentEncoding(picture.segment.toUtf8());
    if (picture.fileName.isEmpty() || picture.fileName.contains(QLatin1Char('/')))
        return false;
    // The folder part is decoded too and cleanPath folds . and .. as a browser would, so
    // sub/../a.png resolves to <sourceFolder>/a.png.
    picture.source = QDir::cleanPath(sourceFolder + QLatin1Char('/') +
                                     QUrl::fromPercentEncoding(path.left(slash + 1).toUtf8()) + picture.fileName);
    picture.rest = cut < 0 ? QString() : v.mid(cut);
    // Existence is tested last; a reference to a file that is not there is left as written.
    return QFileInfo(picture.source).isFile();
}

// A value to go where an attribute's value was written: escaped for the
// attribute's quotes, and given quotes where it had none and needs them.
QString attributeValue(const QString &value, QChar quote)
{
    // Ampersands become &amp; whether the attribute was quoted or bare.
    QString out = value;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    // A null quote means the attribute was unquoted: the value stays bare when it has no space,
    // quote, =, <, > or backtick, else it gets double quotes with inner double quotes as &quot;.
    if (quote.isNull()) {
        static const QRegularExpression bare(QStringLiteral("^[^\\s\"'=<>`]+$"));
        if (bare.match(out).hasMatch())
            return out;
        return QLatin1Char('"') + out.replace(QLatin1Char('"'), QLatin1String("&quot;")) + QLatin1Char('"');
    }
    // Quoted: only the attribute's own quote character is escaped, and no quotes are added, since
    // the page's own quotes stay around the replaced span.
    return out.replace(quote, quote == QLatin1Char('"') ? QLatin1String("&quot;") : QLatin1String("&#39;"));
}

// Puts -n before the last extension: ("a.b.png", 2) gives a.b-2.png; a name with no dot or only a
// leading dot, such as .png, gets it at the end, giving .png-2.
QString numberedName(const QString &name, int n)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + QLatin1Char('-') + QString::number(n);
    return name.left(dot) + QLatin1Char('-') + QString::number(n) + name.mid(dot);
}

// Read again on each preview and save rather than kept between calls.
QString readValidateCode()
{
    return platform::readTextFile(platform::ProgramFolder::file(QStringLiteral("scripts/validatecode.txt")));
}

// The form in the page's own line ends, so that it mixes none into the page.
QString insertion(const QString &validate, const QString &block, const QString &lineEnd)
{
    // Start marker, validation script, form block, end marker: these two markers are what
    // amend_page later looks for on either side of the snapshot.
    QString form = own_form_start() + validate + block + own_form_end();
    // Normalised to \n first so mixed ends come out uniform: with lineEnd \r\n, a\r\nb\nc becomes
    // a\r\nb\r\nc.
    form.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (lineEnd != QLatin1String("\n"))
        form.replace(QLatin1Char('\n'), lineEnd);
    return form;
}

} // namespace

// The markers' entity-escaped text, so if left in a page it shows as visible text rather than
// acting as comments; preview and save match it case-insensitively.
QString own_page_placeholder()
{
    return QStringLiteral("&lt;!--StartVeviduvirevodo--&gt;&lt;!--EndVeviduvirevodo--&gt;");
}

QString own_form_start()
{
    return QStringLiteral("<!--StartVeviduvirevodo-->");
}

QString own_form_end()
{
    return QStringLiteral("<!--EndVeviduvirevodo-->");
}

// Decoding is all or nothing: one invalid UTF-8 sequence anywhere sends the whole page down the
// Windows-1252 path.
PageText page_from_bytes(const QByteArray &bytes)
{
    PageText page;
    // A byte-order mark stays as text, so it goes back out as it came.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    page.text = utf8.decode(bytes);
    if (utf8.hasError()) {
        page.utf8 = false;
        page.text.clear();
        page.text.reserve(bytes.size());
        // Bytes below 0x80 and from 0xA0 up are the same code points in Windows-1252; only
        // 0x80..0x9F go through the table, byte 0x85 taking kHigh1252[5].
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            page.text.append(b >= 0x80 && b < 0xA0 ? QChar(kHigh1252[b - 0x80]) : QChar(b));
        }
    }
    // One CRLF anywhere makes CRLF the page's line end, even on a page with mixed ends; only the
    // inserted form uses it, and the page's own text keeps whatever ends it had.
    page.lineEnd = bytes.contains("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
    return page;
}

// Error 53 with the path whenever the file cannot be opened, whether it is missing, locked or
// unreadable.
PageText read_page_file(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw platform::LqError(53, QStringLiteral("File not found: %1").arg(path));
    return page_from_bytes(f.readAll());
}

// Inverse of page_from_bytes: UTF-8 text is re-encoded and Windows-1252 text maps each character
// back to its byte through the reversed table, so an unchanged page comes back as the same bytes.
QByteArray encode_page(const QString &text, bool utf8)
{
    QByteArray out;
    // Room for an eighth more bytes than characters, a guess at growth from multi-byte characters
    // or references; out grows beyond it as needed.
    out.reserve(text.size() + text.size() / 8);
    // Built once: each table value maps back to byte 0x80 + its index, the same table
    // page_from_bytes decodes with.
    static const QHash<char16_t, char> high = [] {
        QHash<char16_t, char> h;
        for (int i = 0; i < 32; ++i)
            h.insert(kHigh1252[i], char(0x80 + i));
        return h;
    }();
    // Writes a decimal numeric character reference: U+1F600 becomes &#128512;.
    const auto reference = [&out](char32_t code) {
        out += "&#";
        out += QByteArray::number(quint32(code));
        out += ';';
    };
    if (utf8) {
        // Lone surrogates have no UTF-8 form.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // A valid pair is encoded together, giving one four-byte UTF-8 sequence for the whole
            // code point.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += text.mid(i, 2).toUtf8();
                ++i;
            } else if (c.isSurrogate()) {
                // A lone surrogate keeps its code unit as a reference, such as &#55296; for
                // U+D800.
                reference(c.unicode());
            } else if (c.unicode() < 0x80) {
                out += char(c.unicode());
            } else {
                out += QString(c).toUtf8();
            }
        }
        return out;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // These code points are the same single bytes in Windows-1252.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
        } else if (auto it = high.constFind(u); it != high.constEnd()) {
            out += it.value();
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            reference(QChar::surrogateToUcs4(u, text.at(i + 1).unicode()));
            ++i;
        } else {
            // Anything else, a lone surrogate included, becomes a reference to its UTF-16 value:
            // U+4E2D is written as &#20013;.
            reference(u);
        }
    }
    return out;
}

// QSaveFile writes to a temporary file and replaces path only on commit, so a failed write leaves
// the old page in place; the message carries the error text of whichever step failed.
void write_page_file(const QString &path, const QString &text, bool utf8)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    file.write(encode_page(text, utf8));
    if (!file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// Tests in order, any of which can refuse: comment, raw-text element, tag, then body. Example: in
// <body><p>x</p></body>, offset 6, just after <body>, is accepted, and offset 5, before its >, is
// refused as inside the tag.
bool valid_form_place(const QString &text, int offset)
{
    if (offset < 0 || offset > text.size())
        return false;
    const auto ci = Qt::CaseInsensitive;
    // Inside a comment (conditional comments too)?
    if (offset > 0) {
        // Only the nearest comment opening before offset matters: in a<!--b-->c, offsets 2 to 8
        // are refused and 9 is accepted.
        const int open = text.lastIndexOf(QLatin1String("<!--"), offset - 1);
        if (open >= 0) {
            const int close = text.indexOf(QLatin1String("-->"), open + 4);
            if (close < 0 || offset < close + 3)
                return false;
        }
    }
    // Inside an element whose content is not markup?
    for (const char *name : {"script", "style", "title", "textarea"}) {
        const QRegularExpression opening(QStringLiteral("<%1[\\s>/]").arg(QLatin1String(name)),
                                         QRegularExpression::CaseInsensitiveOption);
        // Only the nearest opening of each element before offset is checked; the character after
        // the name keeps <scripts or <titles from matching, and an offset at the closing tag's
        // start is still refused.
        const int open = offset > 0 ? int(text.lastIndexOf(opening, offset - 1)) : -1;
        if (open >= 0) {
            const int close = text.indexOf(QStringLiteral("</") + QLatin1String(name), open, ci);
            if (close < 0 || offset <= close)
                return false;
        }
    }
    // Inside a tag?
    if (offset > 0) {
        // Inside a tag when the last < before offset has no > after it.
        const int lt = text.lastIndexOf(QLatin1Char('<'), offset - 1);
        const int gt = text.lastIndexOf(QLatin1Char('>'), offset - 1);
        if (lt > gt)
            return false;
    }
    // Between <body ...> and </body>?
    static const QRegularExpression bodyOpen(QStringLiteral("<body[\\s>]"), QRegularExpression::CaseInsensitiveOption);
    // The first <body and the last </body bound the allowed range: from just after the body tag's
    // > up to the start of </body.
    const int body = text.indexOf(bodyOpen);
    if (body < 0)
        return false;
    const int bodyTagEnd = text.indexOf(QLatin1Char('>'), body);
    const int bodyClose = text.lastIndexOf(QLatin1String("</body"), -1, ci);
    return bodyTagEnd >= 0 && offset > bodyTagEnd && bodyClose >= 0 && offset <= bodyClose;
}

QString work_file(const QString &name)
{
    return platform::ProgramFolder::file(QStringLiteral("html/") + name);
}

void clean_work_folder()
{
    const QDir home(platform::ProgramFolder::path());
    if (!home.mkpath(QStringLiteral("html")) || !home.mkpath(QStringLiteral("forms")))
        fail(QStringLiteral("Cannot create %1").arg(home.filePath(QStringLiteral("html"))));
    const QDir html(home.filePath(QStringLiteral("html")));
    // Hidden and system files are deleted too; only pictures are kept, so pictures copied by an
    // earlier preview stay.
    for (const QString &name : html.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (is_picture_file(name))
            continue;
        const QString path = html.filePath(name);
        // Write permission is added first so a read-only file can be deleted; the first failure
        // throws and leaves the remaining files.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
        if (!QFile::remove(path))
            fail(QStringLiteral("Cannot delete %1").arg(path));
    }
}

QString copy_images(const QString &text, const QString &sourcePage, const QString &targetFolder, QStringList *pictures)
{
    // Only what a browser takes for a picture is looked at: the src and
    // background values of real tags. Everything else is the user's and stays
    // byte for byte, and so does a reference whose picture is not copied.
    const QString sourceFolder = QFileInfo(sourcePage).absolutePath();
    const QDir target(targetFolder);
    // canonicalFilePath is empty when targetFolder does not exist; then no source matches it and
    // every picture is treated as coming from elsewhere.
    const QString targetPath = QFileInfo(targetFolder).canonicalFilePath();

    struct Reference {
        TagAttribute attribute;
        LocalPicture picture;
    };
    QList<Reference> references;
    // The rewrite below copies the text between spans from left to right, so these attributes must
    // come in ascending order of position.
    for (const TagAttribute &a : tag_attributes(text, {QStringLiteral("src"), QStringLiteral("background")})) {
        LocalPicture picture;
        if (localPicture(a.value, sourceFolder, picture))
            references.append({a, picture});
    }

    QHash<QString, QString> nameOfSource; // source file -> name in the target
    QHash<QString, int> numberOfSource;   // source file -> the "-N" its name got, 0 for none
    QHash<QString, QString> sourceOfName; // lower-case name -> source file
    QStringList order;                    // sources in page order
    // Pictures that already lie in the target (amending) keep their names.
    for (const Reference &r : std::as_const(references)) {
        const QString &source = r.picture.source;
        // Only the first such picture of each lower-case name is reserved; a second one beside the
        // page differing only in case is numbered in the next pass.
        if (QFileInfo(source).canonicalPath() == targetPath && !sourceOfName.contains(r.picture.fileName.toLower())) {
            nameOfSource.insert(source, r.picture.fileName);
            numberOfSource.insert(source, 0);
            sourceOfName.insert(r.picture.fileName.toLower(), source);
        }
    }
    for (const Reference &r : std::as_const(references)) {
        const QString &source = r.picture.source;
        // Each source enters order once, so a picture referenced several times is copied once.
        if (!order.contains(source))
            order << source;
        if (nameOfSource.contains(source))
            continue;
        QString name = r.picture.fileName;
        int n = 0;
        // Names are compared lower-cased, so A.png and a.png clash; if a-2.png is taken as well, k
        // reaches 3 and n records 3, and n stays 0 when the name was free.
        for (int k = 2; sourceOfName.contains(name.toLower()); ++k)
            name = numberedName(r.picture.fileName, n = k);
        nameOfSource.insert(source, name);
        numberOfSource.insert(source, n);
        sourceOfName.insert(name.toLower(), source);
    }

    for (const QString &source : std::as_const(order)) {
        const QString to = target.filePath(nameOfSource.value(source));
        // Amending: the page's pictures already lie beside it; a copy onto
        // itself would delete the file first.
        if (QFileInfo(source).canonicalFilePath() != QFileInfo(to).canonicalFilePath())
            copy_replacing(source, to);
        // Each target name is listed once, in order of first reference, including pictures not
        // copied because they already lay there.
        if (pictures)
            pictures->append(nameOfSource.value(source));
    }

    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    // Rebuilds the text from the untouched stretches between references plus each new value; done
    // marks where the next untouched stretch begins.
    for (const Reference &r : std::as_const(references)) {
        const QString &source = r.picture.source;
        const int n = numberOfSource.value(source);
        // A picture beside the page under its own name is named as written.
        if (QFileInfo(source).canonicalPath() == targetPath && n == 0 &&
            QFileInfo(source).fileName() == nameOfSource.value(source))
            continue;
        // With n == 0 the written segment already decodes to the target name, so only the folder
        // part is dropped; a numbered one gets its suffix, my%20pic.png becoming my%20pic-2.png.
        const QString segment = n == 0 ? r.picture.segment : numberedName(r.picture.segment, n);
        out += QStringView(text).mid(done, r.attribute.valueStart - done);
        out += attributeValue(segment + r.picture.rest, r.attribute.quote);
        done = r.attribute.valueEnd;
    }
    // The tail after the last rewritten value.
    out += QStringView(text).mid(done);
    return out;
}

QString preview_own_page()
{
    auto &st = formdesign::state();
    const QString validate = readValidateCode();
    const PageText temp = read_page_file(work_file(QStringLiteral("temp.htm")));
    const QString form = insertion(validate, generate_template_form_code(), temp.lineEnd);
    QString text = temp.text;
    // Every placeholder is replaced here, case-insensitively, where save_own_page fills only the
    // first.
    text.replace(own_page_placeholder(), form, Qt::CaseInsensitive);
    // Pictures resolve against the folder of own_page_path, the page the references were written
    // for, and are copied into html beside temp1.html.
    text = copy_images(text, st.own_page_path, platform::ProgramFolder::file(QStringLiteral("html")));
    const QString path = work_file(QStringLiteral("temp1.html"));
    write_page_file(path, text, temp.utf8);
    return path;
}

void save_own_page(const QDateTime &now)
{
    auto &st = formdesign::state();
    const QString validate = readValidateCode();
    const PageText temp = read_page_file(work_file(QStringLiteral("temp.htm")));
    // A failed block stops here: nothing is written.
    const QString form = insertion(validate, generate_template_form_code(), temp.lineEnd);
    QString text = temp.text;
    // Only the first placeholder gets the form; a page with none is saved without a form.
    const int at = text.indexOf(own_page_placeholder(), 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.replace(at, own_page_placeholder().size(), form);

    QString folder;
    QString file;
    // build writes a fresh copy into a new folder; any other mode writes over the amended page
    // where it lies.
    if (st.form_build_mode == QLatin1String("build")) {
        const auto settings = formdesign::read_page_settings();
        if (!settings)
            fail(QStringLiteral("The form has no page settings yet."));
        const QString htmlfile = settings->htmlfile.trimmed();
        // Every name is checked and the folder made before any picture is copied or the page
        // written.
        if (!valid_page_name(htmlfile))
            fail(QStringLiteral("\"%1\" cannot be used as the page's file name.").arg(htmlfile));
        if (!core::valid_name_text(st.form_query_name))
            fail(QStringLiteral("\"%1\" cannot name the account's folder.").arg(st.form_query_name));
        const QDir home(platform::ProgramFolder::path());
        // The folder is forms/forms/<account>/<stamp>, the stamp as MMddyyyy_HHmm.
        const QString relative =
            QStringLiteral("forms/forms/") + st.form_query_name + QLatin1Char('/') + save_stamp(now);
        if (!home.mkpath(relative))
            fail(QStringLiteral("Cannot create %1").arg(home.filePath(relative)));
        folder = QDir(home.filePath(relative)).absolutePath();
        file = htmlfile + QStringLiteral(".htm");
    } else {
        const QFileInfo page(st.own_page_path);
        // Only the folder must exist; a page file that is gone is simply written anew.
        if (st.own_page_path.isEmpty() || !page.absoluteDir().exists())
            fail(QStringLiteral("The page to amend is not there: %1").arg(st.own_page_path));
        folder = page.absolutePath();
        file = page.fileName();
    }

    QStringList pictures;
    // The pictures' names are gathered here for the upload list.
    text = copy_images(text, st.own_page_path, folder, &pictures);
    write_page_file(QDir(folder).filePath(file), text, temp.utf8);

    // Stored only after the page is written, so a failed save leaves the previous folder, file and
    // list in place.
    st.form_save_folder = folder;
    st.form_page_file = file;
    const QString crlf = QStringLiteral("\r\n");
    // The list uses CRLF whatever the page's line ends, with the page file first and each picture
    // after it.
    QString list = QStringLiteral("FTP details for ") + file + crlf + QString(32, QLatin1Char('*')) + crlf + crlf +
                   crlf + QStringLiteral("       Files to be uploaded") + crlf + crlf + file + crlf;
    // Keeps the first of each name, so page order stays.
    pictures.removeDuplicates();
    for (const QString &name : std::as_const(pictures))
        list += name + crlf;
    st.ftp_details_text = list;
}

void amend_page(const QString &path)
{
    auto &st = formdesign::state();
    // Emptied before any check: a refused page leaves no design behind.
    core::clear_form_tables();
    // A missing path is an AmendRefusal; a file that exists but cannot be opened throws LqError
    // from read_page_file.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw AmendRefusal{QStringLiteral("Invalid file")};
    // Set before the page is checked, so a refused page still leaves own_page_path pointing to it.
    st.own_page_path = path;
    const PageText page = read_page_file(path);

    // The markers are found as the page's comments: the same text in a script's
    // string, a text area or plain text is the user's.
    const QList<PageComment> comments = page_comments(page.text);
    const auto find = [&comments](const QString &marker, qsizetype from) {
        // Example: <!--#comment_start--> gives #comment_start, compared with each comment's text
        // exactly, case and spaces included.
        const QString inner = marker.mid(4, marker.size() - 7); // less "<!--" and "-->"
        for (qsizetype i = from; i < comments.size(); ++i)
            if (comments.at(i).text == inner)
                return i;
        return qsizetype(-1);
    };
    const qsizetype snapStart = find(kSnapStart, 0);
    // The end is sought only after the start, so a stray end marker earlier in the page is
    // ignored.
    const qsizetype snapEnd = snapStart < 0 ? -1 : find(kSnapEnd, snapStart + 1);
    if (snapStart < 0 || snapEnd < 0)
        throw AmendRefusal{kFormatMessage};
    // The form's start marker is the last one before its snapshot.
    qsizetype formStart = -1;
    // Walks every form start marker before the snapshot and keeps the last, so an earlier
    // unrelated marker does not widen the span.
    for (qsizetype i = find(own_form_start(), 0); i >= 0 && i < snapStart; i = find(own_form_start(), i + 1))
        formStart = i;
    // The form's end marker is the first one after the snapshot's end.
    const qsizetype formEnd = find(own_form_end(), snapEnd + 1);
    if (formStart < 0 || formEnd < 0)
        throw AmendRefusal{QStringLiteral("This form was built on a built-in template and cannot be amended here.")};

    // The span covers both marker comments whole; it is what read_snapshot parses and what the
    // placeholder later replaces.
    const int spanStart = comments.at(formStart).start;
    const int spanEnd = comments.at(formEnd).end;
    Snapshot snapshot;
    try {
        snapshot = read_snapshot(page.text.mid(spanStart, spanEnd - spanStart));
    } catch (const platform::LqError &) {
        // An LqError from reading the snapshot becomes the format refusal; other exceptions pass
        // through.
        throw AmendRefusal{kFormatMessage};
    }
    // Set before the account is checked, so a refused page still leaves form_query_id changed.
    st.form_query_id = snapshot.queryId;
    bool known = false;
    // The account must still be among account_choices, matched by id alone.
    for (const auto &account : formdesign::account_choices())
        known = known || account.id == snapshot.queryId;
    if (!known)
        throw AmendRefusal{QStringLiteral("This account does not exist any more. Please select another file")};

    formdesign::refill_fields(snapshot.fields, snapshot.options);
    clean_work_folder();
    QString text = page.text;
    // The rest of the page stays as it was; only the marker span becomes the placeholder, so a
    // later save puts the new form at the same place.
    text.replace(spanStart, spanEnd - spanStart, own_page_placeholder());
    // Written in the page's own encoding, so save_own_page reads it back with the same utf8 flag
    // and line end.
    write_page_file(work_file(QStringLiteral("temp.htm")), text, page.utf8);
    // Reset after the refill, so the designer starts at the first field.
    st.form_field_index = 0;
}

} // namespace formpublish
