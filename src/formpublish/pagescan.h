#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// What a browser reads as markup in a page's text: the attributes of real tags
// and the real comments, never text that only looks like them (in a script, a
// comment, a text area or plain text). Positions count UTF-16 units of the text.
namespace formpublish {

struct TagAttribute {
    QString name;   // lower case
    QString value;  // with character references decoded
    int valueStart; // the value as written, without its quotes
    int valueEnd;
    QChar quote; // '"', '\'' or null for a value written without quotes
};

// Every attribute of a tag whose name is one of names (lower case), in page order.
QList<TagAttribute> tag_attributes(const QString &text, const QStringList &names);

struct PageComment {
    QString text; // between "<!--" and "-->"
    int start;    // at "<!--"
    int end;      // after "-->"
};

// Every comment of the page, in page order.
QList<PageComment> page_comments(const QString &text);

} // namespace formpublish
