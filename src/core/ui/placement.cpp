#include "core/ui/placement.h"

#include "core/ui/screens.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

// The frame a window manager draws round a window: the window's own once it is known,
// else the main window's, which the window manager draws alike.
QMargins frameOf(const QWidget *window)
{
    if (!window || (window->windowFlags() & Qt::FramelessWindowHint))
        return {};
    if (const QWindow *handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    if (const QMainWindow *main = mainWindow(); main && main->windowHandle())
        return main->windowHandle()->frameMargins();
    return {};
}

// Where a wizard's last page was, and the size that page started at.
struct WizardPlace {
    QRect rect;
    QSize own;
};

QHash<QString, WizardPlace> &lastPlaces()
{
    static QHash<QString, WizardPlace> places;
    return places;
}

// The page of each wizard shown last: a page it replaced may hide after it has shown.
QHash<QString, QPointer<QWidget>> &currentPages()
{
    static QHash<QString, QPointer<QWidget>> pages;
    return pages;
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

// A page opens where the wizard's last page was. A page that starts at the last one's
// size takes the size the user gave that one; any other takes the size it needs, so a
// large step leaves no large, mostly blank window to a small one after it. A page larger
// than the last one opens over its middle: from its corner it would run into the screen's
// edges.
QRect nextPlace(const WizardPlace &last, const QWidget *page, const QSize &own)
{
    if (last.own == own)
        return fit_on_screen(last.rect, page);
    QRect r(last.rect.topLeft(), page->size());
    if (r.width() > last.rect.width() || r.height() > last.rect.height())
        r.moveCenter(last.rect.center());
    return fit_on_screen(r, page);
}

// Keeps the place and size the user gave a page for the pages that follow.
class PagePlace : public QObject {
public:
    PagePlace(QWidget *page, const QString &wizard, const QSize &own) : QObject(page), m_wizard(wizard), m_own(own) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *page = static_cast<QWidget *>(watched);
        const QEvent::Type type = event->type();
        // A page shown again (Back) opens where the wizard's last page was.
        if (type == QEvent::Show && page->isWindow()) {
            const WizardPlace last = lastPlaces().value(m_wizard);
            if (last.rect.isValid() && last.rect != screenPlace(page))
                page->setGeometry(nextPlace(last, page, m_own));
        }
        if (type == QEvent::Show)
            currentPages().insert(m_wizard, page);
        // A hosted page hides with its frame when the wizard moves on: that is its last place.
        // A page hidden after the next one has shown leaves that one's place as it is.
        const QWidget *current = currentPages().value(m_wizard);
        if ((((type == QEvent::Move || type == QEvent::Resize) && page->isVisible()) || type == QEvent::Hide) &&
            (!current || current == page))
            lastPlaces().insert(m_wizard, {screenPlace(page), m_own});
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_wizard;
    QSize m_own; // the size the page started at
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
            const QWidget *owner = window->parentWidget();
            if (!m_onlyUnplaced ||
                ((!owner || owner == Screens::find(QStringLiteral("menuFrm"))) && !window->testAttribute(Qt::WA_Moved)))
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

QRect fit_on_screen(const QRect &wanted, const QWidget *window)
{
    const QRect area = room().marginsRemoved(frameOf(window));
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
    window->setGeometry(fit_on_screen(r, window));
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
    const QSize own = page->size();
    const WizardPlace last = lastPlaces().value(wizard);
    if (last.rect.isValid())
        page->setGeometry(nextPlace(last, page, own));
    else
        place_centred(page);
    // The newest page's place is the wizard's last place, even if it is never moved.
    lastPlaces().insert(wizard, {page->geometry(), own});
    page->installEventFilter(new PagePlace(page, wizard, own));
    currentPages().insert(wizard, page);
}

void place_wizard_start(QWidget *page, const QString &wizard)
{
    lastPlaces().remove(wizard);
    place_wizard_page(page, wizard);
}

void forget_wizard_places()
{
    lastPlaces().clear();
    currentPages().clear();
}

} // namespace core
