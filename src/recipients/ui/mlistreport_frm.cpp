#include "recipients/ui/mlistreport_frm.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "platform/lqerror.h"
#include "recipients/listreport.h"

#include <QGuiApplication>
#include <QPrintPreviewWidget>
#include <QScreen>

namespace recipients {

mlistreport_frm::mlistreport_frm(QWidget *parent) : platform::ReportWindow(parent)
{
    setObjectName(QStringLiteral("mlistreport_frm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Mailing list report"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_preview->setObjectName(QStringLiteral("CRViewer"));
    setPdfName(QStringLiteral("Mailing list report.pdf"));
    resize(810, 597);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft());
    setFixedZoom(true);
    try {
        setSource(build_list_report(core::db_conn()));
    } catch (const platform::LqError &e) {
        setSource(nullptr);
        core::error_trap(e, QStringLiteral("mlistreport_frm"), QStringLiteral("Form_load"));
    }
}

} // namespace recipients
