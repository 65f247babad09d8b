#include "core/ui/frmabout.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/pictures.h"
#include "core/ui/screens.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVersionNumber>
#include <stdexcept>

#ifndef LQ_VERSION_TEXT
// Used when the build passes no version; version_text reads it as a dotted number, and a text that
// is not one shows as 0.0.0.
#define LQ_VERSION_TEXT "0.1.0"
#endif

namespace core {

namespace {
// One background for the canvas, its cleared bottom row and the warning box, so the scroller laid
// over the warning matches it.
const QColor kSilver(0xC0, 0xC0, 0xC0);
}

CreditStyle credit_style(const QString &line)
{
    CreditStyle s;
    const QString end = line.right(2);
    // Only these three markers are cut: "Name%b" draws "Name" bold, "%l" sets both flags, and a
    // line shorter than two characters or ending otherwise stays whole.
    if (end == QLatin1String("%b") || end == QLatin1String("%i") || end == QLatin1String("%l")) {
        s.text = line.left(line.size() - 2);
        s.bold = end != QLatin1String("%i");
        s.italic = end != QLatin1String("%b");
    } else {
        s.text = line;
    }
    return s;
}

CreditsScroller::CreditsScroller(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("piccredits"));
    // paintEvent covers the whole widget with the canvas, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CreditsScroller::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each resize starts a blank canvas the size of the widget and drops what was drawn; the
    // minimum height of 22 keeps room for the 20-row text band.
    m_canvas = QPixmap(size().expandedTo(QSize(1, 22)));
    m_canvas.fill(kSilver);
}

void CreditsScroller::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_canvas);
}

