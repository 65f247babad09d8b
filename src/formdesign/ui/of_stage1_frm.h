#pragma once

#include "formdesign/ui/wizardstep.h"
#include "formpublish/ownpage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace formdesign {

class PagePreview;

// The own-page path's first window: the user's page as source and as a picture,
// the place of the form marked in it, the file name and the account chosen.
class of_stage1_Frm : public WizardStep {
    Q_OBJECT
public:
    explicit of_stage1_Frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("of_stage1_Frm"); }

    QPlainTextEdit *DHTMLEdit1 = nullptr; // the page's source
    PagePreview *preview_w = nullptr;
    QPushButton *Placeform_t = nullptr;
    QPushButton *Build_b = nullptr;
    QComboBox *query_c = nullptr;
    QComboBox *query_ch = nullptr; // never shown
    QLineEdit *contact_t = nullptr;
    QPushButton *help_b = nullptr;
    QPushButton *cancel_b = nullptr;

    // The page with the placeholder as Build Form would write it.
    QString pageToWrite() const;

public Q_SLOTS:
    void Placeform_t_Click();
    void Build_b_Click();
    void refreshPreview();

private:
    void Form_Load();

    formpublish::PageText m_page;
    bool m_loaded = false;
    QString m_baseline; // the editor's text right after Place Form
    int m_placedAt = -1;
    QTimer *m_refresh = nullptr;
};

} // namespace formdesign
