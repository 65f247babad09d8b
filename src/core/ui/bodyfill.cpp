#include "core/ui/bodyfill.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace core {

namespace {

// Marks the start of a row that goes on a line of the body: the row's own character format,
// which the box keeps with it through typing, Enter, deletion and undo.
constexpr int kRowOfLine = QTextFormat::UserProperty + 0x4c51;

QTextCharFormat rowOfLine()
{
    QTextCharFormat f;
    f.setProperty(kRowOfLine, true);
    return f;
}

bool goesOnLine(const QTextBlock &block)
{
    return block.charFormat().boolProperty(kRowOfLine);
}

// Where a row of line text beginning before `from` ends at the latest `cut`: after the last space
// in its last quarter when there is one, else at cut, never within a character or before a
// mark that belongs to the one before it.
qsizetype rowEnd(const QString &text, qsizetype from, qsizetype cut, qsizetype rowChars)
{
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '), cut - 1);
    if (space >= from && space >= cut - rowChars / 4)
        return space + 1;
    qsizetype end = cut;
    while (end > from + 1 && (text.at(end).isLowSurrogate() || text.at(end).isMark()))
        --end;
    return end;
}

} // namespace

BodyFill::BodyFill(QPlainTextEdit *box) : QObject(box), m_box(box)
{
    // The box is only read: an undo record of every piece would hold the body twice.
    box->document()->setUndoRedoEnabled(false);
}

void BodyFill::clear()
{
    ++m_fill;
    m_text.clear();
    m_placed = 0;
    m_row = 0;
    m_rows = false;
    if (m_box)
        m_box->clear();
}

void BodyFill::show(const QString &text)
{
    clear();
    m_text = text;
    if (m_box)
        m_rowChars = m_box->lineWrapMode() == QPlainTextEdit::NoWrap ? kUnwrappedRowChars : kWrappedRowChars;
    placeNext(m_fill);
}

QString BodyFill::text() const
{
    if (!complete())
        return QString(m_text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!m_box)
        return QString();
    if (!m_rows)
        return m_box->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QTextCursor all(m_box->document());
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    return textOf(all);
}

QString BodyFill::textOf(const QTextCursor &selection)
{
    const QTextDocument *doc = selection.document();
    if (!doc || !selection.hasSelection())
        return QString();
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    QString text;
    text.reserve(to - from);
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        if (block.position() > from && !goesOnLine(block))
            text += QLatin1Char('\n');
        const int start = std::max(from - block.position(), 0);
        // Only what the selection covers of the block's text, its line end aside.
        const int end = std::min(to - block.position(), block.length() - 1);
        if (end > start)
            text += QStringView(block.text()).mid(start, end - start);
    }
    return text;
}

void BodyFill::placeNext(quint64 fill)
{
    if (fill != m_fill || !m_box)
        return;
    qsizetype end = std::min(m_text.size(), m_placed + kPieceChars);
    if (end < m_text.size()) {
        const qsizetype lineEnd = m_text.lastIndexOf(QLatin1Char('\n'), end - 1);
        if (lineEnd >= m_placed)
            end = lineEnd + 1;
        else if (m_text.at(end - 1).isHighSurrogate() ||
                 (m_text.at(end - 1) == QLatin1Char('\r') && m_text.at(end) == QLatin1Char('\n')))
            --end; // one character is never parted, nor one line end
    }
    // A line end is one line end however it is written.
    place(m_text.mid(m_placed, end - m_placed).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    if (m_placed == 0)
        m_box->setTextCursor(QTextCursor(m_box->document())); // the box starts at the body's beginning
    // Placing the body is not writing in the box.
    m_box->document()->setModified(false);
    m_placed = end;
    if (m_placed < m_text.size()) {
        QTimer::singleShot(0, this, [this, fill] { placeNext(fill); });
        return;
    }
    m_text.clear();
    m_placed = 0;
    Q_EMIT filled();
}

void BodyFill::place(const QString &piece)
{
    QTextCursor at(m_box->document());
    at.movePosition(QTextCursor::End);
    at.beginEditBlock();
    qsizetype from = 0; // what is not placed yet begins here
    qsizetype i = 0;
    while (i < piece.size()) {
        const qsizetype lineEnd = piece.indexOf(QLatin1Char('\n'), i);
        const qsizetype stop = lineEnd < 0 ? piece.size() : lineEnd;
        if (m_row + (stop - i) <= m_rowChars) {
            m_row = lineEnd < 0 ? m_row + stop - i : 0;
            i = lineEnd < 0 ? stop : lineEnd + 1;
            continue;
        }
        const qsizetype cut = rowEnd(piece, i, i + (m_rowChars - m_row), m_rowChars);
        at.insertText(piece.mid(from, cut - from), QTextCharFormat());
        at.insertBlock(QTextBlockFormat(), rowOfLine());
        m_rows = true;
        m_row = 0;
        from = i = cut;
    }
    at.insertText(piece.mid(from), QTextCharFormat());
    at.endEditBlock();
}

} // namespace core
