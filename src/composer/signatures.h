#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace composer {

// The signatures in table `sign`: a title, a text of several lines, and one
// row marked "Yes" as the default. Texts are stored trimmed, with CR LF breaks.

QStringList signature_titles();
// The text of the first row with that title; empty when there is none.
QString signature_text(const QString &title);
// The title of the default signature; empty when none is marked.
QString default_signature_title();

// Adds a signature marked "No". Returns the stored title that already carries
// the name (compared without letter case) instead of adding a second one.
std::optional<QString> add_signature(const QString &title, const QString &text);
void update_signature_text(const QString &title, const QString &text);
void remove_signature(const QString &title);
// Marks exactly that title (and any differing only in letter case) as default.
void choose_default_signature(const QString &title);

// Line breaks of any kind as CR LF.
QString crlf_lines(const QString &text);

// The composer opened the picker (it refills its signature list when the picker closes).
bool sign_from_composer();
void set_sign_from_composer(bool on);

} // namespace composer
