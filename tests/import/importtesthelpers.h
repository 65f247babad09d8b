#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The real Access files the install script unpacks (scripts/install-deps.sh).
// Fails the test, naming the install step, when the folder is missing.
QString mdbFixture(const QString &name);

void writeFile(const QString &path, const QByteArray &bytes);
// A stand-in for one of mdbtools' programs, first on PATH while the object lives.
class ToolStandIn {
public:
    ToolStandIn(const QString &dir, const QString &program, const QString &shellBody);
    ~ToolStandIn();

private:
    QByteArray m_oldPath;
};
