#pragma once

class QString;
class QTextBrowser;

namespace core {

// Shows one of the program's animation pages. Browsers read the page's bare
// six-digit colour as hexadecimal; Qt's HTML reader wants a "#", so the shown copy
// gets one (the file stays as written).
void show_animation_page(QTextBrowser *view, const QString &path);

} // namespace core
