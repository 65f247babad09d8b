#pragma once

#include "support/testhome.h"

#include <QHash>
#include <QStringList>
#include <ostream>

// Readable QString values in failure output.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A program folder with contact tables made the way the program makes them:
// a clone of model_tbl with text columns added, registered in table_list_tbl.
class ContactTableTest : public TestHome {
protected:
    void makeTable(const QString &name, const QStringList &fields, bool registered = true) const;
    // Inserts a record (columns by name; NULL where a QVariant is null) and returns its id.
    qint64 addRow(const QString &table, const QHash<QString, QVariant> &values) const;
    QStringList ids(const QString &table) const; // message_id ascending
    // One column of the record, "<null>" for NULL.
    QString value(const QString &table, qint64 id, const QString &column) const;
    qint64 rows(const QString &table) const;
};
