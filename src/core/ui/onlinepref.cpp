/*
 * Builds the Online Form preference page: a selector into the other preference pages, two ways
 * into the web form designer, and OK, Cancel, Prev, Next and Help buttons. The constructor lays
 * out the widgets, connects each button to its slot, enables the two designer buttons only when
 * their target forms are registered with Screens, then runs Form_Load, which clears the form
 * tables and points the selector at "Online Form". Command5 opens the template picker with the
 * amend flag set and starts its browse step. Command6 opens the builder and closes this page; OK
 * and Cancel both close it; Prev and Next move along the preference ring by page name.
 */
#include "core/ui/onlinepref.h"

#include "core/appflags.h"
#include "core/errorlog.h"
#include "core/formtables.h"
#include "core/help.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/prefring.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace core {

namespace {
// The name Screens and prefring know this page by: unloadLater and step close it by this name, and
// it is also the page's object name.
const QString kPage = QStringLiteral("OnlinePref");

// The object name mirrors the member name, and the parent takes ownership, so the button is
// deleted with the page.
QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// Labels wrap so the long explanations fit the page's width instead of widening it.
QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}
} // namespace

OnlinePref::OnlinePref(QWidget *parent) : QWidget(parent)
{
    setObjectName(kPage);
    // Gives the page the title, minimum size and F1 shortcut shared by every preference page.
    prefring::setup_page_frame(this, 4);

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    // The selector lists all five pages; setup_selector selects this page's own entry and moves to
    // another page when the user picks one.
    prefring::setup_selector(Combo1, kPage,
                             {QStringLiteral("General"), QStringLiteral("Accounts"), QStringLiteral("Labels"),
                              QStringLiteral("Map Mails"), QStringLiteral("Online Form")});

    Label1 = label(QStringLiteral("Label1"),
                   QStringLiteral("If you already have an online form and you need to configure it for use with "
                                  "Lumenquill Wizard, you may choose this option by opening your existing HTML."),
                   this);
    Command5 =
        button(QStringLiteral("Command5"), QStringLiteral("Open a template or previously built Lumenquill form"), this);
    Label2 = label(QStringLiteral("Label2"),
                   QStringLiteral("If you do not have an existing online form, but have a web site with CGI-bin, ASP "
                                  "mail or other formMail script installed, you may choose this option to build form "
                                  "using Lumenquill Wizard's templates."),
                   this);
    Command6 = button(QStringLiteral("Command6"), QStringLiteral("Create new form"), this);
    Command1 = button(QStringLiteral("Command1"), QStringLiteral("OK"), this);
    Command2 = button(QStringLiteral("Command2"), QStringLiteral("Cancel"), this);
    Command3 = button(QStringLiteral("Command3"), QStringLiteral("&Prev"), this);
    Command4 = button(QStringLiteral("Command4"), QStringLiteral("&Next"), this);
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"), this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Combo1, 0, Qt::AlignLeft);
    layout->addSpacing(8);
    layout->addWidget(Label1);
    layout->addWidget(Command5, 0, Qt::AlignLeft);
    layout->addSpacing(12);
    layout->addWidget(Label2);
    layout->addWidget(Command6, 0, Qt::AlignLeft);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch(1);
    buttons->addWidget(Command3);
    buttons->addWidget(Command4);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    layout->addLayout(buttons);

    connect(Command5, &QPushButton::clicked, this, &OnlinePref::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &OnlinePref::Command6_Click);
    connect(Command1, &QPushButton::clicked, this, &OnlinePref::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &OnlinePref::Command2_Click);
    set_dialog_keys(this, Command1, Command2);
    connect(Command3, &QPushButton::clicked, this, &OnlinePref::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &OnlinePref::Command4_Click);
    connect(help_b, &QPushButton::clicked, this, [] { show_help(51); });

    // Each designer button works only when its target form is registered, so an absent subsystem
    // leaves a disabled button rather than a click that opens nothing.
    Command5->setEnabled(Screens::isRegistered(QStringLiteral("SelectTempl_frm")));
    Command6->setEnabled(Screens::isRegistered(QStringLiteral("builder1_frm")));

    // Runs last because it sets Combo1, which must exist by then.
    Form_Load();
}

void OnlinePref::Form_Load()
{
    try {
        clear_form_tables();
    } catch (const platform::LqError &e) {
        // If clearing fails, the selector is left at the entry setup_selector chose.
        error_trap(e, QStringLiteral("Onlinepref"), QStringLiteral("Form_load"));
        return;
    }
    setSelector(QStringLiteral("Online Form"));
}

void OnlinePref::setSelector(const QString &text)
{
    // MatchFixedString matches without regard to case, so "online form" finds "Online Form"; an
    // unknown text leaves the current entry as it is.
    const int i = Combo1->findText(text, Qt::MatchFixedString);
    if (i >= 0)
        Combo1->setCurrentIndex(i);
}

void OnlinePref::Command5_Click()
{
    // The flag is set before the picker is shown so it is already in place when the picker's
    // browse step runs.
    set_amend_from_onlinepref(true);
    const QString amend = QStringLiteral("SelectTempl_frm");
    Screens::show(amend);
    // The amend window's browse step runs at once; with the flag set it closes
    // this page on a pick and shows it again on a cancel.
    if (QWidget *w = Screens::find(amend)) {
        // The slot is looked up under both spellings; the first one the form's meta-object has is
        // invoked, and a form with neither is only shown.
        for (const char *method : {"browse_b_Click()", "browse_b_click()"}) {
            if (w->metaObject()->indexOfMethod(method) >= 0) {
                // indexOfMethod wants the signature with its parentheses, invokeMethod the bare
                // name, so chopped(2) turns "browse_b_Click()" into "browse_b_Click".
                QMetaObject::invokeMethod(w, QByteArray(method).chopped(2).constData());
                break;
            }
        }
    }
}

void OnlinePref::Command6_Click()
{
    // The builder is shown first, then this page is closed by name.
    Screens::show(QStringLiteral("builder1_frm"));
    Screens::unloadLater(kPage);
}

void OnlinePref::Command1_Click()
{
    // Nothing to store here: OK closes the page as Cancel does.
    Screens::unloadLater(kPage);
}

void OnlinePref::Command2_Click()
{
    Screens::unloadLater(kPage);
}

void OnlinePref::Command3_Click()
{
    // Prev goes back to Format_mail_frm and Next wraps to Preference, the first entry of
    // prefring::pages, so the five pages form a ring.
    prefring::step(kPage, QStringLiteral("Format_mail_frm"));
}

void OnlinePref::Command4_Click()
{
    prefring::step(kPage, QStringLiteral("Preference"));
}

} // namespace core
