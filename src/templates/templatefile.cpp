/*
 * Turns the template wizard's state into HTML pages, reads that state back from a saved page, and
 * manages the folders and files the templates use. build_template and build_preview both start
 * from the skeleton page and fill its comment markers with escaped values. The saved page also
 * keeps the listed values raw in a values comment, which read_values and apply_values turn back
 * into a WizardState by position. Because that comment is split at ";", build_template refuses any
 * value is_storable_value rejects before it replaces anything. Every folder lies under the program
 * folder, and hand_over_pictures gathers the chosen pictures into html.
 */
#include "templates/templatefile.h"

#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace templates {

namespace {

// read_values looks for this opening marker and then, from one character past it, for the first
// valuesEnd; the ";" in valuesEnd is the one that ends the last value.
const QString valuesMarker = QStringLiteral("<!--values");
const QString valuesEnd = QStringLiteral("; -->");

// Every occurrence is replaced, in any letter case, so "<!--BGCOLOR-->" is filled as well.
void replaceAll(QString &text, const QString &marker, const QString &value)
{
    text.replace(marker, value, Qt::CaseInsensitive);
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

QString styleOpen(bool bold, bool italic)
{
    return QString(bold ? QStringLiteral("<b>") : QString()) + (italic ? QStringLiteral("<i>") : QString());
}

QString styleClose(bool bold, bool italic)
{
    return QString(bold ? QStringLiteral("</b>") : QString()) + (italic ? QStringLiteral("</i>") : QString());
}

// Each attribute is quoted by footer_attribute, and the size is already an HTML size from 1 to 7.
// The "<!--align-->" marker is left in the result unreplaced, and text goes in without escaping.
QString footerTable(const QString &height, const QString &tableColour, const QString &face, int size,
                    const QString &colour, bool bold, bool italic, const QString &text)
{
    return QStringLiteral("<table align='<!--align-->' height=") + footer_attribute(height) +
           QStringLiteral(" width=99%><tr><td bgcolor=") + footer_attribute(tableColour) +
           QStringLiteral("><!--startfooter--><font face=") + footer_attribute(face) + QStringLiteral(" size=") +
           QString::number(size) + QStringLiteral(" color=") + footer_attribute(colour) + QStringLiteral(">") +
           styleOpen(bold, italic) + text + styleClose(bold, italic) + QStringLiteral("</font></td></tr></table>");
}

// A marker is replaced only for a style that is on; otherwise it stays in the page as an HTML
// comment. So in build_preview the second call only reaches markers the first call left, and bold
// shows when either the controls or the state ask for it.
void replaceStyle(QString &page, bool bold, bool italic)
{
    if (bold) {
        replaceAll(page, QStringLiteral("<!--bold-->"), QStringLiteral("<b>"));
        replaceAll(page, QStringLiteral("<!--cbold-->"), QStringLiteral("</b>"));
    }
    if (italic) {
        replaceAll(page, QStringLiteral("<!--italic-->"), QStringLiteral("<i>"));
        replaceAll(page, QStringLiteral("<!--citalic-->"), QStringLiteral("</i>"));
    }
}

void replaceMargins(QString &page, const WizardState &s)
{
    // A margin never set is the 0 its box shows ("margin-left: px" is no length).
    const auto margin = [](const QString &value) {
        // Only the blank test uses the trimmed text; a value with surrounding blanks goes in
        // untrimmed, after escaping.
        return html_escape(trimmed(value).isEmpty() ? QStringLiteral("0") : value);
    };
    replaceAll(page, QStringLiteral("<!--lmar-->"), margin(s.lmar));
    replaceAll(page, QStringLiteral("<!--tmar-->"), margin(s.tmar));
    replaceAll(page, QStringLiteral("<!--rmar-->"), margin(s.rmar));
    replaceAll(page, QStringLiteral("<!--bmar-->"), margin(s.bmar));
}

// Without a picture, the whole attribute spelled exactly as background= "<!--bgimage-->" becomes
// one blank, so no empty background is left; any other spelling keeps its marker.
void replaceBackground(QString &page, const QString &reference, bool hasPicture)
{
    if (hasPicture)
        replaceAll(page, QStringLiteral("<!--bgimage-->"), html_escape(reference));
    else
        replaceAll(page, QStringLiteral("background= \"<!--bgimage-->\""), QStringLiteral(" "));
}

// Only whole numbers from 0 to 4294967295 are accepted after trimming: "-1", "4294967296" and
// "red" all give nullopt. Reading into a 64-bit number first lets the upper bound be tested
// without wrapping.
std::optional<quint32> wholeNumber(const QString &text)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok || n < 0 || n > 0xFFFFFFFFLL)
        return std::nullopt;
    return static_cast<quint32>(n);
}

} // namespace

