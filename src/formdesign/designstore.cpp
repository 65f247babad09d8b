/*
 * Reads and writes the form designer's tables through the shared database connection, binding
 * every value as a parameter. The page settings live in htmlform_tbl and are treated as one row:
 * each store_ function updates its columns in every row or, when the table is empty, inserts a row
 * holding only those columns. Fields live in form_tbl keyed by fposition, and their list options
 * live in form_sup_tbl keyed by field name. Links, meta keywords, account choices and a list of
 * known field names sit beside them. Writes run inside a transaction that is committed only after
 * all of its statements have run.
 */
#include "formdesign/designstore.h"

#include "core/database.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace formdesign {

namespace sql = platform::sql;
using core::db_conn;
using core::sql_value;

namespace {

// Reads a column by name as text, so a NULL gives an empty string.
QString text(const QSqlQuery &q, const char *column)
{
    return q.value(QString::fromLatin1(column)).toString();
}

bool hasPageRow()
{
    return sql::count(db_conn(), QStringLiteral("SELECT COUNT(*) FROM htmlform_tbl")) > 0;
}

// Updates every row, or inserts one with these columns only.
void storePageColumns(const QStringList &columns, const QVariantList &values, bool alwaysInsert = false)
{
    QSqlDatabase db = db_conn();
    sql::Transaction tx(db);
    // With alwaysInsert a new row is added even when one exists, so the table can hold several
    // rows, and later updates then change all of them.
    if (!alwaysInsert && hasPageRow()) {
        QStringList sets;
        for (const QString &c : columns)
            sets << c + QStringLiteral(" = ?");
        // The UPDATE has no WHERE, so every row gets the values. columns and values must match in
        // length and order.
        sql::exec(db, QStringLiteral("UPDATE htmlform_tbl SET ") + sets.join(QStringLiteral(", ")), values);
    } else {
        QStringList marks;
        // One placeholder per column. Two columns give "INSERT INTO htmlform_tbl (uplgif,
        // description) VALUES (?, ?)".
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        sql::exec(db,
                  QStringLiteral("INSERT INTO htmlform_tbl (%1) VALUES (%2)")
                      .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                  values);
    }
    tx.commit();
}

// Yes/no columns become bools through isYes. fstatus stays a raw QVariant, so a NULL can still be
// told apart from a value.
FieldRow fieldFrom(const QSqlQuery &q)
{
    FieldRow f;
    f.fdesc = text(q, "fdesc");
    f.fftype = text(q, "fftype");
    f.fdtype = text(q, "fdtype");
    f.fposition = q.value(QStringLiteral("fposition")).toInt();
    f.fstatus = q.value(QStringLiteral("fstatus"));
    f.fcode = sql::isYes(q.value(QStringLiteral("fcode")));
    f.flabel = sql::isYes(q.value(QStringLiteral("flabel")));
    f.Fini = q.value(QStringLiteral("Fini")).toInt();
    f.Fmul = sql::isYes(q.value(QStringLiteral("Fmul")));
    f.Fnull = sql::isYes(q.value(QStringLiteral("Fnull")));
    f.fvtype = q.value(QStringLiteral("fvtype")).toInt();
    f.fquery = q.value(QStringLiteral("fquery")).toLongLong();
    f.ftransfer = text(q, "ftransfer");
    return f;
}

// The single column order shared by insertField, fieldValues and the copy into final_form_tbl.
// Changing it means changing fieldValues and insertField's 13 placeholders together.
const QString kFieldColumns = QStringLiteral(
    "fdesc, fftype, fdtype, fposition, fstatus, fcode, flabel, Fini, Fmul, Fnull, fvtype, fquery, ftransfer");

// A NULL fstatus is written as 0, and the bools are written in the form sql::yesNo gives.
QVariantList fieldValues(const FieldRow &f)
{
    return {sql_value(f.fdesc),
            sql_value(f.fftype),
            sql_value(f.fdtype),
            f.fposition,
            f.fstatus.isNull() ? QVariant(0) : f.fstatus,
            sql::yesNo(f.fcode),
            sql::yesNo(f.flabel),
            f.Fini,
            sql::yesNo(f.Fmul),
            sql::yesNo(f.Fnull),
            f.fvtype,
            f.fquery,
            sql_value(f.ftransfer)};
}

void insertField(const QSqlDatabase &db, const FieldRow &f)
{
    sql::exec(db, QStringLiteral("INSERT INTO form_tbl (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)").arg(kFieldColumns),
              fieldValues(f));
}

// Replaces all options of one field name by deleting them and inserting the new ones in list
// order, so an empty list removes them all. It runs inside the caller's transaction.
void replaceOptions(const QSqlDatabase &db, const QString &fdesc, const QStringList &values)
{
    sql::exec(db, QStringLiteral("DELETE FROM form_sup_tbl WHERE fdesc = ?"), {sql_value(fdesc)});
    for (const QString &v : values)
        sql::exec(db, QStringLiteral("INSERT INTO form_sup_tbl (fdesc, lvalue) VALUES (?, ?)"),
                  {sql_value(fdesc), sql_value(v)});
}

} // namespace

