/*
 * A modal picker lists signature titles, previews the chosen one and lets the user edit, remove or
 * create signatures. Edit and New run EditSign or NewSign while the picker is hidden, and those
 * dialogs write back through setPreview and addTitle. OK stores the chosen title as the default,
 * and both OK and Cancel call refreshOpener. refreshOpener reloads the composer or preferences
 * window, depending on flags recording who opened the picker. m_closing marks that the picker is
 * ending, so runChild does not show it again.
 */
#include "composer/ui/signature.h"

#include "composer/signatures.h"
#include "composer/ui/editsign.h"
#include "composer/ui/newsign.h"
#include "core/appflags.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/chosenitem.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace composer {

namespace {
const QString kNoPreview = QStringLiteral("No Preview Available.");

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Auto-default is turned off so only ok_b answers Enter.
    b->setAutoDefault(false);
    return b;
}
} // namespace

Signature::Signature(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Signature"));
    setWindowTitle(QStringLiteral("Signature Picker."));
    setModal(true);

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    Label2 = new QLabel(kNoPreview, this);
    Label2->setObjectName(QStringLiteral("Label2"));
    // Plain text format shows signature text containing markup literally.
    Label2->setTextFormat(Qt::PlainText);
    Label2->setFrameShape(QFrame::Box);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->setWordWrap(true);
    Label2->setMinimumHeight(110);
    edit_b = button(QStringLiteral("edit_b"), QStringLiteral("Edit..."), this);
    remove_b = button(QStringLiteral("remove_b"), QStringLiteral("Remove"), this);
    new_b = button(QStringLiteral("new_b"), QStringLiteral("New..."), this);
    ok_b = button(QStringLiteral("ok_b"), QStringLiteral("OK"), this);
    ok_b->setDefault(true);
    cancel_b = button(QStringLiteral("cancel_b"), QStringLiteral("Cancel"), this);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Signature:"), this), 0, 0);
    grid->addWidget(List1, 1, 0);
    auto *side = new QVBoxLayout;
    side->addWidget(edit_b);
    side->addWidget(remove_b);
    side->addWidget(new_b);
    side->addStretch();
    grid->addLayout(side, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Preview:"), this), 2, 0);
    grid->addWidget(Label2, 3, 0, 1, 2);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ok_b);
    bottom->addWidget(cancel_b);
    grid->addLayout(bottom, 4, 0, 1, 2);
    setFixedSize(353, 387);

    core::follow_chosen(List1, this, [this](const QModelIndex &) { List1_Click(); });
    connect(edit_b, &QPushButton::clicked, this, &Signature::edit_b_Click);
    connect(remove_b, &QPushButton::clicked, this, &Signature::remove_b_Click);
    connect(new_b, &QPushButton::clicked, this, &Signature::new_b_Click);
    connect(ok_b, &QPushButton::clicked, this, &Signature::ok_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &Signature::cancel_b_Click);

    try {
        List1->addItems(signature_titles());
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Signature"), QStringLiteral("Form_Load"));
    }
    // No row starts chosen, so Edit, Remove and OK ask for a selection until the user picks one.
    List1->setCurrentRow(-1);
    List1->clearSelection();
    Label2->setText(kNoPreview);
}

QString Signature::selectedTitle() const
{
    // chosen_item gives null when nothing is chosen. The empty title that results is what callers
    // treat as no selection.
    const QListWidgetItem *item = core::chosen_item(List1);
    return item ? item->text() : QString();
}

void Signature::addTitle(const QString &title, const QString &text)
{
    // The new signature is the one chosen: the preview shows it, and OK takes it.
    const QSignalBlocker block(List1);
    auto *item = new QListWidgetItem(title, List1);
    List1->clearSelection();
    List1->setCurrentItem(item);
    item->setSelected(true);
    setPreview(text);
}

void Signature::setPreview(const QString &text)
{
    Label2->setText(text);
}

