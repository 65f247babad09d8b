/*
 * Helpers for tests of how item views show long values. shownText asks a cell's styled delegate
 * for the text it draws, and whyNotItsStart checks that text against the whole value, returning a
 * reason only when the check fails. saveShownShot keeps a picture of a window when the environment
 * names a folder, and longLine builds a long value to show.
 */
#include "support/shownvalue.h"

#include <QAbstractItemView>
#include <QDir>
#include <QLocale>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <gtest/gtest.h>

QString shownText(const QAbstractItemView *view, const QModelIndex &index)
{
    // qobject_cast gives null when the delegate is not a QStyledItemDelegate, and a marker string
    // is returned in that case.
    const auto *delegate = qobject_cast<const QStyledItemDelegate *>(view->itemDelegateForIndex(index));
    if (!delegate)
        return QStringLiteral("(no styled delegate)");
    return delegate->displayText(index.data(Qt::DisplayRole), view->locale());
}

QString whyNotItsStart(const QString &shown, const QString &whole)
{
    // A few thousand characters at most: more than any line of a window shows.
    constexpr qsizetype kMost = 2000;
    if (shown.size() > kMost)
        return QStringLiteral("%1 of %2 characters shown").arg(shown.size()).arg(whole.size());
    QString start = shown;
    // A trailing ellipsis (U+2026) is taken off before comparing, so "Quarterly report…" is
    // checked as "Quarterly report".
    if (start.endsWith(QChar(0x2026)))
        start.chop(1);
    // A start shorter than 20 characters is reported even when it matches, e.g. "Part…" leaves 4
    // characters.
    if (start.size() < 20)
        return QStringLiteral("only \"%1\" shown").arg(shown);
    if (!whole.startsWith(start))
        return QStringLiteral("\"%1\" is not the value's start").arg(shown.left(80));
    return {};
}

void saveShownShot(QWidget *window, const QString &name)
{
    const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    if (out.isEmpty())
        return;
    // grab() renders the widget as it paints itself, and ".png" chooses the format save() writes.
    const QString file = QDir(out).filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(file))
        ADD_FAILURE() << "could not save " << file.toStdString();
}

QString longLine(qsizetype characters)
{
    QString line;
    line.reserve(characters + 40);
    // Each piece is about 25 characters ("part 0 of a long heading " is 25), and whole pieces are
    // added until the size is reached. So longLine(60) adds three pieces (75 characters) and trims
    // the last space to 74; the extra 40 reserved covers that overshoot.
    for (int i = 0; line.size() < characters; ++i)
        line += QStringLiteral("part %1 of a long heading ").arg(i);
    return line.trimmed();
}
