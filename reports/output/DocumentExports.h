#pragma once
// The report outputs that are documents or tables: RTF, XLSX, CSV, text, PRN,
// HTML, XML, ODT and ODS, written from a laid-out report.
#include "reports/ExportTargets.h"
#include "reports/PreparedReport.h"

#include <QString>

namespace fv::reports {

// Writes the report to path in the target's format. The file appears whole or
// not at all: an earlier file of that name stays until the new one is
// complete. False with a German message in *error on failure and for targets
// that are no document export (preview, PDF, images, e-mail, "alt").
bool writeDocumentExport(const PreparedReport &report, ExportTarget target, const QString &path, QString *error);

}  // namespace fv::reports
