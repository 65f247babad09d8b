#include "accounts/ui/refusal.h"

#include "core/ui/screens.h"

#include <QComboBox>
#include <QWidget>

namespace accounts {

void report_refusal(QWidget *page, const Outcome &outcome)
{
    show_refusal(outcome);
    if (!outcome.refused() || outcome.focus.isEmpty())
        return;
    if (QWidget *box = page->findChild<QWidget *>(outcome.focus))
        box->setFocus();
}

void show_ring_page(const QString &form, const QString &selector, const QString &text)
{
    core::Screens::show(form);
    QWidget *page = core::Screens::find(form);
    if (!page || selector.isEmpty())
        return;
    if (auto *combo = page->findChild<QComboBox *>(selector))
        combo->setCurrentText(text);
}

} // namespace accounts
