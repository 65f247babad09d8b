#pragma once

#include <QString>
#include <functional>

namespace composer {

// What the composer hands to the mailing-list manager beside the current
// mailing (recipients::current_mailing()): the mode, the body and, for a single
// mail, the typed addresses and subject.
struct ComposerValues {
    bool use_mapi = false;  // the plain-text-only sending route
    bool html_mode = false; // true: the body is mailhtml/temp002.htm
    QString template_kind;  // "", "mytemplate", or the built-in template's folder
    QString single_recipients;
    QString single_subject;
    QString plain_body;
};
ComposerValues &composer_values();

// Which sending route the composer offers. Our SMTP sender sends HTML on every
// route, so the plain-only route is never chosen; the probe stays replaceable.
bool probe_use_mapi();
void set_use_mapi_probe(const std::function<bool()> &probe); // empty: the default

} // namespace composer
