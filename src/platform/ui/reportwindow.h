#pragma once

#include "platform/report.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPrinter>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPrintPreviewWidget;
class QPushButton;

namespace platform {

class LqError;

// Where a report window asks and reports: the program routes these through its
// prompts and error trap.
struct ReportPrintChoice {
    QString printer; // a printer name, or a file path for output to a file
    int copies = 1;
    int fromPage = 0; // 1-based; 0 = all
    int toPage = 0;
};
struct ReportDialogs {
    // False (having told the user) when nothing can be printed.
    std::function<bool()> canPrint;
    std::function<std::optional<ReportPrintChoice>(const QString &title, int pages)> print;
    std::function<QString(const QString &title, const QString &proposed)> savePdf; // "" = cancelled
    // True when the existing file at path may be replaced.
    std::function<bool(const QString &path)> replace;
    std::function<void(const LqError &error, const QString &source, const QString &procedure)> failed;
};
void setReportDialogs(const ReportDialogs &dialogs);

// A report on screen: the pages in a print preview, with Print and Save as PDF.
class ReportWindow : public QDialog {
    Q_OBJECT
public:
    explicit ReportWindow(QWidget *parent = nullptr);
    ~ReportWindow() override;

    // Shows the report; a null source leaves the window empty.
    void setSource(std::shared_ptr<PageSource> source);
    PageSource *source() const { return m_source.get(); }
    // The file name Save as PDF proposes.
    void setPdfName(const QString &name) { m_pdfName = name; }
    // Keep the pages at 100 % whatever zoom is asked for.
    void setFixedZoom(bool on);
    QPrintPreviewWidget *previewWidget() const { return m_preview; }
    int pageCount() const;

public Q_SLOTS:
    void print_Click();
    void pdf_Click();

Q_SIGNALS:
    // After printing or saving: the pages put out (copies counted).
    void pagesPut(int pages);

protected:
    void showEvent(QShowEvent *e) override;

    QPrintPreviewWidget *m_preview;
    QPushButton *print_b;
    QPushButton *pdf_b;
    QPushButton *close_b;
    QLabel *m_status;

private:
    void paint(QPrinter *printer);
    // What a layout or an output of the report has done: shown, once the work is large, in a
    // progress window of its own (the report window may not be on screen yet), with the screen's
    // events handled now and then meanwhile; input waits until the work is done.
    void showProgress(const QString &text, qint64 done, qint64 total, bool large);
    void endProgress();
    bool progress(int done, int total);
    // Runs work (a layout or an output) with its progress shown as `doing` says.
    void withProgress(const QString &doing, const std::function<void()> &work);
    void zoomChanged();
    void fail(const LqError &error, const QString &procedure);

    QString m_doing;                     // "Printing", "Saving" ... of the work running
    std::unique_ptr<QWidget> m_progress; // the progress window, while shown
    QElapsedTimer m_sinceEvents;
    std::unique_ptr<QPrinter> m_printer;
    std::shared_ptr<PageSource> m_source;
    QString m_pdfName = QStringLiteral("report.pdf");
    bool m_fixedZoom = false;
    bool m_snapping = false;
};

} // namespace platform
