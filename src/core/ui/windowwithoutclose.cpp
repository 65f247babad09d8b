#include "core/ui/windowwithoutclose.h"

#include "core/ui/captiondrag.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace core {

namespace {

// Keeps the caption and the outline on the window's edges and above its content, and
// turns away a close from outside.
class NoCloseFrame : public QObject {
public:
    explicit NoCloseFrame(QWidget *window) : QObject(window), m_window(window)
    {
        m_caption = new QLabel(window->windowTitle(), window);
        m_caption->setObjectName(QStringLiteral("caption"));
        QFont bold = m_caption->font();
        bold.setBold(true);
        m_caption->setFont(bold);
        m_caption->setAlignment(Qt::AlignCenter);
        m_caption->setAutoFillBackground(true);
        m_caption->setBackgroundRole(QPalette::Highlight);
        m_caption->setForegroundRole(QPalette::HighlightedText);
        m_height = m_caption->fontMetrics().height() + 8;
        // The window has no frame of the window manager's: its drawn caption is its title bar.
        move_window_by_strip(m_caption);
        m_outline = new QFrame(window);
        m_outline->setFrameShape(QFrame::Box);
        m_outline->setAttribute(Qt::WA_TransparentForMouseEvents);
        fit();
        window->installEventFilter(this);
    }

    int height() const { return m_height; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched != m_window)
            return false;
        switch (e->type()) {
        case QEvent::Close:
            if (e->spontaneous()) {
                e->ignore();
                return true;
            }
            break;
        case QEvent::Resize:
            fit();
            break;
        case QEvent::Show:
            // Over what the window made after them (a page may reach into the strip).
            if (m_caption)
                m_caption->raise();
            if (m_outline)
                m_outline->raise();
            break;
        case QEvent::WindowTitleChange:
            if (m_caption)
                m_caption->setText(m_window->windowTitle());
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fit()
    {
        if (m_caption)
            m_caption->setGeometry(0, 0, m_window->width(), m_height);
        if (m_outline)
            m_outline->setGeometry(m_window->rect());
    }

    QWidget *m_window;
    QPointer<QLabel> m_caption;
    QPointer<QFrame> m_outline;
    int m_height = 0;
};

} // namespace

int make_window_without_close(QWidget *window)
{
    // Customized with no hints: Qt would otherwise add a close button to the window's flags.
    window->setWindowFlags(Qt::SplashScreen | Qt::CustomizeWindowHint);
    auto *frame = new NoCloseFrame(window);
    QMargins margins = window->contentsMargins();
    margins.setTop(margins.top() + frame->height());
    window->setContentsMargins(margins);
    return frame->height();
}

} // namespace core
