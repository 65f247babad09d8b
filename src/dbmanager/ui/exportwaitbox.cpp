#include "dbmanager/ui/exportwaitbox.h"

#include "core/ui/placement.h"
#include "core/ui/windowwithoutclose.h"
#include "platform/screenwait.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace dbmanager {

tempmsg_frm::tempmsg_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tempmsg_frm"));
    setWindowTitle(QStringLiteral("Export"));
    // The export cannot be stopped.
    const int caption = core::make_window_without_close(this);
    msg_l = new QLabel(QStringLiteral("Exporting..."), this);
    msg_l->setObjectName(QStringLiteral("msg_l"));
    QFont bold = msg_l->font();
    bold.setBold(true);
    msg_l->setFont(bold);
    progress_pb = new QProgressBar(this);
    progress_pb->setObjectName(QStringLiteral("progress_pb"));
    progress_pb->setRange(0, 0);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(msg_l);
    layout->addWidget(progress_pb);
    setFixedSize(340, 90 + caption);
}

void tempmsg_frm::keepInView(const QList<QWidget *> &buttons)
{
    m_inView.clear();
    for (QWidget *b : buttons)
        m_inView.append(b);
}

void tempmsg_frm::placeOverPage()
{
    const QWidget *page = parentWidget();
    if (!page || !page->isVisible()) {
        core::place_centred(this);
        return;
    }
    const QRect over(page->mapToGlobal(QPoint(0, 0)), page->size());
    // With the window manager's frame, for a page that is a window.
    const QRect outer = page->isWindow() ? page->frameGeometry() : over;
    int free = over.bottom();
    for (const QPointer<QWidget> &b : m_inView)
        if (b && b->isVisible())
            free = std::min(free, b->mapToGlobal(QPoint(0, 0)).y() - 1);
    // In the middle of the page above its buttons; where it does not fit there, above the
    // page, or below it when the screen has no room above.
    constexpr int gap = 8;
    QRect box(QPoint(), frameGeometry().size());
    box.moveCenter(QPoint(over.center().x(), (over.top() + free) / 2));
    if (box.bottom() > free - gap) {
        box.moveBottom(outer.top() - 1 - gap);
        if (core::fit_on_screen(box, this) != box)
            box.moveTop(outer.bottom() + 1 + gap);
    }
    move(core::fit_on_screen(box, this).topLeft());
}

void tempmsg_frm::showText(const QString &text)
{
    msg_l->setText(text);
    progress_pb->setRange(0, 0);
    if (!isVisible())
        placeOverPage();
    show();
    raise();
    m_sinceRepaint.start();
    platform::ScreenWait::handlePending();
}

void tempmsg_frm::showProgress(qint64 done, qint64 total)
{
    if (total > 0) {
        // The bar counts in thousandths so that very large tables fit an int.
        progress_pb->setRange(0, 1000);
        progress_pb->setValue(int(done * 1000 / total));
    }
    if (!m_sinceRepaint.isValid() || m_sinceRepaint.elapsed() >= 50) {
        platform::ScreenWait::handlePending();
        m_sinceRepaint.restart();
    }
}

} // namespace dbmanager
