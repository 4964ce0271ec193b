#pragma once
// The single exports, each turning a laid-out report into the bytes of its
// file (or, where a library writes the file, into the file). Internal to
// reports/output; callers use writeDocumentExport.
#include "reports/PreparedReport.h"

#include <QByteArray>
#include <QString>

namespace fv::reports::output {

QByteArray rtfExport(const PreparedReport &report);
QByteArray csvExport(const PreparedReport &report);
// The pages' text one after the other; PRN separates them with a form feed.
QByteArray textExport(const PreparedReport &report, bool formFeeds);
QByteArray htmlExport(const PreparedReport &report);
QByteArray xmlExport(const PreparedReport &report);

// These write fileName themselves; false with a German reason in *error.
bool writeXlsx(const PreparedReport &report, const QString &fileName, QString *error);
bool writeOdt(const PreparedReport &report, const QString &fileName, QString *error);
bool writeOds(const PreparedReport &report, const QString &fileName, QString *error);

}  // namespace fv::reports::output
