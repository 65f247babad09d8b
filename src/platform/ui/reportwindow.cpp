/*
 * A print-preview dialog for a PageSource. The embedded QPrintPreviewWidget asks paint() to lay
 * pages out on a high-resolution printer using the default page layout, while print_Click and
 * pdf_Click render the same source to a chosen printer or to a PDF file. Every prompt goes through
 * the ReportDialogs set process-wide by setReportDialogs, and an action whose prompt is missing
 * does nothing. withProgress wraps each render and routes both layout and page progress into
 * showProgress, which updates the status label, opens a separate progress window for large jobs
 * and lets pending events run about every 50 ms. A guard clears the callback and closes that
 * window however the work ends.
 */
#include "platform/ui/reportwindow.h"

#include "platform/lqerror.h"
#include "platform/screenwait.h"

#include <QApplication>
#include <QFileInfo>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace platform {

namespace {
// One process-wide copy, read at the moment of each action, so a later setReportDialogs also
// applies to windows already open.
ReportDialogs &dialogs()
{
    static ReportDialogs d;
    return d;
}
} // namespace

void setReportDialogs(const ReportDialogs &d)
{
    dialogs() = d;
}

ReportWindow::ReportWindow(QWidget *parent) : QDialog(parent)
{
    // The preview lays pages out on the same paper as printing and PDF do.
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setPageLayout(default_page_layout());
    // The preview only gets a raw pointer to the printer that m_printer owns, hence the deletion
    // order in the destructor.
    m_preview = new QPrintPreviewWidget(m_printer.get(), this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    m_preview->setZoomFactor(1.0);
    m_preview->setViewMode(QPrintPreviewWidget::SinglePageView);
    // Each time the preview lays out pages it calls paint with its own printer.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, &ReportWindow::paint);
    // Lets a fixed zoom snap back after the preview changes.
    connect(m_preview, &QPrintPreviewWidget::previewChanged, this, &ReportWindow::zoomChanged);

    auto button = [this](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    auto *prev = button(QStringLiteral("previous_b"), QStringLiteral("&Previous page"));
    auto *next = button(QStringLiteral("next_b"), QStringLiteral("&Next page"));
    auto *zoomIn = button(QStringLiteral("zoomin_b"), QStringLiteral("Zoom &in"));
    auto *zoomOut = button(QStringLiteral("zoomout_b"), QStringLiteral("Zoom &out"));
    print_b = button(QStringLiteral("print_b"), QStringLiteral("P&rint..."));
    pdf_b = button(QStringLiteral("pdf_b"), QStringLiteral("&Save as PDF..."));
    close_b = button(QStringLiteral("close_b"), QStringLiteral("&Close"));
    close_b->setDefault(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status_l"));
    m_status->setTextFormat(Qt::PlainText);

    connect(prev, &QPushButton::clicked, this, [this] { m_preview->setCurrentPage(m_preview->currentPage() - 1); });
    connect(next, &QPushButton::clicked, this, [this] { m_preview->setCurrentPage(m_preview->currentPage() + 1); });
    // The preview tells nothing of zoom changes: check after each of ours.
    connect(zoomIn, &QPushButton::clicked, m_preview, [this] {
        m_preview->zoomIn();
        zoomChanged();
    });
    connect(zoomOut, &QPushButton::clicked, m_preview, [this] {
        m_preview->zoomOut();
        zoomChanged();
    });
    connect(print_b, &QPushButton::clicked, this, &ReportWindow::print_Click);
    connect(pdf_b, &QPushButton::clicked, this, &ReportWindow::pdf_Click);
    connect(close_b, &QPushButton::clicked, this, &QDialog::reject);

    auto *bar = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(prev), static_cast<QWidget *>(next), static_cast<QWidget *>(zoomIn),
                       static_cast<QWidget *>(zoomOut)})
        bar->addWidget(w);
    bar->addWidget(m_status, 1);
    bar->addWidget(print_b);
    bar->addWidget(pdf_b);
    bar->addWidget(close_b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_preview, 1);
}

// Members are destroyed before the QDialog base deletes child widgets, so without the explicit
// delete the preview would still exist after m_printer is gone.
ReportWindow::~ReportWindow()
{
    delete m_preview; // before the printer it draws on
}

// A null source disables printing and PDF; updatePreview still asks for pages, and paint draws
// none.
void ReportWindow::setSource(std::shared_ptr<PageSource> source)
{
    m_source = std::move(source);
    print_b->setEnabled(m_source != nullptr);
    pdf_b->setEnabled(m_source != nullptr);
    m_preview->updatePreview();
}

void ReportWindow::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Open at the top of the first page.
    QTimer::singleShot(0, this, [this] {
        if (auto *view = m_preview->findChild<QGraphicsView *>()) {
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
        }
    });
}

