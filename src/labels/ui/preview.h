#pragma once

#include "labels/sheet.h"

#include <QDialog>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;
class QTimer;

namespace platform {
class PageSource;
}

namespace labels {

// Zoom of the preview for a window `width` wide that was `recorded` wide after its
// load: 100 × width ÷ recorded, a half to the even neighbour; 100 while nothing is recorded.
int preview_zoom(int width, int recorded);
// A viewer extent after the window grew by `change`: kept when it would vanish.
int viewer_extent(int recordedViewer, int change, int current);

// "Generating report. Please wait...": shown modally by the label run; one tick
// later it opens the label preview and goes.
class genrepwait_frm : public QDialog {
    Q_OBJECT
public:
    explicit genrepwait_frm(QWidget *parent = nullptr);
    ~genrepwait_frm() override;
    static QString formName() { return QStringLiteral("genrepwait_frm"); }
    static QPixmap picture(); // the 285 × 92 picture that fills the window

    QTimer *Timer1;
    QLabel *Image1;

public Q_SLOTS:
    void Timer1_Timer();
};

// The generated labels on their sheets, numbered while the window is open.
class PreviewLbls : public QWidget {
    Q_OBJECT
public:
    explicit PreviewLbls(QWidget *parent = nullptr);
    ~PreviewLbls() override;
    static QString formName() { return QStringLiteral("PreviewLbls"); }

    QPushButton *Delete_b;
    QPushButton *add_b;
    QLabel *Label1;
    QLabel *account_l;
    QPrintPreviewWidget *CRViewer;

    bool loading() const { return m_loading; }
    int zoom() const { return m_zoom; }
    int pageCount() const;
    QSize sizeHint() const override;

public Q_SLOTS:
    // The viewer reads formula_tbl again.
    void refresh();
    void Delete_b_Click();
    void add_b_Click();
    void Form_Activate();
    // Takes the numbers off the labels; later calls do nothing.
    void removeNumbers();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void Form_Load();
    void paintRequested(QPrinter *printer);

    bool m_loading = true;
    bool m_numbered = false;
    int m_zoom = 100;
    QSize m_startSize;
    QSize m_recordedWindow;
    QSize m_recordedViewer;
    std::optional<SheetLayout> m_layout;
    QList<QStringList> m_rows;
    std::unique_ptr<QPrinter> m_printer;
    std::shared_ptr<platform::PageSource> m_source;
};

// Closes the label preview when it is open (its numbers removed).
void close_label_preview();

} // namespace labels
