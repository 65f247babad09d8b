/*
 * Writes the form design held in the database tables as XML text for a page comment, and reads the
 * partial form of that text back into a Snapshot. snapshot_document builds the document one table
 * at a time through section, which runs SELECT * and turns each row into a record element whose
 * children come from valueText. full_snapshot_comment and partial_snapshot only wrap that
 * document. read_snapshot takes the text between the markers, drops the comment delimiters and
 * line breaks, and collects every leaf element's text by name in document order. It then checks
 * the collected lists against each other before building any option or field row, and any mismatch
 * ends in damaged.
 */
#include "formpublish/snapshot.h"

#include "core/database.h"
#include "formdesign/designstate.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamReader>

namespace formpublish {

namespace {

// Every line of the document ends with CR LF, but read_snapshot removes both characters before
// parsing, so breaks and indentation carry nothing on the way back.
const QString kCrLf = QStringLiteral("\r\n");
// Only the partial snapshot is wrapped in these markers; read_snapshot takes the first start
// marker and the first end marker after it.
const QString kStart = QStringLiteral("<!--#comment_start-->");
const QString kEnd = QStringLiteral("<!--#comment_end-->");

// SQLite keeps no yes/no type: these columns hold -1/0 and are written as words.
const QSet<QString> kYesNoColumns = {QStringLiteral("fcode"), QStringLiteral("flabel"),   QStringLiteral("Fmul"),
                                     QStringLiteral("Fnull"), QStringLiteral("fontbold"), QStringLiteral("fontitalic")};

// Only &, < and > are escaped, which is enough for element text. & is replaced first so the
// ampersands added for < and > are not escaped a second time.
QString escaped(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

// Null gives empty text, which read_snapshot reads back as a null entry. Yes/no columns become
// "True" or "False" as platform::sql::isYes judges the value, and other integers are written as
// plain numbers. Everything else is converted with toString and escaped; for example, fposition 3
// gives "3".
QString valueText(const QString &column, const QVariant &value)
{
    if (value.isNull())
        return {};
    if (kYesNoColumns.contains(column))
        return platform::sql::isYes(value) ? QStringLiteral("True") : QStringLiteral("False");
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return QString::number(value.toLongLong());
    return escaped(value.toString());
}

// Writes one leaf element indented 15 spaces, for example "<fdesc>Name</fdesc>" followed by CR LF.
// The element name is written unescaped.
QString valueLine(const QString &element, const QString &text)
{
    return QString(15, QLatin1Char(' ')) + QLatin1Char('<') + element + QLatin1Char('>') + text + QStringLiteral("</") +
           element + QLatin1Char('>') + kCrLf;
}

// Writes the section with a name_record element for each row, indenting the section by 5 spaces
// and each record by 10. Option rows write only three elements, and id and fdesc are renamed
// form_sup_id and ffdesc. Because read_snapshot collects values by element name alone, this keeps
// option descriptions out of the fields' fdesc list. Other tables write every column under its own
// name, in query column order.
void section(QString &out, const QString &name, const QString &table, bool supRecord = false)
{
    out += QString(5, QLatin1Char(' ')) + QLatin1Char('<') + name + QLatin1Char('>') + kCrLf;
    const QString record = name + QStringLiteral("_record");
    // The table name is joined into the SQL and comes only from the literals passed by
    // snapshot_document.
    QSqlQuery q = platform::sql::exec(core::db_conn(), QStringLiteral("SELECT * FROM ") + table);
    while (q.next()) {
        const QSqlRecord r = q.record();
        out += QString(10, QLatin1Char(' ')) + QLatin1Char('<') + record + QLatin1Char('>') + kCrLf;
        if (supRecord) {
            out += valueLine(QStringLiteral("form_sup_id"),
                             valueText(QStringLiteral("id"), r.value(QStringLiteral("id"))));
            out += valueLine(QStringLiteral("ffdesc"),
                             valueText(QStringLiteral("fdesc"), r.value(QStringLiteral("fdesc"))));
            out += valueLine(QStringLiteral("lvalue"),
                             valueText(QStringLiteral("lvalue"), r.value(QStringLiteral("lvalue"))));
        } else {
            for (int i = 0; i < r.count(); ++i)
                out += valueLine(r.fieldName(i), valueText(r.fieldName(i), r.value(i)));
        }
        out += QString(10, QLatin1Char(' ')) + QStringLiteral("</") + record + QLatin1Char('>') + kCrLf;
    }
    out += QString(5, QLatin1Char(' ')) + QStringLiteral("</") + name + QLatin1Char('>') + kCrLf;
}

// Every read failure ends here as an LqError of kind Invalid whose message names the fault.
// [[noreturn]] lets yesNoValue end without a return.
[[noreturn]] void damaged(const QString &what)
{
    throw platform::LqError(platform::errnum::Invalid,
                            QStringLiteral("The form in this page cannot be read back: %1.").arg(what));
}

// Accepts an optional minus followed by ASCII digits only, so a plus sign, blanks or empty text
// fail. With allowNegative false, "-3" fails and "0" passes. The size of the number is not checked
// here.
bool isInteger(const QString &text, bool allowNegative = true)
{
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
    return digits.match(text).hasMatch() && (allowNegative || !text.startsWith(QLatin1Char('-')));
}

// The match ignores case: true, -1 and 1 mean yes, and false and 0 mean no, which covers the words
// valueText writes. Any other text, including empty, throws.
bool yesNoValue(const QString &text, const QString &element)
{
    const QString t = text.toLower();
    if (t == QLatin1String("true") || t == QLatin1String("-1") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    damaged(QStringLiteral("%1 holds \"%2\" instead of True or False").arg(element, text));
}

} // namespace

// The environment line has no CR LF after it. The partial document holds only the form_sup and
// form sections, which is all read_snapshot uses. The full document adds form_link first, then
// htmlform and meta last.
QString snapshot_document(bool full)
{
    QString out = QStringLiteral("<xml><data>") + kCrLf;
    out += QStringLiteral("<environment><query_id>") + escaped(formdesign::state().form_query_id) +
           QStringLiteral("</query_id></environment>");
    if (full)
        section(out, QStringLiteral("form_link"), QStringLiteral("form_links_tbl"));
    section(out, QStringLiteral("form_sup"), QStringLiteral("form_sup_tbl"), true);
    section(out, QStringLiteral("form"), QStringLiteral("form_tbl"));
    if (full) {
        section(out, QStringLiteral("htmlform"), QStringLiteral("htmlform_tbl"));
        section(out, QStringLiteral("meta"), QStringLiteral("meta_tbl"));
    }
    out += QStringLiteral("</data></xml>");
    return out;
}

// The full document carries no markers, so read_snapshot does not find it.
QString full_snapshot_comment()
{
    return QStringLiteral("<!--") + snapshot_document(true) + QStringLiteral("-->");
}

QString partial_snapshot()
{
    return kStart + QStringLiteral("<!--") + snapshot_document(false) + QStringLiteral("-->") + kEnd + QLatin1Char(' ');
}

Snapshot read_snapshot(const QString &pageText)
{
    const int start = pageText.indexOf(kStart);
    const int end = start < 0 ? -1 : pageText.indexOf(kEnd, start + kStart.size());
    if (start < 0 || end < 0)
        damaged(QStringLiteral("its markers are missing"));
    QString comment = core::trim_spaces(pageText.mid(start + kStart.size(), end - start - kStart.size()));
    // "<!---->" (7 characters) is the shortest text in which the opening and closing delimiters do
    // not overlap, and it leaves an empty document.
    if (!comment.startsWith(QLatin1String("<!--")) || !comment.endsWith(QLatin1String("-->")) || comment.size() < 7)
        damaged(QStringLiteral("the design comment is incomplete"));
    comment = comment.mid(4, comment.size() - 7);
    // Line breaks are removed before parsing, so any break inside a stored value is also lost.
    comment.remove(QLatin1Char('\r'));
    comment.remove(QLatin1Char('\n'));

    // Leaf elements by name, in document order; text kept exactly (blanks included).
    QHash<QString, QStringList> values;
    // A start tag marks a possible leaf, and any end tag clears the mark. A parent's end therefore
    // records nothing: "<r><fdesc>A</fdesc></r>" records only fdesc = "A". Entities come back
    // decoded, and an empty element is stored as a null string.
    QXmlStreamReader xml(comment);
    QString text;
    bool leaf = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            text.clear();
            leaf = true;
        } else if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isEndElement()) {
            if (leaf)
                values[xml.name().toString()].append(text.isEmpty() ? QString() : text);
            leaf = false;
            text.clear();
        }
    }
    if (xml.hasError())
        damaged(QStringLiteral("the design is not well-formed (%1)").arg(xml.errorString()));

