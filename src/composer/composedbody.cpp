/*
 * Turns the composer's text into mail bodies and back. Placeholder constants are swapped in or out
 * without regard to letter case, user text becomes HTML fragments, and templates are classified
 * and prepared. The finished HTML is declared and written as UTF-8. plain_alternative goes the
 * other way: it renders HTML through QTextDocument and walks its frames, tables, lists and blocks
 * into CR LF separated lines. None of the helpers keep state; each takes a string and returns a
 * new one.
 */
#include "composer/composedbody.h"

#include "core/checks.h"
#include "platform/lqerror.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace composer {

const QString kFirstLineTag = QStringLiteral("&lt;FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS&gt;");
const QString kFirstLineText = QStringLiteral("<FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS>");
const QString kFirstLineTagMixed = QStringLiteral("&lt;First_line_goes_here.Do_not_edit_this&gt;");
const QString kLocatedFirstLine =
    QStringLiteral("<!--firstline-->&lt;FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS&gt;<!--endfirstline-->");
const QString kRemovalKeyTag = QStringLiteral("&lt;REMOVAL_KEY_GOES_HERE.DONT_EDIT_THIS&gt;");
const QString kRemovalKeyText = QStringLiteral("<REMOVAL_KEY_GOES_HERE.DONT_EDIT_THIS>");
const QString kKeyword = QStringLiteral("Keyword Entry no:");
const QString kBuiltInMarker = QStringLiteral("<!--lumenquillwizardinbuildtemplate-->");
const QString kStartBody = QStringLiteral("<!--startbody-->");
const QString kGeneratorValue = QStringLiteral("Lumenquill Wizard 1.5 by Corvala Business Software");
const QString kGeneratorMeta = QStringLiteral("<meta name='generator' content='%1'>").arg(kGeneratorValue);

QString color_to_html(quint32 value)
{
    // Masks to 24 bits and pads to six upper-case hex digits. The platform number keeps red
    // lowest, so the digit pairs are read in reverse: 0x0000FF gives "0000FF", which comes back as
    // "#FF0000".
    const QString hex = QStringLiteral("%1").arg(value & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    return QLatin1Char('#') + hex.mid(4, 2) + hex.mid(2, 2) + hex.mid(0, 2);
}

quint32 color_value(const QColor &c)
{
    // Packs red into the low byte, then green, then blue: (255, 128, 0) gives 255 + 32768 = 33023,
    // which color_to_html turns into "#FF8000".
    return quint32(c.red()) + 256u * quint32(c.green()) + 65536u * quint32(c.blue());
}

QString replace_all_nocase(const QString &text, const QString &needle, const QString &with)
{
    QString out = text;
    out.replace(needle, with, Qt::CaseInsensitive);
    return out;
}

QString restore_keywords(const QString &body)
{
    return replace_all_nocase(replace_all_nocase(body, kRemovalKeyTag, kKeyword), kRemovalKeyText, kKeyword);
}

QString plain_unsubscribe(const QString &text)
{
    return replace_all_nocase(text, kKeyword, kRemovalKeyText);
}

QString html_insert(const QString &text, bool keywordAsTag)
{
    // Escapes before the keyword swap, so the inserted tag, already written with &lt; and &gt;, is
    // not escaped a second time.
    QString html = text.toHtmlEscaped();
    if (keywordAsTag)
        html = replace_all_nocase(html, kKeyword, kRemovalKeyTag);
    // CR LF is replaced first so that it becomes one LF rather than two. Lone CRs then become LF,
    // and each LF becomes "<br>" plus LF: "a\r\nb\rc" gives "a<br>\nb<br>\nc".
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    html.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
    return html;
}

TemplateClass classify_template(const QString &text)
{
    // The built-in marker is tested first, so a text carrying both markers counts as BuiltIn.
    if (text.contains(kBuiltInMarker, Qt::CaseInsensitive))
        return TemplateClass::BuiltIn;
    if (text.contains(kStartBody, Qt::CaseInsensitive))
        return TemplateClass::WizardMade;
    return TemplateClass::NotOurs;
}

QString prepare_builtin(const QString &text, bool singleMail)
{
    // A list mailing keeps the escaped first-line tag; a single mail loses every copy of it.
    return singleMail ? replace_all_nocase(text, kFirstLineTag, QString()) : text;
}

namespace {
QString replace_first_nocase(const QString &text, const QString &needle, const QString &with)
{
    const qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive);
    if (at < 0)
        return text;
    QString out = text;
    out.replace(at, needle.size(), with);
    return out;
}
} // namespace

