/*
 * Shows the generated labels as printable sheets. genrepwait_frm is a modal wait picture; its
 * one-second single-shot timer closes any open preview, loads a new PreviewLbls and dismisses
 * itself. PreviewLbls numbers the labels on load, reads the sheet layout and the formula_tbl rows,
 * and gives a page source to a print-preview widget, which calls paintRequested when it needs
 * pages. removeNumbers strips the numbers only once and is reached from close, destruction,
 * program end, the main window closing and close_label_preview. Resizing scales the viewer and the
 * zoom against the size recorded at load.
 */
#include "labels/ui/preview.h"

#include "core/errorlog.h"
#include "core/programend.h"
#include "core/prompts.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "labels/labelrun.h"
#include "labels/numbering.h"
#include "platform/lqerror.h"
#include "platform/report.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace labels {

using core::Screens;

namespace {

// Twips of the original layout in pixels.
constexpr int px(int twips)
{
    // The scale is 15 twips per pixel, and integer division rounds down: 12525 twips gives 835 px.
    return twips / 15;
}
// The window's 12735 × 9375 twips include its frame; ours are the client area's,
// the viewer with a small margin round it.
constexpr int kMargin = 6;
// This comes to 835 × 553 px, since 8295 ÷ 15 = 553.
const QSize kViewer(px(12525), px(8295));
const QColor kLabelTint(235, 235, 230);

template <class T> T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

} // namespace

// Returns 100 while nothing is recorded. Otherwise it rounds to nearest with halves to even; for
// example, width 201 over a recorded 200 gives 100.5, which becomes 100.
int preview_zoom(int width, int recorded)
{
    if (recorded <= 0)
        return 100;
    return int(std::nearbyint(100.0 * width / recorded)); // the default rounding mode: halves to even
}

// Adds the growth to the recorded extent. When the sum is zero or negative, the current extent is
// kept; for example, 553 with a change of -600 gives -47, so the current extent stays.
int viewer_extent(int recordedViewer, int change, int current)
{
    return recordedViewer + change > 0 ? recordedViewer + change : current;
}

// ---- wait window ----

QPixmap genrepwait_frm::picture()
{
    // Painted in code at fixed pixel positions that match Image1's 285 × 92 geometry.
    QPixmap pm(285, 92);
    pm.fill(QColor(212, 208, 200));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bar(0, 0, 285, 0);
    bar.setColorAt(0, QColor(10, 36, 106));
    bar.setColorAt(1, QColor(166, 202, 240));
    p.fillRect(QRect(0, 0, 285, 18), bar);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(6, 0, 270, 18), Qt::AlignVCenter | Qt::AlignLeft, core::program_title());
    // The product mark: a quill over a lamp's glow.
    p.setPen(Qt::NoPen);
    QRadialGradient glow(QPointF(34, 55), 22);
    glow.setColorAt(0, QColor(255, 230, 120));
    glow.setColorAt(1, QColor(240, 160, 40));
    p.setBrush(glow);
    p.drawEllipse(QPointF(34, 55), 20, 20);
    QPainterPath quill;
    quill.moveTo(24, 72);
    quill.cubicTo(30, 52, 40, 40, 50, 34);
    quill.cubicTo(46, 48, 38, 60, 26, 70);
    quill.closeSubpath();
    p.setBrush(QColor(30, 50, 110));
    p.drawPath(quill);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, 91, 284, 91);
    p.drawLine(284, 0, 284, 91);
    f.setBold(false);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(70, 34, 205, 18), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Generating report."));
    p.drawText(QRect(70, 54, 205, 18), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Please wait..."));
    return pm;
}

genrepwait_frm::genrepwait_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Generating report"));
    // With no parent given, the dialog attaches to the main window when the registry has one.
    if (!parent)
        if (QWidget *main = Screens::find(QStringLiteral("menuFrm")))
            setParent(main);
    // The flags are set after setParent because setParent resets a widget's window flags.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    // This makes the window 286 × 93 px, one pixel wider and taller than its picture.
    setFixedSize(px(4290), px(1395));
    Image1 = named(new QLabel(this), QStringLiteral("Image1"));
    Image1->setPixmap(picture());
    Image1->setGeometry(0, 0, 285, 92);
    core::place_centred_when_shown(this);
    Timer1 = named(new QTimer(this), QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &genrepwait_frm::Timer1_Timer);
    Timer1->start();
    // The wait cursor is pushed here and popped in the destructor, so it lasts exactly as long as
    // this window.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

