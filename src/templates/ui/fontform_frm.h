/*
 * Declares the second wizard step's widget. Its child controls are public pointers filled by the
 * constructor, and its slots serve the buttons and the preview. A private part keeps the margin
 * pairs and a few flags that steer signal handling. formName is the name core::Screens loads,
 * shows and unloads it under, and the event filter watches the margin boxes for focus loss.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QWebEngineView;

namespace templates {

// The template wizard's second step: body font, footer table and margins, with a
// live preview of the page.
class fontform_frm : public QWidget {
    Q_OBJECT
public:
    explicit fontform_frm(QWidget *parent = nullptr);
    ~fontform_frm() override;
    static QString formName() { return QStringLiteral("fontform_frm"); }

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QComboBox *Combo1 = nullptr;
    QComboBox *Combo2 = nullptr;
    QCheckBox *Check1 = nullptr;
    QCheckBox *Check2 = nullptr;
    QPushButton *fgPalette_b = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *Label13 = nullptr;
    QLabel *Label6 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QComboBox *ftFontName_c = nullptr;
    QComboBox *ftFontSize_c = nullptr;
    QCheckBox *ftBold_ch = nullptr;
    QCheckBox *ftItalic_ch = nullptr;
    QPushButton *ftColor_b = nullptr;
    QLabel *Label14 = nullptr;
    QLabel *Label12 = nullptr;
    QLineEdit *tbl_ht_t = nullptr;
    QPushButton *tblColor_b = nullptr;
    QLabel *Label16 = nullptr;
    QLabel *Label15 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QWebEngineView *WebBrowser1 = nullptr;
    QGroupBox *Frame4 = nullptr;
    QLineEdit *Lmar_t = nullptr;
    QScrollBar *VScroll1 = nullptr;
    QLineEdit *tmar_t = nullptr;
    QScrollBar *VScroll2 = nullptr;
    QLineEdit *rmar_t = nullptr;
    QScrollBar *VScroll3 = nullptr;
    QLineEdit *bmar_t = nullptr;
    QScrollBar *VScroll4 = nullptr;
    QPushButton *back = nullptr;
    QPushButton *next = nullptr;
    QPushButton *cancel = nullptr;

public Q_SLOTS:
    void refreshpreview();
    void back_Click();
    void next_Click();
    void cancel_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One margin's text box and scroll bar, kept in m_margins in the order Left, Top, Right,
    // Bottom.
    struct Margin {
        QLineEdit *box;
        QScrollBar *bar;
        // True only for the Left margin.
        bool left;
    };
    QComboBox *makeCombo(const QString &name, const QStringList &entries, const QString &initial);
    void chooseColour(QLabel *text, QLabel *swatch, QString *field);
    void marginBarMoved(int index, int value);
    void marginBoxChanged(int index);
    void marginBoxLeft(int index);
    QString &marginField(int index);
    void storeBody();
    // Reads the flag that says whether a combo's text came from its list.
    bool picked(const QComboBox *box) const;

    QList<Margin> m_margins;
    // Start colour for the next colour prompt, updated only when a colour is accepted.
    QColor m_lastColour = Qt::black;
    // True while the constructor fills the controls; refreshpreview does nothing until it is
    // cleared.
    bool m_opening = true;
    // Set after the first preview failure is logged, so later failures in the same instance stay
    // silent.
    bool m_skeletonReported = false;
    int m_boxDriving = -1; // the margin whose box is moving its bar
};

} // namespace templates
