#include "core/ui/startup.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

namespace core {

int run_program(QApplication &app)
{
    try {
        if (!open_database())
            return 1;
    } catch (const platform::LqError &e) {
        error_trap(e, QStringLiteral("Main"), QStringLiteral("Main"));
        return 1;
    }
    QMainWindow window;
    window.setObjectName(QStringLiteral("menuFrm"));
    window.setWindowTitle(QStringLiteral("Lumenquill Wizard"));
    window.setCentralWidget(new QLabel(QStringLiteral("Lumenquill Wizard"), &window));
    window.showMaximized();
    return app.exec();
}

} // namespace core