void ReportWindow::setFixedZoom(bool on)
{
    m_fixedZoom = on;
    // Turning the fixed zoom on snaps to 100% at once.
    zoomChanged();
}

int ReportWindow::pageCount() const
{
    // Reports 0 without a source, whatever pages the preview still holds.
    return m_source ? m_preview->pageCount() : 0;
}

void ReportWindow::showProgress(const QString &text, qint64 done, qint64 total, bool large)
{
    // large only matters for opening the window; once open it stays, even for later small jobs,
    // until endProgress.
    if (large && !m_progress) {
        // Beside the report window, which shows once its pages are laid out.
        auto *window = new QWidget(isVisible() ? this : parentWidget(), Qt::Dialog);
        m_progress.reset(window);
        window->setObjectName(QStringLiteral("reportprogress_w"));
        window->setWindowTitle(windowTitle());
        auto *label = new QLabel(window);
        label->setObjectName(QStringLiteral("progress_l"));
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(320);
        auto *bar = new QProgressBar(window);
        bar->setObjectName(QStringLiteral("progress_pb"));
        // Tenths of a percent: row 250 of 1000 sets the bar to 250.
        bar->setRange(0, 1000);
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(label);
        layout->addWidget(bar);
        label->setText(text);
        window->adjustSize();
        // Over the window the user worked in.
        const QWidget *over = window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
        if (over)
            window->move(over->geometry().center() - window->rect().center());
        window->show();
        // On screen with its text before the work holds the screen thread again.
        ScreenWait::untilDrawn(window->windowHandle());
        // Starts the clock that spaces out event handling below.
        m_sinceEvents.start();
    }
    m_status->setText(text);
    if (m_progress) {
        m_progress->findChild<QLabel *>(QStringLiteral("progress_l"))->setText(text);
        // A total of 0 leaves the bar unchanged; the product is taken in qint64, so large row
        // counts cannot overflow.
        if (total > 0)
            m_progress->findChild<QProgressBar *>(QStringLiteral("progress_pb"))->setValue(int(done * 1000 / total));
    }
    // The windows are drawn, and timers and posted events run, now and then; input waits.
    if (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= 50 || done == total) {
        ScreenWait::handlePending();
        m_sinceEvents.restart();
    }
}

void ReportWindow::endProgress()
{
    m_progress.reset();
    // Invalidated so that the next job's first call handles events at once.
    m_sinceEvents.invalidate();
}

bool ReportWindow::progress(int done, int total)
{
    // E.g. "Printing page 3 of 40"; the window opens for 20 pages or more, and the render is
    // always told to go on.
    showProgress(QStringLiteral("%1 page %2 of %3").arg(m_doing).arg(done).arg(total), done, total, total >= 20);
    return true;
}

void ReportWindow::withProgress(const QString &doing, const std::function<void()> &work)
{
    m_doing = doing;
    // Layout counts rows, and a window opens from 1000 rows.
    m_source->setLayoutProgress([this](qsizetype done, qsizetype total) {
        showProgress(QStringLiteral("Laying out the report: row %1 of %2").arg(done).arg(total), done, total,
                     total >= 1000);
    });
    struct End {
        ReportWindow *w;
        // Runs both on return and when work throws, so the callback holding this never outlives
        // the job.
        ~End()
        {
            if (w->m_source)
                w->m_source->setLayoutProgress({});
            w->endProgress();
        }
    } end{this};
    work();
}

