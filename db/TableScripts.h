#pragma once
// Plain-text table scripts for archives: per table "<table>.txt" with the
// destination's CREATE TABLE ("SQL:"), the insert statement ("SQLINSERT:"),
// the column types ("VARTYPES:") and one "DATA:" line per row. Blob and memo
// values go to "<key>.dat" files beside it. A null value is written as a lone
// ":" (neither text nor a file key can look like that), so nulls survive a
// restore; an empty value stays empty.
#include <QHash>
#include <QString>
#include "db/DatabaseTypes.h"
#include <QStringList>
#include <functional>

class TQVDatabaseHandler;

namespace fv {

class TableScriptWriter {
public:
  // destination supplies the column-type dialect of the CREATE TABLE line.
  TableScriptWriter(TQVDatabaseHandler *source, TQVDatabaseHandler *destination, const QString &folder);

  // Tables of the source without system tables.
  QStringList tableNames() const;
  // Writes every table except those in the comma-separated skip list
  // (compared upper-cased), as the archive does.
  void runGenerateScriptsSilent(const QString &skipTables);
  void extractTable(const QString &table);
  // Called before each table of runGenerateScriptsSilent (done, total,
  // table); it may throw to stop the run.
  void setProgress(std::function<void(int, int, const QString &)> progress) { m_progress = std::move(progress); }
  // Refines the column types the engine reports (PostgreSQL reads every
  // text column as memo) from the schema description: (table, column, read type).
  using ColumnKinds = std::function<TFieldType(const QString &, const QString &, TFieldType)>;
  void setColumnKinds(ColumnKinds kinds) { m_kinds = std::move(kinds); }
  // Rows written per table (as named by the source) in this run.
  const QHash<QString, qint64> &rowCounts() const { return m_rowCounts; }

  // The window's list: notes on null values and the closing line.
  QStringList messages() const { return m_messages; }
  QString folder() const { return m_folder; }

  // Text values with line breaks, ";" and ":" replaced, and back.
  static QString escapeText(const QString &text);
  static QString unescapeText(const QString &text);

private:
  TQVDatabaseHandler *m_source;
  TQVDatabaseHandler *m_destination;
  QString m_folder;
  QStringList m_messages;
  int m_fileCounter = 0;
  std::function<void(int, int, const QString &)> m_progress;
  QHash<QString, qint64> m_rowCounts;
  ColumnKinds m_kinds;
};

} // namespace fv
