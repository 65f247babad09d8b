#pragma once

#include <QString>

namespace formdesign {

// What the designer's screens and the generators hand each other between windows:
// one design under work per run.
struct DesignState {
    QString form_build_mode;   // "build" or "amend"
    QString form_redirect_url; // "@@": back to the same page
    bool amend_from_onlinepref = false;

    QString form_template_name; // Template1 .. Template5
    QString own_page_path;
    QString form_query_name; // the account's name, names its save folder
    QString form_query_id;   // email_tbl.id as text
    QString form_page_title;
    QString form_topbar_color;
    int form_field_index = 0;

    QString form_bgcolor;
    QString form_text_font_name;
    QString form_text_font_size;

    QString own_form_font_name;
    QString own_form_font_size;
    QString own_form_font_color;

    QString form_save_folder;
    QString form_page_file;
    QString ftp_details_text;
    QString form_mail_subject;
};

DesignState &state();
void reset_state(); // a fresh run (tests)

} // namespace formdesign
