#include "sending/ui/printrpt.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/ui/placement.h"
#include "sending/auditreport.h"

#include <QGraphicsView>
#include <QLayout>
#include <QPrintPreviewWidget>
#include <QStyle>
#include <QtMath>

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
    takePageWidth();
}

void PrintRpt::takePageWidth()
{
    // At 100 percent a page is wider than the starting size leaves the viewer: the
    // window takes the page's width, so that every column reads at opening (as far as
    // the screen allows, when it is placed).
    auto *view = m_preview->findChild<QGraphicsView *>();
    if (!view || !layout())
        return;
    layout()->activate();
    const int page = qCeil(view->sceneRect().width() * view->transform().m11());
    const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    const int need = page + 2 * view->frameWidth() + scrollBar + (width() - m_preview->width());
    if (need > width())
        resize(need, height());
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
