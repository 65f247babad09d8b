#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The user's own page: read and written in its own encoding and line ends, the
// place of the form marked in it, pictures gathered beside the saved copy, and a
// saved page opened again for amending.
namespace formpublish {

// What Place Form leaves in the page and what the save replaces by the form.
QString own_page_placeholder();
QString own_form_start(); // <!--StartVeviduvirevodo-->
QString own_form_end();   // <!--EndVeviduvirevodo-->

struct PageText {
    QString text;
    bool utf8 = true;                       // else Windows-1252
    QString lineEnd = QStringLiteral("\n"); // "\r\n" when the page has one
};

// UTF-8 when the bytes are valid UTF-8, else Windows-1252.
PageText page_from_bytes(const QByteArray &bytes);
PageText read_page_file(const QString &path); // throws LqError
// Characters the encoding lacks become numeric character references.
QByteArray encode_page(const QString &text, bool utf8);
// Whole or not at all (QSaveFile). Throws LqError.
void write_page_file(const QString &path, const QString &text, bool utf8);

// True when offset lies between <body> and </body>, outside any tag, comment and
// script/style/title/textarea.
bool valid_form_place(const QString &text, int offset);

// Deletes every file of the work folder html but its pictures (the extension
// counted from the first dot); makes html and forms where missing.
void clean_work_folder();
QString work_file(const QString &name); // html/<name> in the program folder

// Pictures that the src and background values of the page's tags name by a
// relative path, and that are there beside sourcePage, are copied into
// targetFolder and their references become bare file names. Nothing else of the
// page changes: other sites, the site's root, scripts, comments and text stay as
// written. Names that two different files share get "-2", "-3" ...; a picture
// already in targetFolder keeps its name and is not copied onto itself. The
// names copied go to pictures, in page order. Throws LqError when a copy fails.
QString copy_images(const QString &text, const QString &sourcePage, const QString &targetFolder,
                    QStringList *pictures = nullptr);

// The own-page preview: html/temp.htm with the form in place, pictures copied
// into html, written to html/temp1.html. Returns that path. Throws LqError.
QString preview_own_page();

// The own-page save: the form block at the first placeholder of html/temp.htm,
// pictures gathered, the page written into a new save folder (build) or over
// own_page_path (amend), and the upload list begun. Throws LqError; a failed form
// block writes nothing.
void save_own_page(const QDateTime &now);

// A page the amend screen refuses: the message for the user.
struct AmendRefusal {
    QString message;
};

// Reopens a page saved on the own-page path: its snapshot refills the design
// tables (one transaction), html/temp.htm gets the page with the placeholder in
// place of the form, own_page_path and form_query_id are set. The design tables
// are emptied first. Throws AmendRefusal or LqError.
void amend_page(const QString &path);

} // namespace formpublish
