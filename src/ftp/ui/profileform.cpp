/*
 * A dialog that gathers host, user id and password for the FTP window, either typed in or loaded
 * from a saved profile, and starts the connection through the owning newtran window. The
 * constructor builds and wires the widgets, then Form_Load fills the combo with the saved names
 * and reselects the last-used profile, which fills the boxes through profile_C_Click. Save and
 * Delete change the combo list only after the stored profiles have changed. connect_Click hands
 * the credentials to the shared FtpSession and awaits the owner's start_tran, while cancel_Click
 * and reject share m_connecting and m_cancelled, so that Cancel during a connect stops it instead
 * of closing the dialog at once.
 */
#include "ftp/ui/profileform.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "ftp/ftpsession.h"
#include "ftp/profiles.h"
#include "ftp/ui/frmproxy.h"
#include "ftp/ui/newtran.h"
#include "platform/lqerror.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ftp {

profileform::profileform(newtran *owner) : QDialog(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("profileform"));
    setWindowTitle(QStringLiteral("FTP-profile"));
    // No close box: the dialog ends by Connect or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    profile_C = new QComboBox(this);
    profile_C->setObjectName(QStringLiteral("profile_C"));
    profile_C->setEditable(true);
    profile_C->setInsertPolicy(QComboBox::NoInsert);
    // The pointer is taken by reference, so the new line edit is stored straight into the member
    // that is passed in.
    auto edit = [this](QLineEdit *&e, const char *name) {
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
    };
    edit(hostname_t, "hostname_t");
    edit(userid_t, "userid_t");
    edit(password_t, "password_t");
    password_t->setEchoMode(QLineEdit::Password);
    edit(comment_t, "comment_t");
    auto button = [this](QPushButton *&b, const char *name, const QString &caption) {
        b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Auto-default is off for every button and Connect is made the default, so Enter presses
        // Connect rather than whichever button last had focus.
        b->setAutoDefault(false);
    };
    button(new_b, "new", QStringLiteral("Ne&w"));
    button(save, "save", QStringLiteral("&Save"));
    button(delete_b, "delete", QStringLiteral("&Delete"));
    button(options_t, "options_t", QStringLiteral("Options"));
    button(connect_b, "connect", QStringLiteral("Connect"));
    button(cancel, "cancel", QStringLiteral("Cancel"));
    connect_b->setDefault(true);

    auto *fields = new QFormLayout;
    // The buddy makes the caption's & key move focus to its field.
    auto label = [&](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        fields->addRow(l, buddy);
    };
    label(QStringLiteral("&Profile Name:"), profile_C);
    label(QStringLiteral("Host &Name:"), hostname_t);
    label(QStringLiteral("&User Id:"), userid_t);
    label(QStringLiteral("Passwor&d:"), password_t);
    label(QStringLiteral("&Comment:"), comment_t);
    auto *side = new QVBoxLayout;
    for (QPushButton *b : {new_b, save, delete_b, options_t})
        side->addWidget(b);
    side->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(side);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(connect_b);
    bottom->addWidget(cancel);
    bottom->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
    setMinimumWidth(420);

    // activated fires only when the user picks an item, not on setCurrentIndex, which is why
    // Form_Load and delete_Click call profile_C_Click themselves.
    connect(profile_C, &QComboBox::activated, this, &profileform::profile_C_Click);
    connect(new_b, &QPushButton::clicked, this, &profileform::new_Click);
    connect(save, &QPushButton::clicked, this, &profileform::save_Click);
    connect(delete_b, &QPushButton::clicked, this, &profileform::delete_Click);
    connect(options_t, &QPushButton::clicked, this, &profileform::options_Click);
    // connect_Click returns a ScreenTask, so a lambda calls it and drops the task instead of it
    // being connected as a slot.
    connect(connect_b, &QPushButton::clicked, this, [this] { connect_Click(); });
    connect(cancel, &QPushButton::clicked, this, &profileform::cancel_Click);
    // Runs last, because it fills widgets that must already exist.
    Form_Load();
}

