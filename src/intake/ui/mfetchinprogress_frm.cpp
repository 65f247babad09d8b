#include "intake/ui/mfetchinprogress_frm.h"

#include "core/appflags.h"
#include "core/ui/animationpage.h"
#include "core/ui/modal.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "core/ui/windowwithoutclose.h"
#include "intake/fetchprogress.h"
#include "platform/programfolder.h"
#include "platform/screenwait.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace intake {

namespace {
constexpr int tw(int twips)
{
    return (twips + 7) / 15;
}
const QString kName = QStringLiteral("mfetchinprogress_frm");
const QString kInbox = QStringLiteral("mailfrm");
} // namespace

mfetchinprogress_frm::mfetchinprogress_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Fetching mails..."));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // The fetch cannot be stopped.
    const int top = core::make_window_without_close(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &mfetchinprogress_frm::Timer1_Timer);

    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(tw(-450), top + tw(-60), tw(5475), tw(1005));
    WebBrowser1 = new QTextBrowser(Picture1);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(tw(90), tw(30), tw(6915), tw(1455));
    WebBrowser1->setFrameShape(QFrame::NoFrame);
    WebBrowser1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WebBrowser1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WebBrowser1->setOpenLinks(false);
    const QString page = platform::ProgramFolder::file(QStringLiteral("fetchmailanimation.html"));
    if (QFile::exists(page))
        core::show_animation_page(WebBrowser1, page);

    Label1 = new QLabel(QStringLiteral("Fetching mails and storing into database. Please wait..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The text wraps inside the window: the font may be wider than the window was drawn for.
    const int inner = tw(4500) - 2 * tw(210);
    Label1->setWordWrap(true);
    Label1->setGeometry(tw(210), top + tw(1020), inner, Label1->heightForWidth(inner));

    fetch_pb = new QProgressBar(this);
    fetch_pb->setObjectName(QStringLiteral("fetch_pb"));
    fetch_pb->setGeometry(tw(210), Label1->geometry().bottom() + 1 + 4, inner, 14);
    fetch_pb->setRange(0, 0); // busy until the walk knows how many mails it expects
    fetch_pb->setTextVisible(false);
    // Room below the label for the progress of the walk.
    setFixedSize(tw(4500), std::max(top + tw(1305) + 22, fetch_pb->geometry().bottom() + 1 + 8));
    core::place_centred_when_shown(this);

    connect(&FetchProgress::instance(), &FetchProgress::progressed, this, [this](int examined, int expected) {
        fetch_pb->setRange(0, std::max(expected, 1));
        fetch_pb->setValue(std::min(examined, std::max(expected, 1)));
    });

    setCursor(Qt::WaitCursor);
    m_mainWindow = core::Screens::find(QStringLiteral("menuFrm"));
    if (m_mainWindow)
        m_mainWindow->setCursor(Qt::WaitCursor);
    // Let the page be drawn before the intake blocks.
    platform::ScreenWait::handlePending();
}

mfetchinprogress_frm::~mfetchinprogress_frm()
{
    core::set_wizard_fetch(false);
}

void mfetchinprogress_frm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_ticked)
        return;
    if (core::wizard_fetch())
        QTimer::singleShot(0, this, &mfetchinprogress_frm::Timer1_Timer);
    else if (!Timer1->isActive())
        Timer1->start(); // the starter shows the window right after enabling the timer
}

void mfetchinprogress_frm::Timer1_Timer()
{
    if (m_ticked)
        return;
    // Never inside other work that lets events through: the fetch waits for its turn.
    if (platform::ScreenWait::insideOtherWork()) {
        if (!Timer1->isActive())
            Timer1->start();
        return;
    }
    m_ticked = true;
    Timer1->stop();
    // On screen with its text before the fetch holds the screen thread between its yields.
    if (isVisible())
        platform::ScreenWait::untilDrawn(windowHandle());
    QWidget *inbox = core::Screens::load(kInbox); // its load runs the intake
    hide();
    if (core::wizard_fetch()) {
        core::Screens::show(QStringLiteral("mapWizardStep3_frm"));
        core::Screens::unload(kInbox);
        finish();
        return;
    }
    if (!inbox) {
        finish();
        return;
    }
    // The inbox is modal; when it goes, so does this window.
    connect(inbox, &QObject::destroyed, this, &mfetchinprogress_frm::finish);
    core::show_modal(kInbox);
}

void mfetchinprogress_frm::finish()
{
    if (m_mainWindow)
        m_mainWindow->unsetCursor();
    QTimer::singleShot(0, [] { core::Screens::unload(kName); });
}

} // namespace intake
