#pragma once

#include <QString>

namespace ftp {

// The FTP window's settings: useproxy, proxy, timeout, startup_dir (and ftp_cafile).
struct FtpOptions {
    bool useProxy = false;
    QString proxyName;
    QString proxyPort;
    QString startupDir;
    QString timeout;
};

// As the options dialog shows them.
FtpOptions load_ftp_options();
// Checks and stores; returns "" when stored, else the message to show (nothing stored).
QString save_ftp_options(const FtpOptions &options);

inline const QString timeoutRangeText = QStringLiteral("Please enter value between 1-300");
inline const QString proxyRangeText = QStringLiteral("Please enter the proxy name and a port between 1 and 65535");

// The time-out the connection uses: a whole number above 0 from the setting, else 60.
int effective_timeout();
bool use_proxy_setting();

} // namespace ftp
