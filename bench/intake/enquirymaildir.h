#pragma once

#include <QString>

// Fills root (made a Maildir: cur/ new/ tmp/) with n enquiry mails as a web form
// sends them: subject "Price request" to sales@lumen.example, a body of
// "Field: value" lines (Name, Email, City, Phone, Comment). About one in five is
// multipart/alternative in quoted-printable, one in ten has an encoded subject word;
// received times rise one second per mail from 2024-01-01 00:00:00 UTC.
void fillEnquiryMaildir(const QString &root, int n);
