#pragma once

#include "platform/lqerror.h"

#include <QDomDocument>
#include <QString>

namespace labels {

// A program-folder file by name, or the copy shipped with the program where the folder has none.
QString program_or_shipped_file(const QString &name);

// An XML layout the labels are printed from. `kind` names it in every message
// ("label file", "label layout").
class LayoutFile {
public:
    LayoutFile(const QString &path, const QString &kind);

    // The root element; throws where the file is missing, unreadable or no XML.
    QDomElement read();
    platform::LqError unusable(const QString &why) const;
    // A number attribute, above zero (or, not positive, zero and above); throws otherwise.
    qreal number(const QDomElement &e, const char *attribute, bool positive = true) const;

private:
    QString m_path;
    QString m_kind;
    QDomDocument m_doc;
};

} // namespace labels
