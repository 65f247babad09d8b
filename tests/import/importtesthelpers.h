#pragma once

#include <QByteArray>
#include <QProcess>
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

// An SQLite file written by another program (Python's sqlite3 module): table Leads (Name,
// Email) with `rows` committed rows "Lead <i>", "lead<i>@example.org", left as that
// program leaves it.
class SqliteWriter {
public:
    enum class End {
        Closed,              // write-ahead-log mode, the writer closed: one file, the log folded in
        StillOpen,           // write-ahead-log mode, the writer still running: the rows only in its log
        Killed,              // the same, the writer killed: its log and the log's index stay
        KilledInTransaction, // rollback-journal mode, killed inside a large transaction: a hot journal
    };
    ~SqliteWriter();
    // Fails the test when the writer cannot do its part.
    void write(const QString &path, End end, int rows);

private:
    QProcess m_writer;
};

// The entries of a folder with their sizes and times, to tell it was left as it was.
QStringList folderListing(const QString &dir);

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
