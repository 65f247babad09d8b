#pragma once

#include <QList>
#include <QString>

// Fills root (made a Maildir: cur/ new/ tmp/) with n enquiry mails as a web form
// sends them: subject "Price request" to sales@lumen.example, a body of
// "Field: value" lines (Name, Email, City, Phone, Comment). About one in five is
// multipart/alternative in quoted-printable, one in ten has an encoded subject word;
// received times rise one second per mail from 2024-01-01 00:00:00 UTC.
// With html, every mail is HTML-only instead, in the shapes such enquiries come in, in turn: a
// form mailer's table, a form mailer's lines between rules, a webmail's divs, a word
// processor's paragraphs, and a reply above a quoted newsletter laid out in tables.
void fillEnquiryMaildir(const QString &root, int n, bool html = false);

// The lines (from 1) at which the fields of the HTML-only mails begin as the intake reads
// them, one for each shape: what a map taught on each would name.
QList<int> htmlEnquiryFirstLines();
