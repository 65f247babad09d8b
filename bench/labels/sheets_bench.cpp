// Draws N labels on the 30-per-sheet Letter stock into a PDF the way Labels > Print
// does (layout file, fitting, formula_tbl read), beside a minimal QPainter loop that
// draws the same strings at the same places into a QPdfWriter, and times the
// preview's numbering and stripping of the same rows.
// Usage: bench_label_sheets [labels ...]   (default 10000 50000)
#include "benchhome.h"
#include "core/database.h"
#include "labels/numbering.h"
#include "labels/sheet.h"
#include "labels/textfit.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace sql = platform::sql;

namespace {

// Replaces formula_tbl with n rows of three lines inside one transaction.
void fillLabels(qint64 n)
{
    const QSqlDatabase db = core::db_conn();
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("DELETE FROM formula_tbl"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO formula_tbl VALUES (?, ?, ?, '', '', '', '', '')"));
    for (qint64 i = 1; i <= n; ++i) {
        insert.addBindValue(QStringLiteral("Contact %1").arg(i));
        insert.addBindValue(QStringLiteral("%1 High Street").arg(i));
        // The postcode cycles through LS0 to LS29, so i = 31 gives LS1.
        insert.addBindValue(QStringLiteral("Leeds LS%1").arg(i % 30));
        insert.exec();
    }
    tx.commit();
}

double seconds(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

// The floor: the same strings at the same label places, nothing else.
int bareLoop(const QString &path, const labels::SheetLayout &layout, const QList<QStringList> &rows)
{
    QPdfWriter writer(path);
    writer.setPageLayout(labels::sheet_page_layout(layout));
    QPainter p(&writer);
    p.setFont(layout.font);
    // Converts millimetres of the layout into device units of this writer.
    const auto mm = [&writer](qreal v) { return labels::mm_to_device(v, &writer); };
    const qreal lineHeight = QFontMetricsF(layout.font, &writer).lineSpacing();
    int pages = 1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The index wraps to 0 at each new page. With 30 per page, row 30 opens page 2, and 50,000
        // rows give 1667 pages.
        const int onPage = int(i % layout.perPage());
        if (i > 0 && onPage == 0) {
            writer.newPage();
            ++pages;
        }
        const QRectF r = layout.labelRect(onPage);
        // drawText places the baseline at the point, so the first line sits one line height below
        // the label's top margin.
        qreal y = mm(r.top() + layout.margin) + lineHeight;
        for (const QString &line : rows.at(i)) {
            // Empty lines are skipped without advancing y, so blank columns leave no gap.
            if (line.isEmpty())
                continue;
            p.drawText(QPointF(mm(r.left() + layout.margin), y), line);
            y += lineHeight;
        }
    }
    return pages;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is used unless one is set, so the bench runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QList<qint64> sizes = benchSizes(argc, argv);
    QTemporaryDir home;
    useProgramFolderIn(home);
    const labels::SheetLayout layout =
        labels::load_sheet_layout(labels::sheet_layout_path(QStringLiteral("Avery 5160")));
    std::printf("%8s %6s %10s %10s %12s %10s %10s %7s %12s %12s\n", "labels", "pages", "draw s", "pages/s", "labels/s",
                "bare s", "bare p/s", "ratio", "number r/s", "strip r/s");
    for (qint64 n : sizes) {
        fillLabels(n);
        QElapsedTimer t;
        t.start();
        labels::number_labels();
        const double numbering = seconds(t);
        t.restart();
        labels::strip_label_numbers();
        const double stripping = seconds(t);

        t.restart();
        // The drawing time includes reading formula_tbl. The bare loop reuses these rows, so its
        // time leaves the reading out.
        const QList<QStringList> rows = labels::read_formula_rows();
        labels::DrawResult drawn;
        {
            // The writer is destroyed when the block ends, so finishing the PDF falls inside the
            // timed span.
            QPdfWriter writer(home.filePath(QStringLiteral("labels.pdf")));
            drawn = labels::draw_sheets(writer, layout, rows);
        }
        const double draw = seconds(t);
        t.restart();
        const int barePages = bareLoop(home.filePath(QStringLiteral("bare.pdf")), layout, rows);
        const double bare = seconds(t);
        // The ratio column is drawing time over bare-loop time; the last two columns are rows per
        // second for numbering and for stripping.
        std::printf("%8lld %6d %10.3f %10.0f %12.0f %10.3f %10.0f %7.2f %12.0f %12.0f\n", static_cast<long long>(n),
                    drawn.pages, draw, drawn.pages / draw, n / draw, bare, barePages / bare, draw / bare, n / numbering,
                    n / stripping);
    }
    return 0;
}
