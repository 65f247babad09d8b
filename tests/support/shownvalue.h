#pragma once

#include <QString>

class QAbstractItemView;
class QModelIndex;
class QWidget;

// The text a list draws and measures for one of its cells, as its delegate makes it of the
// value the cell holds.
QString shownText(const QAbstractItemView *view, const QModelIndex &index);

// A long value as a screen should show it: its start, not all of it, and no more than a line
// can hold. Empty when it is; else why not, for the test's message.
QString whyNotItsStart(const QString &shown, const QString &whole);

// Saves what window shows as <name>.png in $LQ_SCREENSHOT_DIR, when it is set.
void saveShownShot(QWidget *window, const QString &name);

// One line of words of about characters characters (a subject unfolded, a field of a file).
QString longLine(qsizetype characters);
