#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace platform {

// Draws and measures the start of each value of a list (platform::shownStart): the list lays
// out no more than a line can show, while its items and model keep the values whole for
// sorting, reading and everything the window does with them.
class ShownStartDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};

// Gives view a ShownStartDelegate of its own.
void showStartOfValues(QAbstractItemView *view);

} // namespace platform