    Snapshot s;
    const QStringList ids = values.value(QStringLiteral("query_id"));
    // The account number must be a non-negative whole number; only the first query_id is used.
    if (ids.isEmpty() || !isInteger(ids.first(), false))
        damaged(QStringLiteral("the account number is missing"));
    s.queryId = ids.first();

    const QStringList lvalues = values.value(QStringLiteral("lvalue"));
    const QStringList ffdescs = values.value(QStringLiteral("ffdesc"));
    // Options are rebuilt by pairing ffdesc and lvalue at the same index.
    if (ffdescs.size() != lvalues.size())
        damaged(QStringLiteral("option values and their fields do not pair up"));
    // The option rows' ids come back only when every one is there and distinct.
    const QStringList supIds = values.value(QStringLiteral("form_sup_id"));
    QSet<qint64> distinctIds;
    for (const QString &id : supIds)
        if (isInteger(id, false) && id.toLongLong() > 0)
            distinctIds.insert(id.toLongLong());
    // For example, ids "4" and "4" give one distinct id for two rows, so every option comes back
    // without an id. The same happens when any id is empty, zero or not a number.
    const bool keepIds = supIds.size() == lvalues.size() && distinctIds.size() == supIds.size();
    for (int i = 0; i < lvalues.size(); ++i) {
        formdesign::OptionRow o{ffdescs.at(i), lvalues.at(i), std::nullopt};
        if (keepIds)
            o.id = supIds.at(i).toLongLong();
        s.options.append(o);
    }