// Only the first row the query returns is read. With no row at all the result is empty, not a set
// of defaults.
std::optional<PageSettings> read_page_settings()
{
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT * FROM htmlform_tbl"));
    if (!q.next())
        return std::nullopt;
    PageSettings p;
    p.htmlfile = text(q, "htmlfile");
    p.uplgif = text(q, "uplgif");
    p.description = text(q, "description");
    p.bgcolor = text(q, "bgcolor");
    p.fgcolor = text(q, "fgcolor");
    // template is kept as a raw QVariant instead of text.
    p.templateName = q.value(QStringLiteral("template"));
    p.fontsize = text(q, "fontsize");
    p.fontname = text(q, "fontname");
    p.fontbold = sql::isYes(q.value(QStringLiteral("fontbold")));
    p.fontitalic = sql::isYes(q.value(QStringLiteral("fontitalic")));
    p.font_res_name = text(q, "font_res_name");
    p.font_res_size = text(q, "font_res_size");
    p.heading = text(q, "heading");
    return p;
}

void store_htmlfile(const QString &htmlfile, bool alwaysInsert)
{
    storePageColumns({QStringLiteral("htmlfile")}, {sql_value(htmlfile)}, alwaysInsert);
}

void store_logo(const QString &uplgif, const QString &description)
{
    storePageColumns({QStringLiteral("uplgif"), QStringLiteral("description")},
                     {sql_value(uplgif), sql_value(description)});
}

void store_colours(const QString &bgcolor, const QString &fgcolor)
{
    storePageColumns({QStringLiteral("bgcolor"), QStringLiteral("fgcolor")}, {sql_value(bgcolor), sql_value(fgcolor)});
}

void store_heading(const QString &fontname, const QString &heading, const QString &fontsize, bool fontbold,
                   bool fontitalic, const QString &fontResName, const QString &fontResSize)
{
    storePageColumns({QStringLiteral("fontname"), QStringLiteral("heading"), QStringLiteral("fontsize"),
                      QStringLiteral("fontbold"), QStringLiteral("fontitalic"), QStringLiteral("font_res_name"),
                      QStringLiteral("font_res_size")},
                     {sql_value(fontname), sql_value(heading), sql_value(fontsize), sql::yesNo(fontbold),
                      sql::yesNo(fontitalic), sql_value(fontResName), sql_value(fontResSize)});
}

// Counts other fields that have this name, leaving out the field at position, so saving a field
// again under its own name gives 0.
int count_name_elsewhere(const QString &fdesc, int position)
{
    return int(sql::count(db_conn(), QStringLiteral("SELECT COUNT(*) FROM form_tbl WHERE fdesc = ? AND fposition <> ?"),
                          {sql_value(fdesc), position}));
}

