/*
 * Reruns this test program on one case through gtest's filter flag, in a child whose environment
 * is this one's with the given pairs set over it, and maps how the child ended to a ChildEnd.
 */
#include "childcase.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

ChildEnd runChildCase(const QString &name, const QList<std::pair<QString, QString>> &env)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[key, value] : env)
        environment.insert(key, value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    if (!child.waitForStarted())
        return ChildEnd::NotEnded;
    // The kill is waited for, so no running child is left behind.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return ChildEnd::NotEnded;
    }
    if (child.exitStatus() == QProcess::CrashExit)
        return ChildEnd::Killed;
    return child.exitCode() == 0 ? ChildEnd::Passed : ChildEnd::Failed;
}
