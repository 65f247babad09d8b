#include "core/ui/bodyfill.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace core {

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
    if (m_box)
        m_box->clear();
}

void BodyFill::show(const QString &text)
{
    clear();
    m_text = text;
    placeNext(m_fill);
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
    const QString piece = m_text.mid(m_placed, end - m_placed).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (m_placed == 0) {
        // The box starts at the body's beginning, its cursor there.
        m_box->setPlainText(piece);
    } else {
        QTextCursor at(m_box->document());
        at.movePosition(QTextCursor::End);
        at.insertText(piece);
    }
    m_placed = end;
    if (m_placed < m_text.size()) {
        QTimer::singleShot(0, this, [this, fill] { placeNext(fill); });
        return;
    }
    m_text.clear();
    m_placed = 0;
    Q_EMIT filled();
}

} // namespace core