genrepwait_frm::~genrepwait_frm()
{
    QApplication::restoreOverrideCursor();
}

// The order is: close the old preview with its numbers, load the new one (its Form_Load numbers
// the labels), accept this dialog, then show the preview.
void genrepwait_frm::Timer1_Timer()
{
    Timer1->stop();
    // One preview at a time: an earlier one goes first, with its numbers.
    close_label_preview();
    Screens::load(PreviewLbls::formName());
    accept();
    Screens::show(PreviewLbls::formName());
}

// ---- preview ----

PreviewLbls::PreviewLbls(QWidget *parent) : QWidget(parent)
{
    setObjectName(formName());
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    setFont(f);
    Delete_b = named(new QPushButton(QStringLiteral("Delete Label"), this), QStringLiteral("Delete_b"));
    add_b = named(new QPushButton(QStringLiteral("Add Label"), this), QStringLiteral("add_b"));
    for (QPushButton *b : {Delete_b, add_b})
        b->setMinimumSize(px(1215), px(315));
    Label1 = named(new QLabel(QStringLiteral("Label map chosen:"), this), QStringLiteral("Label1"));
    QFont f9 = f;
    f9.setPointSize(9);
    Label1->setFont(f9);
    account_l = named(new QLabel(this), QStringLiteral("account_l"));
    account_l->setTextFormat(Qt::PlainText);
    QFont bold = f9;
    bold.setBold(true);
    account_l->setFont(bold);

    // The printer is owned through unique_ptr. The destructor deletes CRViewer first because the
    // viewer draws on this printer.
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setFullPage(true);
    CRViewer = named(new QPrintPreviewWidget(m_printer.get(), this), QStringLiteral("CRViewer"));
    // A custom zoom mode lets resizeEvent set its own zoom factors.
    CRViewer->setZoomMode(QPrintPreviewWidget::CustomZoom);
    connect(CRViewer, &QPrintPreviewWidget::paintRequested, this, &PreviewLbls::paintRequested);

    // The top row keeps its own layout; the viewer follows the window by the resize rule.
    auto *top = new QWidget(this);
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(6, 6, 6, 4);
    row->addWidget(Delete_b);
    row->addWidget(add_b);
    row->addSpacing(24);
    row->addWidget(Label1);
    row->addWidget(account_l, 1);
    // The top row and the viewer are placed by hand with no layout on the window. m_startSize is
    // the viewer's bottom-right corner plus the margin and serves as both sizeHint and the size
    // used at load.
    top->setGeometry(0, 0, kViewer.width() + 2 * kMargin, top->sizeHint().height());
    top->setObjectName(QStringLiteral("toprow"));
    CRViewer->setGeometry(kMargin, top->geometry().bottom() + 1, kViewer.width(), kViewer.height());
    m_startSize = QSize(CRViewer->geometry().right() + 1 + kMargin, CRViewer->geometry().bottom() + 1 + kMargin);

    connect(Delete_b, &QPushButton::clicked, this, &PreviewLbls::Delete_b_Click);
    connect(add_b, &QPushButton::clicked, this, &PreviewLbls::add_b_Click);
    // Whatever ends the program, the labels lose their numbers.
    core::at_program_end(this, [this] { removeNumbers(); });
    // Watches the main window's close, so the numbers come off when it closes.
    if (QWidget *main = Screens::find(QStringLiteral("menuFrm")))
        main->installEventFilter(this);

    Form_Load();
}

PreviewLbls::~PreviewLbls()
{
    // Strips the numbers if they are still on.
    removeNumbers();
    delete CRViewer; // before the printer it draws on
}

QSize PreviewLbls::sizeHint() const
{
    return m_startSize;
}

