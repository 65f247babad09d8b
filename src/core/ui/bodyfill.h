#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QPlainTextEdit;

namespace core {

// Places a mail body in its box a piece at a time, one piece per turn of the event loop:
// laying out a body of some million characters in one call would hold the screen thread for
// seconds. The box ends up holding the whole body; a new body (or clear) abandons the one
// still being placed, so the box never mixes two.
class BodyFill : public QObject {
    Q_OBJECT
public:
    // At most this many characters are placed in one turn, cut after a line end where the
    // piece has one.
    static constexpr qsizetype kPieceChars = 32 * 1024;

    explicit BodyFill(QPlainTextEdit *box);

    // Empties the box and places text (CR LF as one line end): the first piece now, the rest
    // in later turns.
    void show(const QString &text);
    // Empties the box; a body being placed stops.
    void clear();
    // The box holds the whole of the last body shown (true after clear).
    bool complete() const { return m_placed >= m_text.size(); }

Q_SIGNALS:
    // The box holds the whole body now.
    void filled();

private:
    void placeNext(quint64 fill);

    QPointer<QPlainTextEdit> m_box;
    QString m_text;
    qsizetype m_placed = 0;
    quint64 m_fill = 0; // which body is being placed; a turn of an abandoned one does nothing
};

} // namespace core
