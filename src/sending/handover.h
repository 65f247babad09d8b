#pragma once

#include <QString>

namespace sending {

// What the composer hands to the mailing-list manager besides the current
// mailing: the mode, the plain body, and a single mail's typed recipients and
// subject. The composed body itself is the file composed_body_path().
struct ComposerHandover {
    bool html_mode = false;
    QString plain_body;
    QString single_recipients;
    QString single_subject;
};
ComposerHandover &composer_handover();

// mailhtml/temp002.htm (the composed body) and mailhtml/temp003.htm (the preview).
QString composed_body_path();
QString preview_body_path();

} // namespace sending
