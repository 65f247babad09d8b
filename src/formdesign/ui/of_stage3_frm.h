#pragma once

#include "formdesign/ui/wizardstep.h"

#include <QColor>

class QComboBox;
class QLabel;

namespace formdesign {

class PagePreview;

// The own-page path's last window: the form's font, size and colour, a preview
// of the page with the form in place, and the save.
class of_stage3_frm : public WizardStep {
    Q_OBJECT
public:
    explicit of_stage3_frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("of_stage3_frm"); }
    // Point size in the list -> HTML font size 1..7.
    static QString htmlFontSize(const QString &points);

    QComboBox *lstFontName = nullptr;
    QComboBox *lstFontSize = nullptr;
    QPushButton *lstfontcolor_c = nullptr;
    QLabel *lstfontcolor_l = nullptr;
    QLabel *lstfontcolor1_l = nullptr;
    QPushButton *save_b = nullptr;
    QPushButton *Preview_b = nullptr;
    PagePreview *WB1 = nullptr;
    QPushButton *help_b = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *Next_b = nullptr;

    bool pageSaved() const { return m_pageSaved; }

public Q_SLOTS:
    void lstfontcolor_c_Click();
    void Preview_b_Click();
    void save_b_Click();
    void Next_b_Click();
    void back_b_Click();

private:
    void storeFontValues();

    bool m_pageSaved = false;
    QColor m_colour = Qt::black;
};

} // namespace formdesign
