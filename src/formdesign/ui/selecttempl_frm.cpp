/*
 * A modeless dialog that reopens an own-page HTML file for amendment. The constructor builds the
 * form, resets the field index and copies the build mode and return address into the shared design
 * state. Browse picks the file, and OK hands it to formpublish::amend_page before moving on to
 * of_stage2_frm. When the dialog is reached from the preferences page, Browse also switches the
 * state to "amend" and closes that page. Every exit goes through closeScreen, so the registry
 * never keeps a deleted window.
 */
#include "formdesign/ui/selecttempl_frm.h"

#include "core/appflags.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/placement.h"
#include "core/ui/prefring.h"
#include "core/ui/screens.h"
#include "formdesign/designstate.h"
#include "formdesign/ui/wizardstep.h"
#include "formpublish/ownpage.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace formdesign {

SelectTempl_frm::SelectTempl_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Select template"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);

    Label1 = new QLabel(QStringLiteral("Template file:"));
    Label1->setObjectName(QStringLiteral("Label1"));
    htmlfile_t = new QLineEdit;
    htmlfile_t->setObjectName(QStringLiteral("htmlfile_t"));
    htmlfile_t->setMinimumWidth(360);
    Label1->setBuddy(htmlfile_t);
    browse_b = new QPushButton(QStringLiteral("..."));
    browse_b->setObjectName(QStringLiteral("browse_b"));
    browse_b->setAutoDefault(false);
    ok_b = new QPushButton(QStringLiteral("OK"));
    ok_b->setObjectName(QStringLiteral("ok_b"));
    ok_b->setDefault(true);
    cancel_b = new QPushButton(QStringLiteral("Cancel"));
    cancel_b->setObjectName(QStringLiteral("cancel_b"));
    cancel_b->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(htmlfile_t, 0, 1);
    grid->addWidget(browse_b, 0, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_b);
    buttons->addWidget(cancel_b);
    grid->addLayout(buttons, 1, 0, 1, 3);
    // The layout is complete at this point, so sizeHint covers every control; fixing the size
    // stops the user from resizing the dialog.
    setFixedSize(sizeHint());

    connect(browse_b, &QPushButton::clicked, this, &SelectTempl_frm::browse_b_Click);
    connect(ok_b, &QPushButton::clicked, this, &SelectTempl_frm::ok_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &SelectTempl_frm::reject);

    // Field numbering restarts at the first field for each amendment opened here.
    auto &st = state();
    st.form_field_index = 0;
    // The menu sets the mode and the return address; the preferences page leaves
    // them until Browse picks a file.
    if (!core::form_build_mode().isEmpty())
        st.form_build_mode = core::form_build_mode();
    if (!core::form_redirect_url().isEmpty())
        st.form_redirect_url = core::form_redirect_url();
}

// Placement runs only on the first show. Later shows, such as after a restore, keep the place the
// user gave the window.
void SelectTempl_frm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        // The dialog shares form_builder_steps' remembered place with the wizard steps, so the
        // next step opens where this one stood.
        core::place_wizard_start(this, form_builder_steps());
    }
}

// When the registry holds this instance, it is unloaded through the registry so its entry goes
// too. An instance created some other way hides and deletes itself later. Either way the object
// outlives the current slot call.
void SelectTempl_frm::closeScreen()
{
    if (core::Screens::find(formName()) == this)
        core::Screens::unloadLater(formName());
    else {
        hide();
        deleteLater();
    }
}

// Cancel, Escape and the close box all close the screen rather than only hiding the dialog.
void SelectTempl_frm::reject()
{
    closeScreen();
}

void SelectTempl_frm::browse_b_Click()
{
    // An empty field starts the file dialog in the program folder's forms/forms; otherwise it
    // starts from the path already typed.
    const QString start = htmlfile_t->text().isEmpty() ? platform::ProgramFolder::file(QStringLiteral("forms/forms"))
                                                       : htmlfile_t->text();
    const QString chosen = core::Prompts::instance().openFile(
        QString(), start, QStringLiteral("html (*.html);;htm (*.htm);;*.html , *.htm (*.html *.htm)"));
    // The preferences flag is read and cleared at once, so only the first Browse after coming from
    // preferences takes that route.
    const bool fromPreferences = core::amend_from_onlinepref();
    core::set_amend_from_onlinepref(false);
    if (chosen.isEmpty()) {
        // Cancelling a file chosen from preferences closes this dialog and returns to the
        // OnlinePref page instead of leaving the user here.
        if (fromPreferences) {
            closeScreen();
            core::prefring::show_page(QStringLiteral("OnlinePref"));
        }
        return;
    }
    auto &st = state();
    if (fromPreferences) {
        // The preferences page is unloaded so it cannot stay open beside the amendment that now
        // replaces it.
        const QString page = core::prefring::formFor(QStringLiteral("OnlinePref"));
        if (core::Screens::isLoaded(page))
            core::Screens::unloadLater(page);
        core::set_form_build_mode(QStringLiteral("amend"));
        st.form_build_mode = QStringLiteral("amend");
        if (!core::form_redirect_url().isEmpty())
            st.form_redirect_url = core::form_redirect_url();
    }
    // The chosen path is stored before the existence check, so own_page_path holds it even when
    // "Invalid file name" is shown and the field stays unchanged.
    st.own_page_path = chosen;
    if (!QFileInfo(chosen).isFile()) {
        core::msgbox(QStringLiteral("Invalid file name"));
        return;
    }
    htmlfile_t->setText(chosen);
}

void SelectTempl_frm::ok_b_Click()
{
    // amend_page signals two kinds of failure. AmendRefusal carries a message meant for the user;
    // LqError goes to the error trap. In both cases the dialog stays open with its text.
    try {
        formpublish::amend_page(htmlfile_t->text());
    } catch (const formpublish::AmendRefusal &refusal) {
        core::msgbox(refusal.message);
        return;
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("SelectTempl_frm"), QStringLiteral("ok_b_click"));
        return;
    }
    // Only an amendment gets here: the save goes over the opened page.
    state().form_build_mode = QStringLiteral("amend");
    // The next step is shown before this dialog is closed.
    core::Screens::show(QStringLiteral("of_stage2_frm"));
    closeScreen();
}

} // namespace formdesign
