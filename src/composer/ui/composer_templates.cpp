// Templates and the colours of built-in templates (part of composer_frm).
#include "composer/composedbody.h"
#include "composer/composervalues.h"
#include "composer/templates.h"
#include "composer/ui/composer_frm.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/textfile.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/currentmailing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace composer {

void composer_frm::Browse_b_Click()
{
    // Both boxes are emptied so colours chosen for the previous template are not reapplied to the
    // new one by recolour.
    bgcolor_t->clear();
    fgcolor_t->clear();
    const QString file =
        core::Prompts::instance().openFile(QStringLiteral("Browse for Template"), html_mail_dir(),
                                           QStringLiteral("*.html , *.htm (*.html *.htm);;htm (*.htm);;html (*.html)"));
    // An empty name means the dialog was cancelled: nothing else changes.
    if (file.isEmpty())
        return;
    if (!QFileInfo(file).isFile()) {
        core::msgbox(QStringLiteral("Invalid file name"));
        return;
    }
    const bool single = recipients::current_mailing().single_mail;
    const QString refusal = QStringLiteral("The template is not Lumenquill Wizard template. You can find Lumenquill "
                                           "Wizard templates in '") +
                            QDir::toNativeSeparators(platform::ProgramFolder::path()) +
                            QStringLiteral("/html_mail' folder");
    ComposerValues &values = composer_values();
    const QString templateCopy = QDir(mailhtml_dir()).filePath(QStringLiteral("template.htm"));
    QString text;
    // Yes classifies the file as a template. No accepts any HTML file and stamps it with
    // with_generator_signature.
    if (core::msgbox(QStringLiteral("Is this a Lumenquill Wizard template?"), core::MsgButtons::YesNo) ==
        core::MsgAnswer::Yes) {
        try {
            // The mailhtml folder is emptied and the file is copied there as template.htm. A
            // failed copy throws and is reported through the refusal message below.
            clear_mailhtml();
            if (!QFile::copy(file, templateCopy))
                throw platform::LqError(platform::errnum::File, QStringLiteral("copy"));
            text = read_template(file);
            switch (classify_template(text)) {
            // For a built-in template, template_kind holds the template's own folder with native
            // separators. The copy in mailhtml stays as read.
            case TemplateClass::BuiltIn:
                values.template_kind = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
                template_source.clear();
                text = prepare_builtin(text, single);
                break;
            // A wizard-made template's prepared text overwrites the copy, and it is marked
            // "mytemplate" with source "wizard".
            case TemplateClass::WizardMade:
                text = prepare_wizard_made(text, single);
                template_source = QStringLiteral("wizard");
                platform::writeTextFile(templateCopy, text);
                values.template_kind = QStringLiteral("mytemplate");
                break;
            // Refusing returns after the folder was cleared and the file copied, and template_kind
            // keeps its old value.
            case TemplateClass::NotOurs:
                core::msgbox(refusal);
                return;
            }
        } catch (const platform::LqError &) {
            core::msgbox(refusal);
            return;
        }
    } else {
        try {
            clear_mailhtml();
            text = with_generator_signature(read_template(file));
            template_source.clear();
            platform::writeTextFile(templateCopy, text);
            values.template_kind = QStringLiteral("mytemplate");
        } catch (const platform::LqError &e) {
            core::error_trap(e, objectName(), QStringLiteral("Browse_b_Click"));
            return;
        }
    }
    // From here the document is new, so unsub_added is reset. m_templateLoading makes the
    // signature, unsubscribe and colour handlers return early while the editor loads.
    unsub_added = false;
    m_templateLoading = true;
    setCursor(Qt::WaitCursor);
    // Relative pictures resolve against the template's own folder.
    DHTMLEdit1->setDocumentHtml(text, QFileInfo(file).absolutePath());
    checkstat();
}

void composer_frm::bgcolor_b_Click()
{
    if (m_templateLoading)
        return;
    // A cancel changes nothing (it used to apply the preset colour).
    const QColor chosen = core::Prompts::instance().colour(QColor(200, 200, 100), QStringLiteral("Bgcolor"));
    if (!chosen.isValid())
        return;
    m_dialogColour = chosen;
    // color_value then color_to_html turn the choice into the text the box shows and recolour
    // writes.
    bgcolor_t->setText(color_to_html(color_value(chosen)));
    recolour();
}

void composer_frm::fgcolor_b_Click()
{
    if (m_templateLoading)
        return;
    const QColor chosen = core::Prompts::instance().colour(m_dialogColour, QStringLiteral("Text Color"));
    if (!chosen.isValid())
        return;
    m_dialogColour = chosen;
    fgcolor_t->setText(color_to_html(color_value(chosen)));
    recolour();
}

void composer_frm::recolour()
{
    // The colours live in the body's text attribute and the table with id 123;
    // a document without them stays as it is.
    try {
        // An empty box leaves its attribute alone, so choosing only a background does not reset
        // the text colour.
        if (!fgcolor_t->text().isEmpty())
            DHTMLEdit1->replaceAttribute(QStringLiteral("body"), QStringLiteral("text"), fgcolor_t->text());
        if (!bgcolor_t->text().isEmpty())
            DHTMLEdit1->replaceAttribute(QStringLiteral("table[id=\"123\"]"), QStringLiteral("bgcolor"),
                                         bgcolor_t->text());
    } catch (const platform::LqError &e) {
        core::error_trap(e, objectName(), QStringLiteral("recolour"));
    }
}

} // namespace composer