void CreditsScroller::step(const QStringList &lines, int &lineIndex, int &scrollCount)
{
    // The canvas is null until the first resize; the throw is caught and logged by
    // tmrcredits_Timer, so a step that early only leaves a log entry.
    if (m_canvas.isNull())
        throw std::runtime_error("credits canvas not ready");
    // scrollCount runs from 0 to 20: the ticks at 0 to 19 each move the picture up one pixel, and
    // the tick at 20 draws a line and resets the count. Each line therefore takes 21 ticks, about
    // 1.05 s at the 50 ms timer.
    if (scrollCount != 20) {
        // Up one pixel; the row that comes free at the bottom is cleared.
        m_canvas.scroll(0, -1, m_canvas.rect());
        QPainter p(&m_canvas);
        p.fillRect(0, m_canvas.height() - 1, m_canvas.width(), 1, kSilver);
        ++scrollCount;
    } else {
        // value() gives an empty string for an index outside the list, and an empty line draws
        // nothing.
        const CreditStyle style = credit_style(lines.value(lineIndex));
        QPainter p(&m_canvas);
        QFont f(QStringLiteral("Tahoma"));
        f.setPointSizeF(8.25);
        f.setBold(style.bold);
        f.setItalic(style.italic);
        p.setFont(f);
        p.setPen(Qt::black);
        // The band starts 20 pixels above the bottom, the distance the next twenty scroll ticks
        // move it, so successive lines end up 20 pixels apart.
        const int top = m_canvas.height() - 20;
        p.drawText(QRect(0, top, m_canvas.width(), 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, style.text);
        // The 9 matches the nine entries of m_credits; after the last one the list starts again
        // from the first.
        lineIndex = (lineIndex + 1) % 9;
        scrollCount = 0;
    }
    update();
}

frmAbout::frmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Lumenquill Wizard"));
    setAttribute(Qt::WA_DeleteOnClose);

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setPixmap(program_icon().pixmap(48, 48));
    lblTitle = new QLabel(QStringLiteral("Lumenquill Wizard"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont(QStringLiteral("Verdana"));
    titleFont.setPointSize(9);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblVersion = new QLabel(version_text(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));

    Label4 = new QLabel(QStringLiteral("Administrator : "), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    adm = new QLabel(setting(QStringLiteral("admin")), this);
    adm->setObjectName(QStringLiteral("adm"));
    // Settings values are shown as given and never read as rich text.
    adm->setTextFormat(Qt::PlainText);
    Label5 = new QLabel(QStringLiteral("Organisation : "), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    org = new QLabel(setting(QStringLiteral("org")), this);
    org->setObjectName(QStringLiteral("org"));
    org->setTextFormat(Qt::PlainText);

    Command1 = new QPushButton(QStringLiteral("Tech Support"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    Command2 = new QPushButton(QStringLiteral("Close"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setDefault(true);

    auto *rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("Line1"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    // The warning and, over it once the credits start, the scroller.
    auto *stack = new QWidget(this);
    stack->setFixedHeight(110);
    Text1 = new QTextEdit(stack);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setPlainText(QStringLiteral(
        "Warning: this computer program is protected by copyright law and international treaties. Unauthorised "
        "reproduction or distribution of this program, or any portion of it, may result in severe civil and "
        "criminal penalties, and will be prosecuted to the maximum extent possible under the law."));
    QPalette silver = Text1->palette();
    silver.setColor(QPalette::Base, kSilver);
    silver.setColor(QPalette::Text, Qt::black);
    Text1->setPalette(silver);
    // Not in stackLayout: init_tmr_Timer places it by hand over Text1.
    piccredits = new CreditsScroller(stack);
    piccredits->hide();
    auto *stackLayout = new QHBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->addWidget(Text1);

    lblDisclaimer = new QLabel(QStringLiteral("Pre-release version: not for resale."), this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));

    auto *grid = new QGridLayout;
    grid->addWidget(Label4, 0, 0);
    grid->addWidget(adm, 0, 1);
    grid->addWidget(Label5, 1, 0);
    grid->addWidget(org, 1, 1);
    grid->setColumnStretch(1, 1);

    auto *head = new QHBoxLayout;
    head->addWidget(picIcon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->addWidget(lblTitle);
    titles->addWidget(lblVersion);
    titles->addSpacing(6);
    titles->addLayout(grid);
    head->addLayout(titles, 1);
    head->addWidget(Command1, 0, Qt::AlignTop);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblDisclaimer, 1);
    buttons->addWidget(cmdSysInfo);
    buttons->addWidget(Command2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(rule);
    layout->addWidget(stack);
    layout->addLayout(buttons);
    setFixedSize(440, 312);

    // Nine entries are drawn in order by step. A trailing %i makes that line italic, the leading
    // run of spaces indents a continuation line, the underscores draw a rule, and the two empty
    // strings leave gaps before the list repeats.
    m_credits = {
        QStringLiteral(" Core technology engineering: Ilse Marwood, Tomasz Reyl,"),
        QString(50, QLatin1Char(' ')) + QStringLiteral("Priya Okonkwo%i"),
        QStringLiteral(" Interface Design: Aurelio Banks"),
        QStringLiteral(" Quality control and Project management: Mina Castellan"),
        QStringLiteral(" Marketing: Rhea Lindqvist"),
        QStringLiteral(" Administration: Joss Abernathy"),
        QString(51, QLatin1Char('_')),
        QString(),
        QString(),
    };

    init_tmr = new QTimer(this);
    init_tmr->setObjectName(QStringLiteral("init_tmr"));
    // The timer keeps firing every twenty seconds after the credits start, and init_tmr_Timer
    // ignores those later ticks.
    init_tmr->setInterval(20000);
    connect(init_tmr, &QTimer::timeout, this, &frmAbout::init_tmr_Timer);
    init_tmr->start();
    tmrcredits = new QTimer(this);
    tmrcredits->setObjectName(QStringLiteral("tmrcredits"));
    // Started only by init_tmr_Timer; each tick is one step.
    tmrcredits->setInterval(50);
    connect(tmrcredits, &QTimer::timeout, this, &frmAbout::tmrcredits_Timer);

    connect(Command1, &QPushButton::clicked, this, &frmAbout::Command1_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
    connect(Command2, &QPushButton::clicked, this, &frmAbout::Command2_Click);
}

QString frmAbout::version_text()
{
    // Missing parts read as 0, so a version "2.5" shows as 2.5.0.
    const QVersionNumber v = QVersionNumber::fromString(QStringLiteral(LQ_VERSION_TEXT));
    return QStringLiteral("Version %1.%2.%3 Pre-release version")
        .arg(v.majorVersion())
        .arg(v.minorVersion())
        .arg(v.microVersion());
}

QString frmAbout::support_page_url()
{
    // A non-empty support_page_url setting overrides the built-in address.
    const QString configured = setting(QStringLiteral("support_page_url"));
    return configured.isEmpty() ? QStringLiteral("https://lumenquill.example.com/lqx/support_online.asp") : configured;
}

void frmAbout::init_tmr_Timer()
{
    // Once started, the scroller stays shown, so later ticks of init_tmr return here without
    // restarting tmrcredits.
    if (piccredits->isVisible())
        return;
    // The scroller sits outside the stack's layout, so it takes Text1's place and size by hand and
    // is raised above it.
    piccredits->setGeometry(Text1->geometry());
    piccredits->show();
    piccredits->raise();
    tmrcredits->start();
}

void frmAbout::tmrcredits_Timer()
{
    // A failing step is logged and the timer keeps running, so each later tick tries again.
    try {
        piccredits->step(m_credits, m_lineIndex, m_scrollCount);
    } catch (const std::exception &e) {
        error_trap(e, QStringLiteral("frmabout"), QStringLiteral("tmrcredits"));
    }
}

void frmAbout::StartSysInfo()
{
    // Whichever of the desktops' system-information programs is installed.
    const QStringList candidates = {QStringLiteral("hardinfo2"),
                                    QStringLiteral("hardinfo"),
                                    QStringLiteral("gnome-system-monitor"),
                                    QStringLiteral("plasma-systemmonitor"),
                                    QStringLiteral("ksysguard"),
                                    QStringLiteral("xfce4-taskmanager")};
    // The candidates are tried in order. One that is not found on the path, or that fails to
    // start, moves on to the next, and only when all fail is the user told.
    for (const QString &name : candidates) {
        const QString program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty() && QProcess::startDetached(program, {}))
            return;
    }
    msgbox(QStringLiteral("System Information Is Unavailable At This Time"));
}

void frmAbout::cmdSysInfo_Click()
{
    // close() schedules the dialog's deletion; StartSysInfo is static, so running it afterwards
    // uses nothing of the dialog.
    close();
    StartSysInfo();
}

void frmAbout::Command1_Click()
{
    // Same order as cmdSysInfo_Click: support_page_url is static, so it is read after the close.
    close();
    QDesktopServices::openUrl(QUrl(support_page_url()));
}

void frmAbout::Command2_Click()
{
    close();
}

} // namespace core
