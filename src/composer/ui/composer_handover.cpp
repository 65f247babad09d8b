// The body's placeholders, signature and unsubscribe text, and OK's hand-over
// (part of composer_frm).
#include "composer/composedbody.h"
#include "composer/composervalues.h"
#include "composer/signatures.h"
#include "composer/templates.h"
#include "composer/ui/composer_frm.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/screens.h"
#include "core/unsubsettings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/currentmailing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>

namespace composer {

namespace {
// The text begins a line of its own: a signature or the unsubscribe text is not glued to the
// last line the user wrote.
void appendPlain(QPlainTextEdit *box, const QString &text)
{
    // Works on a copy of the caret moved to the end, so the text always follows everything already
    // in the box, wherever the user's caret was. Setting the cursor back at the end leaves the
    // caret after the new text.
    QTextCursor c = box->textCursor();
    c.movePosition(QTextCursor::End);
    const QString before = box->toPlainText();
    // Example: a body "Regards" gets a newline first. "Regards\n" or an empty body gets none, so
    // no blank line is added.
    if (!before.isEmpty() && !before.endsWith(QLatin1Char('\n')))
        c.insertText(QStringLiteral("\n"));
    c.insertText(text);
    box->setTextCursor(c);
}
// Only a Yes answer counts. Any other answer is treated as No.
bool yes(const QString &question)
{
    return core::msgbox(question, core::MsgButtons::YesNo) == core::MsgAnswer::Yes;
}
const QString kUnsubRequestsOff =
    QStringLiteral("Unsubscribe requests are switched off: a reply asking to be taken off the list would be kept as "
                   "an ordinary mail. Switch them on and add the unsubscribe text? (No adds nothing.)");
} // namespace

// The marker is pasted at the HTML editor's caret. Hiding the button is what ok_b_Click reads
// through Locate_b->isVisible() to know the first line is placed. If the paste throws, the button
// stays visible.
void composer_frm::Locate_b_Click()
{
    if (!yes(QStringLiteral("Add first line at the current cursor location ?")))
        return;
    try {
        DHTMLEdit1->pasteHtml(kLocatedFirstLine);
        Locate_b->hide();
    } catch (const platform::LqError &e) {
        core::error_trap(e, objectName(), QStringLiteral("Locate_b_Click"));
    }
}

void composer_frm::unsub_b_Click()
{
    // While a template is loading, the editor's document is being replaced, so nothing is
    // inserted.
    if (m_templateLoading)
        return;
    const bool html = html_o->isChecked();
    QString question;
    // The wording depends on unsub_added, so a second insertion is asked about explicitly. HTML
    // mode inserts at the caret, while plain mode appends at the end.
    if (!unsub_added)
        question = html ? QStringLiteral("Add unsubscribe text at the current cursor location ?")
                        : QStringLiteral("Add unsubscribe text?");
    else
        question = html ? QStringLiteral("You have already added unsubscribe text. Add again at the current cursor "
                                         "location ?")
                        : QStringLiteral("You have already added unsubscribe text. Add again?");
    if (!yes(question))
        return;
    try {
        // A mail may promise only what the program does: its readers' replies are honoured.
        if (!core::unsubscribe_requests_honoured(core::db_conn())) {
            // Declining leaves both the setting and the body unchanged. Accepting switches
            // requests on with today's date before any text goes in.
            if (!yes(kUnsubRequestsOff))
                return;
            core::switch_unsubscribe_requests_on(core::db_conn(), platform::Clock::today());
        }
        const QString text = unsubscribe_text();
        // HTML goes in at the editor's caret through html_insert with its flag true. Plain text is
        // appended to body_t through plain_unsubscribe.
        if (html)
            DHTMLEdit1->pasteHtml(html_insert(text, true));
        else
            appendPlain(body_t, plain_unsubscribe(text));
    } catch (const platform::LqError &e) {
        core::error_trap(e, objectName(), QStringLiteral("unsub_b_Click"));
        return;
    }
    // Set only after an insert succeeds, since the error path returns first. ok_b_Click's
    // removal-key check relies on this.
    unsub_added = true;
}

void composer_frm::sign_c_Click(int index)
{
    // Index 0 never inserts anything, so the first combo entry is not a signature choice. The
    // combo is also ignored while a template loads.
    if (index <= 0 || m_templateLoading)
        return;
    const bool html = html_o->isChecked();
    if (!yes(html ? QStringLiteral("Add signature text at the current cursor location ?")
                  : QStringLiteral("Add signature text?")))
        return;
    try {
        // The combo's item text is the title that signature_text looks up.
        const QString text = signature_text(sign_c->itemText(index));
        if (html)
            DHTMLEdit1->pasteHtml(html_insert(text, false));
        else
            appendPlain(body_t, text);
    } catch (const platform::LqError &e) {
        core::error_trap(e, objectName(), QStringLiteral("sign_c_Click"));
    }
}

// Steps run in order: the mailing check, the template check, storing the plain body, the
// single-recipient check, the HTML marker checks, then writing the body. Each refusal returns and
// leaves the composer open.
void composer_frm::ok_b_Click()
{
    // The wizard began another mailing meanwhile: what this window shows is not the current
    // mailing, and nobody gets this mail.
    if (recipients::mailing_left(this, QStringLiteral("mail"), QStringLiteral("written"))) {
        core::Screens::unloadLater(objectName());
        return;
    }
    ComposerValues &values = composer_values();
    const bool html = html_o->isChecked();
    const bool single = recipients::current_mailing().single_mail;
    // Browse_b_Click sets template_kind, so an empty value means no template was loaded.
    if (use_ch->isChecked() && values.template_kind.isEmpty()) {
        core::msgbox(QStringLiteral("Since you have opted for html templates, please select one by clicking 'Browse "
                                    "for template' button"));
        return;
    }
    // restore_keywords is applied before the plain text is stored in the shared values.
    if (!html)
        values.plain_body = restore_keywords(body_t->toPlainText());
    if (single) {
        const QString to = mail_t->text();
        // check_single_recipients returns an empty string when the To text is accepted. Otherwise
        // it returns the message to show.
        const QString refusal = check_single_recipients(to);
        if (!refusal.isEmpty()) {
            core::msgbox(refusal);
            mail_t->setFocus();
            return;
        }
        values.single_recipients = to;
        values.single_subject = subject_t->text();
    }
    try {
        QString document = DHTMLEdit1->documentHtml();
        // The first-line checks apply only to HTML list mailings, not to single mails.
        if (!single && html) {
            if (Locate_b->isVisible()) {
                core::msgbox(QStringLiteral("Please locate first line using 'Locate first line' button"));
                return;
            }
            // The marker is searched case-insensitively. If it is missing, the user may still go
            // on.
            if (!document.contains(kFirstLineTag, Qt::CaseInsensitive) &&
                !yes(QStringLiteral("You have edited <FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS> tag. So dynamic first "
                                    "line may not appear properly. Continue?")))
                return;
        }
        values.html_mode = html;
        // The removal-key check applies only if unsubscribe text was inserted in this document.
        if (html && unsub_added && !document.contains(kRemovalKeyTag, Qt::CaseInsensitive) &&
            !yes(QStringLiteral("You have edited <REMOVAL_KEY_GOES_HERE.DONT_EDIT_THIS> tag. So unsubscribe text May "
                                "not appear properly. Continue?")))
            return;
        // An LqError from reading or writing lands in the catch, which keeps the window and its
        // content.
        write_composed_body(composed_body_path(), restore_keywords(document));
    } catch (const platform::LqError &e) {
        // The body could not be written: the composer stays open with its content.
        core::error_trap(e, objectName(), QStringLiteral("ok_b_Click"));
        return;
    }
    // The composer is unloaded later rather than at once. Then any existing manager is released
    // before a fresh NewMail screen is shown.
    core::Screens::unloadLater(objectName());
    // A manager still open was made before this mailing began (or for a mailing begun
    // earlier): this mailing gets one of its own, and that one goes on by itself.
    core::Screens::release(QStringLiteral("NewMail"));
    core::Screens::show(QStringLiteral("NewMail"));
}

} // namespace composer
