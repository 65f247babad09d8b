/*
 * Finds the desktop's mailto handler: an environment override first, otherwise xdg-mime's trimmed
 * answer, and "" on failure.
 */
#include "platform/mailtohandler.h"

#include <QProcess>

namespace platform {

QString mailtoHandler()
{
    if (qEnvironmentVariableIsSet("LQ_MAILTO_HANDLER"))
        return qEnvironmentVariable("LQ_MAILTO_HANDLER");
    QProcess p;
    p.start(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    // Three seconds bound the query, so a stuck xdg-mime yields "" rather than blocking the
    // caller.
    if (!p.waitForFinished(3000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace platform
