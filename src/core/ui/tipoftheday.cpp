/*
 * Shows tips from a text file, one at a time, in a modeless dialog. It also keeps two things in
 * the "tips" settings group: whether tips show at start-up, and which tip comes next.
 * TipOfTheDay::showTips reads the file through readTips and opens a TipDialog at the stored "next"
 * index. It records that dialog in a function-local pointer, so only one stays open and tests can
 * reach it. The dialog steps through its list with Next Tip, and in done it writes back both the
 * checkbox and the index after the tip on screen.
 */
#include "core/ui/tipoftheday.h"

#include "core/ui/screens.h"
#include "platform/lqerror.h"
#include "platform/settings.h"
#include "platform/textfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace core {

namespace {
const QString kGroup = QStringLiteral("tips");

// A function-local static, so the pointer exists on first use. Being a QPointer, it turns null by
// itself once the dialog, which is deleted on close, is gone.
QPointer<TipDialog> &last()
{
    static QPointer<TipDialog> d;
    return d;
}
} // namespace

// first is taken modulo the tip count, so a stored index beyond the list wraps: with 5 tips, 7
// starts at tip 2. An empty list keeps index 0, which showTip never reads.
TipDialog::TipDialog(const QStringList &tips, int first, QWidget *parent)
    : QDialog(parent), m_tips(tips), m_index(tips.isEmpty() ? 0 : first % tips.size())
{
    setObjectName(QStringLiteral("TipDialog"));
    setWindowTitle(QStringLiteral("Tip of the Day"));
    // The dialog is deleted when closed, which also nulls the pointer kept by last().
    setAttribute(Qt::WA_DeleteOnClose);

    auto *prompt = new QLabel(QStringLiteral("Did you know..."), this);
    prompt->setObjectName(QStringLiteral("prompt_l"));
    QFont big = prompt->font();
    big.setPointSizeF(13.5);
    big.setBold(true);
    prompt->setFont(big);

    tip_l = new QLabel(this);
    tip_l->setObjectName(QStringLiteral("tip_l"));
    tip_l->setTextFormat(Qt::PlainText);
    tip_l->setWordWrap(true);
    tip_l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tip_l->setMinimumSize(360, 120);
    QFont tipFont = tip_l->font();
    tipFont.setPointSizeF(9.75);
    tip_l->setFont(tipFont);

    auto *panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setBackgroundRole(QPalette::Base);
    panel->setAutoFillBackground(true);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(prompt);
    panelLayout->addWidget(tip_l, 1);

    showtips_ch = new QCheckBox(QStringLiteral("&Show tips at startup"), this);
    showtips_ch->setObjectName(QStringLiteral("showtips_ch"));
    // Any stored value other than "0", including no value at all, leaves the box ticked.
    showtips_ch->setChecked(platform::Settings::get(kGroup, QStringLiteral("show_at_startup")) != QLatin1String("0"));
    nexttip_b = new QPushButton(QStringLiteral("&Next Tip"), this);
    nexttip_b->setObjectName(QStringLiteral("nexttip_b"));
    close_b = new QPushButton(QStringLiteral("&Close"), this);
    close_b->setObjectName(QStringLiteral("close_b"));
    close_b->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(showtips_ch);
    buttons->addStretch(1);
    buttons->addWidget(nexttip_b);
    buttons->addWidget(close_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);

    connect(nexttip_b, &QPushButton::clicked, this, &TipDialog::nextTip);
    connect(close_b, &QPushButton::clicked, this, &QDialog::accept);
    // With one tip or none there is nothing to step to.
    nexttip_b->setEnabled(m_tips.size() > 1);
    showTip();
}

void TipDialog::showTip()
{
    tip_l->setText(m_tips.isEmpty() ? QStringLiteral("No tips are available.") : m_tips.at(m_index));
}

void TipDialog::nextTip()
{
    if (m_tips.isEmpty())
        return;
    // The index wraps: with 3 tips, index 2 goes back to 0.
    m_index = (m_index + 1) % m_tips.size();
    showTip();
}

void TipDialog::done(int result)
{
    // QDialog routes the window's close, Escape and accept through done, so both choices are saved
    // however the dialog ends.
    TipOfTheDay::setShowAtStartup(showtips_ch->isChecked());
    // The next dialog starts at the tip after the one seen last.
    if (!m_tips.isEmpty())
        platform::Settings::save(kGroup, QStringLiteral("next"), QString::number((m_index + 1) % m_tips.size()));
    QDialog::done(result);
}

TipOfTheDay::TipOfTheDay(QObject *parent) : QObject(parent) {}

void TipOfTheDay::setTipFile(const QString &path)
{
    m_file = path;
}

bool TipOfTheDay::showAtStartup() const
{
    // Same rule as the checkbox: only a stored "0" turns tips off, and an unset value shows them.
    return platform::Settings::get(kGroup, QStringLiteral("show_at_startup")) != QLatin1String("0");
}

void TipOfTheDay::setShowAtStartup(bool show)
{
    platform::Settings::save(kGroup, QStringLiteral("show_at_startup"),
                             show ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TipOfTheDay::readTips(const QString &path)
{
    QStringList tips;
    QString text;
    try {
        text = platform::readTextFile(path);
    } catch (const platform::LqError &) {
        return tips; // no tips file: the dialog says so
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Trimming also drops the carriage return of CRLF line endings. A comment line indented by
        // spaces is still skipped.
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            tips.append(line);
    }
    return tips;
}

void TipOfTheDay::showTips()
{
    // The previously shown dialog is closed first, so at most one tip dialog is open at a time.
    if (last())
        last()->close();
    // An unset or non-numeric "next" reads as 0, the first tip.
    const int first = platform::Settings::get(kGroup, QStringLiteral("next")).toInt();
    auto *dialog = new TipDialog(readTips(m_file), first, Screens::find(QStringLiteral("menuFrm")));
    last() = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

TipDialog *TipOfTheDay::lastDialog()
{
    return last();
}

} // namespace core
