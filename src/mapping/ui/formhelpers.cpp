/*
 * Small helpers shared by the mapping wizard's forms: the wait cursor, closing a form from its own
 * handler, the twips scale, a step's starting size and place, and reading a mail body on a worker.
 */
#include "mapping/ui/formhelpers.h"

#include "core/aside.h"
#include "core/database.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "mapping/typicalmail.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace mapping {

void set_hourglass(bool busy)
{
    if (busy) {
        // Setting busy again pushes no second wait cursor.
        if (!QApplication::overrideCursor())
            QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    // Clearing pops every override cursor on the stack, including any pushed elsewhere.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void close_form(QWidget *form, const QString &name)
{
    form->hide();
    QPointer<QWidget> guard(form);
    QTimer::singleShot(0, [guard, name] {
        // The guard is null once the form is deleted, and the name check spares a newer form
        // loaded under the same name.
        if (guard && core::Screens::find(name) == guard)
            core::Screens::unload(name);
    });
}

int twips(int value)
{
    // Integer division truncates: 950 gives 63, and anything under 15 gives 0.
    return value / 15;
}

void place_wizard_step(QWidget *step)
{
    // A starting size: the step grows with its window and keeps what its layout needs.
    step->resize(step->minimumSizeHint().expandedTo(QSize(twips(8325), twips(7050))));
    if (!step->parentWidget())
        core::place_wizard_page(step, QStringLiteral("mapping"));
}

void read_mail_body_aside(QObject *context, const QString &table, const QString &messageId,
                          std::function<void(QString body)> done, std::function<void(const std::exception &)> failed)
{
    struct Read {
        QString body;
        std::exception_ptr error;
    };
    // The shared record outlives this call; the worker fills it and the finishing callback reads
    // it.
    auto read = std::make_shared<Read>();
    core::run_aside(
        core::JobStage::Mail,
        [read, file = core::database_path(), table, messageId](std::stop_token stop) {
            try {
                read->body = mail_body_aside(file, table, messageId, stop);
            } catch (...) {
                read->error = std::current_exception();
            }
        },
        context,
        [read, done = std::move(done), failed = std::move(failed)] {
            if (!read->error) {
                done(std::move(read->body));
                return;
            }
            try {
                // Rethrowing recovers the stored failure as a std::exception that failed can take.
                std::rethrow_exception(read->error);
            } catch (const std::exception &e) {
                failed(e);
            }
        });
}

} // namespace mapping
