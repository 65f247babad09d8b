#pragma once

#include <QByteArray>
#include <QString>

typedef struct _InternetAddressMailbox InternetAddressMailbox;

namespace platform {

// GMime wants one g_mime_init() per process before any use.
void ensureGMime();

// Header values must stay on one line: control characters (CR, LF, TAB, C1 codes,
// line/paragraph separators) become a space.
QString headerSafe(const QString &text);

// The address of the one mailbox a text names, as GMime reads an address header
// ("Ann Lee <ann@x.com>" gives "ann@x.com"); "" when the text names none, or more
// than one.
QString single_mailbox_address(const QString &text);

// A mailbox's address in its ASCII form, as it can be answered; text is what GMime parsed
// it from. An address the text wrote in ASCII is kept as written: GMime reads an "xn--"
// label as Unicode and encodes it back only where IDNA 2008 allows, so ann@xn--i-7iq.ws
// would come back with an emoji in it.
QString ascii_mailbox_address(InternetAddressMailbox *mailbox, const QByteArray &text);

} // namespace platform
