#include "userduring.h"

#include <QTimer>

bool actWhileRunning(const std::function<void()> &work, const std::function<bool()> &ready,
                     const std::function<void()> &act)
{
    bool acted = false;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!acted && ready()) {
            acted = true;
            act();
        }
    });
    user.start();
    work();
    user.stop();
    return acted;
}
