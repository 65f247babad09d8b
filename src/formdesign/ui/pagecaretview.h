#pragma once

#include "formdesign/ui/pagepreview.h"
#include "formpublish/pageplace.h"

#include <QPointer>
#include <QVariant>

namespace formdesign {

// The user's page, read-only as in PagePreview, with a caret: a click puts it
// between two characters (or beside a picture or a table), the arrow keys move
// it, and a marker shows where it stands. The page's own scripts stay off; the
// caret is kept by a script of ours in a world of its own.
class PageCaretView : public PagePreview {
    Q_OBJECT
public:
    explicit PageCaretView(QWidget *parent = nullptr);

    enum class Mark { Neutral, Fine, Warned, Refused };
    // The marker's colour and its words; the marker stays where the caret is.
    void markCaret(Mark mark, const QString &label);
    void hideCaret();
    // The words the marker shows now ("" while there is no marker).
    const QString &caretLabel() const { return m_label; }
    // Puts the caret at a place (one the source chose) without telling caretMoved.
    void putCaret(const formpublish::PageCaret &caret, Mark mark, const QString &label);
    // Runs a script in our world and waits for its answer (an invalid value
    // when none came in time).
    QVariant evaluate(const QString &script, int timeoutMs = 10000);

Q_SIGNALS:
    // The caret was put or moved. inBody false: it stands outside <body>.
    void caretMoved(const formpublish::PageCaret &caret, bool inBody);
    // The page was loaded anew: any caret is gone.
    void caretLost();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchSurface();
    void run(const QString &script);

    QPointer<QWidget> m_surface;
    bool m_hasCaret = false;
    QString m_label;
};

} // namespace formdesign
