#include "support/windowsystem.h"

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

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
    clickAt(widget->mapToGlobal(widget->rect().center()));
}

void clickAt(const QPoint &global)
{
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

namespace {

int desktops()
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")});
    return p.waitForFinished(30000) && p.exitCode() == 0 ? p.readAllStandardOutput().trimmed().toInt() : -1;
}

} // namespace

void window_manager_settled()
{
    const int n = desktops();
    ASSERT_GT(n, 0);
    for (const int wanted : {n + 1, n}) {
        xdotool({QStringLiteral("set_num_desktops"), QString::number(wanted)});
        ASSERT_TRUE(QTest::qWaitFor([wanted] { return desktops() == wanted; }, 30000))
            << "the window manager did not answer";
    }
}

QMargins frame_extents(const QWidget *window)
{
    QProcess p;
    p.start(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 22, 5": left, right, top, bottom.
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const qsizetype eq = out.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {};
    const QStringList v = out.mid(eq + 1).split(QLatin1Char(','));
    if (v.size() != 4)
        return {};
    return QMargins(v[0].trimmed().toInt(), v[2].trimmed().toInt(), v[1].trimmed().toInt(), v[3].trimmed().toInt());
}

QRect frame_of(const QWidget *window)
{
    return window->geometry().marginsAdded(frame_extents(window));
}

::testing::AssertionResult framed(const QWidget *window, int waitMs)
{
    if (QTest::qWaitFor([window] { return !frame_extents(window).isNull(); }, waitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window->objectName().toStdString()
                                         << " was not framed by the window manager";
}

QList<quint64> stacking()
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<quint64> ids;
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "xprop: " << p.readAllStandardError().toStdString();
        return ids;
    }
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400007, 0x600003"
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).globalMatch(out))
        ids.append(m.captured().toULongLong(nullptr, 16));
    return ids;
}

::testing::AssertionResult managed(const QWidget *window, int waitMs)
{
    const quint64 id = window->winId();
    if (QTest::qWaitFor([id] { return stacking().contains(id); }, waitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window->objectName().toStdString()
                                         << " is not managed by the window manager";
}

::testing::AssertionResult stacked_above(const QWidget *upper, const QWidget *lower)
{
    const QList<quint64> order = stacking();
    const qsizetype up = order.indexOf(upper->winId());
    const qsizetype low = order.indexOf(lower->winId());
    if (up >= 0 && low >= 0 && up > low)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << upper->objectName().toStdString() << " at " << up << ", "
                                         << lower->objectName().toStdString() << " at " << low
                                         << " in the stacking order (lowest first)";
}

} // namespace windowsystem
