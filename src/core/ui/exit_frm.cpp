#include "core/ui/exit_frm.h"

#include "core/autofetch.h"
#include "core/programend.h"
#include "core/ui/backup_frm.h"
#include "core/ui/pictures.h"
#include "core/ui/placement.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace core {

Exit_frm::Exit_frm(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Exit_frm"));
    setFixedSize(285, 92);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->setPixmap(exit_picture(size()));
    core::place_centred_when_shown(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Exit_frm::Timer1_Timer);
    Timer1->start();
}

void Exit_frm::Timer1_Timer()
{
    // Fires once: whatever the backup did, the program ends.
    if (!Timer1->isActive())
        return;
    // Inside other work (a fetch, an import's transaction) the copy would fail or take what
    // is half done: it waits for a tick after that work, as the automatic fetch does.
    if (timer_work_waits())
        return;
    Timer1->stop();
    backup_on_exit();
    end_program(0);
}

} // namespace core
