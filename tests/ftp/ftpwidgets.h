#pragma once

#include <QListWidget>
#include <QStringList>
#include <QTreeWidget>

// What the FTP window's lists show, for the window's tests.
namespace ftpwidgets {

// First-column texts of a file list, top to bottom.
inline QStringList texts(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// The lines of the status list, top to bottom.
inline QStringList lines(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace ftpwidgets