// Counts the fields other than the one at position whose fdtype is 'yes'.
int count_capture_elsewhere(int position)
{
    return int(sql::count(db_conn(),
                          QStringLiteral("SELECT COUNT(*) FROM form_tbl WHERE fdtype = 'yes' AND fposition <> ?"),
                          {position}));
}

// The options are replaced only when they are given, and nullopt leaves the stored ones as they
// are. The field is then replaced by deleting whatever sits at its position and inserting it anew.
void save_field(const FieldRow &field, const std::optional<QStringList> &options)
{
    QSqlDatabase db = db_conn();
    sql::Transaction tx(db);
    if (options)
        replaceOptions(db, field.fdesc, *options);
    sql::exec(db, QStringLiteral("DELETE FROM form_tbl WHERE fposition = ?"), {field.fposition});
    insertField(db, field);
    tx.commit();
}

std::optional<FieldRow> read_field(int position)
{
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT * FROM form_tbl WHERE fposition = ?"), {position});
    if (!q.next())
        return std::nullopt;
    return fieldFrom(q);
}

QStringList field_names()
{
    QStringList names;
    // Names come back in position order, as read_fields returns the rows.
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT fdesc FROM form_tbl ORDER BY fposition"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QList<FieldRow> read_fields()
{
    QList<FieldRow> rows;
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT * FROM form_tbl ORDER BY fposition"));
    while (q.next())
        rows << fieldFrom(q);
    return rows;
}

QStringList read_options(const QString &fdesc)
{
    QStringList values;
    QSqlQuery q =
        sql::exec(db_conn(), QStringLiteral("SELECT lvalue FROM form_sup_tbl WHERE fdesc = ? ORDER BY id"), {fdesc});
    while (q.next())
        values << q.value(0).toString();
    return values;
}

void save_options(const QString &fdesc, const QStringList &values)
{
    QSqlDatabase db = db_conn();
    sql::Transaction tx(db);
    replaceOptions(db, fdesc, values);
    tx.commit();
}

QList<OptionRow> read_all_options()
{
    QList<OptionRow> rows;
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT fdesc, lvalue FROM form_sup_tbl"));
    while (q.next())
        rows << OptionRow{q.value(0).toString(), q.value(1).toString(), std::nullopt};
    return rows;
}

// Replaces the whole link table, so an empty list clears it.
void save_links(const QList<LinkRow> &links)
{
    QSqlDatabase db = db_conn();
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("DELETE FROM form_links_tbl"));
    for (const LinkRow &l : links)
        sql::exec(db, QStringLiteral("INSERT INTO form_links_tbl (link_name, link_file) VALUES (?, ?)"),
                  {sql_value(l.link_name), sql_value(l.link_file)});
    tx.commit();
}

QList<LinkRow> read_links()
{
    QList<LinkRow> rows;
    QSqlQuery q =
        sql::exec(db_conn(), QStringLiteral("SELECT link_name, link_file FROM form_links_tbl ORDER BY rowid"));
    while (q.next())
        rows << LinkRow{q.value(0).toString(), q.value(1).toString()};
    return rows;
}

QList<MetaRow> read_meta()
{
    QList<MetaRow> rows;
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT meta_name, meta_desc FROM meta_tbl"));
    while (q.next())
        rows << MetaRow{q.value(0).toString(), q.value(1).toString()};
    return rows;
}

std::optional<MetaRow> read_meta_row(const QString &metaName)
{
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT meta_name, meta_desc FROM meta_tbl WHERE meta_name = ?"),
                            {sql_value(metaName)});
    if (!q.next())
        return std::nullopt;
    return MetaRow{q.value(0).toString(), q.value(1).toString()};
}

