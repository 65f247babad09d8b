#pragma once

#include "formdesign/ui/pagecaretview.h"
#include "formdesign/ui/wizardstep.h"
#include "formpublish/ownpage.h"
#include "formpublish/pageplace.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace formdesign {

// The own-page path's first window: the user's page shown as a page, in which a
// click puts the caret where the form is to start (and, for who wants it, the
// page's source beside it, where the cursor does the same); the file name and the
// account chosen.
class of_stage1_Frm : public WizardStep {
    Q_OBJECT
public:
    explicit of_stage1_Frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("of_stage1_Frm"); }

    QPlainTextEdit *DHTMLEdit1 = nullptr; // the page's source, shown on request
    PageCaretView *preview_w = nullptr;   // the page as a page, with the caret
    QPushButton *source_b = nullptr;      // "Show HTML source"
    QPushButton *Placeform_t = nullptr;
    QPushButton *Build_b = nullptr;
    QComboBox *query_c = nullptr;
    QComboBox *query_ch = nullptr; // never shown
    QLineEdit *contact_t = nullptr;
    QPushButton *help_b = nullptr;
    QPushButton *cancel_b = nullptr;

    // The page with the placeholder as Build Form would write it.
    QString pageToWrite() const;
    // Where the caret of the shown page puts the form: an offset in the source's
    // text, -1 while there is none or it is not found there.
    int pagePlace() const { return m_pageCaret == Caret::Page ? m_pageOffset : -1; }
    int caretReports() const { return m_caretReports; }
    const formpublish::PlaceCheck &pagePlaceCheck() const { return m_pageCheck; }

public Q_SLOTS:
    void Placeform_t_Click();
    void Build_b_Click();
    void refreshPreview();
    void source_b_Click();

private:
    void Form_Load();
    void pageCaretMoved(const formpublish::PageCaret &caret, bool inBody);
    void showSourceCursor();
    void markSourcePlace();
    // The marker at the form's place once it is placed, as the page is shown anew.
    void markPlacedForm();
    // The place the form goes: an offset in the source's text, or -1 after telling why not.
    int chosenPlace(formpublish::PlaceCheck &check);

    enum class Caret { None, Page, Source };
    Caret m_pageCaret = Caret::None;
    int m_pageOffset = -1;
    formpublish::PlaceCheck m_pageCheck;
    int m_caretReports = 0;
    bool m_syncing = false;

    formpublish::PageText m_page;
    bool m_loaded = false;
    QString m_baseline; // the editor's text right after Place Form
    int m_placedAt = -1;
    PageCaretView::Mark m_placedMark = PageCaretView::Mark::Fine;
    QString m_placedLabel; // what the marker says at the form's place
    QTimer *m_refresh = nullptr;
    QTimer *m_sourceMark = nullptr;
};

} // namespace formdesign