void profileform::Form_Load()
{
    // A failing read of the names is reported and leaves the list empty; the dialog still opens.
    try {
        profile_C->addItems(profile_names());
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Profileform"), QStringLiteral("Form_Load"));
    }
    // Nothing is preselected unless the last-used profile is found below.
    profile_C->setCurrentIndex(-1);
    profile_C->setEditText(QString());
    // The profile last connected with is chosen again.
    const QString last = last_used_profile();
    // The match ignores case; an empty last name skips the loop, and the boxes are filled by an
    // explicit call because setCurrentIndex does not emit activated.
    for (int i = 0; i < profile_C->count() && !last.isEmpty(); ++i) {
        if (profile_C->itemText(i).compare(last, Qt::CaseInsensitive) == 0) {
            profile_C->setCurrentIndex(i);
            profile_C_Click(i);
            break;
        }
    }
}

void profileform::clearBoxes()
{
    hostname_t->clear();
    userid_t->clear();
    password_t->clear();
    comment_t->clear();
}

void profileform::profile_C_Click(int index)
{
    // -1 means no item is chosen, as after setCurrentIndex(-1).
    if (index < 0)
        return;
    try {
        const std::optional<Profile> p = load_profile(profile_C->itemText(index));
        // No stored profile under this name leaves the boxes as they were.
        if (!p)
            return;
        // The boxes always show the chosen profile: an unreadable password leaves its
        // box empty, never another profile's password under this name.
        userid_t->setText(p->user);
        password_t->setText(p->password);
        comment_t->setText(p->comment);
        hostname_t->setText(p->host);
        if (p->passwordUnreadable) {
            core::msgbox(unreadablePasswordText);
            password_t->setFocus();
        }
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Profileform"), QStringLiteral("profile_C_Click"));
    }
}

void profileform::new_Click()
{
    profile_C->setCurrentIndex(-1);
    profile_C->setEditText(QString());
    clearBoxes();
}

void profileform::save_Click()
{
    saveProfile();
}

bool profileform::saveProfile()
{
    struct Check {
        QWidget *field;
        QString text;
        QString message;
    };
    // The checks run in form order; the first blank one shows its message and takes focus, so only
    // one message appears per click.
    const Check checks[] = {
        {profile_C, profile_C->currentText(), QStringLiteral("Please enter profile name")},
        {hostname_t, hostname_t->text(), QStringLiteral("Please enter hostname or address")},
        {userid_t, userid_t->text(), QStringLiteral("Please enter username for ftp")},
        {password_t, password_t->text(), QStringLiteral("Please enter Password for this ftp")},
    };
    for (const Check &c : checks) {
        if (core::is_blank(c.text)) {
            core::msgbox(c.message);
            c.field->setFocus();
            return false;
        }
    }
    const QString name = profile_C->currentText();
    int match = -1;
    // Names match after trimming and regardless of case, so "Site " and "site" count as one entry.
    for (int i = 0; i < profile_C->count(); ++i) {
        if (core::trim_spaces(profile_C->itemText(i)).compare(core::trim_spaces(name), Qt::CaseInsensitive) == 0) {
            match = i;
            break;
        }
    }
    // Answering Cancel returns false before anything is stored.
    if (match >= 0 && core::msgbox(QStringLiteral("Profile name already exists. Overwrite it"),
                                   core::MsgButtons::OkCancel) != core::MsgAnswer::Ok)
        return false;
    try {
        save_profile({name, hostname_t->text(), userid_t->text(), password_t->text(), comment_t->text()});
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Profileform"), QStringLiteral("Save_b"));
        return false;
    }
    // On an overwrite, the matching entry is renamed to the trimmed text rather than added, so the
    // list never holds the same name twice.
    const QString stored = core::trim_spaces(name);
    if (match >= 0) {
        profile_C->setItemText(match, stored);
    } else {
        profile_C->addItem(stored);
    }
    profile_C->setEditText(stored);
    return true;
}

