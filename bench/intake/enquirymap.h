#pragma once

#include <QSqlDatabase>

// The account the generated enquiries are addressed to (sales@lumen.example, mail
// table Sales) and one map of five fields over them (table Enquiries).
void addEnquiryAccountAndMap(const QSqlDatabase &db);