void Signature::List1_Click()
{
    const QString title = selectedTitle();
    if (title.isEmpty())
        return;
    try {
        setPreview(signature_text(title));
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Signature"), QStringLiteral("List1_Click"));
    }
}

void Signature::runChild(QDialog *dialog)
{
    // The picker hides while the child runs modally. Children are parented to the picker's parent,
    // and each is deleted after exec returns.
    hide();
    dialog->exec();
    delete dialog;
    if (!m_closing)
        show();
}

void Signature::edit_b_Click()
{
    const QString title = selectedTitle();
    if (title.isEmpty()) {
        core::msgbox(QStringLiteral("Select an item from the list and click Edit."), core::MsgButtons::Ok,
                     QStringLiteral("Error."), core::MsgIcon::Critical);
        return;
    }
    runChild(new EditSign(this, title, parentWidget()));
}

void Signature::remove_b_Click()
{
    const QString title = selectedTitle();
    if (title.isEmpty()) {
        core::msgbox(QStringLiteral("Select an item from the list and click Remove."), core::MsgButtons::Ok,
                     QStringLiteral("Error."), core::MsgIcon::Critical);
        return;
    }
    // Any answer but Ok keeps the signature.
    if (core::msgbox(QStringLiteral("The Signature titled ") + title.trimmed() + QStringLiteral(" will be removed."),
                     core::MsgButtons::OkCancel, QStringLiteral("Confirm.")) != core::MsgAnswer::Ok)
        return;
    try {
        remove_signature(title);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Signature"), QStringLiteral("remove_b"));
        return;
    }
    // The row is removed only after the store removal succeeded. Signals are blocked so clearing
    // the selection does not fire List1_Click, and the preview is left empty rather than
    // kNoPreview.
    const QSignalBlocker block(List1);
    delete core::chosen_item(List1);
    List1->clearSelection();
    List1->setCurrentRow(-1);
    setPreview(QString());
}

void Signature::new_b_Click()
{
    runChild(new NewSign(this, parentWidget()));
}

void Signature::ok_b_Click()
{
    const QString title = selectedTitle();
    if (title.isEmpty()) {
        core::msgbox(QStringLiteral("Select an item from the list and click OK."), core::MsgButtons::Ok,
                     QStringLiteral("Error."), core::MsgIcon::Critical);
        return;
    }
    try {
        choose_default_signature(title);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Signature"), QStringLiteral("ok_b"));
        return;
    }
    // m_closing is set before accept, and the opener is refreshed afterwards with the title so the
    // composer can select it.
    m_closing = true;
    accept();
    refreshOpener(title);
}

void Signature::cancel_b_Click()
{
    // Cancel refreshes without a title, so the composer refills its list from the store but
    // chooses nothing.
    refreshOpener();
    m_closing = true;
    reject();
}

void Signature::refreshOpener(const QString &chosen)
{
    // Each opener flag is cleared so a later picker does not refresh a window that did not open
    // it. The calls go by name through invokeMethod, so the targets must keep slots named
    // fill_signatures, choose_signature and refresh_signature.
    if (sign_from_composer()) {
        set_sign_from_composer(false);
        if (QWidget *composer = core::Screens::find(QStringLiteral("composer_frm"))) {
            QMetaObject::invokeMethod(composer, "fill_signatures");
            if (!chosen.isEmpty())
                QMetaObject::invokeMethod(composer, "choose_signature", Q_ARG(QString, chosen));
        }
    }
    if (core::sign_from_preferences()) {
        if (QWidget *pref = core::Screens::find(QStringLiteral("Preference")))
            QMetaObject::invokeMethod(pref, "refresh_signature");
        core::set_sign_from_preferences(false);
    }
}

void Signature::closeEvent(QCloseEvent *event)
{
    // The close box changes neither the table nor the opener's field.
    m_closing = true;
    QDialog::closeEvent(event);
}

} // namespace composer
