#pragma once

#include "formdesign/designstore.h"

#include <QList>
#include <QString>

namespace formpublish {

// The design written into every generated page as an XML document in a comment.
// Full: the account and all five design tables. Throws LqError on a read failure.
QString snapshot_document(bool full);
QString full_snapshot_comment();
// "<!--#comment_start--><!--" document "--><!--#comment_end--> "
QString partial_snapshot();

struct Snapshot {
    QString queryId;
    QList<formdesign::OptionRow> options;
    QList<formdesign::FieldRow> fields;
};

// Reads the partial snapshot of a saved own page. Everything is checked before
// anything is returned; a damaged snapshot throws LqError naming what is wrong.
Snapshot read_snapshot(const QString &pageText);

} // namespace formpublish
