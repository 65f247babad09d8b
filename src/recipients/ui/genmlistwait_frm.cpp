/*
 * A frameless tool dialog shows a wait message and starts a one-second timer. Its single tick
 * stops the timer, loads the report screen, asks for this dialog to be unloaded later and then
 * shows the report modally.
 */
#include "recipients/ui/genmlistwait_frm.h"

#include "core/ui/modal.h"
#include "core/ui/screens.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace recipients {

genmlistwait_frm::genmlistwait_frm(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName(QStringLiteral("genmlistwait_frm"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setTextFormat(Qt::RichText);
    Image1->setText(QStringLiteral("<b>Lumenquill Wizard</b><br>The mailing list report is being generated.<br>"
                                   "Please wait..."));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setFrameShape(QFrame::Box);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    setFixedSize(286, 93);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &genmlistwait_frm::Timer1_Timer);
    Timer1->start();
}

// Stopping the timer first keeps it from firing again while the modal report runs. The unload is
// only asked for, not done now, because this slot still runs on the dialog itself.
void genmlistwait_frm::Timer1_Timer()
{
    Timer1->stop();
    core::Screens::load(QStringLiteral("mlistreport_frm"));
    core::Screens::unloadLater(QStringLiteral("genmlistwait_frm"));
    core::show_modal(QStringLiteral("mlistreport_frm"));
}

} // namespace recipients
