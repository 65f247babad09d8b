#pragma once

#include <QString>

namespace composer {

// The program folder's html_mail (templates) and mailhtml (working copies and
// the composed body), made when missing; shipped built-in templates missing
// from html_mail are added.
void ensure_template_folders();
QString html_mail_dir();
QString mailhtml_dir();
QString composed_body_path(); // mailhtml/temp002.htm
// Deletes every file in mailhtml.
void clear_mailhtml();

// A template file as text: UTF-8, else Windows-1252.
QString read_template(const QString &path);

// The unsubscribe text of the subscription manager; a single blank without one.
QString unsubscribe_text();

} // namespace composer
