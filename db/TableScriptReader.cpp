// Reads the table scripts of a backup back into a database. Nothing from the
// archive is run as SQL: names and types are taken out of the "SQL:",
// "SQLINSERT:" and "VARTYPES:" lines and checked, the tables are made through
// createTable, the inserts are built here and every value is bound.
#include "db/ArchiveService.h"

#include "core/Exception.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "db/TableScripts.h"
#include "platform/ZipArchive.h"

#include <QRegularExpression>
#include <algorithm>

namespace fv {

namespace {

// Every log entry of this file uses this source and the method name "DoDeArchiv".
const LogSource kSource = LogSource::named(QStringLiteral("TFArchiv"));

// type and length come from the CREATE TABLE line; valueType stays equal to type unless a VARTYPES
// line names how the values were written.
struct ScriptColumn {
  QString name;
  TFieldType type = ftUnknown;  // of the CREATE TABLE line
  int length = -1;
  TFieldType valueType = ftUnknown;  // how the writer wrote the values (VARTYPES)
};

struct TableScript {
  QString table;
  std::vector<ScriptColumn> columns;
  QStringList data;  // DATA lines without the prefix
};

// Logs the reason, then throws it behind the archive error text; callers need no code after the
// call.
[[noreturn]] void bad(const QString &why) {
  LogFile()->Log(kSource, QStringLiteral("DoDeArchiv"), why, TLogLevelType::llError);
  throw Exception(ArchiveService::badArchiveText() + QStringLiteral("\r\n") + why);
}

// Only ASCII names of at most 128 characters pass.
bool isIdentifier(const QString &s) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return s.size() <= 128 && re.match(s).hasMatch();
}

// The column types either engine writes, back to field types.
bool parseType(const QString &text, TFieldType *type, int *length) {
  static const QRegularExpression varchar(QStringLiteral("^VARCHAR\\((\\d{1,5})\\)( COLLATE NOCASE)?$"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QString t = text.trimmed();
  *length = -1;
  if (const auto m = varchar.match(t); m.hasMatch()) {
    *type = ftString;
    *length = m.captured(1).toInt();
    return true;
  }
  // Engines in the order that resolves SQLite's one INTEGER to ftInteger.
  static const TFieldType kinds[] = {ftMemo, ftInteger, ftSmallint, ftLargeint, ftFloat, ftAutoInc, ftBlob};
  for (SqlEngine engine : {SqlEngine::SQLite, SqlEngine::PostgreSQL}) {
    const SqlDialect d(engine);
    for (TFieldType k : kinds)
      if (d.columnType(k, -1).compare(t, Qt::CaseInsensitive) == 0) {
        *type = k;
        return true;
      }
  }
  return false;
}

TableScript parseScript(const QString &fileTable, const QByteArray &bytes) {
  TableScript s;
  // The text is split on CRLF; the empty entry left by a final CRLF is dropped.
  QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.isEmpty() || !lines[0].startsWith(QLatin1String("SQL:"))) bad(fileTable + QStringLiteral(": SQL fehlt"));

  // The table name in the CREATE line must equal the name taken from the file name.
  static const QRegularExpression create(QStringLiteral("^SQL:CREATE TABLE \\[([A-Za-z0-9_]+)\\] \\((.*)\\)$"));
  const auto m = create.match(lines[0]);
  if (!m.hasMatch() || m.captured(1) != fileTable) bad(fileTable + QStringLiteral(": SQL ungültig"));
  s.table = fileTable;
  static const QRegularExpression def(QStringLiteral("^\\[([A-Za-z0-9_]+)\\] (.+)$"));
  // Types hold no ",": "VARCHAR(255) COLLATE NOCASE", "double precision", ...
  for (const QString &part : m.captured(2).split(u',')) {
    const auto dm = def.match(part);
    ScriptColumn c;
    if (!dm.hasMatch() || !isIdentifier(dm.captured(1)) || !parseType(dm.captured(2), &c.type, &c.length))
      bad(fileTable + QStringLiteral(": Spalte \"%1\" ungültig").arg(part));
    c.name = dm.captured(1);
    c.valueType = c.type;
    s.columns.push_back(c);
  }
  int i = 1;
  // The SQLINSERT line is optional and is only compared, never run: for columns A and B of table T
  // it must read "SQLINSERT:INSERT INTO [T] ([A],[B]) values (:p1,:p2)".
  if (i < lines.size() && lines[i].startsWith(QLatin1String("SQLINSERT:"))) {
    QStringList names, params;
    for (size_t k = 0; k < s.columns.size(); ++k) {
      names << u'[' + s.columns[k].name + u']';
      params << QStringLiteral(":p%1").arg(k + 1);
    }
    const QString expected = QStringLiteral("SQLINSERT:INSERT INTO [") + s.table + QStringLiteral("] (") +
                             names.join(u',') + QStringLiteral(") values (") + params.join(u',') + u')';
    if (lines[i] != expected) bad(fileTable + QStringLiteral(": SQLINSERT ungültig"));
    ++i;
    if (i >= lines.size() || !lines[i].startsWith(QLatin1String("VARTYPES:"))) bad(fileTable + QStringLiteral(": VARTYPES fehlt"));
    // mid(9) drops "VARTYPES:", leaving one type number per column, separated by ';'.
    const QStringList types = lines[i].mid(9).split(u';');
    if (types.size() != qsizetype(s.columns.size())) bad(fileTable + QStringLiteral(": VARTYPES ungültig"));
    for (size_t k = 0; k < s.columns.size(); ++k) {
      bool ok = false;
      const int t = types[qsizetype(k)].toInt(&ok);
      // The value type must be a known storage kind that matches the column's; an autoincrement
      // column counts as an integer.
      if (!ok || storageKind(TFieldType(t)) == StorageKind::Unknown ||
          storageKind(TFieldType(t)) != storageKind(s.columns[k].type == ftAutoInc ? ftInteger : s.columns[k].type))
        bad(fileTable + QStringLiteral(": VARTYPES ungültig"));
      s.columns[k].valueType = TFieldType(t);
    }
    ++i;
  }
  // Every line after the header must be a DATA line; the error names the line counted from one.
  for (; i < lines.size(); ++i) {
    if (!lines[i].startsWith(QLatin1String("DATA:"))) bad(fileTable + QStringLiteral(": Zeile %1 ungültig").arg(i + 1));
    s.data << lines[i].mid(5);
  }
  return s;
}

// Values of these types are stored as separate .dat entries in the archive.
bool writtenToFile(TFieldType t) { return t == ftMemo || t == ftWideMemo || t == ftBlob; }

// ":" stands for null; an empty memo or blob stays an empty value, not null.
QVariant decode(const TableScript &s, const ScriptColumn &c, const QString &v, ZipReader &zip) {
  if (v == QLatin1String(":")) return QVariant();  // null
  if (writtenToFile(c.valueType)) {
    if (v.isEmpty()) return c.valueType == ftBlob ? QVariant(QByteArray("")) : QVariant(QString(QLatin1String("")));
    static const QRegularExpression key(QStringLiteral("^:(p[A-Za-z0-9_]+_\\d+)$"));
    const auto m = key.match(v);
    // The reference must name this table: for table Kunde, ":pKunde_3" reads the entry
    // "pKunde_3.dat".
    if (!m.hasMatch() || !m.captured(1).startsWith(u'p' + s.table + u'_')) bad(s.table + QStringLiteral(": Dateiverweis ungültig"));
    QByteArray bytes;
    if (!zip.read(m.captured(1) + QStringLiteral(".dat"), &bytes)) bad(zip.errorString());
    return c.valueType == ftBlob ? QVariant(bytes) : QVariant(QString::fromUtf8(bytes));
  }
  bool ok = true;
  QVariant out;
  switch (storageKind(c.valueType)) {
  case StorageKind::Integer:
    out = v.toLongLong(&ok);
    break;
  case StorageKind::Real:
    // A comma is accepted as the decimal separator.
    out = QString(v).replace(u',', u'.').toDouble(&ok);
    break;
  default:
    out = TableScriptWriter::unescapeText(v);
  }
  // Only the first 40 characters of a bad value reach the message.
  if (!ok) bad(s.table + QStringLiteral(": Wert \"%1\" ungültig").arg(v.left(40)));
  return out;
}

bool hasColumn(TQVDatabaseHandler *h, const QString &table, const QString &column) {
  for (const auto &c : h->columns(table))
    if (c.name.compare(column, Qt::CaseInsensitive) == 0) return true;
  return false;
}

} // namespace

void ArchiveService::restoreScripts(TQVDatabaseHandler *h, const QString &scriptsZip, const ArchiveProgress &progress) {
  ZipReader zip;
  if (!zip.open(scriptsZip)) bad(zip.errorString());
  static const QRegularExpression txt(QStringLiteral("^([A-Za-z0-9_]+)\\.txt$"));
  static const QRegularExpression dat(QStringLiteral("^p[A-Za-z0-9_]+_\\d+\\.dat$"));
  QStringList tables;
  // Each entry must be a "<table>.txt" script or a "p..._<n>.dat" value file; links, folders and
  // any other name stop the restore.
  for (const ZipEntry &e : zip.entries()) {
    if (e.isLink || e.isDirectory) bad(QStringLiteral("Eintrag \"%1\"").arg(e.name));
    if (const auto m = txt.match(e.name); m.hasMatch())
      tables << m.captured(1);
    else if (!dat.match(e.name).hasMatch())
      bad(QStringLiteral("Eintrag \"%1\"").arg(e.name));
  }
  if (tables.isEmpty()) bad(QStringLiteral("keine Tabellen"));

  // Parsed and checked before the database is touched.
  std::vector<TableScript> scripts;
  for (const QString &t : tables) {
    QByteArray bytes;
    if (!zip.read(t + QStringLiteral(".txt"), &bytes)) bad(zip.errorString());
    scripts.push_back(parseScript(t, bytes));
    // A progress callback that returns false cancels; here the progress stays at 5.
    if (progress && !progress(5, QStringLiteral("Sicherung wird geprüft"))) throw ArchiveCancelled();
  }
  qint64 totalRows = 0;
  for (const auto &s : scripts) totalRows += s.data.size();

  const bool pg = h->dialect().engine() == SqlEngine::PostgreSQL;
  // The whole restore runs in one transaction; the outer catch rolls it back on any error or
  // cancel.
  h->BeginTrans();
  try {
    // Waits for no workstation forever; the transaction then fails as a whole.
    if (pg) h->ExecSQL(QStringLiteral("SET LOCAL lock_timeout = '10s'"));
    // The indexes of the program's tables are made again after the load.
    QList<std::pair<QString, QString>> indexes;
    {
      // Index definitions are read before the tables are deleted. On PostgreSQL, indexes named
      // "..._pkey" are left out; on SQLite, entries without SQL are left out.
      TQVDataSet *ds = h->OpenSQL(pg ? QStringLiteral("SELECT tablename, indexdef FROM pg_indexes WHERE schemaname = "
                                                      "current_schema() AND indexname NOT LIKE '%_pkey'")
                                     : QStringLiteral("SELECT tbl_name, sql FROM sqlite_master WHERE type='index' AND "
                                                      "sql IS NOT NULL"));
      DataSetCloser closer(ds);
      for (; !ds->Eof(); ds->Next()) indexes.append({ds->Fields(0).AsString(), ds->Fields(1).AsString()});
    }
    // Each table the handler lists is deleted, including tables the archive does not hold.
    for (const QString &t : h->getTableNames(false).split(u'\n', Qt::SkipEmptyParts)) h->deleteTable(t.trimmed());

    qint64 done = 0;
    for (const TableScript &s : scripts) {
      TParamInfoArray defs;
      for (const auto &c : s.columns) defs.emplace_back(c.name, c.type, c.length);
      h->createTable(s.table, defs);
      // Rows go in batches: one statement for many rows saves a round trip each.
      const int cols = int(s.columns.size());
      // For 12 columns this gives 30000 / 12 = 2500, clamped to 100 rows; for 500 columns it gives
      // 60 rows, which keeps bound values near 30000 per statement.
      const int batch = std::clamp(30000 / std::max(cols, 1), 1, 100);
      QStringList names;
      for (const auto &c : s.columns) names << u'[' + c.name + u']';
      const QString head = QStringLiteral("INSERT INTO [") + s.table + QStringLiteral("] (") + names.join(u',') +
                           QStringLiteral(") values ");
      // Parameter numbers run on across the rows: 2 rows of 3 columns give
      // (:p1,:p2,:p3),(:p4,:p5,:p6).
      auto statement = [&](int rows) {
        QStringList tuples;
        int p = 0;
        for (int r = 0; r < rows; ++r) {
          QStringList marks;
          for (int k = 0; k < cols; ++k) marks << QStringLiteral(":p%1").arg(++p);
          tuples << u'(' + marks.join(u',') + u')';
        }
        return head + tuples.join(u',');
      };
      // Built once and reused for each full batch; only the last, shorter batch builds its own
      // text.
      const QString full = statement(batch);
      TParamInfoArray pending;
      int pendingRows = 0;
      auto flush = [&] {
        if (pendingRows == 0) return;
        h->ExecSQL(pendingRows == batch ? full : statement(pendingRows), pending, true);
        pending.clear();
        pendingRows = 0;
      };
      for (const QString &line : s.data) {
        QStringList values = line.split(u';');
        // Each line ends in ';', so 2 columns give 3 pieces with an empty last one, as in
        // "1;abc;".
        if (values.size() != qsizetype(cols) + 1 || !values.last().isEmpty())
          bad(s.table + QStringLiteral(": Datensatz %1 ungültig").arg(done + 1));
        for (int k = 0; k < cols; ++k) {
          const ScriptColumn &c = s.columns[size_t(k)];
          // The parameters are unnamed and bound in order; autoincrement columns are bound as
          // integers, so the saved ids are kept.
          pending.emplace_back(QString(), c.type == ftAutoInc ? ftInteger : c.type, -1, decode(s, c, values[k], zip));
        }
        if (++pendingRows == batch) flush();
        // The row count runs across all tables, and progress is reported every 500 rows between 10
        // and 90: 5000 of 10000 rows gives 50.
        if (++done % 500 == 0 && progress &&
            !progress(10 + int(80 * done / std::max<qint64>(totalRows, 1)), QStringLiteral("Tabelle \"%1\"").arg(s.table)))
          throw ArchiveCancelled();
      }
      flush();
      // A row count different from the number of DATA lines aborts the whole restore.
      const int count = h->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [") + s.table + u']');
      if (count != s.data.size())
        throw Exception(QStringLiteral("Die Tabelle \"%1\" enthält %2 statt %3 Datensätze.").arg(s.table).arg(count).arg(s.data.size()));
      // On PostgreSQL the identity sequence is set to MAX+1 with is_called false, so the next
      // generated value is MAX+1, or 1 for an empty table; pg_get_serial_sequence gets the stored
      // lower-case names.
      for (const auto &c : s.columns)
        if (c.type == ftAutoInc && pg)
          h->CalcSQL_Int(0, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1','%2'), COALESCE(MAX([%3]),0)+1, false) FROM [%4]")
                                .arg(h->dialect().storedName(s.table), h->dialect().storedName(c.name), c.name, s.table));
    }

    // No session state of the backup's time.
    for (const TableScript &s : scripts) {
      // Lock and session tables are emptied, and any restored table with a Locked column has it
      // cleared.
      if (s.table.compare(QLatin1String("LockTable"), Qt::CaseInsensitive) == 0 ||
          s.table.compare(QLatin1String("DBActiveSession"), Qt::CaseInsensitive) == 0)
        h->ExecSQL(QStringLiteral("DELETE FROM [") + s.table + u']');
      else if (hasColumn(h, s.table, QStringLiteral("Locked")))
        h->ExecSQL(QStringLiteral("UPDATE [") + s.table + QStringLiteral("] SET [Locked]=NULL WHERE [Locked] IS NOT NULL"));
    }

    // Only indexes of restored tables are created again; each one runs in its own BeginTrans, and
    // a failure is rolled back and logged while the restore goes on.
    for (const auto &[table, sql] : indexes) {
      bool restored = false;
      for (const auto &s : scripts) restored = restored || s.table.compare(table, Qt::CaseInsensitive) == 0;
      if (!restored) continue;
      // An index the restored columns cannot carry is left out, not fatal.
      h->BeginTrans();
      try {
        h->ExecSQL(sql);
        h->CommitTrans();
      } catch (const std::exception &e) {
        h->RollbackTrans();
        LogFile()->Log(kSource, QStringLiteral("DoDeArchiv"), QStringLiteral("Index nicht angelegt: ") + errorMessage(e),
                       TLogLevelType::llError);
      }
    }
    if (progress && !progress(95, QStringLiteral("Daten werden übernommen"))) throw ArchiveCancelled();
    h->CommitTrans();
  } catch (...) {
    h->RollbackTrans();
    throw;
  }
}

} // namespace fv
