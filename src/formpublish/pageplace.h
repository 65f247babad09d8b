#pragma once

#include <QList>
#include <QString>

// Where in the user's page the form goes, found in the page's own text: a place
// the shown page reports (its caret) is looked up in the parse tree of the same
// text, whose nodes know where they stand in the source.
namespace formpublish {

// The caret as the shown page reports it. path: the child slots from <body> down
// to the node that holds it, where a run of adjacent text nodes is one slot.
// inText: offset counts UTF-16 units of that text run (as the page decoded it);
// else the caret stands between nodes, before the child slot offset of the node.
struct PageCaret {
    QList<int> path;
    bool inText = false;
    int offset = 0;
    QString textBefore; // the run's text just before the caret, as shown
};

// Offset in text of the caret, or -1 when the tree of text has no such place
// (the page shown was not this text).
int caret_offset(const QString &text, const PageCaret &caret);

enum class PlaceVerdict {
    Fine,
    InLink, // allowed, but the user is told
    InCell, // allowed, but the user is told
    Refused,
};

struct PlaceCheck {
    PlaceVerdict verdict = PlaceVerdict::Refused;
    QString element; // the element that refuses or warns (lower case); "" for outside <body>, a tag or a comment
};

// Whether the form may start at offset of text: not outside <body>, not inside a
// tag or a comment, nor inside title, script, style, textarea, select or another
// form; inside a link or a table cell it may, with a warning.
PlaceCheck check_form_place(const QString &text, int offset);

// The caret the shown page has at offset of text: where a place of the source
// stands in the page. False for a place the page has no caret for (in a tag or a
// comment, outside <body>).
bool caret_at(const QString &text, int offset, PageCaret &caret);

struct FormPlace {
    int offset = -1; // as caret_offset
    PlaceCheck check;
};

// caret_offset and check_form_place in one reading of the page.
FormPlace locate_form_place(const QString &text, const PageCaret &caret);

} // namespace formpublish
