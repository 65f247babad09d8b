/*
 * Keeps the program-wide flags in one struct behind a function-local static, read and written
 * through paired getter and setter functions. IntakeRun sets the intake flag for a scope and puts
 * back whatever it was before, so runs can nest; reset_app_flags returns every field to its
 * default.
 */
#include "core/appflags.h"

namespace core {

namespace {
struct Flags {
    bool auditorMode = false;
    bool wizardFetch = false;
    bool signFromPreferences = false;
    bool amendFromOnlinepref = false;
    bool replyFromAuditor = false;
    bool resizeSuspended = false;
    bool outlookImportOk = false;
    QString formBuildMode;
    // Defaults to "@@" rather than empty, and reset_app_flags restores that default.
    QString formRedirectUrl = QStringLiteral("@@");
    bool intakeRunning = false;
};

Flags &flags()
{
    // Made on first call, so no flag depends on the order in which static objects of different
    // files are initialised.
    static Flags f;
    return f;
}
} // namespace

bool auditor_mode()
{
    return flags().auditorMode;
}
void set_auditor_mode(bool on)
{
    flags().auditorMode = on;
}
bool wizard_fetch()
{
    return flags().wizardFetch;
}
void set_wizard_fetch(bool on)
{
    flags().wizardFetch = on;
}
bool sign_from_preferences()
{
    return flags().signFromPreferences;
}
void set_sign_from_preferences(bool on)
{
    flags().signFromPreferences = on;
}
bool amend_from_onlinepref()
{
    return flags().amendFromOnlinepref;
}
void set_amend_from_onlinepref(bool on)
{
    flags().amendFromOnlinepref = on;
}
bool reply_from_auditor()
{
    return flags().replyFromAuditor;
}
void set_reply_from_auditor(bool on)
{
    flags().replyFromAuditor = on;
}
bool resize_suspended()
{
    return flags().resizeSuspended;
}
void set_resize_suspended(bool on)
{
    flags().resizeSuspended = on;
}
bool outlook_import_ok()
{
    return flags().outlookImportOk;
}
void set_outlook_import_ok(bool on)
{
    flags().outlookImportOk = on;
}
QString form_build_mode()
{
    return flags().formBuildMode;
}
void set_form_build_mode(const QString &mode)
{
    flags().formBuildMode = mode;
}
QString form_redirect_url()
{
    return flags().formRedirectUrl;
}
void set_form_redirect_url(const QString &url)
{
    flags().formRedirectUrl = url;
}
bool intake_running()
{
    return flags().intakeRunning;
}
void set_intake_running(bool on)
{
    flags().intakeRunning = on;
}

// Saves the flag before setting it, so that a nested run's end leaves the outer run still marked
// as running.
IntakeRun::IntakeRun() : m_previous(intake_running())
{
    set_intake_running(true);
}

IntakeRun::~IntakeRun()
{
    set_intake_running(m_previous);
}

void reset_app_flags()
{
    flags() = Flags();
}

} // namespace core
