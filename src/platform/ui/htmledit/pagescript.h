#pragma once

#include <QString>
#include <QVariant>

class QWebEnginePage;

namespace platform {

// Runs script in the page's application script world (it runs while the page's own
// scripts are off) and waits for its answer, at most timeoutMs, without taking user
// input meanwhile. False when no answer came; once the program's end is asked no
// answer can come and it gives up at once.
bool evaluate_in_page(QWebEnginePage *page, const QString &script, int timeoutMs, QVariant *answer);

} // namespace platform
