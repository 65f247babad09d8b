#pragma once

#include <QSqlDatabase>

#include <QList>

// The account the generated enquiries are addressed to (sales@lumen.example, mail
// table Sales) and one map of five fields over them (table Enquiries), taught on mails
// whose fields begin at line 1; one more map (tables Enquiries2, ...) for each other line
// in firstLines.
void addEnquiryAccountAndMap(const QSqlDatabase &db, const QList<int> &firstLines = {1});
