#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QPlainTextEdit;

// Watches a text box being given a body of whole characters: counts the turns of the event
// loop (a zero timer's ticks) and the box's paints, those that came while the box held only
// a beginning of the body apart. A turn or a paint in between shows that the windows were
// served while the body was being placed.
class BoxFillWatch : public QObject {
public:
    BoxFillWatch(QPlainTextEdit *box, const QString &whole);

    // The box holds part of the body: its beginning, not all of it.
    bool holdsPart() const;
    // The box holds every character of the body (compare the text itself once done).
    bool holdsWhole() const;
    // Turns the event loop until it has turned count more times; false when it did not.
    bool turn(int count);

    int turns = 0;
    int partTurns = 0;
    int partPaints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void tick();

    QPointer<QPlainTextEdit> m_box;
    QString m_firstLine;
    qsizetype m_whole = 0;
    QTimer m_ticker;
};
