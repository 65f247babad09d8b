#pragma once

#include "accounts/outcome.h"

class QWidget;

namespace accounts {

// Shows a refusal and moves the focus to the box it names on page.
void report_refusal(QWidget *page, const Outcome &outcome);

} // namespace accounts
