#include "platform/shownstart.h"

#include <algorithm>

namespace platform {

QString shownStart(const QString &value, qsizetype length)
{
    if (value.size() <= length)
        return value;
    qsizetype cut = std::max<qsizetype>(length, 1);
    // A character outside the basic plane is two code units: both go or neither.
    if (value.at(cut - 1).isHighSurrogate())
        --cut;
    return value.left(cut) + QChar(0x2026);
}

} // namespace platform
