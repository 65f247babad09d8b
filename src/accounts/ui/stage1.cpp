/*
 * The setup's welcome page takes the administrator and organisation names, prefilled from the
 * settings, and requires both before moving on. Next saves them, opens Stage3 and only then
 * unloads this page; any error leaves the page open. Loading also calls core::clear_form_tables.
 */
#include "accounts/ui/stage1.h"

#include "accounts/setup.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/formtables.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace accounts {

Stage1::Stage1(QWidget *parent) : SetupPage(QStringLiteral("Welcome"), parent)
{
    setObjectName(formName());

    auto *heading = new QLabel(QStringLiteral("Congratulations for installing Lumenquill Wizard"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *intro = new QLabel(QStringLiteral(
        "Before you start gathering and processing your online enquiries, Lumenquill Wizard will guide you "
        "through a set of procedures that would help ensure that your software is configured and working "
        "properly."));
    intro->setWordWrap(true);

    Admin_t = new QLineEdit;
    Admin_t->setObjectName(QStringLiteral("Admin_t"));
    org_t = new QLineEdit;
    org_t->setObjectName(QStringLiteral("org_t"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Administrator"), Admin_t);
    form->addRow(QStringLiteral("Organisation"), org_t);

    next_b = new QPushButton(QStringLiteral("Next »"));
    next_b->setObjectName(QStringLiteral("next_b"));
    next_b->setDefault(true);
    help_b = new QPushButton(QStringLiteral("&Help"));
    help_b->setObjectName(QStringLiteral("help_b"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch();
    buttons->addWidget(next_b);

    auto *page = new QVBoxLayout(this);
    page->addWidget(heading);
    page->addWidget(intro);
    page->addSpacing(16);
    page->addLayout(form);
    page->addStretch();
    page->addLayout(buttons);

    connect(next_b, &QPushButton::clicked, this, &Stage1::nextClicked);
    core::set_dialog_keys(this, next_b, nullptr);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(4); });

    load();
}

void Stage1::load()
{
    try {
        // db_conn is called before the settings are read. Whatever it or the later steps throw
        // goes to error_trap, and the page stays as built.
        core::db_conn();
        show_url();
        core::clear_form_tables();
    } catch (const std::exception &e) {
        core::error_trap(e, formName(), QStringLiteral("Form_Load"));
    }
}

void Stage1::show_url()
{
    const QString admin = core::setting(QStringLiteral("admin"));
    // An empty setting leaves the box as it is, so a later call never blanks text already typed.
    if (!admin.isEmpty())
        Admin_t->setText(admin);
    const QString org = core::setting(QStringLiteral("org"));
    if (!org.isEmpty())
        org_t->setText(org);
}

void Stage1::nextClicked()
{
    try {
        // Only truly empty boxes are refused; a name made of spaces passes. The administrator is
        // checked first, so with both empty only its message shows and it takes the focus.
        if (Admin_t->text().isEmpty()) {
            core::msgbox(QStringLiteral("Enter Administrator Name"));
            Admin_t->setFocus();
            return;
        }
        if (org_t->text().isEmpty()) {
            core::msgbox(QStringLiteral("Enter Organisation name"));
            org_t->setFocus();
            return;
        }
        // Names are saved before Stage3 opens, so a failure to open it still leaves them saved.
        save_names(Admin_t->text(), org_t->text());
        core::Screens::show(QStringLiteral("Stage3"));
    } catch (const std::exception &e) {
        core::error_trap(e, formName(), QStringLiteral("next_b"));
        return;
    }
    // Reached only after the names are saved and Stage3 is shown; an early return or an exception
    // keeps this page open.
    core::Screens::unloadLater(formName());
}

} // namespace accounts