void ReportWindow::paint(QPrinter *printer)
{
    if (!m_source)
        return;
    try {
        int pages = 0;
        withProgress(QStringLiteral("Laying out"), [&] {
            pages = render_report(*m_source, printer, 1, 0, [this](int d, int t) { return progress(d, t); });
        });
        // Only reached when render_report returns; an LqError leaves the status unchanged and goes
        // to fail.
        m_status->setText(pages == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(pages));
    } catch (const LqError &e) {
        fail(e, QStringLiteral("preview"));
    }
}

void ReportWindow::zoomChanged()
{
    // m_snapping stops a nested call in case the setters below signal back into this method.
    if (!m_fixedZoom || m_snapping)
        return;
    if (m_preview->zoomMode() != QPrintPreviewWidget::CustomZoom || !qFuzzyCompare(m_preview->zoomFactor(), 1.0)) {
        m_snapping = true;
        m_preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
        m_preview->setZoomFactor(1.0);
        m_snapping = false;
    }
}

void ReportWindow::print_Click()
{
    if (!m_source || !dialogs().print)
        return;
    // canPrint is optional; without it printing is allowed.
    if (dialogs().canPrint && !dialogs().canPrint())
        return;
    const int pages = m_preview->pageCount();
    const std::optional<ReportPrintChoice> choice = dialogs().print(windowTitle(), pages);
    // A cancel or an empty printer name prints nothing.
    if (!choice || choice->printer.isEmpty())
        return;
    try {
        QPrinter printer(QPrinter::HighResolution);
        // A name containing '/' is taken as a PDF file path, any other as a printer name.
        if (choice->printer.contains(QLatin1Char('/'))) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(choice->printer);
        } else {
            printer.setPrinterName(choice->printer);
        }
        printer.setPageLayout(default_page_layout());
        printer.setDocName(windowTitle());
        // A copy count below 1 becomes 1.
        const int copies = qMax(1, choice->copies);
        printer.setCopyCount(copies);
        // A printer that cannot make copies itself gets the pages that many times.
        const int runs = printer.supportsMultipleCopies() ? 1 : copies;
        int put = 0;
        withProgress(QStringLiteral("Printing"), [&] {
            for (int run = 0; run < runs; ++run) {
                if (run > 0)
                    printer.newPage();
                // put adds the pages of every run: three runs of 4 pages give 12.
                put += render_report(*m_source, &printer, choice->fromPage, choice->toPage,
                                     [this](int d, int t) { return progress(d, t); });
            }
        });
        // Emitted only when every run has finished without an LqError.
        Q_EMIT pagesPut(put);
    } catch (const LqError &e) {
        fail(e, QStringLiteral("print"));
    }
}

void ReportWindow::pdf_Click()
{
    if (!m_source || !dialogs().savePdf)
        return;
    // m_pdfName is offered as the name; an empty answer is a cancel.
    QString path = dialogs().savePdf(QStringLiteral("Save as PDF"), m_pdfName);
    if (path.isEmpty())
        return;
    // A name typed without an extension is still a PDF file.
    if (QFileInfo(path).suffix().isEmpty()) {
        // "report." and "report" both become "report.pdf"; "report.txt" is kept as typed.
        if (path.endsWith(QLatin1Char('.')))
            path.chop(1);
        path += QStringLiteral(".pdf");
    }
    // An existing file is kept unless a replace prompt exists and agrees.
    if (QFileInfo::exists(path) && !(dialogs().replace && dialogs().replace(path)))
        return;
    try {
        int pages = 0;
        withProgress(QStringLiteral("Saving"), [&] {
            pages = write_report_pdf(*m_source, path, default_page_layout(),
                                     [this](int d, int t) { return progress(d, t); });
        });
        m_status->setText(QStringLiteral("Saved %1 pages").arg(pages));
        Q_EMIT pagesPut(pages);
    } catch (const LqError &e) {
        fail(e, QStringLiteral("pdf"));
    }
}

void ReportWindow::fail(const LqError &error, const QString &procedure)
{
    // The window's object name and the action ("preview", "print" or "pdf") go with the error;
    // without a failed prompt the error is dropped.
    if (dialogs().failed)
        dialogs().failed(error, objectName(), procedure);
}

} // namespace platform
