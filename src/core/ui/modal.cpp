/*
 * Loads the named form; a QDialog blocks in exec until closed, any other widget is shown
 * application-modal without waiting.
 */
#include "core/ui/modal.h"

#include "core/ui/screens.h"

#include <QDialog>

namespace core {

bool show_modal(const QString &name)
{
    QWidget *w = Screens::load(name);
    if (!w)
        return false;
    if (auto *dialog = qobject_cast<QDialog *>(w)) {
        dialog->exec();
        return true;
    }
    w->setWindowModality(Qt::ApplicationModal);
    Screens::show(name);
    return true;
}

} // namespace core
