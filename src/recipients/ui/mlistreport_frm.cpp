/*
 * A report window that, when built, sets its PDF name and fixed zoom and loads the mailing-list
 * report from the database. A failed load leaves it with no source and reports the error. The
 * first show centres it on the screen.
 */
#include "recipients/ui/mlistreport_frm.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/ui/placement.h"
#include "platform/lqerror.h"
#include "recipients/listreport.h"

#include <QPrintPreviewWidget>

namespace recipients {

mlistreport_frm::mlistreport_frm(QWidget *parent) : platform::ReportWindow(parent)
{
    setObjectName(QStringLiteral("mlistreport_frm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Mailing list report"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The preview keeps the object name CRViewer, so it is found under that name.
    m_preview->setObjectName(QStringLiteral("CRViewer"));
    setPdfName(QStringLiteral("Mailing list report.pdf"));
    resize(810, 597);
    setFixedZoom(true);
    try {
        setSource(build_list_report(core::db_conn()));
    } catch (const platform::LqError &e) {
        setSource(nullptr);
        core::error_trap(e, QStringLiteral("mlistreport_frm"), QStringLiteral("Form_load"));
    }
}

void mlistreport_frm::showEvent(QShowEvent *e)
{
    ReportWindow::showEvent(e);
    // m_placed limits the centring to the first show, so a window the user has moved is not put
    // back when shown again.
    if (!m_placed) {
        m_placed = true;
        core::place_centred(this);
    }
}

} // namespace recipients
