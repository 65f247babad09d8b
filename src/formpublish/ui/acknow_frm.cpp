/*
 * Dialog that asks where the visitor goes after submitting the form: back to the same page or to a
 * typed address. The constructor preselects the choice from form_redirect_url, where "@@" or empty
 * means the same page. The two radio slots disable or prefill the address field. submit_Click
 * writes the choice back and accepts, while Cancel rejects without touching the state.
 */
#include "formpublish/ui/acknow_frm.h"

#include "core/database.h"
#include "core/prompts.h"
#include "formdesign/designstate.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace formpublish {

acknow_frm::acknow_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Acknowledgement Page"));
    // No close box: the dialog ends through Submit or Cancel (Escape).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    Option1 = new QRadioButton(QStringLiteral("Redirect to same Page"));
    Option1->setObjectName(QStringLiteral("Option1"));
    Option2 = new QRadioButton(QStringLiteral("Redirect to this URL"));
    Option2->setObjectName(QStringLiteral("Option2"));
    reurl_t = new QLineEdit;
    reurl_t->setObjectName(QStringLiteral("reurl_t"));
    reurl_t->setMinimumWidth(260);
    submit = new QPushButton(QStringLiteral("&Submit"));
    submit->setObjectName(QStringLiteral("submit"));
    submit->setDefault(true);
    cancel = new QPushButton(QStringLiteral("&Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));

    auto *url = new QHBoxLayout;
    url->addWidget(Option2);
    url->addWidget(reurl_t, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(submit);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Option1);
    layout->addLayout(url);
    layout->addStretch();
    layout->addLayout(buttons);

    const QString current = formdesign::state().form_redirect_url;
    // A stored address is shown in the field with Option2 checked; otherwise the field stays
    // disabled and empty.
    if (current == QLatin1String("@@") || current.isEmpty()) {
        Option1->setChecked(true);
        reurl_t->setEnabled(false);
    } else {
        Option2->setChecked(true);
        reurl_t->setText(current);
    }
    // The connection uses clicked rather than toggled, so the setChecked above does not run these
    // slots and wipe the stored address.
    connect(Option1, &QRadioButton::clicked, this, &acknow_frm::sameChosen);
    connect(Option2, &QRadioButton::clicked, this, &acknow_frm::urlChosen);
    connect(submit, &QPushButton::clicked, this, &acknow_frm::submit_Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The size is fixed after the layout is filled, so the dialog keeps the size its widgets need.
    setFixedSize(sizeHint());
}

void acknow_frm::sameChosen()
{
    reurl_t->clear();
    reurl_t->setEnabled(false);
}

void acknow_frm::urlChosen()
{
    reurl_t->setEnabled(true);
    // Any earlier text is replaced, so clicking Option2 again discards a typed address.
    reurl_t->setText(QStringLiteral("http://"));
    reurl_t->setFocus();
}

void acknow_frm::submit_Click()
{
    auto &st = formdesign::state();
    if (Option1->isChecked()) {
        st.form_redirect_url = QStringLiteral("@@");
    } else if (core::is_blank(reurl_t->text())) {
        core::msgbox(QStringLiteral("Please enter redirection url"));
        return;
    } else {
        st.form_redirect_url = reurl_t->text();
    }
    accept();
}

} // namespace formpublish
