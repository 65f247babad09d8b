/*
 * Declares the first wizard step's widget. Its child controls are public pointers, and each button
 * has a slot. A private helper takes one of the line edits, and a remembered colour starts as
 * black.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace templates {

// The template wizard's first step: background picture, logo, the web address of
// the pictures and the background colour.
class background_frm : public QWidget {
    Q_OBJECT
public:
    explicit background_frm(QWidget *parent = nullptr);
    // Matches the name that fontform_frm's Back hands to core::Screens::show.
    static QString formName() { return QStringLiteral("background_frm"); }

    QLabel *Label5 = nullptr;
    QLabel *Label4 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *bgBrowse_b = nullptr;
    QLineEdit *Text2 = nullptr;
    QPushButton *lgBrowse_b = nullptr;
    QLineEdit *imgURL_t = nullptr;
    QLabel *Label6 = nullptr;
    QPushButton *bgPalette_b = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label12 = nullptr;
    QPushButton *next = nullptr;
    QPushButton *cancel = nullptr;

public Q_SLOTS:
    void bgBrowse_b_Click();
    void lgBrowse_b_Click();
    void bgPalette_b_Click();
    void next_Click();
    void cancel_Click();

private:
    void choosePicture(QLineEdit *box);
    QColor m_lastColour = Qt::black;
};

} // namespace templates
