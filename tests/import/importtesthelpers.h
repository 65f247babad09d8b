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

#include "support/testhome.h"

#include <QVariantList>

// Readable QString values in failure output.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A program folder with contact tables made as the program makes them.
class ImportTest : public TestHome {
protected:
    void makeTable(const QString &name, const QStringList &fields, bool registered = true) const;
    // Every row (message_id order) as the given columns' text, "<null>" for NULL.
    QList<QStringList> tableRows(const QString &table, const QStringList &columns) const;
};