// The low byte is red, the next byte green and the third blue, and the top byte is ignored: 255
// gives pure red and 16711680 (0xFF0000) pure blue.
QColor colour_of_number(quint32 number)
{
    return QColor(static_cast<int>(number & 0xFF), static_cast<int>((number >> 8) & 0xFF),
                  static_cast<int>((number >> 16) & 0xFF));
}

// Only the listed point sizes have their own HTML size. 8, 11, text such as "Size" and anything
// that is not a number all fall to 1, while "14" and " 14 " both give 4.
int html_size(const QString &points)
{
    bool ok = false;
    const int n = points.trimmed().toInt(&ok);
    if (!ok)
        return 1;
    switch (n) {
    case 10:
        return 2;
    case 12:
        return 3;
    case 14:
        return 4;
    case 18:
        return 5;
    case 24:
        return 6;
    case 36:
        return 7;
    default:
        return 1;
    }
}

QString html_escape(const QString &text)
{
    // toHtmlEscaped covers & < > and the double quote. The apostrophe is added so a value can also
    // sit in an apostrophe-quoted attribute, as footer_attribute writes them.
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

QString footer_attribute(const QString &value)
{
    return QLatin1Char('\'') + html_escape(trimmed(value)) + QLatin1Char('\'');
}

QString picture_file_name(const QString &picture)
{
    const QString p = trimmed(picture);
    // The later of the two separators wins, so "C:\pics/a b.gif" gives "a b.gif". With neither
    // separator, cut is -1 and the whole trimmed text is returned.
    const qsizetype cut = std::max(p.lastIndexOf(QLatin1Char('/')), p.lastIndexOf(QLatin1Char('\\')));
    return p.mid(cut + 1);
}

namespace {
QString joinAddress(const QString &imageURL, const QString &tail)
{
    const QString u = trimmed(imageURL);
    if (u.endsWith(QLatin1Char('/')) || u.endsWith(QLatin1Char('\\')))
        return imageURL + tail;
    return imageURL + QLatin1Char('/') + tail;
}
} // namespace

QString picture_address(const QString &picture, const QString &imageURL)
{
    // RFC 3986 2.1: the file name's blanks and non-ASCII letters go percent-encoded;
    // the folder address stays as the user typed it.
    return joinAddress(imageURL, QString::fromLatin1(QUrl::toPercentEncoding(picture_file_name(picture))));
}

QString preview_picture_reference(const QString &picture, const QString &imageURL)
{
    if (QDir::isAbsolutePath(picture) && !picture.startsWith(QLatin1Char(':')))
        return QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded);
    return joinAddress(imageURL, picture);
}

