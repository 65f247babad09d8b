#include "platform/addressform.h"

#include <QRegularExpression>

namespace platform {

bool is_mailbox_address(const QString &address)
{
    // RFC 5322 3.2.3 atext; RFC 1035 2.3.1 labels of at most 63; RFC 5321 4.5.3.1.3 a path of
    // at most 256 with its brackets. \A and \z: "$" would let a final line end through.
    static const QRegularExpression form(QStringLiteral(
        "\\A[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+\\z"));
    return address.size() <= 254 && form.match(address).hasMatch();
}

} // namespace platform
