#pragma once

#include <QString>

namespace formpublish {

// An apostrophe-quoted HTML attribute value: trimmed, with & ' < > " as entities,
// so a value such as "Don't know" posts whole. The argument is not changed.
QString html_attr(const QString &value);
// Text between tags: & < > as entities.
QString html_text(const QString &value);

} // namespace formpublish
