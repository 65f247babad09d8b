#include "core/ui/placement.h"

#include "core/ui/screens.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace core {

namespace {

QMainWindow *mainWindow()
{
    auto *main = qobject_cast<QMainWindow *>(Screens::find(QStringLiteral("menuFrm")));
    return main && main->isVisible() ? main : nullptr;
}

// The part of the screen a window may take: the free area, less the main window's menu bar.
QRect room()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (QMainWindow *main = mainWindow(); main && main->menuBar() && main->menuBar()->isVisible()) {
        const int below = main->menuBar()->mapToGlobal(QPoint(0, main->menuBar()->height())).y();
        if (below > area.top() && below < area.bottom() - 100)
            area.setTop(below);
    }
    return area;
}

QHash<QString, QRect> &lastPlaces()
{
    static QHash<QString, QRect> places;
    return places;
}

// Where a page is on the screen: its window's place, or for a page hosted in the main
// window, its frame's place (the frame is what the next page's frame takes).
QRect screenPlace(const QWidget *page)
{
    const QWidget *outer = page;
    if (const QWidget *frame = page->parentWidget(); frame && frame->inherits("QMdiSubWindow"))
        outer = frame;
    const QPoint at = outer->isWindow() ? outer->geometry().topLeft() : outer->mapToGlobal(QPoint(0, 0));
    return QRect(at, page->size());
}

// Where the wizard's last page was, at its size; a page shown for the first time that
// needs more room than that (its own starting size is larger) grows from there.
QRect nextPlace(const QRect &last, const QWidget *page)
{
    QRect r = last;
    r.setSize(last.size().expandedTo(page->size()));
    return fit_on_screen(r);
}

// Keeps the place and size the user gave a page for the pages that follow.
class PagePlace : public QObject {
public:
    PagePlace(QWidget *page, const QString &wizard) : QObject(page), m_wizard(wizard) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *page = static_cast<QWidget *>(watched);
        const QEvent::Type type = event->type();
        // A page shown again (Back) opens where the wizard's last page was.
        if (type == QEvent::Show && page->isWindow()) {
            const QRect last = lastPlaces().value(m_wizard);
            if (last.isValid() && last != screenPlace(page))
                page->setGeometry(fit_on_screen(last));
        }
        // A hosted page hides with its frame when the wizard moves on: that is its last place.
        if (((type == QEvent::Move || type == QEvent::Resize) && page->isVisible()) || type == QEvent::Hide)
            lastPlaces().insert(m_wizard, screenPlace(page));
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_wizard;
};

// Places its window when it is first shown, then goes. With onlyUnplaced, a window its own
// code moved, or given an owner to open over, is left where it is.
class CentreOnShow : public QObject {
public:
    CentreOnShow(QWidget *window, bool onlyUnplaced) : QObject(window), m_onlyUnplaced(onlyUnplaced) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            if (!m_onlyUnplaced || (!window->parentWidget() && !window->testAttribute(Qt::WA_Moved)))
                place_centred(window);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_onlyUnplaced;
};

} // namespace

QRect fit_on_screen(const QRect &wanted)
{
    const QRect area = room();
    QRect r = wanted;
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r;
}

void place_centred(QWidget *window)
{
    if (window->parentWidget() && !window->isWindow())
        return;
    QRect over = room();
    if (QMainWindow *main = mainWindow())
        over = main->geometry();
    QRect r(QPoint(), window->size());
    r.moveCenter(over.center());
    window->setGeometry(fit_on_screen(r));
}

void place_centred_when_shown(QWidget *window)
{
    window->installEventFilter(new CentreOnShow(window, false));
}

void place_unplaced(QWidget *window)
{
    if (window->isWindow() && !qobject_cast<QMainWindow *>(window))
        window->installEventFilter(new CentreOnShow(window, true));
}

} // namespace core

namespace core {

void place_wizard_page(QWidget *page, const QString &wizard)
{
    const QRect last = lastPlaces().value(wizard);
    if (last.isValid()) {
        page->setGeometry(nextPlace(last, page));
    } else {
        place_centred(page);
        lastPlaces().insert(wizard, page->geometry());
    }
    page->installEventFilter(new PagePlace(page, wizard));
}

void place_wizard_start(QWidget *page, const QString &wizard)
{
    lastPlaces().remove(wizard);
    place_wizard_page(page, wizard);
}

} // namespace core
