#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// What a report template may read while it runs. The engine knows data sets
// only by caption; the program's calculator (and a test's table) serve them.

namespace fv::reports {

struct DataSetInfo {
  int id = 0;
  QString caption;     // "Kunden [alle]", "Angebot/Rechnung-Positionen (Ebene 1)"
  QStringList fields;  // the names template authors see, in display order
  bool endless = false;  // never signals its end: a band over it prints one row
};

struct FunctionInfo {
  QString declaration;  // "function CR:String;"
  QString category;
  QString description;
};

// One running band's walk over a data set. Each band owns its cursor, so a set
// used by two bands, or nested below itself, keeps two positions.
class DataCursor {
 public:
  virtual ~DataCursor() = default;
  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool eof() const = 0;
  // Field names compare ignoring case. Dates come as QDate or QDateTime (a
  // null QVariant when empty), amounts as double, flags as bool, rich texts as
  // their RTF text. An invalid QVariant means "no such field"; a value is
  // printed as it is, never evaluated.
  virtual QVariant value(const QString& field) = 0;
};

class ReportDataProvider {
 public:
  virtual ~ReportDataProvider() = default;
  virtual QList<DataSetInfo> dataSets() const = 0;
  // A cursor for a data band over the set with this caption (ignoring case),
  // null when there is none. `outer` is the cursor of the innermost enclosing
  // data band, null at the top: detail sets follow its current row.
  virtual std::unique_ptr<DataCursor> open(const QString& caption, DataCursor* outer) = 0;
  // Once per run, before the first pass (a run with a second pass for the
  // page total does not call it again): report numbers and filter answers of
  // the previous run are forgotten.
  virtual void beginDocument() = 0;
  virtual QList<FunctionInfo> functions() const = 0;
  // The program's functions for expressions ("CurrencyToString", "CR", ...),
  // with the declared defaults filled in. False when the name is none of them.
  virtual bool callFunction(const QString& name, const QVariantList& args, QVariant* result,
                            QString* error) = 0;
};

}  // namespace fv::reports
