/*
 * Reads every LabelSpec row into a Dymo or an Avery list, turning each product code into the type
 * text the format page shows; is_dymo_type later knows such text by the word "dymo".
 */
#include "labels/catalogue.h"

#include "core/database.h"
#include "platform/sqldb.h"

#include <QRegularExpression>

namespace labels {

namespace sql = platform::sql;

bool is_dymo_description(const QVariant &description)
{
    return !description.isNull() && description.toString().toUpper() == QLatin1String("DYMO");
}

QString dymo_type_text(const QString &productCode)
{
    QString code = productCode;
    // For example "30252.LWA" loses ".LWA" and gives "Dymo 30252".
    code.remove(QStringLiteral(".lwa"), Qt::CaseInsensitive);
    code.remove(QStringLiteral(".lwt"), Qt::CaseInsensitive);
    return QStringLiteral("Dymo ") + code;
}

QString avery_type_text(const QString &productCode)
{
    return QStringLiteral("Avery ") + productCode;
}

bool is_dymo_type(const QString &ltype)
{
    // Any text holding "dymo" in any case counts, so every result of dymo_type_text does.
    return ltype.contains(QLatin1String("dymo"), Qt::CaseInsensitive);
}

Catalogue read_catalogue()
{
    Catalogue result;
    QSqlQuery q = sql::exec(core::db_conn(),
                            QStringLiteral("SELECT description, product_code, Product_size_text FROM LabelSpec"));
    while (q.next()) {
        const QString code = q.value(1).toString();
        const QString size = q.value(2).toString();
        // A row whose description is NULL, blank or anything but DYMO goes to the Avery list.
        if (is_dymo_description(q.value(0)))
            result.dymo.append({dymo_type_text(code), size});
        else
            result.avery.append({avery_type_text(code), size});
    }
    return result;
}

} // namespace labels
