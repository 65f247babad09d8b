#pragma once

#include <QString>

namespace formpublish {

// The steps of the publisher on the saved page (state: form_save_folder,
// form_page_file, ftp_details_text). Errors throw LqError; a failed step
// changes nothing.

QString saved_page_path(); // the page in its save folder, ".htm" added when its name has none

// Replaces every <!--redirpage--> (any case) by the redirurl input of form_redirect_url.
void apply_redirect();
// Sets form_mail_subject and replaces every <!--mailsubject--> (any case) by its input.
void apply_subject(const QString &subject);

enum class HostType { Windows, Unix };

// The folder typed for the script, as the URL path the form posts to: "\" becomes
// "/", one leading "/" goes, a "/" ends it. False when it holds anything but
// A-Z a-z 0-9 . _ - ~ / (it goes into an unquoted action attribute).
bool script_url_path(const QString &typed, QString &path);
// host or host:port, nothing else (it goes into the script's source).
bool valid_smtp_host(const QString &host);

// The script for the host and mailer ("Cdonts", "ASPEmail", "SMTPEmail"), with
// every account's address and the recognition text written in, and for
// ASPEmail the SMTP host. Its name in the saved folder goes to savedName.
QString filled_script(HostType host, const QString &mailer, const QString &smtpHost, QString &savedName);

// Copies the filled script beside the page, points the form's action at it and
// writes ftpdetail.txt, in that order. scriptPath as script_url_path made it.
void generate_script(HostType host, const QString &mailer, const QString &smtpHost, const QString &scriptPath);

QString ftp_details_path();

} // namespace formpublish
