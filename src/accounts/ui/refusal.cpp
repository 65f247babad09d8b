/*
 * Shows a refusal's box, then focuses the page's child whose objectName matches the outcome's
 * focus; an unmatched name moves nothing.
 */
#include "accounts/ui/refusal.h"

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

} // namespace accounts
