#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// The design of the one form under work, as the designer's screens write it and
// the generators read it. One function per statement the screens issue; values
// are bound (trimmed of spaces, apostrophes as typed). Errors throw LqError.
namespace formdesign {

struct PageSettings {
    QString htmlfile;
    QString uplgif;
    QString description;
    QString bgcolor;
    QString fgcolor;
    QVariant templateName; // column `template`: never set, carried as it stands
    QString fontsize;
    QString fontname;
    bool fontbold = false;
    bool fontitalic = false;
    QString font_res_name;
    QString font_res_size;
    QString heading;
};

// Field kinds as the field editor spells them; readers compare upper case.
struct FieldRow {
    QString fdesc;
    QString fftype;
    QString fdtype = QStringLiteral("no");
    int fposition = 0;
    QVariant fstatus = 0;
    bool fcode = false;
    bool flabel = false;
    int Fini = 0;
    bool Fmul = false;
    bool Fnull = false;
    int fvtype = 3;
    qint64 fquery = 0;
    QString ftransfer;
};

struct OptionRow {
    QString fdesc;
    QString lvalue;
    std::optional<qint64> id; // kept by an amendment, so an unchanged form saves the same
};

struct LinkRow {
    QString link_name;
    QString link_file;
};

struct MetaRow {
    QString meta_name;
    QString meta_desc;
};

struct AccountChoice {
    QString id; // email_tbl.id as text
    QString query;
};

// email_tbl: every account, in table order.
QList<AccountChoice> account_choices();

// htmlform_tbl: no row or one.
std::optional<PageSettings> read_page_settings();
// Updates every row, or inserts one with htmlfile only; alwaysInsert for the own-page path.
void store_htmlfile(const QString &htmlfile, bool alwaysInsert = false);
void store_logo(const QString &uplgif, const QString &description);
void store_colours(const QString &bgcolor, const QString &fgcolor);
void store_heading(const QString &fontname, const QString &heading, const QString &fontsize, bool fontbold,
                   bool fontitalic, const QString &fontResName, const QString &fontResSize);

// form_tbl
int count_name_elsewhere(const QString &fdesc, int position);
int count_capture_elsewhere(int position);
// Replaces the field at its position and, when given, its options: all or nothing.
void save_field(const FieldRow &field, const std::optional<QStringList> &options = std::nullopt);
std::optional<FieldRow> read_field(int position);
QStringList field_names();     // in ascending position
QList<FieldRow> read_fields(); // in ascending position

// form_sup_tbl
QStringList read_options(const QString &fdesc); // in the order listed
void save_options(const QString &fdesc, const QStringList &values);
QList<OptionRow> read_all_options(); // table order

// form_links_tbl
void save_links(const QList<LinkRow> &links);
QList<LinkRow> read_links();

// meta_tbl
QList<MetaRow> read_meta();
std::optional<MetaRow> read_meta_row(const QString &metaName);
// Sets the description of the keyword's row (found without regard to case), or adds one.
void write_data(const QString &metaName, const QString &metaDesc);
QList<MetaRow> used_meta(); // name and description both non-empty

// fnames_tbl
QStringList field_name_list();
bool add_field_name(const QString &name); // false when it was there already

// final_form_tbl: the template path's lasting copy of the fields.
void copy_to_final_form();

// The amendment: the fields and options of a saved page replace the design's.
void refill_fields(const QList<FieldRow> &fields, const QList<OptionRow> &options);

} // namespace formdesign
