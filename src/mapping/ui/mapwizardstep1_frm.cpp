/*
 * The wizard's welcome page shows a fixed text with Next and Quit wizard. Next closes the page and
 * shows the account step by its screen name; Quit wizard asks may_quit_wizard first and closes the
 * page only when it agrees.
 */
#include "mapping/ui/mapwizardstep1_frm.h"

#include "core/errorlog.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "mapping/ui/formhelpers.h"
#include "mapping/ui/wizardsteps.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mapping {

namespace {
// The screen name used for the object name, for close_form and for the may_quit_wizard query.
const QString kName = QStringLiteral("MapWizardStep1_frm");
}

MapWizardStep1_frm::MapWizardStep1_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Welcome to Step-by-step Wizard for setting up Lumenquill Wizard"));
    // A window with a title and close box, but no minimize or maximize buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 9));

    auto *text = new QLabel(
        QStringLiteral("Before you start using Lumenquill Wizard, this Step-by-step Wizard will guide you through a "
                       "set of procedures that would help ensure that your software is configured and working "
                       "properly.\n\n"
                       "This wizard involves seven steps for configuration. You will not be able to use Lumenquill "
                       "Wizard completely until you finish the setup process.\n\n"
                       "If you exit Lumenquill Wizard without setting-up the application, you would be reminded "
                       "again the next time you launch the application.\n\n"
                       "You may set-up Lumenquill Wizard manually, or re-open the set-up wizard from the 'Mail' menu "
                       "(Mail Mapping Wizard) at any time."),
        this);
    text->setObjectName(QStringLiteral("Label1"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    next_b = new QPushButton(QStringLiteral("Next»"), this);
    next_b->setObjectName(QStringLiteral("next_b"));
    next_b->setDefault(true);
    cancel_b = new QPushButton(QStringLiteral("Quit wizard"), this);
    cancel_b->setObjectName(QStringLiteral("cancel_b"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    // Stretch factor 1 gives the text all spare height, keeping the buttons at the bottom.
    layout->addWidget(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(next_b);
    buttons->addWidget(cancel_b);
    layout->addLayout(buttons);

    connect(next_b, &QPushButton::clicked, this, &MapWizardStep1_frm::nextClicked);
    connect(cancel_b, &QPushButton::clicked, this, &MapWizardStep1_frm::quitClicked);
    // Enter presses Next and Escape presses Quit wizard.
    core::set_dialog_keys(this, next_b, cancel_b);
    // Placed by the shared wizard-step helper, as the other steps are.
    place_wizard_step(this);
}

void MapWizardStep1_frm::nextClicked()
{
    // This page is closed before the account step is shown.
    close_form(this, kName);
    core::Screens::show(QStringLiteral("MapWizardStep2_frm"));
}

void MapWizardStep1_frm::quitClicked()
{
    // When quitting is declined, the page stays open as it was.
    if (!may_quit_wizard(kName))
        return;
    close_form(this, kName);
}

} // namespace mapping
