/*
 * Writes each source table as a plain-text script plus side files into one folder. extractTable
 * reads the table's columns from the source and lets the optional kinds callback refine their
 * types. It asks the destination for the CREATE TABLE text, then streams the rows into "DATA:"
 * lines, sending memo and blob contents to numbered .dat files. runGenerateScriptsSilent drives
 * extractTable over every listed table, reporting progress and honouring a skip list. Messages,
 * row counts and the file counter build up across all calls on one writer, so file keys stay
 * unique for the writer's whole life.
 */
#include "db/TableScripts.h"

#include "core/LogFile.h"
#include "db/DatabaseHandler.h"

#include <QDir>
#include <QFile>
#include <charconv>

namespace fv {

namespace {

const LogSource kSource = LogSource::named(QStringLiteral("TFGenerateScripts"));

// Real numbers are written exactly (shortest round-trip form) with the
// program's decimal comma, so a restore gives back the same value.
QString realText(double v)
{
  // std::to_chars with no format picks the shortest text that reads back to the same double, e.g.
  // 0.1 gives "0.1" and 1e20 gives "1e+20". The result is not null-terminated, so the length comes
  // from res.ptr.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  QString s = QString::fromLatin1(buf, res.ptr - buf);
  // Only the decimal point is swapped, so 2.5 is stored as "2,5" while an exponent such as "1e+20"
  // stays unchanged.
  s.replace(QLatin1Char('.'), QLatin1Char(','));
  return s;
}

} // namespace

TableScriptWriter::TableScriptWriter(TQVDatabaseHandler *source, TQVDatabaseHandler *destination,
                                     const QString &folder)
    : m_source(source), m_destination(destination), m_folder(QDir::fromNativeSeparators(folder))
{
  // The trailing slash lets extractTable build paths as m_folder + name.
  if (!m_folder.endsWith('/'))
    m_folder += '/';
  // The result of mkpath is not checked. A folder that cannot be made shows up later as the
  // DatabaseError of a failed file open in extractTable.
  QDir().mkpath(m_folder);
}

QString TableScriptWriter::escapeText(const QString &text)
{
  // Most values have nothing to replace.
  bool plain = true;
  // The scan lets the common case return the input unchanged without copying or running five
  // replace passes.
  for (const QChar c : text)
    if (c == u'\r' || c == u'\n' || c == u';' || c == u':') {
      plain = false;
      break;
    }
  if (plain) return text;
  QString s = text;
  // "\r\n" must go before the lone "\n" and "\r". Otherwise a Windows line break would turn into
  // two separate markers.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("ASCII13ASCII10Zeilenumbruch"));
  s.replace(QLatin1Char('\n'), QStringLiteral("NURASCII10Zeilenumbruch"));
  s.replace(QLatin1Char('\r'), QStringLiteral("NURASCII13Zeilenumbruch"));
  // None of the replacement markers contain ";" or ":". Escaped text can therefore be split on
  // ";", and a field starting with ":" can only be a null or a file key. For example, "a;b:c"
  // becomes "a[ASCII59Semikolon]b[ASCII58Doppelpunkt]c".
  s.replace(QLatin1Char(';'), QStringLiteral("[ASCII59Semikolon]"));
  s.replace(QLatin1Char(':'), QStringLiteral("[ASCII58Doppelpunkt]"));
  return s;
}

QString TableScriptWriter::unescapeText(const QString &text)
{
  // Each marker written by escapeText is mapped back to its character, so
  // unescapeText(escapeText(t)) gives back t for ordinary text.
  QString s = text;
  s.replace(QStringLiteral("[ASCII58Doppelpunkt]"), QStringLiteral(":"));
  s.replace(QStringLiteral("[ASCII59Semikolon]"), QStringLiteral(";"));
  s.replace(QStringLiteral("NURASCII13Zeilenumbruch"), QStringLiteral("\r"));
  s.replace(QStringLiteral("NURASCII10Zeilenumbruch"), QStringLiteral("\n"));
  s.replace(QStringLiteral("ASCII13ASCII10Zeilenumbruch"), QStringLiteral("\r\n"));
  return s;
}

QStringList TableScriptWriter::tableNames() const
{
  // The handler returns names one per line. SkipEmptyParts drops blank entries, such as the one
  // after a trailing newline.
  return m_source->getTableNames(false).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TableScriptWriter::runGenerateScriptsSilent(const QString &skipTables)
{
  const QStringList tables = tableNames();
  LogFile()->Log(kSource, QStringLiteral("runGenerateScriptsSilent"),
                 QStringLiteral("TableCount=%1").arg(tables.size()), TLogLevelType::llLog);
  QStringList skip;
  // Entries are trimmed and upper-cased to match the comparison below. For example, " kunden,
  // Orte" gives {"KUNDEN", "ORTE"}.
  for (const QString &t : skipTables.split(QLatin1Char(','), Qt::SkipEmptyParts))
    skip << t.trimmed().toUpper();
  int done = 0;
  for (const QString &t : tables) {
    // Progress is reported for skipped tables too, with the count taken before the increment. The
    // first call is (0, n, name). An exception thrown here leaves the loop and skips the closing
    // message.
    if (m_progress) m_progress(done++, int(tables.size()), t.trimmed());
    if (!skip.contains(t.trimmed().toUpper()))
      extractTable(t.trimmed());
  }
  m_messages << QStringLiteral("Generierung abgeschlossen");
}

void TableScriptWriter::extractTable(const QString &table)
{
  LogFile()->Log(kSource, QStringLiteral("extractTable"), "TableName \"" + table + "\"", TLogLevelType::llLog);
  // The refined types feed both the CREATE TABLE definition and the choice of storage below, so
  // both follow the callback.
  auto columns = m_source->columns(table);
  if (m_kinds)
    for (auto &c : columns) c.type = m_kinds(table, c.name, c.type);
  TParamInfoArray defs;
  for (const auto &c : columns)
    defs.emplace_back(c.name, c.type, c.size);

  QStringList lines;
  lines << QStringLiteral("SQL:") + m_destination->getCreateTableCommand(table, defs);

  TQVDataSet *ds = m_source->OpenSQL("SELECT * FROM [" + table + "]");
  DataSetCloser closer(ds);
  // An empty table gets only its "SQL:" line, because the insert template and types are written
  // only when there is a row. The parameters are :p1..:pN in column order, and VARTYPES lists each
  // column's TFieldType as an integer in the same order.
  if (!ds->Eof()) {
    QStringList names, params, types;
    for (int i = 0; i < int(columns.size()); ++i) {
      names << '[' + columns[size_t(i)].name + ']';
      params << QStringLiteral(":p%1").arg(i + 1);
      types << QString::number(int(columns[size_t(i)].type));
    }
    lines << "SQLINSERT:INSERT INTO [" + table + "] (" + names.join(',') + ") values (" + params.join(',') + ")";
    lines << "VARTYPES:" + types.join(';');
  }
  // The result's column of each table column, looked up once.
  std::vector<int> index;
  // Result positions are looked up once by name, so index[i] belongs to columns[i] even if SELECT
  // * orders the columns differently.
  for (const auto &c : columns) index.push_back(ds->FieldByName(c.name).Index());
  int row = 0;
  for (; !ds->Eof(); ds->Next()) {
    ++row;
    QString data = QStringLiteral("DATA:");
    for (size_t i = 0; i < columns.size(); ++i) {
      const auto &c = columns[i];
      const TQVField f = ds->Fields(index[i]);
      // A null becomes the lone ":" field plus a note naming the table, the 1-based row number and
      // the column.
      if (f.IsNull()) {
        m_messages << QStringLiteral("Tabelle %1,Datensatz %2: Wert=null für %3").arg(table).arg(row).arg(c.name);
        data += QStringLiteral(":;");
        continue;
      }
      switch (storageKind(c.type)) {
      case StorageKind::Blob:
      case StorageKind::Text:
        // Within the Blob and Text kinds, only memo, wide memo and blob columns go to files. Other
        // text types are escaped inline.
        if (c.type == ftMemo || c.type == ftWideMemo || c.type == ftBlob) {
          const QByteArray bytes = f.AsBytes();
          // An empty value is written as a bare ";", keeping it distinct from a null (":;") and
          // from a file reference.
          if (bytes.isEmpty()) {
            data += ';';
            break;
          }
          // The counter runs across all tables of this writer. For example, if two files were
          // already written, the next blob of table "Orte" becomes "pOrte_3.dat" and the field
          // ":pOrte_3;".
          const QString key = QStringLiteral("p%1_%2").arg(table).arg(++m_fileCounter);
          QFile out(m_folder + key + QStringLiteral(".dat"));
          // A short write counts as a failure. The exception leaves this table without a .txt
          // file, while .dat files written earlier stay in the folder.
          if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
            throw DatabaseError("Die Datei \"" + out.fileName() + "\" konnte nicht geschrieben werden.");
          data += ':' + key + ';';
        } else {
          data += escapeText(f.AsString()) + ';';
        }
        break;
      case StorageKind::Integer:
        data += QString::number(f.AsLargeInt()) + ';';
        break;
      case StorageKind::Real:
        data += realText(f.AsFloat()) + ';';
        break;
      case StorageKind::Unknown:
        data += escapeText(f.AsString()) + ';';
        break;
      }
    }
    lines << data;
  }
  // Every extracted table gets an entry, including 0 for an empty table.
  m_rowCounts.insert(table, row);

  QFile file(m_folder + table + QStringLiteral(".txt"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw DatabaseError("Die Datei \"" + file.fileName() + "\" konnte nicht geschrieben werden.");
  // The script is built in memory and written in one go as UTF-8, with CRLF between lines and
  // after the last one.
  file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

} // namespace fv
