#pragma once
// User-defined data sets (table "FastReportUserDataSet"): a caption, a
// condition and an order over the rows of an element set. Their SQL fragments
// only ever run inside one read-only SELECT over the source's table.
#include "reports/data/ReportCalculator.h"

#include <functional>
#include <vector>

class TQVDataSet;
class TQVDatabaseHandler;

namespace fv::reports {

struct UserDataSetRow {
  QString caption;
  QString where;    // SQLWhereUserDefined
  QString orderBy;  // SQLOrderByUserDefined
  QString source;   // UserOrgDataSet: caption of the source set
  bool association = false;
  bool askFilter = false;
};

// The rows of an open result (closed afterwards).
ElementRows readRows(TQVDataSet *ds);

class FastReportUserDataSet {
public:
  static void ensureTable(TQVDatabaseHandler *h);
  // The stored rows in caption order.
  static QList<UserDataSetRow> read(TQVDatabaseHandler *h);
  // Descriptions (IDs 20000000 + n) of the rows whose source exists; the
  // others are reported through warn and skipped, the table stays as it is.
  // Association sets are not offered.
  static std::vector<DataSetDescription> Load(
      TQVDatabaseHandler *h, const std::function<const DataSetDescription *(const QString &caption)> &findSource,
      const std::function<void(const QString &)> &warn);
  // Replaces the table's rows. Rows that fail are reported through warn
  // ("Fehler beim Speichern der Datensätze: ...") and the next follows; false then.
  static bool Store(TQVDatabaseHandler *h, const QList<UserDataSetRow> &rows,
                    const std::function<void(const QString &)> &warn);
  // A German message when the fragments cannot be used, else empty.
  static QString check(const QString &where, const QString &orderBy);
  // The rows as the editor hands them over: captions given and unique (also
  // against the catalogue), a known source, usable fragments. Empty when fine.
  static QString validate(const QList<UserDataSetRow> &rows, const QStringList &catalogueCaptions,
                          const QStringList &sourceCaptions);
  // The rows of a user-defined set: one SELECT over the source's table in a
  // read-only transaction (PostgreSQL) or with query_only (SQLite).
  // condition: " AND ID IN (...)" from a filter question, or empty.
  static ElementRows run(TQVDatabaseHandler *h, const DataSetDescription &source, const DataSetDescription &set,
                         const QString &condition);
};

} // namespace fv::reports
