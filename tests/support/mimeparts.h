#pragma once
// Reads back a mail a test peer received: its top type and its leaf parts.
#include <QByteArray>
#include <QList>
#include <QString>

struct MimePart {
    QByteArray type; // "text/plain", ...
    QByteArray charset;
    QString text; // decoded
};

// The leaf parts of a message, in order, decoded; *topType gets the message's own type.
QList<MimePart> mime_parts(const QByteArray &data, QByteArray *topType);
