#pragma once

#include "formdesign/ui/wizardstep.h"

#include <QColor>
#include <QSize>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace formdesign {

// The logo preview keeps the picture's proportions within 1600 twips of width
// and 2600 of height; the width it chose comes back through width.
double getprop_height(double height, double width, double &previewWidth);
constexpr int kTwipsPerPixel = 15;
// Pixels shown for a picture of the given pixel size.
QSize logo_preview_size(const QSize &pictureSize);

// "#" and six upper-case hex digits, red first.
QString colour_text(const QColor &colour);

// Point sizes offered and the HTML size each is stored as (1 for any other number).
int html_size_of_points(int points);
QString points_of_html_size(const QString &htmlSize); // "" outside 1..7

// Step 3: the logo and its alternative text.
class builder2_frm : public WizardStep {
    Q_OBJECT
public:
    explicit builder2_frm(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Image1 = nullptr;
    QLineEdit *upload_t = nullptr;
    QPushButton *upload_b = nullptr;
    QLineEdit *description_t = nullptr;
    QPushButton *description_b = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;

    QString altText() const { return m_altText; }

public Q_SLOTS:
    void upload_b_Click();
    void description_b_Click();
    void next_b_Click();

private:
    void Form_Load();
    bool showLogo(const QString &path);

    QString m_altText;
};

// Step 4: colours and page title.
class builder3_frm : public WizardStep {
    Q_OBJECT
public:
    explicit builder3_frm(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *bgcolor_t = nullptr;
    QPushButton *bgcolor_b = nullptr;
    QLineEdit *fgcolor_t = nullptr;
    QPushButton *fgcolor_b = nullptr;
    QLineEdit *top_t = nullptr;
    QPushButton *Top_b = nullptr;
    QLineEdit *pagetitle_t = nullptr;
    QPushButton *ptitle_b = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;

public Q_SLOTS:
    void next_b_Click();

private:
    void Form_Load();
    void chooseColour(QLineEdit *box, bool preset, bool topBar);

    // The screen's one colour dialog keeps its colour from one use to the next;
    // invalid until a colour was given or chosen.
    QColor m_dialogColour;
};

// Step 5: heading and fonts.
class builder5_frm : public WizardStep {
    Q_OBJECT
public:
    explicit builder5_frm(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *heading_t = nullptr;
    QComboBox *font_c = nullptr;
    QPushButton *bold_b = nullptr;
    QPushButton *italic_b = nullptr;
    QComboBox *size_c = nullptr;
    QGroupBox *font_rest_c = nullptr;
    QComboBox *font_res_c = nullptr;
    QComboBox *size_res_c = nullptr;
    QPushButton *preview_b = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;

    bool boldFlag() const { return m_bold; }
    bool italicFlag() const { return m_italic; }

public Q_SLOTS:
    void next_b_Click();
    void preview_b_Click();

private:
    void Form_Load();
    void showFlag(QPushButton *b, const QString &picture, bool down);

    bool m_bold = false;
    bool m_italic = false;
};

} // namespace formdesign