    static const QStringList fieldElements = {
        QStringLiteral("fdesc"),    QStringLiteral("fftype"), QStringLiteral("fdtype"), QStringLiteral("fposition"),
        QStringLiteral("fstatus"),  QStringLiteral("fcode"),  QStringLiteral("flabel"), QStringLiteral("Fini"),
        QStringLiteral("Fmul"),     QStringLiteral("Fnull"),  QStringLiteral("fvtype"), QStringLiteral("fquery"),
        QStringLiteral("ftransfer")};
    // The number of fftype values sets the field count; each of the 13 element lists must have
    // exactly that many entries.
    const int fieldCount = int(values.value(QStringLiteral("fftype")).size());
    for (const QString &e : fieldElements)
        if (values.value(e).size() != fieldCount)
            damaged(QStringLiteral("the fields have %1 %2 values for %3 fields")
                        .arg(values.value(e).size())
                        .arg(e)
                        .arg(fieldCount));
    QSet<int> positions;
    for (int i = 0; i < fieldCount; ++i) {
        // Indexing is in range because every list was checked to hold fieldCount entries.
        auto v = [&](const char *e) { return values.value(QString::fromLatin1(e)).at(i); };
        formdesign::FieldRow f;
        f.fdesc = v("fdesc");
        f.fftype = v("fftype");
        f.fdtype = v("fdtype");
        // Only the exact lowercase words "yes" or "no" are accepted.
        if (f.fdtype != QLatin1String("yes") && f.fdtype != QLatin1String("no"))
            damaged(QStringLiteral("fdtype holds \"%1\" instead of yes or no").arg(f.fdtype));
        // Positions must be non-negative, and each must differ from every position seen before it.
        if (!isInteger(v("fposition"), false) || positions.contains(v("fposition").toInt()))
            damaged(QStringLiteral("the field positions are not distinct whole numbers"));
        f.fposition = v("fposition").toInt();
        positions.insert(f.fposition);
        // Unlike fposition, fstatus and Fini may be negative.
        if (!isInteger(v("fstatus")))
            damaged(QStringLiteral("fstatus is not a whole number"));
        f.fstatus = v("fstatus").toInt();
        f.fcode = yesNoValue(v("fcode"), QStringLiteral("fcode"));
        f.flabel = yesNoValue(v("flabel"), QStringLiteral("flabel"));
        if (!isInteger(v("Fini")))
            damaged(QStringLiteral("Fini is not a whole number"));
        f.Fini = v("Fini").toInt();
        f.Fmul = yesNoValue(v("Fmul"), QStringLiteral("Fmul"));
        f.Fnull = yesNoValue(v("Fnull"), QStringLiteral("Fnull"));
        // The non-negative check combined with the limit of 4 keeps fvtype within 0 to 4.
        if (!isInteger(v("fvtype"), false) || v("fvtype").toInt() > 4)
            damaged(QStringLiteral("fvtype is not one of 0 to 4"));
        f.fvtype = v("fvtype").toInt();
        if (!isInteger(v("fquery"), false))
            damaged(QStringLiteral("fquery is not an account number"));
        f.fquery = v("fquery").toLongLong();
        // ftransfer is taken as it stands and may be null.
        f.ftransfer = v("ftransfer");
        s.fields.append(f);
    }
    return s;
}

} // namespace formpublish
