/*
 * Counts event-loop turns and viewport paints that happen while a text box holds only a beginning
 * of a given body. A zero-interval timer ticks once per turn of the loop, and an event filter on
 * the viewport sees each paint. Both call holdsPart, which compares the document's length and
 * first line with the body's.
 */
#include "support/boxfillwatch.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

BoxFillWatch::BoxFillWatch(QPlainTextEdit *box, const QString &whole)
    : m_box(box), m_firstLine(whole.section(QLatin1Char('\n'), 0, 0)), m_whole(whole.size())
{
    // The filter goes on the viewport rather than on the box, since a plain text edit paints its
    // text there.
    box->viewport()->installEventFilter(this);
    m_ticker.setInterval(0);
    connect(&m_ticker, &QTimer::timeout, this, [this] { tick(); });
    m_ticker.start();
}

bool BoxFillWatch::holdsPart() const
{
    if (!m_box)
        return false;
    // A document counts one more character than its text: the end of its last paragraph.
    const qsizetype chars = m_box->document()->characterCount() - 1;
    return chars > 0 && chars < m_whole && m_box->document()->firstBlock().text() == m_firstLine;
}

bool BoxFillWatch::holdsWhole() const
{
    return m_box && m_box->document()->characterCount() - 1 == m_whole;
}

bool BoxFillWatch::turn(int count)
{
    // The target is counted from now, so turns taken before this call do not count; the wait lasts
    // two minutes at most.
    const int until = turns + count;
    return QTest::qWaitFor([&] { return turns >= until; }, 120000);
}

void BoxFillWatch::tick()
{
    ++turns;
    if (holdsPart())
        ++partTurns;
}

bool BoxFillWatch::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Paint && holdsPart())
        ++partPaints;
    return QObject::eventFilter(watched, e);
}
