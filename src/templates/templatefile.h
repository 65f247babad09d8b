#pragma once

#include "composer/composedbody.h"
#include "templates/wizardstate.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace templates {

// Colour numbers and their "#RRGGBB" form are the composer's.
using composer::color_to_html;
using composer::color_value;
QColor colour_of_number(quint32 number);
// The HTML font size of a size in points (8..36 -> 1..7); 1 for anything else.
int html_size(const QString &points);

// Text for an HTML attribute or element: & < > " ' escaped.
QString html_escape(const QString &text);
// A footer attribute value: trimmed, escaped, in apostrophes.
QString footer_attribute(const QString &value);

// The last path component, whichever separator the path uses.
QString picture_file_name(const QString &picture);
// Where mail readers fetch a picture: its file name under the folder address.
QString picture_address(const QString &picture, const QString &imageURL);
// What the preview shows for a picture: a local absolute path from disk, any
// other text under the folder address (which the preview does not fetch).
QString preview_picture_reference(const QString &picture, const QString &imageURL);

// The values comment keeps the values raw, so ";" would shift every later value
// and "--" could end the comment early.
bool is_storable_value(const QString &value);
QString unstorable_value_message();
int first_unstorable_value(const WizardState &state); // -1 when every value can be stored

// The 24 listed values, each followed by ";".
QString values_text(const WizardState &state);
// The saved template from the skeleton page. Throws LqError when a value cannot
// be stored.
QString build_template(const QString &skeleton, const WizardState &state);

// What the fonts step's controls show, for its live preview.
struct PreviewChoices {
    bool fontPicked = false; // an entry picked from the body font list
    QString fontText;
    bool sizePicked = false;
    QString sizeText;
    QString fgColorText;
    bool bold = false;
    bool italic = false;
    QString ftFontText;
    QString ftSizeText;
    QString ftColorText;
    QString tblHeight;
    QString tblColorText;
};
QString build_preview(const QString &skeleton, const WizardState &state, const PreviewChoices &choices);

// The values comment of a saved template read back.
struct ReadValues {
    enum class Result { Ok, NoComment, TooFew };
    Result result = Result::NoComment;
    QStringList pieces; // split at ";", the last piece (after the final ";") empty
};
ReadValues read_values(const QString &text);
// Sets the state from the pieces by position; fields the pieces lack are emptied.
void apply_values(const QStringList &pieces, WizardState &state);
// A file name up to its first ".".
QString proposed_name(const QString &fileName);

// A template name can be typed only as a plain file name inside html_mail.
bool valid_template_name(const QString &name);

QString html_mail_dir();
QString html_dir();
QString skeleton_path();
QString preview_path();
QString template_path(const QString &name); // html_mail/<name>.htm

QString read_skeleton();                                            // throws LqError when it is missing
void write_template_file(const QString &path, const QString &text); // whole, atomically, UTF-8
// The files directly in html_mail, by name without regard to case.
QStringList list_templates();

// Gathers the named pictures in html for the upload: every other file at its top
// level goes, subfolders stay. True when there was a picture to hand over.
bool hand_over_pictures(const QString &bgPath, const QString &logoPath);
// True when two different pictures share one file name (they would overwrite each
// other in html and the template would show one for both).
bool pictures_clash(const QString &bgPath, const QString &logoPath);

// Adds html_mail, html and the shipped skeleton page where they are missing.
void install_template_assets();

} // namespace templates
