#pragma once

#include "support/testhome.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <ostream>

// Readable QString values in failure output.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Accounts, their mail tables, mail maps and their contact tables, made with plain
// SQL the way the account pages and the mapping wizard leave them.
class ParseFixture : public TestHome {
protected:
    struct Field {
        QString fname;
        int piece = 1;
        bool finclude = true;
        QVariant fignore = QStringLiteral("");
    };

    int addAccount(const QString &query, const QString &email);
    qint64 addMail(const QString &mailTable, const QVariant &subject, const QVariant &body,
                   const QString &sender = QStringLiteral("ann@example.com"), bool processed = false);
    int addMap(const QString &name, int accountId, const QString &seperator, const QString &subject,
               const QList<Field> &fields);
    void setResponse(const QString &mapname, int subjectType, const QString &subject, const QString &prefix,
                     const QString &dynamic, const QString &suffix, const QString &greet, const QString &greetField,
                     const QVariant &lastToken, const QString &text, bool enable);

    // Rows of a table, each as its column values in column order.
    QList<QStringList> rows(const QString &table, const QStringList &columns) const;
    int countOf(const QString &table, const QString &where = {}) const;
};
