/*
 * The wizard's last step: a box for the template's name, a web view showing the preview page, and
 * OK and Cancel. OK checks the name, builds the page from the skeleton and the shared demoform
 * state, and writes it under template_path. It then clears the listed fields, hands any chosen
 * pictures on and unloads both wizard forms; Cancel only unloads this form. An error ends the save
 * at the step that raised it, and nothing after that step runs.
 */
#include "templates/ui/preview_w.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "templates/templatefile.h"
#include "templates/ui/demoform.h"
#include "templates/ui/wizardui.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace templates {

namespace {

// Sets the object name and hands back the same pointer with its own type, so each widget is built
// and named in one expression.
template <class T> T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

} // namespace

preview_w::preview_w(QWidget *parent) : QWidget(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Stage3"));
    // CustomizeWindowHint with only the title hint gives a title bar without close, minimise or
    // maximise buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    Frame1 = named(new QGroupBox, QStringLiteral("Frame1"));
    Label1 = named(new QLabel(QStringLiteral("Save template as :")), QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    viewfile = named(new QLineEdit, QStringLiteral("viewfile"));
    Label1->setBuddy(viewfile);
    Label3 = named(new QLabel(QStringLiteral(".htm")), QStringLiteral("Label3"));
    ok = named(new QPushButton(QStringLiteral("OK")), QStringLiteral("ok"));
    ok->setDefault(true);
    cancel = named(new QPushButton(QStringLiteral("Cancel")), QStringLiteral("cancel"));
    Label6 =
        named(new QLabel(QStringLiteral(" If you have used images in this template, the FTP wizard will start once "
                                        "the template is saved.")),
              QStringLiteral("Label6"));
    Label6->setWordWrap(true);
    // Row 0 holds the caption, the name box, the fixed ".htm" suffix and OK; Cancel sits under OK;
    // the note spans all four columns. Only column 1 stretches, so the name box takes the extra
    // width.
    auto *grid = new QGridLayout(Frame1);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(viewfile, 0, 1);
    grid->addWidget(Label3, 0, 2);
    grid->addWidget(ok, 0, 3);
    grid->addWidget(cancel, 1, 3);
    grid->addWidget(Label6, 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);

    WebBrowser1 = make_preview_view(QStringLiteral("WebBrowser1"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    // Stretch 1 gives the preview all spare height, while the frame keeps its natural height.
    layout->addWidget(WebBrowser1, 1);

    connect(ok, &QPushButton::clicked, this, &preview_w::ok_Click);
    connect(cancel, &QPushButton::clicked, this, &preview_w::cancel_Click);
    core::set_dialog_keys(this, ok, cancel);
    // 7500 by 5310 twips is a 500 by 354 pixel start; the next line then raises it to at least 640
    // by 560.
    prepare_step(this, 7500, 5310);
    resize(size().expandedTo(QSize(640, 560)));
}

void preview_w::showPreview()
{
    show_preview(WebBrowser1, preview_path());
}

void preview_w::ok_Click()
{
    const QString name = viewfile->text();
    if (name.isEmpty()) {
        core::msgbox(QStringLiteral("Please enter file name"));
        return;
    }
    // The name becomes a file in html_mail and nowhere else.
    if (!valid_template_name(name)) {
        core::msgbox(QStringLiteral("Invalid file name"));
        viewfile->setFocus();
        return;
    }
    WizardState &s = demoform::state();
    QString page;
    try {
        // The page is built before the overwrite question, so a build failure never asks about an
        // existing file. An Invalid error carries a message for the user and is shown as it is;
        // any other error goes to the error log.
        page = build_template(read_skeleton(), s);
    } catch (const platform::LqError &e) {
        if (e.number() == platform::errnum::Invalid)
            core::msgbox(e.description());
        else
            core::error_trap(e, formName(), QStringLiteral("ok_Click"));
        return;
    }
    const QString path = template_path(name);
    // Asked only when the file exists; any answer but Yes leaves the existing file and the wizard
    // state as they were.
    if (QFile::exists(path) && core::msgbox(QStringLiteral("File already exists. Overwrite?"),
                                            core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
        return;
    try {
        write_template_file(path, page);
    } catch (const platform::LqError &e) {
        core::error_trap(e, formName(), QStringLiteral("ok_Click"));
        return;
    }
    // Clears only the 24 listed fields; footcolor_t and the two footer colours stay.
    s.clearListed();

    // Both paths are cleared only after the hand-over, the setting and the screen all succeed; on
    // an exception they remain set.
    if (!wizard_bg_picture_path().isEmpty() || !wizard_logo_picture_path().isEmpty()) {
        try {
            hand_over_pictures(wizard_bg_picture_path(), wizard_logo_picture_path());
            core::save_setting(QStringLiteral("startup_dir"),
                               platform::ProgramFolder::path() + QStringLiteral("/html/"));
            if (core::Screens::isRegistered(QStringLiteral("newtran")))
                core::Screens::show(QStringLiteral("newtran"));
            wizard_bg_picture_path().clear();
            wizard_logo_picture_path().clear();
        } catch (const platform::LqError &e) {
            // The template is written; only the pictures' hand-over failed.
            core::error_trap(e, formName(), QStringLiteral("ok_Click"));
        }
    }
    // The demo form goes at once; this form's own removal goes through unloadLater.
    core::Screens::unload(demoform::formName());
    core::Screens::unloadLater(formName());
}

void preview_w::cancel_Click()
{
    core::Screens::unloadLater(formName());
}

} // namespace templates
