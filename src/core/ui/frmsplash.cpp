#include "core/ui/frmsplash.h"

#include "core/aside.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/install.h"
#include "core/ui/pictures.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "core/ui/tipoftheday.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/screenwait.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace core {

frmSplash::frmSplash(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(576, 488);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    Frame1->setLineWidth(1);
    Frame1->setGeometry(rect());

    Image1 = new QLabel(Frame1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(1, 1, width() - 2, height() - 40);
    Image1->setPixmap(splash_picture(Image1->size()));

    lblWarning = new QLabel(Frame1);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setGeometry(1, height() - 39, width() - 2, 38);
    lblWarning->setFrameShape(QFrame::Panel);
    lblWarning->setFrameShadow(QFrame::Sunken);
    lblWarning->setWordWrap(true);
    lblWarning->setMargin(4);
    lblWarning->setAutoFillBackground(true);
    QPalette grey = lblWarning->palette();
    grey.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    grey.setColor(QPalette::WindowText, QColor(0x30, 0x30, 0x30));
    lblWarning->setPalette(grey);
    QFont small = lblWarning->font();
    small.setPointSizeF(8.25);
    lblWarning->setFont(small);
    lblWarning->setText(QStringLiteral("This program is protected by copyright law. Copying or distributing it, or any "
                                       "part of it, without permission is not allowed."));

    for (QWidget *w :
         {static_cast<QWidget *>(Frame1), static_cast<QWidget *>(Image1), static_cast<QWidget *>(lblWarning)})
        w->installEventFilter(this);

    // Same settings on both; only the first is ever shown.
    TipOfTheDay1 = new TipOfTheDay(this);
    TipOfTheDay1->setObjectName(QStringLiteral("TipOfTheDay1"));
    TipOfTheDay2 = new TipOfTheDay(this);
    TipOfTheDay2->setObjectName(QStringLiteral("TipOfTheDay2"));

    // Never closes the splash by itself.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);

    // Form_Load
    const QString tips = platform::ProgramFolder::file(QStringLiteral("tips.tip"));
    TipOfTheDay1->setTipFile(tips);
    TipOfTheDay2->setTipFile(tips);

    core::place_centred_when_shown(this);
}

void frmSplash::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    dismiss();
}

bool frmSplash::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        dismiss();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool frmSplash::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        dismiss();
        return true;
    case QEvent::WindowActivate:
        m_wasActive = true;
        break;
    case QEvent::WindowDeactivate:
        // Losing the focus counts once the splash has had it; it may come while other work
        // handles events (a fetch's walk), and what the dismissal starts waits for its end.
        if (m_wasActive && isVisible())
            land_on_screen(QPointer<QObject>(this), [this] { dismiss(); });
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void frmSplash::dismiss()
{
    // Several events may arrive together: the first one counts.
    if (m_dismissed)
        return;
    // Not inside other work that handles events: the wizard and the start tasks follow it.
    if (platform::ScreenWait::insideOtherWork()) {
        land_on_screen(QPointer<QObject>(this), [this] { dismiss(); });
        return;
    }
    m_dismissed = true;
    const QString tipFile = TipOfTheDay1->tipFile();
    Screens::unloadLater(QStringLiteral("frmSplash"));
    // No tip over the mapping wizard a new installation is led into: it would hide the
    // wizard's text. The tips come at a start that has its set-up done.
    const bool tips = !Load_Wizard() && TipOfTheDay1->showAtStartup();
    // The start-up questions (a mailing interrupted earlier) first, the tip after them:
    // a tip shown first would stand over the question.
    land_on_screen([tips, tipFile] {
        run_start_tasks();
        if (tips) {
            TipOfTheDay tip;
            tip.setTipFile(tipFile);
            tip.showTips();
        }
    });
}

bool frmSplash::Load_Wizard()
{
    try {
        if (contact_table_count() <= 0) {
            Screens::show(QStringLiteral("MapWizardStep1_frm"));
            return Screens::isVisible(QStringLiteral("MapWizardStep1_frm"));
        }
    } catch (const platform::LqError &e) {
        error_trap(e, QStringLiteral("frmsplash"), QStringLiteral("load wizard"));
    }
    return false;
}

} // namespace core
