/*
 * A progress window for work that holds the screen thread and cannot be stopped. It has no close
 * button, shows without taking the focus, and is drawn before the constructor returns. progress
 * sets the bar in thousandths of the total and, at most once every 50 ms, lets pending screen
 * events run. install registers it as the window LongWait creates for each text.
 */
#include "core/ui/longwaitwindow.h"

#include "core/prompts.h"
#include "core/ui/placement.h"
#include "core/ui/windowwithoutclose.h"
#include "platform/screenwait.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace core {

longwait_frm::longwait_frm(const QString &text) : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("longwait_frm"));
    setWindowTitle(program_title());
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The work cannot be stopped.
    const int caption = make_window_without_close(this);
    msg_l = new QLabel(text, this);
    msg_l->setObjectName(QStringLiteral("msg_l"));
    msg_l->setTextFormat(Qt::PlainText);
    msg_l->setWordWrap(true);
    progress_pb = new QProgressBar(this);
    progress_pb->setObjectName(QStringLiteral("progress_pb"));
    progress_pb->setRange(0, 1000);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(msg_l);
    layout->addWidget(progress_pb);
    setFixedSize(420, 100 + caption);
    place_centred(this);
    show();
    // On screen with its text before the work holds the screen thread.
    platform::ScreenWait::untilDrawn(windowHandle());
    m_sinceRepaint.start();
}

void longwait_frm::progress(qint64 done, qint64 total)
{
    // In thousandths, so that very large files fit an int.
    if (total > 0)
        progress_pb->setValue(int(std::min(done, total) * 1000 / total));
    if (m_sinceRepaint.elapsed() >= 50) {
        platform::ScreenWait::handlePending();
        m_sinceRepaint.restart();
    }
}

void longwait_frm::install()
{
    LongWait::install(
        [](const QString &text) -> std::unique_ptr<LongWait::Window> { return std::make_unique<longwait_frm>(text); });
}

} // namespace core
