/*
 * Validates the row and column counts for an HTML table, and provides the dialog that collects
 * them along with tag attributes and a caption before asking the composer's editor to insert the
 * table. table_count parses one count, and check_table_counts combines two and caps their product.
 * OkCmd_Click closes the dialog only once the counts pass. The dialog is unloaded whenever it
 * closes, so a new instance fills its boxes from m_param again.
 */
#include "templates/ui/inserttabledlg.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

namespace templates {

namespace {
const QString kRowsMessage = QStringLiteral("Please specify a positive integer for the number of table rows.");
const QString kColsMessage = QStringLiteral("Please specify a positive integer for the number of table columns.");
// Upper bound on rows times columns. The product is taken in 64 bits, so large counts compare
// without overflow.
constexpr qint64 kMaxCells = 10000;
const QString kSizeMessage =
    QStringLiteral("The table is too large. Please choose at most 10,000 cells (rows times columns).");
} // namespace

// Empty text and any value not above zero, including NaN, are refused. Blanks are trimmed, and the
// locale's decimal separator is used.
std::optional<int> table_count(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !(value > 0))
        return std::nullopt;
    const double rounded = std::nearbyint(value); // the default mode: a half goes to the even neighbour
    // Examples: "2.5" gives 2 and "3.5" gives 4. "0.4" rounds to 0 and is refused, and anything
    // above INT_MAX is refused so the int cast stays in range.
    if (rounded < 1 || rounded > double(INT_MAX))
        return std::nullopt;
    return int(rounded);
}

// Returns an empty string when both counts pass, otherwise the message to show. Rows are checked
// first, so when both are bad only the rows message comes back. The outputs are written only on
// success and may be null.
QString check_table_counts(const QString &rows, const QString &cols, int *rowCount, int *colCount)
{
    const std::optional<int> r = table_count(rows);
    if (!r)
        return kRowsMessage;
    const std::optional<int> c = table_count(cols);
    if (!c)
        return kColsMessage;
    // For example, 100 by 100 makes 10,000 and passes, while 100 by 101 makes 10,100 and is
    // refused. The qint64 cast keeps 100000 by 100000 from overflowing.
    if (qint64(*r) * *c > kMaxCells)
        return kSizeMessage;
    if (rowCount)
        *rowCount = *r;
    if (colCount)
        *colCount = *c;
    return {};
}

InsertTableDlg::InsertTableDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Insert Table"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Helpers that create a child with its object name set; a box also gets its minimum width.
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto box = [this](const char *name, int width) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(width);
        return e;
    };
    RowLabel = label("RowLabel", QStringLiteral("Number of rows:"));
    Rows = box("Rows", 45);
    ColLabel = label("ColLabel", QStringLiteral("Number of columns:"));
    Cols = box("Cols", 45);
    TableTagLabel = label("TableTagLabel", QStringLiteral("Table Tag Attributes:"));
    TableAttrs = box("TableAttrs", 330);
    CellTagLabel = label("CellTagLabel", QStringLiteral("Cell Tag Attributes:"));
    CellAttrs = box("CellAttrs", 330);
    CaptionLabel = label("CaptionLabel", QStringLiteral("Caption:"));
    TableCaption = box("TableCaption", 330);
    OkCmd = new QPushButton(QStringLiteral("OK"), this);
    OkCmd->setObjectName(QStringLiteral("OkCmd"));
    CancelCmd = new QPushButton(QStringLiteral("Cancel"), this);
    CancelCmd->setObjectName(QStringLiteral("CancelCmd"));
    OkCmd->setDefault(true);
    // Only OK reacts to Enter.
    CancelCmd->setAutoDefault(false);

    auto *grid = new QGridLayout;
    const QList<QPair<QLabel *, QLineEdit *>> rows = {{RowLabel, Rows},
                                                      {ColLabel, Cols},
                                                      {TableTagLabel, TableAttrs},
                                                      {CellTagLabel, CellAttrs},
                                                      {CaptionLabel, TableCaption}};
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(rows[i].first, i, 0, Qt::AlignRight);
        rows[i].first->setBuddy(rows[i].second);
        // The row and column boxes sit narrow in column 1. The other three span columns 1 and 2,
        // and column 2 takes the spare width.
        if (i < 2)
            grid->addWidget(rows[i].second, i, 1, Qt::AlignLeft);
        else
            grid->addWidget(rows[i].second, i, 1, 1, 2);
    }
    Rows->setMaximumWidth(60);
    Cols->setMaximumWidth(60);
    grid->setColumnStretch(2, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(OkCmd);
    buttons->addWidget(CancelCmd);
    buttons->addStretch();
    auto *outer = new QHBoxLayout(this);
    outer->addLayout(grid, 1);
    outer->addLayout(buttons);

    // The boxes start from m_param, which OkCmd_Click also copies as the base of its result.
    Rows->setText(QString::number(m_param.rows));
    Cols->setText(QString::number(m_param.cols));
    TableAttrs->setText(m_param.tableAttrs);
    CellAttrs->setText(m_param.cellAttrs);
    TableCaption->setText(m_param.caption);
    TableAttrs->setCursorPosition(0); // the attributes read from their start

    connect(OkCmd, &QPushButton::clicked, this, &InsertTableDlg::OkCmd_Click);
    connect(CancelCmd, &QPushButton::clicked, this, &InsertTableDlg::CancelCmd_Click);
}

void InsertTableDlg::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close this dialog; Cancel and the close box do.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Other keys keep QDialog's handling, so Enter still reaches the default button.
    QDialog::keyPressEvent(event);
}

void InsertTableDlg::done(int result)
{
    // The base call closes the dialog and records the result before this instance is unloaded.
    QDialog::done(result);
    // Each opening starts again from the editor's initial values.
    core::Screens::unloadLater(formName());
}

// A refusal shows a critical message and keeps the dialog open with the typed text.
void InsertTableDlg::OkCmd_Click()
{
    int rows = 0;
    int cols = 0;
    const QString refusal = check_table_counts(Rows->text(), Cols->text(), &rows, &cols);
    if (!refusal.isEmpty()) {
        core::msgbox(refusal, core::MsgButtons::Ok, {}, core::MsgIcon::Critical);
        return;
    }
    // Starts from m_param, so an empty attribute or caption box keeps the value from m_param
    // instead of clearing it.
    platform::InsertTableParam param = m_param;
    param.rows = rows;
    param.cols = cols;
    if (!TableAttrs->text().isEmpty())
        param.tableAttrs = TableAttrs->text();
    if (!CellAttrs->text().isEmpty())
        param.cellAttrs = CellAttrs->text();
    if (!TableCaption->text().isEmpty())
        param.caption = TableCaption->text();
    try {
        // The editor is found by object names. If the composer or its editor is absent, nothing is
        // inserted, yet the dialog still closes.
        QWidget *composer = core::Screens::find<QWidget>(QStringLiteral("composer_frm"));
        auto *editor = composer ? composer->findChild<platform::HtmlEditor *>(QStringLiteral("DHTMLEdit1")) : nullptr;
        if (editor)
            editor->insertTable(param);
    } catch (const platform::LqError &e) {
        // An LqError from the insert is logged, and the dialog is accepted all the same.
        core::error_trap(e, formName(), QStringLiteral("OkCmd_Click"));
    }
    accept();
}

void InsertTableDlg::CancelCmd_Click()
{
    // reject goes through done, so Cancel also unloads the dialog.
    reject();
}

} // namespace templates
