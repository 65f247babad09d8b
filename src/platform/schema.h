#pragma once

#include <QString>

namespace platform {

// Creates a fresh database file from the shipped schema and rows.
void createDatabase(const QString &path);
QString shippedSchema();

} // namespace platform
