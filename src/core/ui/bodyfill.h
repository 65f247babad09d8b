#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QPlainTextEdit;
class QTextCursor;

namespace core {

// Places a mail body in its box a piece at a time, one piece per turn of the event loop:
// laying out a body of some million characters in one call would hold the screen thread for
// seconds. The box ends up holding the whole body; a new body (or clear) abandons the one
// still being placed, so the box never mixes two.
//
// A box lays out each of its lines whole, at every change of it and when it first comes into
// view: a line of megabytes (an HTML mail of one paragraph, a base64 line) would cost seconds
// each time. Such a line is shown in rows of a bounded length, each a line of the box whose
// start is marked as no line end of the body. text() and textOf() join the rows again, so
// what is read, quoted, sent or copied from the box is the body itself.
class BodyFill : public QObject {
    Q_OBJECT
public:
    // At most this many characters are placed in one turn, cut after a line end where the
    // piece has one.
    static constexpr qsizetype kPieceChars = 32 * 1024;
    // The longest row of a long line: in a box that wraps, well above any line a mail is
    // written in; in one that does not, every row in view is laid out whole, so shorter.
    static constexpr qsizetype kWrappedRowChars = 4096;
    static constexpr qsizetype kUnwrappedRowChars = 1024;

    explicit BodyFill(QPlainTextEdit *box);

    // Empties the box and places text (CR LF as one line end): the first piece now, the rest
    // in later turns.
    void show(const QString &text);
    // Empties the box; a body being placed stops.
    void clear();
    // The box holds the whole of the last body shown (true after clear).
    bool complete() const { return m_placed >= m_text.size(); }
    // The box's text with the rows of its long lines joined (line ends as LF, every other
    // character as it is: a plain-text copy would make a no-break space a space): the body
    // shown, with what was changed in the box since. Until the body is whole, the body being
    // placed.
    QString text() const;
    // The text of a cursor's selection in such a box, rows joined the same way.
    static QString textOf(const QTextCursor &selection);

Q_SIGNALS:
    // The box holds the whole body now.
    void filled();

private:
    void placeNext(quint64 fill);
    // Adds piece at the box's end, a line longer than a row in rows.
    void place(const QString &piece);

    QPointer<QPlainTextEdit> m_box;
    QString m_text;
    qsizetype m_placed = 0;
    qsizetype m_rowChars = kWrappedRowChars;
    qsizetype m_row = 0; // characters in the box's last row so far
    bool m_rows = false; // a line of the body was parted into rows
    quint64 m_fill = 0;  // which body is being placed; a turn of an abandoned one does nothing
};

} // namespace core
