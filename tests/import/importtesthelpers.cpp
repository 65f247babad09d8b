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
