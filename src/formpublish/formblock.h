#pragma once

#include <QString>

namespace formpublish {

// The text the processing scripts expect in `tocheck`: a setting, with our value
// until the user changes it.
QString recognition_text();

// The <form> block of a page built from a template, from the design tables and
// the state's page colour and fonts. save: Submit/Reset instead of Close.
// Throws LqError when the account cannot be read (no id, no such account).
QString generate_form_code(bool save);

// The own-page twin: the partial design snapshot, then the block in the fonts
// and colour chosen for the user's page. Throws LqError like generate_form_code.
QString generate_template_form_code();

} // namespace formpublish
