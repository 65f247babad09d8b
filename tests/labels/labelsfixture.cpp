/*
 * Test fixture helpers for the label screens. SetUp and TearDown reset the screen registry around
 * each test. The other helpers build database state (tables, rows, saved formats), drive the Label
 * Formatter through its Add dialog, and prime the shared label run state. Results are read back
 * from formula_tbl, or from a PDF turned into words by pdftotext. Tests that close or delete
 * screens call settle() before checking them, so deferred deletes have already run.
 */
#include "labelsfixture.h"

#include "core/ui/screens.h"
#include "labels/formats.h"
#include "labels/labelrun.h"
#include "labels/ui/add.h"
#include "labels/ui/labelpref.h"
#include "labels/ui/register.h"
#include "platform/sqldb.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QXmlStreamReader>

using namespace platform;

void LabelsTest::SetUp()
{
    TestHome::SetUp();
    // The registry is reset before the label screens register again, so no screen from an earlier
    // test can be found by name.
    core::Screens::reset();
    labels::register_screens();
    labels::clear_label_lines();
}

void LabelsTest::TearDown()
{
    // Screens are unloaded and their deferred deletions run before the registry is reset and
    // before TestHome::TearDown, so no widget outlives the test's home.
    core::Screens::unloadAll();
    settle();
    core::Screens::reset();
    TestHome::TearDown();
}

void LabelsTest::settle() const
{
    QCoreApplication::processEvents();
    // processEvents outside a running event loop does not deliver DeferredDelete events, so
    // deleteLater objects are destroyed by sending them explicitly. The second pass runs whatever
    // those destructions posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

labels::LabelPref *LabelsTest::composePostFormat() const
{
    using core::Screens;
    using labels::add;
    using labels::LabelPref;
    Screens::show(LabelPref::formName());
    auto *page = Screens::find<LabelPref>(LabelPref::formName());
    page->Form_Activate();
    const auto addField = [page](const QString &field, int line) {
        QTest::mouseClick(page->Command5, Qt::LeftButton);
        auto *dialog = Screens::find<add>(add::formName());
        dialog->Fields_c->setCurrentIndex(dialog->Fields_c->findText(field));
        dialog->Position_c->setCurrentIndex(line - 1);
        QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    };
    addField(QStringLiteral("Name"), 1);
    addField(QStringLiteral("Street"), 2);
    addField(QStringLiteral("City"), 3);
    addField(QStringLiteral("Zip"), 3);
    // setCurrentIndex never emits activated, which only user interaction sends, so the signal is
    // emitted by hand to run the page's handler for the first stock in the list.
    page->Combo2->setCurrentIndex(0);
    Q_EMIT page->Combo2->activated(0);
    return page;
}

labels::LabelRunState &LabelsTest::startPostRun(const QString &lsize, const QString &marker) const
{
    labels::LabelRunState &s = labels::LabelRunState::instance();
    // The run state is one shared instance. Assigning an empty value drops whatever an earlier
    // test left before the format and names are set.
    s = {};
    labels::LabelFormat f;
    f.ltype = QStringLiteral("Avery 5160");
    f.lsize = lsize;
    s.format = f;
    s.label_format_name = QStringLiteral("Post");
    s.label_print_marker = marker;
    return s;
}

void LabelsTest::makeTable(const QString &name, const QStringList &fields, bool registered,
                           const QString &created) const
{
    // The table takes model_tbl's columns first, then one text column per field. Registering adds
    // its table_list_tbl row with query and format set to zero.
    sql::cloneTable(db(), QStringLiteral("model_tbl"), name);
    for (const QString &f : fields)
        sql::addTextColumn(db(), name, f);
    if (registered)
        sql("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator) "
            "VALUES (?, ?, 0, 0, '')",
            {name, created});
}

qint64 LabelsTest::addRow(const QString &table, const QHash<QString, QVariant> &values) const
{
    QStringList columns;
    QStringList marks;
    QVariantList binds;
    // QHash order is unspecified, but columns, placeholders and bound values are filled in the
    // same pass, so they stay aligned.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        columns.append(sql::quoteIdent(it.key()));
        marks.append(QStringLiteral("?"));
        binds.append(it.value());
    }
    QSqlQuery q =
        sql::exec(db(),
                  QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(sql::quoteIdent(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                  binds);
    return q.lastInsertId().toLongLong();
}

void LabelsTest::saveFormat(const QString &name, const QString &table, const QString &ltype, const QStringList &lines,
                            bool current) const
{
    // Thirteen values go to thirteen placeholders. First come five fixed fields, with lastsaved as
    // -1 for the current format and 0 otherwise. Then come eight lines, padded with empty strings,
    // and any line past the eighth is dropped.
    QVariantList binds{name, table, ltype, QStringLiteral("size of ") + ltype, current ? -1 : 0};
    for (int i = 0; i < 8; ++i)
        binds << (i < lines.size() ? lines.at(i) : QString(""));
    sql("INSERT INTO lbl_save (recdesc, table_name, ltype, lsize, lastsaved, field1, field2, field3, field4, field5, "
        "field6, field7, field8) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
        binds);
}

QList<QStringList> LabelsTest::formulaRows() const
{
    QList<QStringList> rows;
    QSqlQuery q = sql::exec(db(), QStringLiteral("SELECT * FROM formula_tbl"));
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < 8; ++i)
            row << q.value(i).toString();
        rows << row;
    }
    return rows;
}

QString PdfPage::text() const
{
    QStringList t;
    for (const PdfWord &w : words)
        t << w.text;
    return t.join(QLatin1Char(' '));
}

QList<PdfPage> readPdf(const QString &path)
{
    QProcess p;
    // With -bbox the output is XHTML whose page and word elements carry coordinates; "-" sends it
    // to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QList<PdfPage> pages;
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            PdfPage page;
            page.size = {a.value(QStringLiteral("width")).toDouble(), a.value(QStringLiteral("height")).toDouble()};
            pages << page;
        } else if (xml.name() == QLatin1String("word") && !pages.isEmpty()) {
            const QRectF box(
                QPointF(a.value(QStringLiteral("xMin")).toDouble(), a.value(QStringLiteral("yMin")).toDouble()),
                QPointF(a.value(QStringLiteral("xMax")).toDouble(), a.value(QStringLiteral("yMax")).toDouble()));
            pages.last().words << PdfWord{xml.readElementText(), box};
        }
    }
    return pages;
}
