/*
 * Builds the wizard's closing step, shown after a map is saved. It names the last saved map from
 * the draft in a check box that opens the autoresponder page, and offers two ways out: back to the
 * wizard's first step, or quitting. Both go through close_form, so the step hides at once and is
 * unloaded after the handler returns.
 */
#include "mapping/ui/mapwizardfinalstep_frm.h"

#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "mapping/mapdraft.h"
#include "mapping/ui/formhelpers.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mapping {

namespace {
const QString kName = QStringLiteral("MapWizardFinalStep_frm");
}

MapWizardFinalStep_frm::MapWizardFinalStep_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Congratulations!"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 9));

    auto *heading = new QLabel(QStringLiteral("Congratulations!"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *thanks =
        new QLabel(QStringLiteral("Thank you for using the mail mapping wizard. Click Quit Wizard to enter the "
                                  "application window.  You may now use Lumenquill Wizard with this "
                                  "map to:"),
                   this);
    thanks->setWordWrap(true);
    auto *uses = new QLabel(QStringLiteral("- Send targeted e-mail\n- Print targeted address labels\n"
                                           "- Import data from other sources\n- Export data to other databases"),
                            this);
    // Plain text keeps the dashes and line breaks exactly as written.
    uses->setTextFormat(Qt::PlainText);

    autoresp_chk = new QCheckBox(this);
    autoresp_chk->setObjectName(QStringLiteral("autoresp_chk"));
    // The map name is the user's text: shown as typed, upper-cased, never as markup.
    autoresp_chk->setText(QStringLiteral("Select to configure autoresponder for the map »") +
                          map_draft().last_map_name.toUpper());
    map_b = new QPushButton(QStringLiteral("Map another mail format"), this);
    map_b->setObjectName(QStringLiteral("map_b"));
    Command1 = new QPushButton(QStringLiteral("Quit Wizard"), this);
    Command1->setObjectName(QStringLiteral("Command1"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(thanks);
    layout->addSpacing(8);
    layout->addWidget(uses);
    layout->addSpacing(16);
    layout->addWidget(autoresp_chk);
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(map_b);
    buttons->addWidget(Command1);
    layout->addLayout(buttons);

    connect(autoresp_chk, &QCheckBox::clicked, this, &MapWizardFinalStep_frm::autorespClicked);
    connect(map_b, &QPushButton::clicked, this, &MapWizardFinalStep_frm::mapAnotherClicked);
    connect(Command1, &QPushButton::clicked, this, &MapWizardFinalStep_frm::quitClicked);
    // Quit Wizard fills both places given to set_dialog_keys.
    core::set_dialog_keys(this, Command1, Command1);

    place_wizard_step(this);
}

void MapWizardFinalStep_frm::autorespClicked()
{
    // Only a click that leaves the box checked opens the page; unchecking does nothing.
    if (!autoresp_chk->isChecked())
        return;
    // The autoresponder page lists the maps itself; nothing is handed to it.
    QWidget *page = core::Screens::load(QStringLiteral("autoresponder"));
    // A dialog page runs modally and this handler waits for it; any other loaded page is shown
    // through Screens; when the load gives nothing, nothing happens.
    if (auto *dialog = qobject_cast<QDialog *>(page))
        dialog->exec();
    else if (page)
        core::Screens::show(QStringLiteral("autoresponder"));
}

void MapWizardFinalStep_frm::mapAnotherClicked()
{
    // Closing first means step 1 opens while this step is already hidden.
    close_form(this, kName);
    core::Screens::show(QStringLiteral("MapWizardStep1_frm"));
}

void MapWizardFinalStep_frm::quitClicked()
{
    close_form(this, kName);
}

} // namespace mapping