QString prepare_wizard_made(const QString &text, bool singleMail)
{
    QString out = text;
    // The marker preceded by the word "content" is preferred, and that whole run is swapped for
    // the tag. Only when that run is absent does the first bare marker take the tag.
    const QString content = QStringLiteral("content") + kStartBody;
    if (out.contains(content, Qt::CaseInsensitive))
        out = replace_first_nocase(out, content, kFirstLineTagMixed);
    else
        out = replace_first_nocase(out, kStartBody, kFirstLineTagMixed);
    out = with_generator_signature(out);
    // kFirstLineTag matches the mixed-case tag inserted above, because letter case is ignored. A
    // single mail therefore ends with neither the marker nor a tag in its place.
    if (singleMail)
        out = replace_all_nocase(replace_all_nocase(out, kFirstLineText, QString()), kFirstLineTag, QString());
    return out;
}

QString with_generator_signature(const QString &text)
{
    if (text.contains(kGeneratorValue, Qt::CaseInsensitive))
        return text;
    // Only a literal "<head>", in any letter case, takes the meta tag. A head tag with attributes,
    // or no head at all, leaves the text unchanged; a text already holding the generator value
    // keeps its own.
    return replace_first_nocase(text, QStringLiteral("<head>"), QStringLiteral("<head>") + kGeneratorMeta);
}

QString check_single_recipients(const QString &to)
{
    if (to.isEmpty())
        return QStringLiteral("Please enter email id.");
    // A semicolon at position 0 does not start list handling, so a text beginning with ';' is
    // checked whole, as one address.
    if (to.indexOf(QLatin1Char(';')) >= 1) {
        for (const QString &part : to.split(QLatin1Char(';')))
            if (!core::valid_email(part))
                return QStringLiteral("The email id ") + part.toUpper() + QStringLiteral(" is not in a valid format.");
        // The first part that fails ends the loop and is named in upper case; reaching here means
        // every part passed.
        return {};
    }
    if (!core::valid_email(to))
        return QStringLiteral("Please enter valid email id.");
    return {};
}