bool is_storable_value(const QString &value)
{
    // Control characters such as a line feed are refused as well.
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1String("--")))
        return false;
    return std::none_of(value.cbegin(), value.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString unstorable_value_message()
{
    return QStringLiteral("Template values cannot contain \";\" or \"--\".");
}

int first_unstorable_value(const WizardState &state)
{
    for (int i = 0; i < WizardState::listedCount; ++i)
        if (!is_storable_value(state.listed(i)))
            return i;
    return -1;
}

QString values_text(const WizardState &state)
{
    QString text;
    // Every value, the last included, ends in ";". The values "a" and "b" give "a;b;", which is
    // why read_values sees an empty last piece.
    for (const QString &v : state.listedValues())
        text += v + QLatin1Char(';');
    return text;
}

QString build_template(const QString &skeleton, const WizardState &s)
{
    // The check runs before any replacement, so a refused value throws and no partial page is
    // returned. footcolor_t is tested separately because it is written raw into the footer values
    // comment.
    if (first_unstorable_value(s) >= 0 || !is_storable_value(s.footcolor_t))
        throw platform::LqError(platform::errnum::Invalid, unstorable_value_message());
    QString page = skeleton;
    // The skeleton's values comment holds this word; after the replacement, read_values finds the
    // values between valuesMarker and valuesEnd.
    replaceAll(page, QStringLiteral("commentvalues"), values_text(s));
    // The address is built only when a background picture is named, because picture_address of an
    // empty name would still yield the folder address.
    replaceBackground(page, s.bgimage.isEmpty() ? QString() : picture_address(s.bgimage, s.imageURL),
                      !s.bgimage.isEmpty());
    replaceAll(page, QStringLiteral("<!--bgcolor-->"), html_escape(s.bghexa));
    // Without a logo, the marker is replaced by nothing and no image tag is left.
    replaceAll(page, QStringLiteral("<!--logo-->"),
               s.logo.isEmpty() ? QString()
                                : QStringLiteral("<img src=\"") + html_escape(picture_address(s.logo, s.imageURL)) +
                                      QStringLiteral("\">"));
    replaceAll(page, QStringLiteral("<!--fname-->"), html_escape(s.fname));
    replaceAll(page, QStringLiteral("<!--fgcolor-->"), html_escape(s.fghexa));
    replaceAll(page, QStringLiteral("<!--fsize-->"), QString::number(html_size(s.fsize)));
    replaceMargins(page, s);
    replaceStyle(page, s.fbold == QLatin1String("bold"), s.fitalic == QLatin1String("italic"));
    // The footer is added only when a footer font is set; otherwise both footer markers stay in
    // the page. The table gets empty text, and its values comment keeps the six footer values raw,
    // in this order, after a "<!--fval-->" marker.
    if (!s.ftFontName.isEmpty()) {
        replaceAll(page, QStringLiteral("<!--sfooter-->"),
                   footerTable(s.ftTblHt, s.ftTblBgColorVal, s.ftFontName, html_size(s.ftFontSize), s.ftFontColorVal,
                               s.ftBold == QLatin1String("bold"), s.ftItalic == QLatin1String("italic"), QString()));
        replaceAll(page, QStringLiteral("<!--footervalues-->"),
                   QStringLiteral("<!--fval--><!--") + s.ftFontName + QLatin1Char(';') + s.ftFontSize +
                       QLatin1Char(';') + s.ftFontColorVal + QLatin1Char(';') + s.ftBold + QLatin1Char(';') +
                       s.ftItalic + QLatin1Char(';') + s.footcolor_t + QStringLiteral("-->"));
    }
    return page;
}

QString build_preview(const QString &skeleton, const WizardState &s, const PreviewChoices &c)
{
    // Unlike build_template, no value is refused here; any "--" in the footer values is broken up
    // further down instead.
    QString page = skeleton;
    // The reference is computed even when no picture is named, but replaceBackground then ignores
    // it and drops the attribute.
    replaceBackground(page, preview_picture_reference(s.bgimage, s.imageURL), !s.bgimage.isEmpty());
    replaceAll(page, QStringLiteral("<!--bgcolor-->"), html_escape(s.bghexa));
    // Without a logo the marker stays in the page as a comment, and so does the font name marker
    // when no font was picked.
    if (!s.logo.isEmpty())
        replaceAll(page, QStringLiteral("<!--logo-->"),
                   QStringLiteral("<img src=\"") + html_escape(preview_picture_reference(s.logo, s.imageURL)) +
                       QStringLiteral("\">"));
    if (c.fontPicked)
        replaceAll(page, QStringLiteral("<!--fname-->"), html_escape(c.fontText));
    replaceAll(page, QStringLiteral("<!--fgcolor-->"), html_escape(c.fgColorText));
    replaceAll(page, QStringLiteral("<!--fsize-->"), QString::number(c.sizePicked ? html_size(c.sizeText) : 1));
    // This runs before the state's style, so markers that a chosen style fills are already gone
    // when the saved style is applied.
    replaceStyle(page, c.bold, c.italic);
    replaceAll(page, QStringLiteral("<!--displaystring-->"), QStringLiteral("Content"));
    replaceMargins(page, s);
    replaceStyle(page, s.fbold == QLatin1String("bold"), s.fitalic == QLatin1String("italic"));
    if (!s.ftFontName.isEmpty()) {
        // "Size" in any letter case gives 1, as does any size that html_size does not list.
        const int size =
            c.ftSizeText.compare(QLatin1String("Size"), Qt::CaseInsensitive) == 0 ? 1 : html_size(c.ftSizeText);
        replaceAll(page, QStringLiteral("<!--sfooter-->"),
                   footerTable(c.tblHeight, c.tblColorText, c.ftFontText, size, c.ftColorText,
                               s.ftBold == QLatin1String("bold"), s.ftItalic == QLatin1String("italic"),
                               QStringLiteral("Footer text")));
        // Inside a comment: "--" would end it early, so it is left out here.
        QString fval = c.ftFontText + QLatin1Char(';') + c.ftSizeText + QLatin1Char(';') + s.ftFontColorVal +
                       QLatin1Char(';') + s.ftBold + QLatin1Char(';') + s.ftItalic;
        // For example, "a--b" becomes "a- -b".
        fval.replace(QLatin1String("--"), QLatin1String("- -"));
        replaceAll(page, QStringLiteral("<!--footervalues-->"),
                   QStringLiteral("<!--fval--><!--") + fval + QStringLiteral("-->"));
    }
    return page;
}

ReadValues read_values(const QString &text)
{
    ReadValues r;
    // Without the marker, the result stays NoComment with no pieces.
    const qsizetype at = text.indexOf(valuesMarker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return r;
    // One character after the marker is always skipped; in "<!--values a;b; -->" that character is
    // the blank, so reading starts at "a".
    const qsizetype begin = at + valuesMarker.size() + 1;
    // When the marker ends the text, begin lies past the end and no search is made. A missing ";
    // -->" also leaves NoComment.
    const qsizetype end = begin <= text.size() ? text.indexOf(valuesEnd, begin, Qt::CaseInsensitive) : -1;
    if (end < 0)
        return r;
    // end + 1 keeps the final ";" inside the taken text, so "a;b;" splits into "a", "b" and an
    // empty piece. Those three pieces are fewer than 14, so the result is TooFew.
    r.pieces = text.mid(begin, end + 1 - begin).split(QLatin1Char(';'));
    r.result = r.pieces.size() < 14 ? ReadValues::Result::TooFew : ReadValues::Result::Ok;
    return r;
}

void apply_values(const QStringList &pieces, WizardState &s)
{
    // Indexes 20 and 23 carry colours: besides their text they set the matching colour number, and
    // index 20 also sets footcolor_t. Every other index takes its piece, or is emptied when the
    // pieces end before it.
    for (int i = 0; i < WizardState::listedCount; ++i) {
        const bool present = i < pieces.size();
        const QString piece = present ? pieces.at(i) : QString();
        if (i != 20 && i != 23) {
            s.listed(i) = piece;
            continue;
        }
        std::optional<quint32> &colour = i == 20 ? s.ftFontColorColour : s.ftTblBgColorColour;
        // A missing colour piece empties the text and the colour. An empty one leaves the state as
        // it was.
        if (!present) {
            s.listed(i).clear();
            colour.reset();
            if (i == 20)
                s.footcolor_t.clear();
            continue;
        }
        if (piece.isEmpty())
            continue;
        s.listed(i) = piece;
        if (i == 20)
            s.footcolor_t = piece;
        // The number is set only for a whole number in range. "255" sets it, while "red" changes
        // the text and keeps the earlier number.
        if (const auto n = wholeNumber(piece))
            colour = n;
    }
}

QString proposed_name(const QString &fileName)
{
    // The name is cut at the first dot: "news.v2.htm" proposes "news", and ".htm" proposes an
    // empty name, which valid_template_name refuses.
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

bool valid_template_name(const QString &name)
{
    // A leading dot is refused, which also rules out "." and "..". Separators are refused too, so
    // the name stays a single component inside html_mail.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString html_mail_dir()
{
    return platform::ProgramFolder::file(QStringLiteral("html_mail"));
}

QString html_dir()
{
    return platform::ProgramFolder::file(QStringLiteral("html"));
}

QString skeleton_path()
{
    return platform::ProgramFolder::file(QStringLiteral("wizhtml.htm"));
}

QString preview_path()
{
    return platform::ProgramFolder::file(QStringLiteral("margintemp.htm"));
}

QString template_path(const QString &name)
{
    // ".htm" is always added, so "news" and "news.htm" name different files.
    return QDir(html_mail_dir()).filePath(name + QStringLiteral(".htm"));
}

QString read_skeleton()
{
    return platform::readTextFile(skeleton_path());
}

void write_template_file(const QString &path, const QString &text)
{
    // The parent folder is made first; mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw platform::LqError(platform::errnum::File, QStringLiteral("Cannot create %1").arg(path));
    platform::writeTextFile(path, text);
}

QStringList list_templates()
{
    // Hidden files are listed too, while "." and ".." are left out. Because the sort ignores case,
    // "apple", "Banana" and "cherry" come out in that order.
    QStringList names = QDir(html_mail_dir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Only two named pictures with one file name but different absolute paths clash. The same file
// named twice does not clash, even with trailing blanks on one side, since both sides are trimmed.
bool pictures_clash(const QString &bgPath, const QString &logoPath)
{
    if (bgPath.isEmpty() || logoPath.isEmpty())
        return false;
    if (picture_file_name(bgPath) != picture_file_name(logoPath))
        return false;
    return QFileInfo(bgPath.trimmed()).absoluteFilePath() != QFileInfo(logoPath.trimmed()).absoluteFilePath();
}

bool hand_over_pictures(const QString &bgPath, const QString &logoPath)
{
    // With no picture named, html is left untouched and false is returned.
    if (bgPath.isEmpty() && logoPath.isEmpty())
        return false;
    const QDir html(html_dir());
    if (!QDir().mkpath(html.path()))
        throw platform::LqError(platform::errnum::File, QStringLiteral("Cannot create %1").arg(html.path()));
    QStringList named;
    // A name that is not an existing file is skipped, yet true is still returned. Canonical paths
    // let the clean-up and the copy recognise a picture that already lies in html.
    for (const QString &p : {bgPath, logoPath})
        if (!p.isEmpty() && QFileInfo(p).isFile())
            named << QFileInfo(p).canonicalFilePath();
    // A named picture that already lies in html must survive the clean-up.
    for (const QFileInfo &f : html.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (named.contains(f.canonicalFilePath()))
            continue;
        // The first file that cannot be removed stops the hand-over with an LqError; files removed
        // before it stay removed.
        if (!QFile::remove(f.absoluteFilePath()))
            throw platform::LqError(platform::errnum::File,
                                    QStringLiteral("Cannot delete %1").arg(f.absoluteFilePath()));
    }
    for (const QString &source : named) {
        const QString target = html.filePath(QFileInfo(source).fileName());
        // A picture that already lies in html is its own target and is left alone. This also skips
        // the second copy when both names point at one file.
        if (QFileInfo(target).canonicalFilePath() == source)
            continue;
        // QFile::copy does not overwrite an existing file, so the target is removed first.
        if (QFile::exists(target) && !QFile::remove(target))
            throw platform::LqError(platform::errnum::File, QStringLiteral("Cannot replace %1").arg(target));
        if (!QFile::copy(source, target))
            throw platform::LqError(platform::errnum::File, QStringLiteral("Cannot copy %1 to %2").arg(source, target));
    }
    return true;
}

void install_template_assets()
{
    // Both folders are made before the skeleton test, so they are created even when the skeleton
    // already exists.
    const QDir home(platform::ProgramFolder::path());
    for (const QString &folder : {QStringLiteral("html_mail"), QStringLiteral("html")})
        if (!home.mkpath(folder))
            throw platform::LqError(platform::errnum::File,
                                    QStringLiteral("Cannot create %1").arg(home.filePath(folder)));
    const QString target = home.filePath(QStringLiteral("wizhtml.htm"));
    // An existing skeleton, possibly edited, is never overwritten.
    if (QFile::exists(target))
        return;
    if (!QFile::copy(QStringLiteral(":/programfolder/wizhtml.htm"), target))
        throw platform::LqError(platform::errnum::File, QStringLiteral("Cannot write %1").arg(target));
    // A file copied out of the Qt resources keeps their read-only permission, so the owner is
    // given write permission here.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace templates
