#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>

namespace formpublish {

// Page and template names become file and folder names: no separators, wildcards,
// quotes, controls, "..", leading dot, and never the template's own idea1_chg.
bool valid_page_name(const QString &name);
// The template's own page (idea1_chg), in any case: reserved.
bool is_template_page_name(const QString &name);

// A picture the pages carry along (.jpg, .jpeg, .gif, .bmp, judged from the first dot).
bool is_picture_file(const QString &fileName);

// Copies from over to, replacing a read-only to; the copy is left writable. Throws
// LqError when either step fails.
void copy_replacing(const QString &from, const QString &to);

// The save folder's name: MMddyyyy_HHmm on the 24-hour clock, whatever the locale.
QString save_stamp(const QDateTime &moment);

// Builds the page on the chosen template into html/<htmlfile>.htm. save: also
// copies it with its pictures into forms/forms/<account>/<stamp> and begins the
// upload list; otherwise opens the page in the browser. Everything is read and
// checked before html is touched; a failure throws LqError.
void generate_form_page(bool save);

// Test seam for the browser.
void set_url_opener(std::function<void(const QUrl &)> opener);

} // namespace formpublish
