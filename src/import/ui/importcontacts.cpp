/*
 * Step 1 of the contacts import, where the user picks contact properties, in order, from a field
 * picker. Next first makes sure the contacts folder exists, asking for one when it does not. It
 * then writes the chosen properties into the shared import state, hides this window and shows the
 * screen named import_step2. Cancel, closing the window and the keys step_key handles with cancel
 * all end in close_wizard_form for the "import" form.
 */
#include "import/ui/importcontacts.h"

#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "dbmanager/ui/fieldpicker.h"
#include "dbmanager/ui/wizardstep.h"
#include "import/importstate.h"
#include "import/ui/importstep.h"
#include "import/ui/register.h"
#include "import/vcard.h"
#include "platform/contactsfolder.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace import {

using dbmanager::close_wizard_form;
using dbmanager::named;

ImportContacts::ImportContacts(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("import"));
    setWindowTitle(QStringLiteral("Import from Contacts - Step 1"));
    Label1 = named(new QLabel(QStringLiteral("Available contact fields from the contacts folder"), this), "Label1");
    Label2 = named(new QLabel(QStringLiteral("Fields to be imported"), this), "Label2");
    folder_l = named(new QLabel(this), "folder_l");
    // The label shows a folder path, so plain text keeps characters such as < in the path from
    // being read as markup.
    folder_l->setTextFormat(Qt::PlainText);

    picker = step_picker(
        this, contact_step_names(), dbmanager::FieldPickerModel::Config::Full,
        {QStringLiteral("Import"), QStringLiteral("add_b"), QStringLiteral("import"), QStringLiteral("removeb_click")});
    // The left list holds every contact property; the right list starts empty and fills as the
    // user adds properties.
    picker->setAvailable(contact_properties());

    const dbmanager::StepButtons stepButtons = dbmanager::step_buttons(this, QStringLiteral("Cancel"), "cancel_b");
    help_b = stepButtons.help;
    next_b = stepButtons.next;
    cancel_b = stepButtons.cancel;

    auto *labels = new QHBoxLayout;
    labels->addWidget(Label1);
    labels->addStretch();
    labels->addWidget(Label2);
    labels->addSpacing(40);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(folder_l);
    layout->addLayout(labels);
    layout->addWidget(picker, 1);
    layout->addLayout(stepButtons.row);
    resize(720, 440); // every step the same, so the wizard does not jump
    core::place_wizard_page(this, QStringLiteral("import"));

    connect(next_b, &QPushButton::clicked, this, &ImportContacts::next);
    connect(cancel_b, &QPushButton::clicked, this, &ImportContacts::cancel);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(43); });
}

// Static, so other code can call it without this window. It returns true at once when the saved
// folder is a directory. Otherwise it tells the user and asks for a folder, and it saves the
// trimmed answer only when that names an existing directory. A blank answer or one that is not a
// folder gives false and saves nothing.
bool ImportContacts::ensureContactsFolder()
{
    if (QFileInfo(platform::contactsFolder()).isDir())
        return true;
    core::msgbox(QStringLiteral("The contacts folder %1 does not exist. Please choose the folder that holds your "
                                "contacts (vCard files).")
                     .arg(platform::contactsFolder()));
    const QString chosen = core::Prompts::instance().folder(QStringLiteral("Contacts folder"), QString());
    if (chosen.trimmed().isEmpty() || !QFileInfo(chosen.trimmed()).isDir())
        return false;
    platform::saveContactsFolder(chosen.trimmed());
    return true;
}

void ImportContacts::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Refreshed on every show, since the saved folder may have changed after the window was built.
    folder_l->setText(QStringLiteral("Contacts folder: ") + platform::contactsFolder());
}

void ImportContacts::keyPressEvent(QKeyEvent *event)
{
    // When step_key reports the key handled, the key is not passed on to QWidget.
    if (step_key(
            event, 43, [this] { cancel(); }, next_b))
        return;
    QWidget::keyPressEvent(event);
}

void ImportContacts::next()
{
    if (!ensureContactsFolder())
        return;
    // ensureContactsFolder may have just saved a new folder, so the label is brought up to date
    // before the window hides.
    folder_l->setText(QStringLiteral("Contacts folder: ") + platform::contactsFolder());
    import_state().import_properties = picker->chosen();
    hide();
    core::Screens::show(QStringLiteral("import_step2"));
}

void ImportContacts::cancel()
{
    close_wizard_form(QStringLiteral("import"));
}

void ImportContacts::closeEvent(QCloseEvent *event)
{
    // The event is ignored so the window is not merely closed; cancel closes the wizard form
    // through close_wizard_form instead.
    event->ignore();
    cancel();
}

} // namespace import
