#pragma once

#include <QColor>
#include <QString>

namespace composer {

// Placeholders of the composed body (searched without letter case).
extern const QString kFirstLineTag;      // the escaped first-line tag
extern const QString kFirstLineText;     // how the editor shows it
extern const QString kFirstLineTagMixed; // the form a wizard-made template receives
extern const QString kLocatedFirstLine;  // the tag between its two markers
extern const QString kRemovalKeyTag;     // escaped, in HTML bodies
extern const QString kRemovalKeyText;    // in plain bodies
extern const QString kKeyword;           // "Keyword Entry no:"
extern const QString kBuiltInMarker;
extern const QString kStartBody;
extern const QString kGeneratorValue; // the generator signature's value
extern const QString kGeneratorMeta;

// A colour as "#RRGGBB" from the platform's number (red in the low byte).
QString color_to_html(quint32 value);
quint32 color_value(const QColor &colour);

// Every removal-key tag, escaped or not, becomes "Keyword Entry no:".
QString restore_keywords(const QString &body);
// The unsubscribe text for the plain body: the keyword as the plain tag.
QString plain_unsubscribe(const QString &text);
// A text of the user's (signature, unsubscribe text) as HTML: escaped, the
// keyword as the escaped removal-key tag, every line break as "<br>" and LF.
QString html_insert(const QString &text, bool keywordAsTag);

// Replaces every occurrence of needle, letter case ignored.
QString replace_all_nocase(const QString &text, const QString &needle, const QString &with);

// Templates.
enum class TemplateClass { BuiltIn, WizardMade, NotOurs };
TemplateClass classify_template(const QString &text);
QString prepare_builtin(const QString &text, bool singleMail);
QString prepare_wizard_made(const QString &text, bool singleMail);
QString with_generator_signature(const QString &text);

// The To box of a single mail: empty message = passes.
QString check_single_recipients(const QString &to);

// The body file as written: UTF-8, declared as utf-8 in the document.
QString declare_utf8(const QString &html);
void write_composed_body(const QString &path, const QString &html);

// The text part of a mail from its HTML, as a reader would see it.
QString plain_alternative(const QString &html);

} // namespace composer
