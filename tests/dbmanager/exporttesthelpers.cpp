/*
 * Shared helpers for the export tests: building a registered contact table, raw file reads and
 * writes, and running python3 scripts whose JSON output the tests compare.
 */
#include "exporttesthelpers.h"

#include "core/database.h"
#include "platform/sqldb.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace sql = platform::sql;

// Clones model_tbl, adds each column as text, inserts every row with status 'new' and subject
// 'subject', then registers the table in table_list_tbl with query_id 0. Each row's values bind to
// the columns by position.
void makeContactTable(const QString &name, const QStringList &columns, const QList<QVariantList> &rows, bool lastformat,
                      const QString &created)
{
    const QSqlDatabase db = core::db_conn();
    sql::cloneTable(db, QStringLiteral("model_tbl"), name);
    QStringList quoted, marks;
    for (const QString &c : columns) {
        sql::addTextColumn(db, name, c);
        quoted.append(sql::quoteIdent(c));
        marks.append(QStringLiteral("?"));
    }
    for (const QVariantList &row : rows)
        sql::exec(db,
                  QStringLiteral("INSERT INTO %1 (lqx_status, lqx_subject, %2) VALUES ('new', 'subject', %3)")
                      .arg(sql::quoteIdent(name), quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                  row);
    sql::exec(db,
              QStringLiteral("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat) "
                             "VALUES (?, ?, 0, ?)"),
              {name, created, sql::yesNo(lastformat)});
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed open is a fatal failure that returns from this helper only; the calling test goes
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QJsonDocument runPython(const QString &script, const QStringList &args)
{
    QProcess p;
    // With -c the script text comes first, so args become sys.argv[1] onward. A failure, a
    // non-zero exit or a run past 60 seconds adds a non-fatal failure and yields an empty
    // document.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

QJsonDocument readWorkbook(const QString &path)
{
    static const QString script = QStringLiteral(R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "cells": {}}
for ws in wb.worksheets:
    out["cells"][ws.title] = [[[c.data_type, c.value] for c in row] for row in ws.iter_rows()]
print(json.dumps(out))
)");
    return runPython(script, {path});
}
