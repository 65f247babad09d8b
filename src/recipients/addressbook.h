#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <functional>

namespace platform {
class LqError;
}

namespace recipients {

// Every address known to the registered contact tables, once each without regard
// to case, written as first met. NULL and empty values are skipped; others are
// taken as they stand. A table that cannot be read is reported and skipped.
struct AddressBookCallbacks {
    std::function<void(qint64 rowsRead)> progress;
    std::function<void(const QString &table, const platform::LqError &error)> tableFailed;
};
QStringList known_addresses(const QSqlDatabase &db, const AddressBookCallbacks &callbacks = {});

// The To text of the chosen addresses: joined by ";".
QString to_text(const QStringList &chosen);

} // namespace recipients
