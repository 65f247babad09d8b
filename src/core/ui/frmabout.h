#pragma once

#include <QDialog>
#include <QPixmap>
#include <QStringList>

class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;

namespace core {

// A credit line's look: its last two characters "%b" bold, "%i" italic, "%l"
// both, and are then not drawn; any other line is drawn whole and plain.
struct CreditStyle {
    QString text;
    bool bold = false;
    bool italic = false;
};
CreditStyle credit_style(const QString &line);

// The picture the credits rise through, one pixel a step.
class CreditsScroller : public QWidget {
    Q_OBJECT
public:
    explicit CreditsScroller(QWidget *parent = nullptr);
    void step(const QStringList &lines, int &lineIndex, int &scrollCount);
    const QPixmap &canvas() const { return m_canvas; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap m_canvas;
};

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    QLabel *picIcon;
    QLabel *lblTitle;
    QLabel *lblVersion;
    QLabel *Label4;
    QLabel *adm;
    QLabel *Label5;
    QLabel *org;
    QPushButton *Command1;
    QTextEdit *Text1;
    CreditsScroller *piccredits;
    QTimer *init_tmr;
    QTimer *tmrcredits;
    QPushButton *cmdSysInfo;
    QPushButton *Command2;
    QLabel *lblDisclaimer;

    const QStringList &credits() const { return m_credits; }
    int lineIndex() const { return m_lineIndex; }
    int scrollCount() const { return m_scrollCount; }

    static QString version_text(); // "Version 0.1.0 Pre-release version"
    static QString support_page_url();
    // Starts the desktop's system-information program, or says it is unavailable.
    static void StartSysInfo();

public Q_SLOTS:
    void init_tmr_Timer();
    void tmrcredits_Timer();
    void cmdSysInfo_Click();
    void Command1_Click();
    void Command2_Click();

private:
    QStringList m_credits;
    int m_lineIndex = 0;
    int m_scrollCount = 0;
};

} // namespace core
