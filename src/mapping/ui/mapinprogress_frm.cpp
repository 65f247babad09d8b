/*
 * Builds the dialog shown while a map is saved: a small animation page in a text browser above a
 * fixed line of text. Construction sets the wait cursor and destruction clears it, so the cursor
 * lasts as long as the dialog exists.
 */
#include "mapping/ui/mapinprogress_frm.h"

#include "core/ui/animationpage.h"
#include "core/ui/windowwithoutclose.h"
#include "mapping/mappinganimation.h"
#include "mapping/ui/formhelpers.h"

#include <QApplication>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace mapping {

mapinprogress_frm::mapinprogress_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("mapinprogress_frm"));
    setWindowTitle(QStringLiteral("Mapping in progress..."));
    // The save cannot be stopped.
    core::make_window_without_close(this);
    set_hourglass(true);

    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setFrameShape(QFrame::NoFrame);
    WebBrowser1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WebBrowser1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WebBrowser1->setOpenLinks(false);
    WebBrowser1->setFixedSize(170, 70);
    message_lb = new QLabel(QStringLiteral("Mapping the mails. Please wait..."), this);
    message_lb->setObjectName(QStringLiteral("message_lb"));

    // Wide enough for its whole caption.
    message_lb->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) * 3 / 2 + 120);
    message_lb->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(WebBrowser1, 0, Qt::AlignHCenter);
    layout->addWidget(message_lb, 0, Qt::AlignHCenter);
    // SetFixedSize makes the dialog exactly as large as its contents, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The page is drawn in the button face colour and the browser's base takes the same colour, so
    // the picture's ground and the browser around it match.
    const QColor face = QApplication::palette().color(QPalette::Button);
    const QString page = write_mapping_animation(face);
    QPalette pal = WebBrowser1->palette();
    pal.setColor(QPalette::Base, face);
    WebBrowser1->setPalette(pal);
    core::show_animation_page(WebBrowser1, page);
}

mapinprogress_frm::~mapinprogress_frm()
{
    set_hourglass(false);
}

} // namespace mapping
