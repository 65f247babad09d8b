/*
 * Lets the user pick where a form starts in an existing HTML page, then writes a working copy of
 * that page with a placeholder at that place and moves the wizard on. The page text sits in a
 * hidden plain-text editor and is also shown in a PageCaretView. Either a click in the preview
 * (Caret::Page) or the editor's cursor (Caret::Source) names the place, and each view's marker
 * follows the other while both show the same text. Place Form inserts the place mark into the
 * editor and records m_placedAt and m_baseline; Build Form turns the mark into the placeholder,
 * writes temp.htm and stores the page name and query. Form_Load must read the page first, or
 * m_loaded stays false and nothing can be placed.
 */
#include "formdesign/ui/of_stage1_frm.h"

#include "core/appflags.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/pagecaretview.h"
#include "formpublish/formpage.h"
#include "platform/lqerror.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace formdesign {

namespace {

// The file's text as the editor holds it: the editor breaks lines at a lone CR too.
QString editorText(const QString &text)
{
    QString out = text;
    // CR LF must go first: replacing lone CRs first would turn each CR LF into two line breaks.
    // For example, "a\r\nb\rc" becomes "a\nb\nc".
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

// The editor's text with its no-break spaces and line separators, which
// toPlainText() turns into spaces and line breaks: the page keeps them, in the
// view and in the file.
QString sourceOf(const QPlainTextEdit *editor)
{
    QString text = editor->document()->toRawText();
    // The raw text ends each block with U+2029; making those LF gives text of the same length as
    // the editor's, so cursor positions index it directly.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// The offset in the file's own text of a position in the editor's text, which
// has LF where the file has CR LF or a lone CR.
int fileOffset(const QString &fileText, int editorPosition)
{
    // Each editor position consumes one file character, or two for a CR LF pair, and the walk
    // stops at the file's end. For file "a\r\nb", editor position 2 yields 3, the 'b'.
    int i = 0;
    for (int p = 0; p < editorPosition && i < fileText.size(); ++p) {
        if (fileText.at(i) == QLatin1Char('\r') && i + 1 < fileText.size() && fileText.at(i + 1) == QLatin1Char('\n'))
            ++i;
        ++i;
    }
    return i;
}

// The form's place as the source shows it: an HTML comment, which the page does not
// show as text (the marker stands there); the work file gets the placeholder.
QString placeMark()
{
    // Start and end markers with nothing between them; indexOf on this string finds the placed
    // form in the source or the shown page.
    return formpublish::own_form_start() + formpublish::own_form_end();
}

// Shown by chosenPlace both for a refused page click and for a bad source cursor.
const QString kRefused = QStringLiteral("Please place the cursor between <body> and </body>, outside any tag.");
// Once placed, a click tells where the form is not: it stays at its placeholder.
const QString kPlacedAlready = QStringLiteral("The form is placed already: press Build Form");

PageCaretView::Mark markOf(const formpublish::PlaceCheck &check)
{
    // Lone is Fine; a place inside a link or a table cell is allowed but shown as a warning.
    switch (check.verdict) {
    case formpublish::PlaceVerdict::Fine:
        return PageCaretView::Mark::Fine;
    case formpublish::PlaceVerdict::InLink:
    case formpublish::PlaceVerdict::InCell:
        return PageCaretView::Mark::Warned;
    case formpublish::PlaceVerdict::Refused:
        break;
    }
    // Reached for Refused and for any verdict the switch does not list.
    return PageCaretView::Mark::Refused;
}

QString labelOf(const formpublish::PlaceCheck &check)
{
    switch (check.verdict) {
    case formpublish::PlaceVerdict::Fine:
        return QStringLiteral("The form starts here");
    case formpublish::PlaceVerdict::InLink:
        return QStringLiteral("The form starts here, inside a link");
    case formpublish::PlaceVerdict::InCell:
        return QStringLiteral("The form starts here, in a table cell");
    case formpublish::PlaceVerdict::Refused:
        break;
    }
    // A refused check names its element when it has one, e.g. element "script" gives "The form
    // cannot go here (in <script>)".
    if (check.element.isEmpty())
        return QStringLiteral("The form cannot go here");
    return QStringLiteral("The form cannot go here (in <%1>)").arg(check.element);
}

} // namespace

of_stage1_Frm::of_stage1_Frm(QWidget *parent)
    : WizardStep(formName(), QStringLiteral("Place and build form"), 55, parent)
{
    // The source stays hidden until Show HTML source is checked; with no wrapping, each source
    // line is one editor line.
    DHTMLEdit1 = new QPlainTextEdit;
    DHTMLEdit1->setObjectName(QStringLiteral("DHTMLEdit1"));
    DHTMLEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    DHTMLEdit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DHTMLEdit1->hide();
    preview_w = new PageCaretView;

    auto *split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("page_split"));
    split->addWidget(DHTMLEdit1);
    split->addWidget(preview_w);
    // Neither pane can be dragged shut, so the preview always keeps a width for clicks.
    split->setChildrenCollapsible(false);
    split->setSizes({450, 450});

    Placeform_t = button(QStringLiteral("Placeform_t"), QStringLiteral("Place Form"));
    Placeform_t->setToolTip(QStringLiteral("Puts the form where the marker stands"));
    source_b = button(QStringLiteral("source_b"), QStringLiteral("Show HTML source"));
    // A toggle: source_b_Click reads its checked state. Without auto-default, focusing it does not
    // take Enter away from the default button.
    source_b->setCheckable(true);
    source_b->setAutoDefault(false);
    Build_b = button(QStringLiteral("Build_b"), QStringLiteral("Build Form"));
    query_c = new QComboBox;
    query_c->setObjectName(QStringLiteral("query_c"));
    // Hidden and left out of the layout; it holds each account's id at the same index as its query
    // in query_c, and Build_b_Click reads the id by that index.
    query_ch = new QComboBox(this);
    query_ch->setObjectName(QStringLiteral("query_ch"));
    query_ch->hide();
    contact_t = new QLineEdit;
    contact_t->setObjectName(QStringLiteral("contact_t"));
    help_b = button(QStringLiteral("help_b"), QStringLiteral("Help"));
    cancel_b = button(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));

