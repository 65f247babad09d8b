#pragma once

#include "accounts/outcome.h"

class QWidget;

namespace accounts {

// Shows a refusal and moves the focus to the box it names on page.
void report_refusal(QWidget *page, const Outcome &outcome);

// Shows another page of the preference ring and sets that page's selector.
void show_ring_page(const QString &form, const QString &selector, const QString &text);

} // namespace accounts