void profileform::delete_Click()
{
    const QString name = profile_C->currentText();
    // A failing delete returns before the list changes, so the list still shows what is stored.
    try {
        delete_profile(name);
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("Profileform"), QStringLiteral("delete_Click"));
        return;
    }
    // Only the first entry that matches is removed, compared as in saveProfile.
    for (int i = 0; i < profile_C->count(); ++i) {
        if (core::trim_spaces(profile_C->itemText(i)).compare(core::trim_spaces(name), Qt::CaseInsensitive) == 0) {
            profile_C->removeItem(i);
            break;
        }
    }
    // With no profiles left the boxes are emptied; otherwise the first profile is chosen and
    // loaded into them.
    if (profile_C->count() == 0) {
        profile_C->setCurrentIndex(-1);
        profile_C->setEditText(QString());
        clearBoxes();
    } else {
        profile_C->setCurrentIndex(0);
        profile_C_Click(0);
    }
}

void profileform::options_Click()
{
    frmproxy dialog(this);
    dialog.exec();
}

core::ScreenTask<> profileform::connect_Click()
{
    // Connect stays disabled for the whole attempt, so a second click cannot start another one.
    connect_b->setEnabled(false);
    m_cancelled = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QWidget *focus = nullptr;
    // Only empty fields are refused here, and focus is set only after the cursor has been restored
    // at the end.
    if (hostname_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("you should type the Host Name"));
        focus = hostname_t;
    } else if (userid_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("you should type the User Id"));
        focus = userid_t;
    } else if (password_t->text().isEmpty()) {
        core::msgbox(QStringLiteral("you should type the Password"));
        focus = password_t;
    } else {
        FtpSession::instance().setCredentials(hostname_t->text(), userid_t->text(), password_t->text(),
                                              profile_C->currentText());
        // Without an owner the credentials are only set and the dialog stays open.
        if (m_owner) {
            // Only Cancel stays usable: while the first listing runs it stops it.
            const QList<QWidget *> fields{profile_C, hostname_t, userid_t, password_t, comment_t,
                                          new_b,     save,       delete_b, options_t};
            // The focused field is remembered so that focus returns there once the fields are
            // enabled again.
            QWidget *typing = focusWidget();
            for (QWidget *w : fields)
                w->setEnabled(false);
            m_connecting = true;
            co_await m_owner->start_tran();
            m_connecting = false;
            for (QWidget *w : fields)
                w->setEnabled(true);
            focus = typing;
            if (m_cancelled && m_owner->flag == QLatin1String("C")) {
                m_owner->Command15_Click(); // cancelled as the listing ended: not connected after all
            } else if (m_owner->flag == QLatin1String("C")) {
                // MatchFixedString compares without regard to case; only a name that is in the
                // list is remembered, so a typed name that was never saved is not.
                const int saved =
                    profile_C->findText(core::trim_spaces(profile_C->currentText()), Qt::MatchFixedString);
                if (saved >= 0)
                    remember_used_profile(profile_C->itemText(saved));
                accept();
            }
        }
    }
    QApplication::restoreOverrideCursor();
    connect_b->setEnabled(true);
    // A Cancel during the connect ends here: the stop request is cleared, then the base reject
    // closes the dialog without going through the override.
    if (m_cancelled) {
        FtpSession::instance().clearStop();
        QDialog::reject();
        co_return;
    }
    if (focus)
        focus->setFocus();
}

void profileform::cancel_Click()
{
    // While connecting, Cancel only marks the attempt and asks the session to stop; connect_Click
    // closes the dialog once start_tran returns.
    if (m_connecting) {
        m_cancelled = true;
        FtpSession::instance().stopTransfer();
        return;
    }
    // The base class is called directly, since the override would call back into this method.
    QDialog::reject();
}

void profileform::reject()
{
    // Escape presses Cancel.
    cancel_Click();
}

void profileform::keyReleaseEvent(QKeyEvent *event)
{
    // F1 shows help entry 50; the event still goes on to the base class.
    if (event->key() == Qt::Key_F1)
        core::show_help(50);
    QDialog::keyReleaseEvent(event);
}

} // namespace ftp
