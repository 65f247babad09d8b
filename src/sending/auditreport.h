#pragma once

#include "platform/report.h"

#include <QSqlDatabase>
#include <memory>

namespace sending {

// The Sent Mail Audit Report over printreport_tbl as it stands: the newest summary
// row under the panel's captions, then To / Subject / Sent of the mail rows in id
// order, the report date, page numbers at the foot.
std::shared_ptr<platform::TableReport> build_audit_report(const QSqlDatabase &db);

} // namespace sending
