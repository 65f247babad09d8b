/*
 * Copies take the selection's text through BodyFill::textOf; each key press and paste first drops
 * the writing format in an empty line with nothing selected.
 */
#include "core/ui/bodybox.h"

#include "core/ui/bodyfill.h"

#include <QMimeData>
#include <QTextBlock>

namespace core {

BodyBox::BodyBox(QWidget *parent) : QPlainTextEdit(parent) {}

QMimeData *BodyBox::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(BodyFill::textOf(textCursor()));
    return data;
}

void BodyBox::insertFromMimeData(const QMimeData *source)
{
    writePlainInEmptyLine();
    QPlainTextEdit::insertFromMimeData(source);
}

void BodyBox::keyPressEvent(QKeyEvent *e)
{
    writePlainInEmptyLine();
    QPlainTextEdit::keyPressEvent(e);
}

void BodyBox::writePlainInEmptyLine()
{
    const QTextCursor at = textCursor();
    // Length 1 is the line end alone, so the line holds no characters.
    if (!at.hasSelection() && at.block().length() == 1)
        setCurrentCharFormat(QTextCharFormat());
}

} // namespace core
