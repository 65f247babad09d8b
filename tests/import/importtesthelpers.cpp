#include "importtesthelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

QString mdbFixture(const QString &name)
{
    const QByteArray env = qgetenv("LQ_MDB_FIXTURES");
    const QString dir = env.isEmpty() ? QStringLiteral("/opt/lumenquill-fixtures/mdb") : QString::fromLocal8Bit(env);
    const QString path = QDir(dir).filePath(name);
    if (!QFileInfo::exists(path))
        ADD_FAILURE()
            << "Access fixture " << path.toStdString()
            << " is missing: run scripts/install-deps.sh, which unpacks it (LQ_MDB_FIXTURES names the folder)";
    return path;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

ToolStandIn::ToolStandIn(const QString &dir, const QString &program, const QString &shellBody)
    : m_oldPath(qgetenv("PATH"))
{
    const QString path = QDir(dir).filePath(program);
    writeFile(path, ("#!/bin/sh\n" + shellBody + "\n").toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", dir.toLocal8Bit() + ':' + m_oldPath);
}

ToolStandIn::~ToolStandIn()
{
    qputenv("PATH", m_oldPath);
}

#include "platform/sqldb.h"

#include <QSqlQuery>

void ImportTest::makeTable(const QString &name, const QStringList &fields, bool registered) const
{
    platform::sql::cloneTable(db(), QStringLiteral("model_tbl"), name);
    for (const QString &f : fields)
        platform::sql::addTextColumn(db(), name, f);
    if (registered)
        sql("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator) "
            "VALUES (?, '2024-01-01 00:00:00', 0, 0, '')",
            {name});
}

QList<QStringList> ImportTest::tableRows(const QString &table, const QStringList &columns) const
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted.append(platform::sql::quoteIdent(c));
    QSqlQuery q = platform::sql::exec(db(), QStringLiteral("SELECT %1 FROM %2 ORDER BY message_id")
                                                .arg(quoted.join(QLatin1Char(',')), platform::sql::quoteIdent(table)));
    QList<QStringList> out;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < columns.size(); ++i)
            row.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        out.append(row);
    }
    return out;
}