QString declare_utf8(const QString &html)
{
    // Group 1 keeps everything from "<meta" through an optional opening quote, so only the charset
    // name is replaced: charset="windows-1252" becomes charset="utf-8". Every matching meta tag is
    // rewritten, not just the first.
    static const QRegularExpression metaCharset(
        QStringLiteral("(<meta\\b[^>]*?charset\\s*=\\s*[\"']?)([A-Za-z0-9_:.-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    if (metaCharset.match(out).hasMatch()) {
        out.replace(metaCharset, QStringLiteral("\\1utf-8"));
        return out;
    }
    const QString meta = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    static const QRegularExpression head(QStringLiteral("<head\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression root(QStringLiteral("<html\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // With no charset declaration, one is inserted right after the opening head tag, else right
    // after the opening html tag, else in front of everything.
    for (const QRegularExpression *re : {&head, &root}) {
        const QRegularExpressionMatch m = re->match(out);
        if (m.hasMatch()) {
            out.insert(m.capturedEnd(), meta);
            return out;
        }
    }
    return meta + out;
}

void write_composed_body(const QString &path, const QString &html)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves any earlier body file in place.
    QSaveFile f(path);
    // The checks short-circuit: commit runs only after a successful open and write, and any
    // failure throws with the file's error text.
    if (!f.open(QIODevice::WriteOnly) || f.write(declare_utf8(html).toUtf8()) < 0 || !f.commit())
        throw platform::LqError(
            platform::errnum::File,
            QStringLiteral("The mail body could not be written to %1: %2").arg(path, f.errorString()));
}

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString fragmentsText(const QTextBlock &block)
{
    QString out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.isValid())
            continue;
        // Line separators (breaks inside a paragraph) become CR LF, and non-breaking spaces become
        // plain spaces.
        QString text = f.text();
        text.remove(QChar::ObjectReplacementCharacter); // pictures
        text.replace(QChar::LineSeparator, kCrLf);
        text.replace(QChar::Nbsp, QLatin1Char(' '));
        out += text;
        const QTextCharFormat fmt = f.charFormat();
        // A link's target follows its text in angle brackets unless the trimmed text is empty or
        // equals the target. Text "Prices" with href "prices.htm" gives "Prices <prices.htm>". A
        // mailto link that shows its own address adds nothing.
        if (fmt.isAnchor() && !fmt.anchorHref().isEmpty()) {
            QString href = fmt.anchorHref();
            if (href.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                href = href.mid(7);
            if (href != text.trimmed() && !text.trimmed().isEmpty())
                out += QStringLiteral(" <") + href + QLatin1Char('>');
        }
    }
    return out;
}

QString blockLine(const QTextBlock &block)
{
    QString line = fragmentsText(block);
    if (QTextList *list = block.textList()) {
        const QTextListFormat::Style style = list->format().style();
        const bool numbered = style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha ||
                              style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman ||
                              style == QTextListFormat::ListUpperRoman;
        // itemNumber is zero-based, hence the +1: the third item of a decimal, alphabetic or roman
        // list reads "3. ". Every other list style gets "- ".
        line = (numbered ? QString::number(list->itemNumber(block) + 1) + QStringLiteral(". ") : QStringLiteral("- ")) +
               line;
    }
    return line;
}

void frameText(QTextFrame *frame, QStringList &lines)
{
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        for (int r = 0; r < table->rows(); ++r) {
            QList<QStringList> cells;
            bool oneLineEach = true;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // A cell spanned from an earlier row or column reports that origin cell, so it is
                // skipped rather than repeating its text.
                if (cell.column() != c || cell.row() != r)
                    continue; // spanned
                QStringList cellLines;
                for (auto it = cell.begin(); !it.atEnd(); ++it) {
                    if (it.currentBlock().isValid())
                        cellLines.append(blockLine(it.currentBlock()).trimmed());
                    else if (it.currentFrame())
                        frameText(it.currentFrame(), cellLines);
                }
                // Empty lines at either end of a cell are dropped, so a cell holding only blank
                // paragraphs counts as having no lines.
                while (!cellLines.isEmpty() && cellLines.first().trimmed().isEmpty())
                    cellLines.removeFirst();
                while (!cellLines.isEmpty() && cellLines.last().trimmed().isEmpty())
                    cellLines.removeLast();
                oneLineEach = oneLineEach && cellLines.size() <= 1;
                cells.append(cellLines);
            }
            if (oneLineEach) {
                // A row of data: its cells side by side.
                QStringList row;
                for (const QStringList &cell : cells)
                    row.append(cell.value(0));
                lines.append(row.join(QLatin1Char('\t')));
            } else {
                // A table that lays out text: its paragraphs end lines as they do outside tables.
                for (const QStringList &cell : cells)
                    lines.append(cell);
            }
        }
        return;
    }
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            frameText(child, lines);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (block.isValid())
            lines.append(blockLine(block));
    }
}

} // namespace

QString plain_alternative(const QString &html)
{
    QTextDocument doc;
    // The document reader leaves out the head, scripts, styles and comments.
    doc.setHtml(html);
    QStringList lines;
    frameText(doc.rootFrame(), lines);
    // Trailing blanks and runs of empty lines say nothing in a text part.
    QStringList out;
    for (QString line : lines) {
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        if (line.isEmpty() && (out.isEmpty() || out.last().isEmpty()))
            continue;
        out.append(line);
    }
    // Leading empty lines, runs of empty lines beyond one, and trailing empty lines all go. Lines
    // "", "A  ", "", "", "B", "" give "A\r\n\r\nB".
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out.join(kCrLf);
}

} // namespace composer
