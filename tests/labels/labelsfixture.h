#pragma once

#include "support/testhome.h"

#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <ostream>

namespace labels {
class LabelPref;
struct LabelRunState;
} // namespace labels

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A program folder with contact tables made as the program makes them, and the
// label screens registered.
class LabelsTest : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;

    void makeTable(const QString &name, const QStringList &fields, bool registered = true,
                   const QString &created = QStringLiteral("2024-01-01 00:00:00")) const;
    qint64 addRow(const QString &table, const QHash<QString, QVariant> &values) const;
    // A saved format row as the page writes it.
    void saveFormat(const QString &name, const QString &table, const QString &ltype, const QStringList &lines,
                    bool current = true) const;
    // formula_tbl in table order, each row's eight lines.
    QList<QStringList> formulaRows() const;
    void settle() const; // runs posted events (deferred deletes, queued calls)
    // The Label Formatter with Name / Street / City,Zip put together through its Add
    // dialog, on the first stock in the list; the caller names it and presses New.
    labels::LabelPref *composePostFormat() const;
    // A fresh label run on the "Post" format, Avery 5160 stock.
    labels::LabelRunState &startPostRun(const QString &lsize = QString(), const QString &marker = QString()) const;
};

// A PDF read back with poppler's tools: its pages and their words in points.
struct PdfWord {
    QString text;
    QRectF box; // points from the page's top-left corner
};
struct PdfPage {
    QSizeF size; // points
    QList<PdfWord> words;
    QString text() const; // the words joined by blanks
};
QList<PdfPage> readPdf(const QString &path);
constexpr double kPtPerMm = 72.0 / 25.4;
