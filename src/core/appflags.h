#pragma once

#include <QString>

namespace core {

// Program-wide flags that several screens share. An opener sets a flag right
// before it shows a window; the window reads it and clears it when it is done.

bool auditor_mode(); // the inbox window is open as the Mail Auditor
void set_auditor_mode(bool on);

bool wizard_fetch(); // the mapping wizard started the running fetch
void set_wizard_fetch(bool on);

bool sign_from_preferences(); // the signature picker was opened by the General page
void set_sign_from_preferences(bool on);

bool amend_from_onlinepref(); // the amend window was opened by the Online Form page
void set_amend_from_onlinepref(bool on);

bool reply_from_auditor(); // the reply window was opened from the sent-items view
void set_reply_from_auditor(bool on);

bool resize_suspended(); // the inbox window waits for its first activation before resizing
void set_resize_suspended(bool on);

bool outlook_import_ok(); // the Outlook contacts import repairs its table afterwards
void set_outlook_import_ok(bool on);

QString form_build_mode(); // "build" or "amend"
void set_form_build_mode(const QString &mode);
QString form_redirect_url(); // "@@" = the form's own page
void set_form_redirect_url(const QString &url);

// True while a mail intake runs; the automatic fetch skips its ticks meanwhile.
bool intake_running();
void set_intake_running(bool on);

// Marks an intake as running for its lifetime (restores the previous state).
class IntakeRun {
public:
    IntakeRun();
    ~IntakeRun();
    IntakeRun(const IntakeRun &) = delete;
    IntakeRun &operator=(const IntakeRun &) = delete;

private:
    bool m_previous;
};

// Back to the defaults (tests).
void reset_app_flags();

} // namespace core
