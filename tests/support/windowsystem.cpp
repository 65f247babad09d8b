#include "support/windowsystem.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace windowsystem {

namespace {

void xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(30000)) << "xdotool " << args.join(' ').toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Let the program take the events the X server now holds for it.
    QTest::qWait(150);
}

} // namespace

void keys(const QStringList &keys)
{
    for (const QString &key : keys)
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), key});
}

void click(const QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace windowsystem
