#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace labels {

// One stock of the shipped label catalogue, as the format page lists it.
struct LabelStock {
    QString type; // "Avery 5160", "Dymo 30252"
    QString size; // the size text as shipped
};

struct Catalogue {
    QList<LabelStock> avery;
    QList<LabelStock> dymo;
};

// A catalogue row is a label-printer stock only when its description is "DYMO" in
// any case, nothing around it.
bool is_dymo_description(const QVariant &description);
// "Dymo " and the code without ".lwa", then without ".lwt", anywhere, any case.
QString dymo_type_text(const QString &productCode);
QString avery_type_text(const QString &productCode);
// A label type printed on a label printer rather than on sheets.
bool is_dymo_type(const QString &ltype);

// Every row of LabelSpec in stored order; a NULL reads as empty text.
Catalogue read_catalogue();

} // namespace labels
