#include "sending/ui/printrpt.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/ui/placement.h"
#include "sending/auditreport.h"

#include <QPrintPreviewWidget>

namespace sending {

PrintRpt::PrintRpt(QWidget *parent) : platform::ReportWindow(parent)
{
    setObjectName(QStringLiteral("PrintRpt"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Sent Mail Audit Report"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_preview->setObjectName(QStringLiteral("CRViewer"));
    setPdfName(QStringLiteral("Sent Mail Audit Report.pdf"));
    resize(812, 599);
    setFixedZoom(true);
    try {
        setSource(build_audit_report(core::db_conn()));
    } catch (const std::exception &e) {
        // The window still opens, empty.
        setSource(nullptr);
        core::error_trap(e, QStringLiteral("PrintRpt"), QStringLiteral("Form_load"));
    }
}

void PrintRpt::showEvent(QShowEvent *e)
{
    ReportWindow::showEvent(e);
    if (!m_placed) {
        m_placed = true;
        core::place_centred(this);
    }
}

} // namespace sending
