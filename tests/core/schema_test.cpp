/*
 * Checks the schema and seeded rows of the database that TestHome provides through db(). It covers
 * table and column names in stored order, case-insensitive matching on text columns, which tables
 * ship with rows, and the seeded values that readers depend on. fixedTables() is the one list the
 * tests walk. The first test also compares that list with every table present, so a table added to
 * the database but not to the list fails there. Names are joined into comma-separated strings, so
 * a mismatch prints both lists in full.
 */
#include "core/unsubsettings.h"
#include "platform/sqldb.h"
#include "support/testhome.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <map>
#include <string>
#include <vector>

using namespace platform;

namespace {

// One expected table: its exact name and its column names in stored order, both compared as
// written, case included.
struct TableColumns {
    const char *table;
    std::vector<const char *> columns;
};

// Every fixed table of mailapp.mdb, spelled as the statements and readers
// expect, with its columns in their stored order.
const std::vector<TableColumns> &fixedTables()
{
    // Built once on first use as a function-local static. Names are compared exactly, so spellings
    // such as seperator, LabelSpec and Product_size_text must stay as written.
    static const std::vector<TableColumns> tables = {
        {"email_tbl", {"id", "query", "email", "table_name"}},
        {"domain_tbl", {"id", "domain_name", "etbl_id"}},
        {"install_tbl", {"install"}},
        {"autofetch", {"minutes"}},
        {"lastdate", {"id", "gendate"}},
        {"model_for_first",
         {"message_id", "lqx_subject", "lqx_recdate", "lqx_Email", "lqx_Status", "lqx_body", "lqx_processed"}},
        {"table_list_tbl",
         {"table_id", "table_name", "date_created", "query_id", "lastformat", "seperator", "subject"}},
        {"format_tbl", {"id", "fname", "fposition", "fignore", "finclude", "table_id", "fcodegen"}},
        {"fcodes_tbl", {"fieldID", "fielddesc", "fieldCODE"}},
        {"autocontent",
         {"Mapname", "SubjectType", "Subject", "SubjectPrefix", "SubjectDynamic", "SubjectSuffix", "GreetText",
          "GreetField", "LastToken", "autocontent", "enable"}},
        {"model_tbl", {"message_id", "lqx_status", "lqx_RecDate", "lqx_subject", "lqx_email"}},
        {"sentitems_tbl",
         {"sentid", "lqx_to", "lqx_subject", "lqx_sentdate", "lqx_body", "lqx_sentaccount", "lqx_sentmailid",
          "lqx_sentformat", "matchid"}},
        {"match_tbl",
         {"ac_name", "from_dt", "to_dt", "sub_copy", "sub_contains", "filter1", "filter2", "filter3", "filter4",
          "fval1", "fval2", "fval3", "fval4", "matchid"}},
        {"printreport_tbl",
         {"id", "sentaccount", "between1", "filtersused", "dynsubjectfield", "subjectcontains", "mailgen", "matching",
          "sentto", "sentsubject", "sentdate", "gendate"}},
        {"unsubscribe_tbl", {"email"}},
        {"unsub_detail",
         {"unsub_text", "unsub_keyword", "unsub_fontname", "unsub_fontsize", "enable_unsub", "noformat", "msgname",
          "lasttoken"}},
        {"unsub_entryno", {"email", "entryno"}},
        {"unsub_msg", {"msg_name", "unsubmsg"}},
        {"unsubconfirm_tbl", {"mailsubject", "mailcontent", "addquery", "signature"}},
        {"mail_list_tbl",
         {"id", "mname", "mlistdate", "mapaccount", "betweendate", "filtersused", "sub_pre", "sub_field", "sub_suf",
          "email_pre", "email_field", "email_suf"}},
        {"mlist_details_tbl", {"datecreated", "mail", "sub_dyn", "line_dyn", "query", "message_id", "mtbl_id"}},
        {"mlistreportbody_tbl", {"sentto", "subject", "sentd"}},
        {"mlistprintreport_tbl",
         {"sentaccount", "between1", "filters_used", "subjectfield", "mailfline", "maillistname", "mailgen"}},
        {"sign", {"signtitle", "signtext", "signselected"}},
        {"lbl_save",
         {"recdesc", "table_name", "ltype", "lsize", "lastsaved", "field1", "field2", "field3", "field4", "field5",
          "field6", "field7", "field8"}},
        {"LabelSpec", {"description", "product_code", "Product_size_text"}},
        {"formula_tbl",
         {"formula1", "formula2", "formula3", "formula4", "formula5", "formula6", "formula7", "formula8"}},
        {"htmlform_tbl",
         {"htmlfile", "uplgif", "description", "bgcolor", "fgcolor", "template", "fontsize", "fontname", "fontbold",
          "fontitalic", "font_res_name", "font_res_size", "heading"}},
        {"form_tbl",
         {"fdesc", "fftype", "fdtype", "fposition", "fstatus", "fcode", "flabel", "Fini", "Fmul", "Fnull", "fvtype",
          "fquery", "ftransfer"}},
        {"form_sup_tbl", {"id", "fdesc", "lvalue"}},
        {"form_links_tbl", {"link_name", "link_file"}},
        {"meta_tbl", {"id", "meta_name", "meta_desc"}},
        {"fnames_tbl", {"fname"}},
        {"final_form_tbl",
         {"fdesc", "fftype", "fdtype", "fposition", "fstatus", "fcode", "flabel", "Fini", "Fmul", "Fnull", "fvtype",
          "fquery", "ftransfer"}},
        {"host_details",
         {"hostname", "hostip", "hostusername", "hostpassword", "hostcomment", "hostemail", "hosttype"}},
        {"felements_tbl", {"fid", "form_description"}},
    };
    return tables;
}

// Joins with commas so two name lists compare as one string and a failure shows both; an empty
// list gives an empty string.
std::string joined(const std::vector<const char *> &names)
{
    QStringList list;
    for (const char *n : names)
        list.append(QString::fromLatin1(n));
    return list.join(QLatin1Char(',')).toStdString();
}

// Same joining for names read back from the database, so both sides of a comparison have the same
// form.
std::string joined(const QStringList &names)
{
    return names.join(QLatin1Char(',')).toStdString();
}

class SchemaTest : public TestHome {
protected:
    // The first row a statement returns, its values joined by "|" (NULL shown as <null>).
    std::string firstRow(const QString &statement) const
    {
        QSqlQuery q = sql::exec(db(), statement);
        QStringList row;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                row.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        return row.join(QLatin1Char('|')).toStdString();
    }
};

TEST_F(SchemaTest, EveryFixedTableHasExactlyItsColumnsInOrder)
{
    QStringList expectedTables;
    for (const auto &t : fixedTables()) {
        const QString table = QString::fromLatin1(t.table);
        expectedTables.append(table);
        // findTable must give back exactly the listed spelling, and columnNames must list the
        // columns in the same order.
        EXPECT_EQ(sql::findTable(db(), table), table) << t.table;
        EXPECT_EQ(joined(sql::columnNames(db(), table)), joined(t.columns)) << t.table;
    }
    // A fresh database holds nothing else: no account mail table, no contact table.
    QStringList actual = sql::tableNames(db());
    // SQLite's own table for AUTOINCREMENT counters is not part of the schema under test, so it is
    // dropped before comparing.
    actual.removeAll(QStringLiteral("sqlite_sequence"));
    // Both lists are sorted the same way, so table order does not matter, while each name must
    // still match exactly.
    actual.sort(Qt::CaseInsensitive);
    expectedTables.sort(Qt::CaseInsensitive);
    EXPECT_EQ(joined(actual), joined(expectedTables));
}

TEST_F(SchemaTest, EveryTextColumnComparesWithoutRegardToCase)
{
    for (const auto &t : fixedTables()) {
        // Quoted because table and column names are pasted into statement text through arg()
        // below.
        const QString table = sql::quoteIdent(QString::fromLatin1(t.table));
        QSqlQuery info = sql::exec(db(), QStringLiteral("SELECT name, type FROM pragma_table_info(?)"),
                                   {QString::fromLatin1(t.table)});
        while (info.next()) {
            if (!info.value(1).toString().startsWith(QLatin1String("TEXT"), Qt::CaseInsensitive))
                continue;
            const QString column = sql::quoteIdent(info.value(0).toString());
            // Scoped to one pass of the loop, so each column's test row is undone before the next
            // column is tried.
            sql::Transaction tx(db()); // rolled back: the shipped rows stay as they are
            sql::exec(db(), QStringLiteral("INSERT INTO %1 (%2) VALUES ('mIxEd CaSe')").arg(table, column));
            // Exactly one row must match: the one just inserted, found by text that differs only
            // in letter case. A seeded row with the same text in that column would make the count
            // 2.
            EXPECT_EQ(
                sql::count(db(), QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = 'MIXED case'").arg(table, column)),
                1)
                << t.table << "." << info.value(0).toString().toStdString();
        }
    }
}

TEST_F(SchemaTest, OnlyTheNamedTablesShipWithRows)
{
    // Tables with a fixed row count. For example, lastdate has three rows, one for each id read in
    // a later test.
    const std::map<QString, qint64> exactly = {
        {QStringLiteral("install_tbl"), 1},
        {QStringLiteral("autofetch"), 1},
        {QStringLiteral("lastdate"), 3},
        {QStringLiteral("unsubconfirm_tbl"), 1},
    };
    // Catalogue tables must ship at least one row, but their count is not fixed.
    const QStringList catalogues = {QStringLiteral("unsub_msg"), QStringLiteral("LabelSpec"),
                                    QStringLiteral("meta_tbl"), QStringLiteral("fnames_tbl"),
                                    QStringLiteral("felements_tbl")};
    for (const auto &t : fixedTables()) {
        const QString table = QString::fromLatin1(t.table);
        const qint64 rows = sql::count(db(), QStringLiteral("SELECT count(*) FROM %1").arg(sql::quoteIdent(table)));
        // Any fixed table in neither group must ship empty.
        if (const auto it = exactly.find(table); it != exactly.end())
            EXPECT_EQ(rows, it->second) << t.table;
        else if (catalogues.contains(table))
            EXPECT_GT(rows, 0) << t.table;
        else
            EXPECT_EQ(rows, 0) << t.table;
    }
}

TEST_F(SchemaTest, InstallationStartsUnfinished)
{
    // One install row, whose value 0 is checked through both min and max.
    EXPECT_EQ(firstRow(QStringLiteral("SELECT count(*), min(install), max(install) FROM install_tbl")), "1|0|0");
}

TEST_F(SchemaTest, EveryLastdateRowReadsAsNeverRun)
{
    QSqlQuery q = sql::exec(db(), QStringLiteral("SELECT id, gendate FROM lastdate ORDER BY id"));
    QStringList rows;
    while (q.next())
        rows.append(q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString());
    // Each of the three ids holds the same seeded gendate, compared as text in id order.
    EXPECT_EQ(joined(rows), "1 8/13/1976,2 8/13/1976,3 8/13/1976");
}

TEST_F(SchemaTest, InsertWithoutColumnListFillsTheColumnsInOrder)
{
    struct Case {
        QString insert;
        QString select;
        const char *row;
    };
    // Each insert has no column list, so values land by position; the SELECT names the columns, so
    // the joined row shows whether each value reached the column meant for it. The bare word True
    // reads back as 1.
    const Case cases[] = {
        {QStringLiteral("insert into sign values('A','t','No')"),
         QStringLiteral("SELECT signtitle, signtext, signselected FROM sign"), "A|t|No"},
        {QStringLiteral("DELETE FROM unsub_detail; insert into unsub_detail values('txt','STOP','Verdana','3',True,2,"
                        "'Short',301)"),
         QStringLiteral("SELECT unsub_text, unsub_keyword, unsub_fontname, unsub_fontsize, enable_unsub, noformat, "
                        "msgname, lasttoken FROM unsub_detail"),
         "txt|STOP|Verdana|3|1|2|Short|301"},
        {QStringLiteral("insert into formula_tbl values('1','2','3','4','5','6','7','8')"),
         QStringLiteral("SELECT formula1, formula2, formula3, formula4, formula5, formula6, formula7, formula8 "
                        "FROM formula_tbl"),
         "1|2|3|4|5|6|7|8"},
    };
    for (const Case &c : cases) {
        // The second case passes a DELETE and an INSERT in one text, so the row read back is the
        // one just inserted.
        sql::execScript(db(), c.insert);
        EXPECT_EQ(firstRow(c.select), c.row) << c.insert.toStdString();
    }
}

TEST_F(SchemaTest, AccountAddressIsFoundWhateverItsCase)
{
    // The address is stored in lower case and then matched with an upper-case literal, which
    // succeeds only because the email column ignores case.
    sql(QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)"),
        {QStringLiteral("Sales"), QStringLiteral("sales@x.com"), QStringLiteral("Sales")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM email_tbl WHERE email = 'SALES@X.COM'")).toInt(), 1);
}

// No settings row ships: requests start off, and no mail may promise them, until the
// user switches them on. Switching on writes the defaults: a shipped text, the keyword
// UNSUBSCRIBE, numbers from 300.
TEST_F(SchemaTest, NoUnsubscribeSettingsShipAndTheDefaultsNameAShippedText)
{
    EXPECT_EQ(sql::count(db(), QStringLiteral("SELECT count(*) FROM unsub_detail")), 0);
    EXPECT_FALSE(core::unsubscribe_requests_honoured(db()));
    // The defaults hold the keyword, the first number and enable_unsub false; their msgname and
    // unsub_text must together name one seeded unsub_msg row.
    const core::UnsubDetail d = core::default_unsub_detail(db());
    EXPECT_EQ(d.unsub_keyword, QStringLiteral("UNSUBSCRIBE"));
    EXPECT_EQ(d.lasttoken, 300);
    EXPECT_FALSE(d.enable_unsub);
    EXPECT_EQ(sql::count(db(), QStringLiteral("SELECT count(*) FROM unsub_msg WHERE msg_name = ? AND unsubmsg = ?"),
                         {d.msgname, d.unsub_text}),
              1);
    // A confirmation row is always there to read; "-1" appends no signature.
    EXPECT_EQ(scalar(QStringLiteral("SELECT signature FROM unsubconfirm_tbl")).toString(), QStringLiteral("-1"));
}

TEST_F(SchemaTest, EveryUnsubscribeTextCarriesThePlaceholder)
{
    QSqlQuery q = sql::exec(db(), QStringLiteral("SELECT msg_name, unsubmsg FROM unsub_msg"));
    while (q.next())
        EXPECT_TRUE(q.value(1).toString().contains(QLatin1String("Keyword Entry no:"), Qt::CaseInsensitive))
            << q.value(0).toString().toStdString();
    // count(DISTINCT msg_name) minus count(*) is 0 only when no two rows share a name; for
    // example, three rows with two names give 2 - 3 = -1.
    EXPECT_EQ(sql::count(db(), QStringLiteral("SELECT count(DISTINCT msg_name) - count(*) FROM unsub_msg")), 0);
}

TEST_F(SchemaTest, CataloguesHoldNoDuplicateNames)
{
    // Each pair names a table and the expression that must be unique in it. LabelSpec uses the
    // upper-cased description plus the product code, so the same description in another case with
    // the same code counts as a duplicate.
    const std::pair<const char *, const char *> keys[] = {
        {"fnames_tbl", "fname"},
        {"meta_tbl", "meta_name"},
        {"LabelSpec", "upper(description) || ' ' || product_code"},
        {"felements_tbl", "fid"},
    };
    // count(*) minus count(DISTINCT key) counts the extra rows: four rows with three distinct keys
    // give 1 and fail. count(DISTINCT) skips NULL keys while count(*) counts them, so a NULL key
    // fails too.
    for (const auto &[table, key] : keys)
        EXPECT_EQ(sql::count(db(), QStringLiteral("SELECT count(*) - count(DISTINCT %1) FROM %2")
                                       .arg(QString::fromLatin1(key), QString::fromLatin1(table))),
                  0)
            << table;
}

TEST_F(SchemaTest, LabelCatalogueOffersBothMakers)
{
    // The catalogue must hold rows whose description upper-cases to the compared literal and rows
    // whose description does not.
    EXPECT_GT(sql::count(db(), QStringLiteral("SELECT count(*) FROM LabelSpec WHERE upper(description) = 'DYMO'")), 0);
    EXPECT_GT(sql::count(db(), QStringLiteral("SELECT count(*) FROM LabelSpec WHERE upper(description) <> 'DYMO'")), 0);
    // No row may have a NULL, empty or all-space code or size text; trim catches the all-space
    // case.
    EXPECT_EQ(sql::count(db(), QStringLiteral("SELECT count(*) FROM LabelSpec WHERE trim(product_code) = '' "
                                              "OR trim(Product_size_text) = '' OR product_code IS NULL "
                                              "OR Product_size_text IS NULL")),
              0);
}

TEST_F(SchemaTest, MetaKeywordsShipWithoutDescriptionsAndAreReadByPlace)
{
    // SELECT * is read by position: value 1 is meta_name and value 2 is meta_desc, in the order
    // fixedTables lists them.
    QSqlQuery q = sql::exec(db(), QStringLiteral("SELECT * FROM meta_tbl"));
    int rows = 0;
    while (q.next()) {
        ++rows;
        EXPECT_FALSE(q.value(1).toString().isEmpty());
        // Both checks are needed: a NULL would also convert to an empty QString, so isNull rules
        // it out first.
        EXPECT_FALSE(q.value(2).isNull());
        EXPECT_EQ(q.value(2).toString(), QString());
    }
    EXPECT_GT(rows, 0);
}

TEST_F(SchemaTest, EveryNumberedImportColumnHasADescription)
{
    // Samples fids 0, 1, 12 and 999; each must find a description that is not empty.
    for (int fid : {0, 1, 12, 999})
        EXPECT_FALSE(scalar(QStringLiteral("select form_description from felements_tbl where fid=%1").arg(fid))
                         .toString()
                         .isEmpty())
            << fid;
}

TEST_F(SchemaTest, UnwrittenYesNoAndStatusColumnsHoldNo)
{
    // A page-settings row is first inserted with one column; a form field
    // without fstatus is still copied bare into another statement.
    sql(QStringLiteral("INSERT INTO htmlform_tbl (htmlfile) VALUES ('enquiry')"));
    // The font flags left out of the insert read back as 0, that is No.
    EXPECT_EQ(firstRow(QStringLiteral("SELECT fontbold, fontitalic FROM htmlform_tbl")), "0|0");
    sql(QStringLiteral("INSERT INTO form_tbl (fdesc, fposition, fcode, flabel, Fini, Fmul, Fnull, fvtype, fquery) "
                       "VALUES ('Surname', 0, 0, 0, 0, False, True, 3, 1)"));
    // fstatus is left out and reads 0, while the bare words False and True written into Fmul and
    // Fnull read back as 0 and 1.
    EXPECT_EQ(firstRow(QStringLiteral("SELECT fstatus, Fmul, Fnull FROM form_tbl")), "0|0|1");
}

} // namespace
