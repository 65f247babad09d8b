/*
 * Implements the program's prompts with Qt dialogs parented to the active window. Every dialog is
 * made on the heap and held by Owned, whose QPointer notices when the owner's deletion takes the
 * dialog with it while exec runs. Each method checks that pointer again before reading a result,
 * and falls back to an empty string, an invalid colour or nullopt. message maps the program's
 * button and icon sets onto QMessageBox and widens the box for its title; the file, colour and
 * print methods turn an accepted dialog into plain values.
 */
#include "core/ui/qtprompts.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

namespace core {

namespace {
// May be null when none of the application's windows is active; the dialog is then a top-level
// window of its own.
QWidget *owner()
{
    return QApplication::activeWindow();
}

// The dialogs live on the heap and are run through this: the window that owns one may be
// closed and deleted by a timer while the dialog is open, and a dialog on the stack would
// then be deleted twice.
template <class D> struct Owned {
    QPointer<D> dialog;
    explicit Owned(D *d) : dialog(d) {}
    // When the owner has deleted the dialog already, data() is null and deleting null does
    // nothing.
    ~Owned() { delete dialog.data(); }
    D *operator->() const { return dialog.data(); }
    // Rejected when the owner took the dialog with it.
    int exec()
    {
        if (!dialog)
            return QDialog::Rejected;
        const int answer = dialog->exec();
        // Checked again after exec, since the dialog's own event loop is where the owner can be
        // deleted.
        return dialog ? answer : int(QDialog::Rejected);
    }
    explicit operator bool() const { return !dialog.isNull(); }
};

// A message box is as narrow as its text, and the window manager then cuts a longer
// title: the box is made wide enough for the title and the title bar's buttons.
void fitTitle(QMessageBox *box)
{
    QFont titleFont = box->font();
    titleFont.setBold(true);
    // Bold title width plus 160 pixels for the title bar's buttons; a title 240 pixels wide asks
    // for 400.
    const int wanted = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 160;
    // The spacer is zero high and spans every column of a new last row, so it widens the box
    // without adding height; a layout that is not a grid gets nothing.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}
} // namespace

MsgAnswer QtPrompts::message(const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon)
{
    Owned<QMessageBox> box(new QMessageBox(owner()));
    box->setWindowTitle(title);
    box->setText(text);
    // Plain text, so characters that look like markup in a message are shown as written.
    box->setTextFormat(Qt::PlainText);
    switch (icon) {
    case MsgIcon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box->setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::None:
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::YesNoCancel:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MsgButtons::RetryCancel:
        box->setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    // The same buttons as YesNo, but Enter picks No.
    case MsgButtons::YesNoDefaultNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
        break;
    }
    // Called after the title is set, since the width is measured from it.
    fitTitle(box.dialog.data());
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    case QMessageBox::Retry:
        return MsgAnswer::Retry;
    // Ok and any answer not listed above land here.
    default:
        // Escape on a Yes/No box means No.
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoDefaultNo ? MsgAnswer::No : MsgAnswer::Ok;
    }
}

std::optional<QString> QtPrompts::input(const QString &prompt, const QString &title, const QString &defaultValue)
{
    Owned<QInputDialog> dialog(new QInputDialog(owner()));
    dialog->setWindowTitle(title);
    dialog->setLabelText(prompt);
    dialog->setTextValue(defaultValue);
    // nullopt on Cancel, so a cancelled prompt is told apart from an accepted empty answer.
    if (dialog.exec() != QDialog::Accepted || !dialog)
        return std::nullopt;
    return dialog->textValue();
}

namespace {
QString runFileDialog(const QString &title, const QString &dir, const QString &filter, QFileDialog::AcceptMode mode,
                      QFileDialog::FileMode fileMode, QFileDialog::Options options = {})
{
    Owned<QFileDialog> dialog(new QFileDialog(owner(), title, dir, filter));
    dialog->setAcceptMode(mode);
    dialog->setFileMode(fileMode);
    dialog->setOptions(options);
    if (dialog.exec() != QDialog::Accepted || !dialog)
        return {};
    // Only the first selected path is returned; value(0) gives an empty string when nothing was
    // selected, the same as Cancel.
    return dialog->selectedFiles().value(0);
}
} // namespace

QString QtPrompts::openFile(const QString &title, const QString &dir, const QString &filter)
{
    // ExistingFile accepts only a file that already exists.
    return runFileDialog(title, dir, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString QtPrompts::saveFile(const QString &title, const QString &proposed, const QString &filter)
{
    // The program asks its own "replace?" question where it needs one.
    return runFileDialog(title, proposed, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile,
                         QFileDialog::DontConfirmOverwrite);
}

QString QtPrompts::folder(const QString &title, const QString &dir)
{
    // Directory mode with ShowDirsOnly lists folders only; the chosen folder comes back as the
    // first selected path.
    return runFileDialog(title, dir, QString(), QFileDialog::AcceptOpen, QFileDialog::Directory,
                         QFileDialog::ShowDirsOnly);
}

QColor QtPrompts::colour(const QColor &initial, const QString &title)
{
    Owned<QColorDialog> dialog(new QColorDialog(initial, owner()));
    dialog->setWindowTitle(title);
    // An invalid QColor on Cancel lets callers tell no choice from a chosen colour by isValid.
    if (dialog.exec() != QDialog::Accepted || !dialog)
        return {};
    return dialog->selectedColor();
}

QString QtPrompts::printer(const QString &title)
{
    // Declared before the dialog, so Owned deletes the dialog, which points at this printer,
    // before the printer goes.
    QPrinter printer;
    Owned<QPrintDialog> dialog(new QPrintDialog(&printer, owner()));
    dialog->setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted || !dialog)
        return {};
    // With no printer name the output goes to a file, so its file name is returned instead.
    return printer.printerName().isEmpty() ? printer.outputFileName() : printer.printerName();
}

std::optional<PrintJob> QtPrompts::printJob(const QString &title, int pageCount)
{
    QPrinter printer;
    // A page count of zero or less is raised to 1 so the range is never empty: a count of 0 offers
    // pages 1 to 1.
    printer.setFromTo(1, qMax(1, pageCount));
    Owned<QPrintDialog> dialog(new QPrintDialog(&printer, owner()));
    dialog->setWindowTitle(title);
    dialog->setMinMax(1, qMax(1, pageCount));
    // Lets the user pick a page range and printing to a file.
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dialog.exec() != QDialog::Accepted || !dialog)
        return std::nullopt;
    PrintJob job;
    job.printer = printer.printerName().isEmpty() ? printer.outputFileName() : printer.printerName();
    job.copies = printer.copyCount();
    // The page fields are set only for a chosen range; for all pages they stay as PrintJob leaves
    // them.
    if (printer.printRange() == QPrinter::PageRange) {
        job.fromPage = printer.fromPage();
        job.toPage = printer.toPage();
    }
    return job;
}

} // namespace core
