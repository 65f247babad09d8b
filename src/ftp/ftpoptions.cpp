#include "ftp/ftpoptions.h"

#include "core/settings.h"

#include <QRegularExpression>

#include <cmath>

namespace ftp {

FtpOptions load_ftp_options()
{
    FtpOptions o;
    o.startupDir = core::setting(QStringLiteral("startup_dir"));
    // The time-out in force: an unset or unusable setting means the connection's 60.
    o.timeout = QString::number(effective_timeout());
    o.useProxy = use_proxy_setting();
    if (o.useProxy) {
        const QStringList pieces = core::setting(QStringLiteral("proxy")).split(QLatin1Char(':'));
        if (pieces.size() >= 2) {
            o.proxyName = pieces.at(0);
            o.proxyPort = pieces.at(1);
        }
    }
    return o;
}

QString save_ftp_options(const FtpOptions &o)
{
    // A number as a user writes one (digits, a decimal point): exponents, hex, "inf" or
    // other scripts' digits are no time-out the user meant.
    const QString typed = o.timeout.trimmed();
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$)"));
    bool number = false;
    const double value = typed.toDouble(&number);
    if (!decimal.match(typed).hasMatch() || !number)
        return timeoutRangeText;
    // Rounded as the platform's integer conversion does: a half goes to the even neighbour.
    const double whole = std::nearbyint(value);
    if (whole < 1 || whole > 300)
        return timeoutRangeText;
    if (o.useProxy) {
        bool portOk = false;
        const int port = o.proxyPort.trimmed().toInt(&portOk);
        if (o.proxyName.trimmed().isEmpty() || !portOk || port < 1 || port > 65535)
            return proxyRangeText;
    }
    core::save_setting(QStringLiteral("timeout"), QString::number(int(whole)));
    core::save_setting(QStringLiteral("startup_dir"), o.startupDir);
    if (o.useProxy) {
        core::save_setting(QStringLiteral("useproxy"), QStringLiteral("true"));
        core::save_setting(QStringLiteral("proxy"), o.proxyName + QLatin1Char(':') + o.proxyPort);
    } else {
        core::save_setting(QStringLiteral("useproxy"), QStringLiteral("false"));
    }
    return {};
}

int effective_timeout()
{
    bool ok = false;
    const int t = core::setting(QStringLiteral("timeout")).trimmed().toInt(&ok);
    return ok && t > 0 ? t : 60;
}

bool use_proxy_setting()
{
    return core::setting(QStringLiteral("useproxy")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace ftp
