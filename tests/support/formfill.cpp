/*
 * Drives the forms registered with core::Screens as a user would. Each helper finds the form by
 * its registered name and the control by its object name, and fails the current gtest when either
 * is missing. complete_first_run_setup chains the helpers through Stage1, Stage3 and backup_frm,
 * checking that each form is visible before filling it.
 */
#include "support/formfill.h"

#include "core/ui/screens.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

void fill_box(const QString &form, const QString &box, const QString &text)
{
    QWidget *page = core::Screens::find(form);
    // An ASSERT returns from this helper only, so the caller carries on after a failure, though
    // the failure stays recorded on the test.
    ASSERT_NE(page, nullptr) << form.toStdString();
    auto *edit = page->findChild<QLineEdit *>(box);
    ASSERT_NE(edit, nullptr) << box.toStdString();
    // setText does not type the text: QLineEdit emits textChanged but not textEdited.
    edit->setText(text);
}

void fill_boxes(const QString &form, const QList<QPair<QString, QString>> &boxes)
{
    for (const auto &[box, text] : boxes)
        fill_box(form, box, text);
}

void press_button(const QString &form, const QString &button)
{
    QWidget *page = core::Screens::find(form);
    ASSERT_NE(page, nullptr) << form.toStdString();
    auto *b = page->findChild<QPushButton *>(button);
    ASSERT_NE(b, nullptr) << button.toStdString();
    // click emits clicked as a mouse press would, so directly connected handlers have run when it
    // returns.
    b->click();
}

void complete_first_run_setup(const QList<QStringList> &accounts, const QString &backupFolder)
{
    ASSERT_TRUE(core::Screens::isVisible(QStringLiteral("Stage1")));
    fill_boxes(QStringLiteral("Stage1"), {{"Admin_t", "Ann"}, {"org_t", "Acme"}});
    press_button(QStringLiteral("Stage1"), QStringLiteral("next_b"));
    ASSERT_TRUE(core::Screens::isVisible(QStringLiteral("Stage3")));
    for (const QStringList &a : accounts) {
        // Every account needs exactly four entries; a shorter list fails before at() is reached.
        ASSERT_EQ(a.size(), 4);
        fill_boxes(QStringLiteral("Stage3"),
                   {{"query_t", a.at(0)}, {"email_t", a.at(1)}, {"domain_t", a.at(2)}, {"ext_t", a.at(3)}});
        press_button(QStringLiteral("Stage3"), QStringLiteral("add_b"));
    }
    press_button(QStringLiteral("Stage3"), QStringLiteral("next_b"));
    ASSERT_TRUE(core::Screens::isVisible(QStringLiteral("backup_frm")));
    fill_box(QStringLiteral("backup_frm"), QStringLiteral("Folder_t"), backupFolder);
    press_button(QStringLiteral("backup_frm"), QStringLiteral("next_b"));
}
