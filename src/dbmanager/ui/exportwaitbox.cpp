#include "dbmanager/ui/exportwaitbox.h"

#include "core/ui/windowwithoutclose.h"
#include "platform/screenwait.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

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

void tempmsg_frm::showText(const QString &text)
{
    msg_l->setText(text);
    progress_pb->setRange(0, 0);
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
