/*
 * Strings are cut to their start by shownStart before the base delegate formats them; values of
 * any other type are formatted as they stand.
 */
#include "platform/ui/shownstartdelegate.h"

#include "platform/shownstart.h"

#include <QAbstractItemView>

namespace platform {

QString ShownStartDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (value.typeId() == QMetaType::QString)
        return QStyledItemDelegate::displayText(shownStart(value.toString()), locale);
    return QStyledItemDelegate::displayText(value, locale);
}

void showStartOfValues(QAbstractItemView *view)
{
    view->setItemDelegate(new ShownStartDelegate(view));
}

} // namespace platform