// m_loading stays true if anything throws, which keeps resizeEvent from rescaling a half-loaded
// window.
void PreviewLbls::Form_Load()
{
    m_loading = true;
    try {
        move(0, 0);
        resize(m_startSize);
        const LabelRunState &state = LabelRunState::instance();
        account_l->setText(state.label_format_name);
        // The labels are numbered and m_numbered is set before anything that can throw, so even a
        // failed load has its numbers stripped later.
        number_labels();
        m_numbered = true;
        // Recorded after the resize to m_startSize. resizeEvent measures every later change
        // against this size.
        m_recordedWindow = size();
        m_recordedViewer = CRViewer->size();
        if (!state.format)
            throw platform::LqError(platform::errnum::Invalid, QStringLiteral("No label format has been chosen."));
        setWindowTitle(state.format->ltype + QStringLiteral(" - ") + state.format->lsize);
        m_layout = load_sheet_layout(sheet_layout_path(state.format->ltype));
        m_printer->setPageLayout(sheet_page_layout(*m_layout));
        m_rows = read_formula_rows();
        const SheetLayout layout = *m_layout;
        // The page source captures a copy of the layout but reads m_rows through this, so rows
        // re-read by refresh appear on the next updatePreview. Zero rows still give one page.
        m_source = std::make_shared<platform::FreeReport>(
            [this, layout](QPaintDevice *, const QRectF &) {
                return std::max(1, sheet_page_count(layout, m_rows.size()));
            },
            [this, layout](QPainter &painter, int page, const QRectF &) {
                draw_sheet_page(painter, layout, m_rows, page, kLabelTint);
            });
        CRViewer->setZoomFactor(1.0);
        CRViewer->updatePreview();
        m_loading = false;
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("Form_load"));
    }
}

void PreviewLbls::paintRequested(QPrinter *printer)
{
    // There are no pages until Form_Load has built the source.
    if (!m_source)
        return;
    try {
        platform::render_report(*m_source, printer);
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("CRViewer"));
    }
}

int PreviewLbls::pageCount() const
{
    // Reports 0 pages while there is no source.
    return m_source ? CRViewer->pageCount() : 0;
}

void PreviewLbls::refresh()
{
    if (!m_source)
        return;
    try {
        m_rows = read_formula_rows();
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("refresh"));
        return;
    }
    CRViewer->updatePreview();
}

bool PreviewLbls::eventFilter(QObject *watched, QEvent *e)
{
    // Matches the main window by object name, the same name used when the filter was installed.
    if (e->type() == QEvent::Close && watched->objectName() == QLatin1String("menuFrm"))
        removeNumbers();
    return QWidget::eventFilter(watched, e);
}

bool PreviewLbls::event(QEvent *e)
{
    // Each show or activation clears m_loading, which lets resizeEvent rescale from then on.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        Form_Activate();
    return QWidget::event(e);
}

void PreviewLbls::Form_Activate()
{
    m_loading = false;
}

void PreviewLbls::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Does nothing while loading or before a window size has been recorded.
    if (m_loading || !m_recordedWindow.isValid() || m_recordedWindow.width() <= 0)
        return;
    const int dh = height() - m_recordedWindow.height();
    const int dw = width() - m_recordedWindow.width();
    CRViewer->resize(viewer_extent(m_recordedViewer.width(), dw, CRViewer->width()),
                     viewer_extent(m_recordedViewer.height(), dh, CRViewer->height()));
    // For example, a recorded width of 847 and a window width of 1270 give 149.9, which rounds to
    // 150 and a zoom factor of 1.5.
    m_zoom = preview_zoom(width(), m_recordedWindow.width());
    CRViewer->setZoomFactor(m_zoom / 100.0);
}

void PreviewLbls::closeEvent(QCloseEvent *e)
{
    removeNumbers();
    e->accept();
    // The form is also removed from the registry, so the next run loads a fresh preview.
    Screens::unloadLater(formName());
}

void PreviewLbls::removeNumbers()
{
    // Guarded so that the many exit paths strip the numbers only once.
    if (!m_numbered)
        return;
    m_numbered = false;
    try {
        strip_label_numbers();
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("Form_Unload"));
    }
}

void PreviewLbls::Delete_b_Click()
{
    Screens::show(QStringLiteral("labelaudit_frm"));
}

void PreviewLbls::add_b_Click()
{
    Screens::show(QStringLiteral("addlabel_frm"));
}

void close_label_preview()
{
    // Acts only when a preview is loaded. It strips the numbers first, then unloads the form at
    // once rather than later.
    if (auto *p = Screens::find<PreviewLbls>(PreviewLbls::formName())) {
        p->removeNumbers();
        Screens::unload(PreviewLbls::formName());
    }
}

} // namespace labels
