#include "mapping/ui/mapinprogress_frm.h"

#include "mapping/mappinganimation.h"
#include "mapping/ui/formhelpers.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QLabel>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace mapping {

mapinprogress_frm::mapinprogress_frm(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("mapinprogress_frm"));
    setWindowTitle(QStringLiteral("Mapping in progress..."));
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

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(WebBrowser1, 0, Qt::AlignHCenter);
    layout->addWidget(message_lb, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const QColor face = QApplication::palette().color(QPalette::Button);
    const QString page = write_mapping_animation(face);
    QPalette pal = WebBrowser1->palette();
    pal.setColor(QPalette::Base, face);
    WebBrowser1->setPalette(pal);
    // Browsers read a bare six-digit colour as hexadecimal; Qt's HTML reader wants the "#".
    QFile file(page);
    QString html = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    static const QRegularExpression bareColour(QStringLiteral("bgcolor=([0-9A-Fa-f]{6})(?=[\\s>])"));
    html.replace(bareColour, QStringLiteral("bgcolor=#\\1"));
    WebBrowser1->document()->setBaseUrl(QUrl::fromLocalFile(page));
    WebBrowser1->setHtml(html);
}

mapinprogress_frm::~mapinprogress_frm()
{
    set_hourglass(false);
}

} // namespace mapping