void write_data(const QString &metaName, const QString &metaDesc)
{
    QSqlDatabase db = db_conn();
    sql::Transaction tx(db);
    // meta_name is NOCASE: bound equality finds the row without regard to case, and
    // an apostrophe or wildcard in the keyword is only a character.
    const qint64 found =
        sql::count(db, QStringLiteral("SELECT COUNT(*) FROM meta_tbl WHERE meta_name = ?"), {sql_value(metaName)});
    // Updates the description when the keyword exists and inserts a new row otherwise, both in the
    // same transaction as the count.
    if (found > 0)
        sql::exec(db, QStringLiteral("UPDATE meta_tbl SET meta_desc = ? WHERE meta_name = ?"),
                  {sql_value(metaDesc), sql_value(metaName)});
    else
        sql::exec(db, QStringLiteral("INSERT INTO meta_tbl (meta_name, meta_desc) VALUES (?, ?)"),
                  {sql_value(metaName), sql_value(metaDesc)});
    tx.commit();
}

// Keeps only the keywords whose name and description are both non-empty.
QList<MetaRow> used_meta()
{
    QList<MetaRow> rows;
    for (const MetaRow &m : read_meta())
        if (!m.meta_name.isEmpty() && !m.meta_desc.isEmpty())
            rows << m;
    return rows;
}

QList<AccountChoice> account_choices()
{
    QList<AccountChoice> accounts;
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT id, query FROM email_tbl ORDER BY id"));
    while (q.next())
        accounts << AccountChoice{q.value(0).toString(), q.value(1).toString()};
    return accounts;
}

QStringList field_name_list()
{
    QStringList names;
    QSqlQuery q = sql::exec(db_conn(), QStringLiteral("SELECT fname FROM fnames_tbl"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Returns false without inserting when the name is already listed. The transaction is then left
// without a commit.
bool add_field_name(const QString &name)
{
    QSqlDatabase db = db_conn();
    sql::Transaction tx(db);
    if (sql::count(db, QStringLiteral("SELECT COUNT(*) FROM fnames_tbl WHERE fname = ?"), {sql_value(name)}) > 0)
        return false;
    sql::exec(db, QStringLiteral("INSERT INTO fnames_tbl (fname) VALUES (?)"), {sql_value(name)});
    tx.commit();
    return true;
}

void copy_to_final_form()
{
    QSqlDatabase db = db_conn();
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("UPDATE final_form_tbl SET flabel = 0"));
    // fdesc and fquery are each matched against form_tbl on their own, not as a pair. A final row
    // (name, 7) is removed when some field is called name and some field, possibly another one,
    // has fquery 7. All of form_tbl is then appended.
    sql::exec(db, QStringLiteral("DELETE FROM final_form_tbl WHERE fdesc IN (SELECT fdesc FROM form_tbl) AND fquery "
                                 "IN (SELECT fquery FROM form_tbl)"));
    sql::exec(db, QStringLiteral("INSERT INTO final_form_tbl (%1) SELECT %1 FROM form_tbl").arg(kFieldColumns));
    tx.commit();
}

// Empties both tables and refills them in one transaction. Options that carry an id keep it, and
// the others get new ones.
void refill_fields(const QList<FieldRow> &fields, const QList<OptionRow> &options)
{
    QSqlDatabase db = db_conn();
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("DELETE FROM form_sup_tbl"));
    sql::exec(db, QStringLiteral("DELETE FROM form_tbl"));
    for (const OptionRow &o : options) {
        if (o.id)
            sql::exec(db, QStringLiteral("INSERT INTO form_sup_tbl (id, fdesc, lvalue) VALUES (?, ?, ?)"),
                      {*o.id, sql_value(o.fdesc), sql_value(o.lvalue)});
        else
            sql::exec(db, QStringLiteral("INSERT INTO form_sup_tbl (fdesc, lvalue) VALUES (?, ?)"),
                      {sql_value(o.fdesc), sql_value(o.lvalue)});
    }
    for (const FieldRow &f : fields)
        insertField(db, f);
    tx.commit();
}

} // namespace formdesign