    auto *hint = new QLabel(QStringLiteral("Click in the page where the form is to start: a marker shows the place, "
                                           "and the arrow keys move it. Then press Place Form."));
    hint->setObjectName(QStringLiteral("hint_l"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(contact_t, 1);
    auto *htm = new QLabel(QStringLiteral(".htm"));
    htm->setObjectName(QStringLiteral("htm_l"));
    fileRow->addWidget(htm);
    auto *side = new QVBoxLayout;
    side->addWidget(hint);
    side->addWidget(Placeform_t);
    side->addWidget(source_b);
    side->addSpacing(12);
    auto *form = new QFormLayout;
    auto *fileLabel = new QLabel(QStringLiteral("FileName"));
    fileLabel->setObjectName(QStringLiteral("Label1"));
    fileLabel->setBuddy(contact_t);
    form->addRow(fileLabel, fileRow);
    auto *queryLabel = new QLabel(QStringLiteral("Query"));
    queryLabel->setObjectName(QStringLiteral("Label2"));
    queryLabel->setBuddy(query_c);
    form->addRow(queryLabel, query_c);
    side->addLayout(form);
    side->addWidget(Build_b);
    side->addStretch(1);
    side->addWidget(help_b);
    side->addWidget(cancel_b);
    auto *sidePanel = new QWidget;
    sidePanel->setLayout(side);
    sidePanel->setFixedWidth(240);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(sidePanel);
    resize(1150, 680);

    // Build Form appears only after a place is confirmed; until then Enter presses Place Form.
    Build_b->hide();
    Placeform_t->setDefault(true);
    connect(Placeform_t, &QPushButton::clicked, this, &of_stage1_Frm::Placeform_t_Click);
    connect(Build_b, &QPushButton::clicked, this, &of_stage1_Frm::Build_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &of_stage1_Frm::reject);
    connect(source_b, &QPushButton::clicked, this, &of_stage1_Frm::source_b_Click);
    connect(preview_w, &PageCaretView::caretMoved, this, &of_stage1_Frm::pageCaretMoved);
    // A lost page caret clears only page mode, so a place chosen in the source stays chosen; the
    // page offset is dropped either way.
    connect(preview_w, &PageCaretView::caretLost, this, [this] {
        if (m_pageCaret == Caret::Page)
            m_pageCaret = Caret::None;
        m_pageOffset = -1;
    });
    // The source's cursor is the place once it moves; the page's marker follows it.
    m_sourceMark = new QTimer(this);
    // Each cursor move restarts the timer, so the marker is placed 150 ms after the last move
    // rather than on every keystroke.
    m_sourceMark->setSingleShot(true);
    m_sourceMark->setInterval(150);
    connect(m_sourceMark, &QTimer::timeout, this, &of_stage1_Frm::markSourcePlace);
    connect(DHTMLEdit1, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // Cursor moves made by pageCaretMoved must not switch the mode to Source or start the
        // timer.
        if (m_syncing)
            return;
        m_pageCaret = Caret::Source;
        m_sourceMark->start();
    });
    connect(preview_w, &QWebEngineView::loadFinished, this, [this] {
        // After a reload, the source-driven marker is put again, or else the placed form's marker
        // (markPlacedForm does nothing before placement).
        if (m_pageCaret == Caret::Source)
            m_sourceMark->start();
        else
            markPlacedForm();
    });
    connect(help_b, &QPushButton::clicked, this, [this] { core::show_help(helpContext()); });

    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    // Each edit restarts this timer, so the preview reloads once, 400 ms after typing stops.
    m_refresh->setInterval(400);
    connect(m_refresh, &QTimer::timeout, this, &of_stage1_Frm::refreshPreview);
    connect(DHTMLEdit1, &QPlainTextEdit::textChanged, m_refresh, qOverload<>(&QTimer::start));

    Form_Load();
}

void of_stage1_Frm::Form_Load()
{
    auto &st = state();
    // Only the wizard's own-page choice opens this window: a new page is built.
    st.form_build_mode = QStringLiteral("build");
    // A redirect address set globally overrides the one in the design state; an empty one leaves
    // it unchanged.
    if (!core::form_redirect_url().isEmpty())
        st.form_redirect_url = core::form_redirect_url();
    try {
        m_page = formpublish::read_page_file(st.own_page_path);
    } catch (const platform::LqError &) {
        core::msgbox(QStringLiteral("Invalid file"));
        Placeform_t->setEnabled(false);
        return;
    }
    m_loaded = true;
    {
        // Blocked so loading neither starts the refresh timer nor switches the caret mode to
        // Source; the preview is refreshed directly below.
        const QSignalBlocker quiet(DHTMLEdit1);
        DHTMLEdit1->setPlainText(editorText(m_page.text));
    }
    refreshPreview();
    try {
        int chosen = 0;
        const auto accounts = account_choices();
        for (int i = 0; i < accounts.size(); ++i) {
            query_c->addItem(accounts[i].query);
            query_ch->addItem(accounts[i].id);
            // The stored query name is matched case-insensitively; the last match wins, and with
            // no match the first account is chosen. For example, "sales" against "Orders","Sales"
            // selects index 1.
            if (accounts[i].query.compare(st.form_query_name, Qt::CaseInsensitive) == 0)
                chosen = i;
        }
        // No accounts leaves the combo without a current item.
        query_c->setCurrentIndex(accounts.isEmpty() ? -1 : chosen);
    } catch (const platform::LqError &e) {
        // Errors while listing accounts are logged only; the window stays usable with whatever
        // entries were added.
        core::error_trap(e, QStringLiteral("of_stage1_frm"), QStringLiteral("Form_Load"));
    }
    preview_w->setFocus();
}

void of_stage1_Frm::source_b_Click()
{
    const bool show = source_b->isChecked();
    DHTMLEdit1->setVisible(show);
    source_b->setText(show ? QStringLiteral("Hide HTML source") : QStringLiteral("Show HTML source"));
    // Once laid out: a hidden editor scrolled to its cursor in a width of its own.
    if (show)
        QTimer::singleShot(0, this, &of_stage1_Frm::showSourceCursor);
}

void of_stage1_Frm::showSourceCursor()
{
    // From the start of the line, so the tag around the cursor is seen from its beginning.
    if (!DHTMLEdit1->isVisible())
        return;
    // ensureCursorVisible scrolls only as far as needed, so starting from column 0 keeps the
    // line's start in view whenever the cursor fits.
    DHTMLEdit1->horizontalScrollBar()->setValue(0);
    DHTMLEdit1->ensureCursorVisible();
}

void of_stage1_Frm::markSourcePlace()
{
    const QString text = sourceOf(DHTMLEdit1);
    // A page still to be shown anew marks the place once it is there.
    if (m_pageCaret != Caret::Source || text != preview_w->shownText())
        return;
    const int at = DHTMLEdit1->textCursor().position();
    formpublish::PageCaret caret;
    // A position caret_at cannot map into the page hides the marker instead of leaving a stale
    // one.
    if (!formpublish::caret_at(text, at, caret)) {
        preview_w->hideCaret();
        return;
    }
    // After placement the marker only tells the user that the form is placed; the place is not
    // checked again.
    if (m_placedAt >= 0) {
        preview_w->putCaret(caret, PageCaretView::Mark::Neutral, kPlacedAlready);
        return;
    }
    const formpublish::PlaceCheck check = formpublish::check_form_place(text, at);
    preview_w->putCaret(caret, markOf(check), labelOf(check));
}

void of_stage1_Frm::markPlacedForm()
{
    if (m_placedAt < 0)
        return;
    const QString text = preview_w->shownText();
    // The mark is looked for in the shown text. If it has been edited away, the shown page is
    // stale, or no caret fits, no marker is put.
    const int at = text.indexOf(placeMark());
    formpublish::PageCaret caret;
    if (at < 0 || text != sourceOf(DHTMLEdit1) || !formpublish::caret_at(text, at, caret))
        return;
    preview_w->putCaret(caret, m_placedMark, m_placedLabel);
}

void of_stage1_Frm::pageCaretMoved(const formpublish::PageCaret &caret, bool inBody)
{
    const QString shown = preview_w->shownText();
    m_pageCaret = Caret::Page;
    // Outside the body no lookup is done, and a default-built place is kept.
    const formpublish::FormPlace place =
        inBody ? formpublish::locate_form_place(shown, caret) : formpublish::FormPlace{};
    m_pageOffset = place.offset;
    m_pageCheck = place.check;

    // Precedence: an already placed form first, then a body place missing from the source, then
    // the place's own verdict.
    if (m_placedAt >= 0)
        preview_w->markCaret(PageCaretView::Mark::Neutral, kPlacedAlready);
    else if (inBody && m_pageOffset < 0)
        preview_w->markCaret(PageCaretView::Mark::Refused,
                             QStringLiteral("This place is not found in the page's source"));
    else
        preview_w->markCaret(markOf(m_pageCheck), labelOf(m_pageCheck));
    // The source's cursor follows, so both views tell the same place.
    if (m_pageOffset >= 0 && shown == sourceOf(DHTMLEdit1)) {
        m_syncing = true;
        QTextCursor c = DHTMLEdit1->textCursor();
        c.setPosition(m_pageOffset);
        DHTMLEdit1->setTextCursor(c);
        showSourceCursor();
        m_syncing = false;
    }
    ++m_caretReports;
}

// Returns an offset into the editor's text and fills check, or tells the user why and returns -1.
int of_stage1_Frm::chosenPlace(formpublish::PlaceCheck &check)
{
    const QString text = sourceOf(DHTMLEdit1);
    if (m_pageCaret == Caret::Page) {
        if (preview_w->shownText() != text) {
            // Edited in the source since: the caret stood in another page.
            refreshPreview();
            core::msgbox(QStringLiteral("The page has changed. Please click again where the form is to start."));
            return -1;
        }
        check = m_pageCheck;
        // A refused verdict is reported only for a place that was found; a place missing from the
        // source gets its own message below.
        if (check.verdict == formpublish::PlaceVerdict::Refused && m_pageOffset >= 0) {
            core::msgbox(kRefused);
            return -1;
        }
        if (m_pageOffset < 0) {
            core::msgbox(QStringLiteral("This place of the page is not found in its source. Please click another "
                                        "place, or place the cursor with Show HTML source."));
            return -1;
        }
        return m_pageOffset;
    }
    if (m_pageCaret == Caret::None) {
        core::msgbox(QStringLiteral("Please click in the page where the form is to start."));
        preview_w->setFocus();
        return -1;
    }
    const int at = DHTMLEdit1->textCursor().position();
    check = formpublish::check_form_place(text, at);
    // In source mode a selection, an invalid place or a refused verdict all give the same refusal.
    if (DHTMLEdit1->textCursor().hasSelection() || !formpublish::valid_form_place(text, at) ||
        check.verdict == formpublish::PlaceVerdict::Refused) {
        core::msgbox(kRefused);
        DHTMLEdit1->setFocus();
        return -1;
    }
    return at;
}

void of_stage1_Frm::refreshPreview()
{
    if (m_loaded)
        preview_w->showText(sourceOf(DHTMLEdit1), state().own_page_path, m_page.utf8);
}

void of_stage1_Frm::Placeform_t_Click()
{
    if (!m_loaded)
        return;
    formpublish::PlaceCheck check;
    const int at = chosenPlace(check);
    if (at < 0)
        return;
    QString question = QStringLiteral("Are you sure you want your form to start here? Make sure you have placed the "
                                      "cursor within the tags <body> and </body> of your web page. If you place it in "
                                      "the wrong location, your form may not work correctly.");
    // Allowed but warned places add their consequence in front of the question.
    if (check.verdict == formpublish::PlaceVerdict::InLink)
        question.prepend(QStringLiteral("This place is inside a link: the form would become part of the link.\n\n"));
    else if (check.verdict == formpublish::PlaceVerdict::InCell)
        question.prepend(
            QStringLiteral("This place is inside a table cell: the form will be as wide as the cell.\n\n"));
    if (core::msgbox(question, core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
        return;
    // Blocked so the insertion neither starts a refresh nor switches to Source mode; the preview
    // is refreshed explicitly below.
    const QSignalBlocker quiet(DHTMLEdit1);
    QTextCursor cursor = DHTMLEdit1->textCursor();
    cursor.setPosition(at);
    cursor.insertText(placeMark());
    // The cursor before the placeholder keeps the start of the line in view.
    cursor.setPosition(at);
    DHTMLEdit1->setTextCursor(cursor);
    m_placedAt = at;
    m_placedMark = markOf(check);
    m_placedLabel = labelOf(check);
    // The page shown anew marks the form's place, wherever the caret was.
    m_pageCaret = Caret::None;
    // Later compared by pageToWrite to tell whether anything was edited after placement.
    m_baseline = sourceOf(DHTMLEdit1);
    Build_b->show();
    Build_b->setDefault(true);
    Placeform_t->setEnabled(false);
    // An edit still waiting on the timer is covered by the refresh that follows, so it is not
    // loaded twice.
    m_refresh->stop();
    refreshPreview();
    contact_t->setFocus();
}

QString of_stage1_Frm::pageToWrite() const
{
    const QString now = sourceOf(DHTMLEdit1);
    const QString placeholder = formpublish::own_page_placeholder();
    // Untouched but for the placeholder: the file's own text, so nothing of it changes.
    if (m_placedAt >= 0 && now == m_baseline) {
        QString before = now;
        before.remove(m_placedAt, placeMark().size());
        if (before == editorText(m_page.text)) {
            QString text = m_page.text;
            text.insert(fileOffset(m_page.text, m_placedAt), placeholder);
            return text;
        }
    }
    QString text = now;
    // Otherwise only the first mark becomes the placeholder, and every LF becomes the file's line
    // end, e.g. "a\nb" gives "a\r\nb" for CR LF.
    if (const int at = text.indexOf(placeMark()); at >= 0)
        text.replace(at, placeMark().size(), placeholder);
    if (m_page.lineEnd != QLatin1String("\n"))
        text.replace(QLatin1Char('\n'), m_page.lineEnd);
    return text;
}

void of_stage1_Frm::Build_b_Click()
{
    if (m_placedAt < 0)
        return;
    QString file;
    // takePageName fills file from the name field and query; when it refuses, the page is not
    // built.
    if (!takePageName(contact_t, query_c, file))
        return;
    // Editing can remove the mark; placement is reset so Place Form can be used again.
    if (!sourceOf(DHTMLEdit1).contains(placeMark())) {
        core::msgbox(QStringLiteral("The place of the form is no longer marked. Please place the form again."));
        m_placedAt = -1;
        Build_b->hide();
        Placeform_t->setEnabled(true);
        Placeform_t->setDefault(true);
        DHTMLEdit1->setFocus();
        return;
    }
    try {
        auto &st = state();
        st.form_field_index = 0;
        // The work folder is emptied before temp.htm is written into it, and the field index
        // starts again at 0 for the new form.
        formpublish::clean_work_folder();
        formpublish::write_page_file(formpublish::work_file(QStringLiteral("temp.htm")), pageToWrite(), m_page.utf8);
        st.form_query_name = query_c->currentText();
        // The id comes from the hidden combo at the visible one's index, so both lists must stay
        // in the same order.
        st.form_query_id = query_ch->itemText(query_c->currentIndex());
        store_htmlfile(file, true);
    } catch (const platform::LqError &e) {
        // On a failed write or store the error is logged and the step stays open; the wizard moves
        // to of_stage2_frm only on success.
        core::error_trap(e, QStringLiteral("of_stage1_frm"), QStringLiteral("Build_b"));
        return;
    }
    goTo(QStringLiteral("of_stage2_frm"));
}

} // namespace formdesign
