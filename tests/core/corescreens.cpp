/*
 * Sets up each core screen test on TestHome's fresh home: the screen registry is emptied and
 * refilled with the core's forms, the shared flags are cleared, and ending the program only counts
 * into ends. TearDown undoes these before TestHome's own teardown.
 */
#include "corescreens.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/programend.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "platform/sqldb.h"

#include <QCoreApplication>

void CoreScreens::SetUp()
{
    TestHome::SetUp();
    core::Screens::reset();
    core::register_screens();
    core::reset_app_flags();
    core::set_program_end_handler([this](int) { ++ends; });
}

void CoreScreens::TearDown()
{
    core::Screens::reset();
    // Deletes every object still waiting on a deferred delete now, before the handler and flags
    // are reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::set_program_end_handler(nullptr);
    core::reset_app_flags();
    TestHome::TearDown();
}

void CoreScreens::fakeForm(const QString &name, int *made)
{
    core::Screens::registerForm(
        name,
        [made] {
            if (made)
                ++*made;
            return new QWidget;
        },
        core::Screens::Kind::Window);
}

void CoreScreens::markInstalled()
{
    sql(QStringLiteral("UPDATE install_tbl SET install = -1"));
}

void CoreScreens::addAccount(const QString &query, const QString &email, bool withTable)
{
    // The account's table is named after its query, so the clone below makes exactly the table the
    // row names.
    sql(QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)"), {query, email, query});
    if (withTable)
        platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), query);
}

FakeInbox::FakeInbox() : auditorAtLoad(core::auditor_mode()) {}
