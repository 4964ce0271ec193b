/*
 * Stores user-defined data sets in the table FastReportUserDataSet, turns them into report data
 * set descriptions and runs them. ensureTable creates the table on first use, and read and Store
 * call it before they touch the table. Load takes the rows from read and pairs each with its
 * source description through the caller's lookup. Store replaces every row inside one
 * RunInTransaction callback. validate and check refuse bad rows in the editor, and run repeats
 * check before it builds one SELECT over the source's table. run reads that SELECT while the
 * connection is held read-only and lifts the restriction again on both the normal and the throwing
 * path.
 */
#include "reports/data/UserDataSets.h"

#include "core/Exception.h"
#include "db/DatabaseHandler.h"

namespace fv::reports {

namespace {
// Used only for TableExists and createTable; the SQL strings below spell the table name out
// literally, so renaming it means changing those strings as well.
const QString kTable = QStringLiteral("FastReportUserDataSet");
} // namespace

// Copies each row of an open result into a list of values in field order, with the field names in
// out.columns. A null result gives empty columns and no rows. The closer closes ds when the
// function leaves, also when a read throws.
ElementRows readRows(TQVDataSet *ds) {
  ElementRows out;
  if (!ds) return out;
  DataSetCloser closer(ds);
  out.columns = ds->FieldNames();
  // The field count is read once, so every row holds exactly n values that line up with
  // out.columns.
  const int n = ds->FieldCount();
  while (!ds->Eof()) {
    QVariantList row;
    row.reserve(n);
    for (int i = 0; i < n; ++i) row << ds->valueAt(i);
    out.rows << row;
    ds->Next();
  }
  return out;
}

// Creates the six columns that read and Store use: two strings of up to 255 characters, two memos
// and two booleans. When the table already exists nothing happens, so its columns and rows are
// left as they are.
void FastReportUserDataSet::ensureTable(TQVDatabaseHandler *h) {
  if (h->TableExists(kTable)) return;
  h->createTable(kTable, {TParamInfo(QStringLiteral("Caption"), ftString, 255),
                          TParamInfo(QStringLiteral("SQLWhereUserDefined"), ftMemo),
                          TParamInfo(QStringLiteral("SQLOrderByUserDefined"), ftMemo),
                          TParamInfo(QStringLiteral("UserOrgDataSet"), ftString, 255),
                          TParamInfo(QStringLiteral("Association"), ftBoolean),
                          TParamInfo(QStringLiteral("AskFilter"), ftBoolean)});
}

QList<UserDataSetRow> FastReportUserDataSet::read(TQVDatabaseHandler *h) {
  // Creating the table first means a fresh database yields an empty list instead of a failing
  // SELECT.
  ensureTable(h);
  QList<UserDataSetRow> out;
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT * FROM FastReportUserDataSet ORDER BY Caption"));
  DataSetCloser closer(ds);
  while (!ds->Eof()) {
    UserDataSetRow r;
    r.caption = ds->FieldByName(QStringLiteral("Caption")).AsString();
    r.where = ds->FieldByName(QStringLiteral("SQLWhereUserDefined")).AsString();
    r.orderBy = ds->FieldByName(QStringLiteral("SQLOrderByUserDefined")).AsString();
    r.source = ds->FieldByName(QStringLiteral("UserOrgDataSet")).AsString();
    r.association = ds->FieldByName(QStringLiteral("Association")).AsBoolean();
    r.askFilter = ds->FieldByName(QStringLiteral("AskFilter")).AsBoolean();
    out << r;
    ds->Next();
  }
  return out;
}

std::vector<DataSetDescription> FastReportUserDataSet::Load(
    TQVDatabaseHandler *h, const std::function<const DataSetDescription *(const QString &caption)> &findSource,
    const std::function<void(const QString &)> &warn) {
  std::vector<DataSetDescription> out;
  // n counts only rows whose source was found, and association rows count too. A row with a
  // missing source takes no ID.
  int n = 0;
  for (const UserDataSetRow &r : read(h)) {
    const DataSetDescription *source = findSource(r.source);
    if (!source) {
      warn("Der Nutzerdefinierte Datensatz \"" + r.caption + "\" wird entfernt, weil der Quelldatensatz \"" +
           r.source + "\" nicht oder nicht mehr existiert.");
      continue;
    }
    // The ID is taken before the association test. Example: rows A (found), W (missing), V
    // (association), B (found) give A base+0, W nothing, V base+1 but dropped, and B base+2.
    const int id = dataset::UserDefinedBase + n++;
    if (r.association) continue;  // association sets have no source query
    DataSetDescription d;
    d.id = id;
    d.kind = DataSetDescription::Kind::UserDefined;
    d.caption = r.caption;
    // The set copies the source's fields, value lookup, class, type index and table, so a report
    // sees the source's columns. Only caption, condition, order and askFilter come from the stored
    // row. The source's own sqlWhere and sqlOrderBy are not copied here; run takes them from the
    // source it is given.
    d.fields = source->fields;
    d.valueByField = source->valueByField;
    d.ebClass = source->ebClass;
    d.typeIndex = source->typeIndex;
    d.tableName = source->tableName;
    d.userWhere = r.where;
    d.userOrderBy = r.orderBy;
    d.sourceCaption = source->caption;
    d.askFilter = r.askFilter;
    out.push_back(std::move(d));
  }
  return out;
}

bool FastReportUserDataSet::Store(TQVDatabaseHandler *h, const QList<UserDataSetRow> &rows,
                                  const std::function<void(const QString &)> &warn) {
  ensureTable(h);
  bool ok = true;
  // The DELETE and every INSERT run inside the same callback. Whether an exception rethrown below
  // undoes the DELETE is left to RunInTransaction.
  h->RunInTransaction([&] {
    h->ExecSQL(QStringLiteral("DELETE FROM FastReportUserDataSet"));
    for (const UserDataSetRow &r : rows) {
      try {
        // The two flags are bound as int 0 or 1, and read turns them back with AsBoolean.
        h->ExecSQL(QStringLiteral("INSERT INTO FastReportUserDataSet (Caption,SQLWhereUserDefined,"
                                  "SQLOrderByUserDefined,UserOrgDataSet,Association,AskFilter) values (:pCaption,"
                                  ":pSQLWhereUserDefined,:pSQLOrderByUserDefined,:pUserOrgDataSet,:pAssociation,"
                                  ":pAskFilter)"),
                   TVariantArray{r.caption, r.where, r.orderBy, r.source, int(r.association), int(r.askFilter)});
      } catch (const std::exception &e) {
        ok = false;
        warn("Fehler beim Speichern der Datensätze: " + fv::errorMessage(e));
        // If the dialect does not report that a failed statement keeps the transaction, the
        // exception is rethrown and ends the loop. Otherwise the failed row is skipped, and Store
        // later returns false with the other rows inserted.
        if (!h->dialect().failedStatementKeepsTransaction()) throw;
      }
    }
  });
  return ok;
}

QString FastReportUserDataSet::check(const QString &where, const QString &orderBy) {
  for (const QString &part : {where, orderBy}) {
    // A fragment stays inside its own clause: no second statement, no
    // comment hiding the rest, no closing of the condition's parenthesis.
    if (part.contains(u';') || part.contains(QLatin1String("--")) || part.contains(QLatin1String("/*")))
      return QStringLiteral("Bedingung und Sortierung dürfen weder \";\" noch Kommentare enthalten.");
    int depth = 0;
    bool quoted = false;
    for (QChar c : part) {
      if (c == u'\'') quoted = !quoted;
      if (quoted) continue;
      if (c == u'(') ++depth;
      // Stopping at -1 keeps a later '(' from bringing depth back to 0.
      if (c == u')' && --depth < 0) break;
    }
    if (depth != 0 || quoted)
      return QStringLiteral("Die Klammern oder Anführungszeichen in Bedingung oder Sortierung sind nicht ausgeglichen.");
  }
  return {};
}

// Returns the message for the first bad row. The checks run in this order: name, duplicate,
// source, fragments. Captions are trimmed and compared case-insensitively with earlier rows and
// the catalogue, so "allgemein" clashes with "Allgemein". The source is matched exactly and
// untrimmed.
QString FastReportUserDataSet::validate(const QList<UserDataSetRow> &rows, const QStringList &catalogueCaptions,
                                       const QStringList &sourceCaptions) {
  QStringList seen;
  for (const UserDataSetRow &r : rows) {
    const QString caption = r.caption.trimmed();
    if (caption.isEmpty()) return QStringLiteral("Jeder Datensatz braucht einen Namen.");
    if (seen.contains(caption, Qt::CaseInsensitive) || catalogueCaptions.contains(caption, Qt::CaseInsensitive))
      return "Den Datensatz \"" + caption + "\" gibt es bereits.";
    seen << caption;
    if (!sourceCaptions.contains(r.source))
      return "Der Quelldatensatz von \"" + caption + "\" ist nicht bekannt.";
    if (const QString why = check(r.where, r.orderBy); !why.isEmpty()) return "Datensatz \"" + caption + "\": " + why;
  }
  return {};
}

ElementRows FastReportUserDataSet::run(TQVDatabaseHandler *h, const DataSetDescription &source,
                                       const DataSetDescription &set, const QString &condition) {
  // Rows that Load builds from the table never went through validate, so the fragments are checked
  // again here, before any SQL is built, and the error names the set.
  if (const QString why = check(set.userWhere, set.userOrderBy); !why.isEmpty())
    throw fv::Exception("Datensatz \"" + set.caption + "\": " + why);
  // The source's WHERE and the user's condition are each wrapped in parentheses and ANDed after
  // the version filter and the condition argument. The user's order replaces the source's order
  // rather than adding to it. Example: a source on table T without sqlWhere, a condition "[Name]
  // LIKE 'B%'" and an order "[Name] DESC" give "SELECT * FROM [T] WHERE ([VersionHistoryActive]=1)
  // AND ([Name] LIKE 'B%') ORDER BY [Name] DESC".
  QString sql = "SELECT * FROM [" + source.tableName + "] WHERE ([VersionHistoryActive]=1) " + condition;
  if (!source.sqlWhere.isEmpty()) sql += " AND (" + source.sqlWhere + ")";
  if (!set.userWhere.trimmed().isEmpty()) sql += " AND (" + set.userWhere + ")";
  if (!set.userOrderBy.trimmed().isEmpty())
    sql += " ORDER BY " + set.userOrderBy;
  else if (!source.sqlOrderBy.isEmpty())
    sql += " ORDER BY " + source.sqlOrderBy;

  ElementRows rows;
  // On PostgreSQL the SELECT runs in a transaction declared read-only, and that transaction is
  // rolled back whether it succeeds or fails. The rollback in the catch comes before the rethrow
  // so no transaction stays open, which the test checks with TransactionDepth.
  if (h->dialect().engine() == SqlEngine::PostgreSQL) {
    h->BeginTrans();
    try {
      h->ExecSQL(QStringLiteral("SET TRANSACTION READ ONLY"));
      rows = readRows(h->OpenSQL(sql));
    } catch (...) {
      h->RollbackTrans();
      throw;
    }
    h->RollbackTrans();
  } else {
    // On the other engine query_only blocks writes on the whole connection. It is reset on the
    // throwing path as well, because otherwise every later write through this handler would be
    // refused.
    h->ExecSQL(QStringLiteral("PRAGMA query_only=1"));
    try {
      rows = readRows(h->OpenSQL(sql));
    } catch (...) {
      h->ExecSQL(QStringLiteral("PRAGMA query_only=0"));
      throw;
    }
    h->ExecSQL(QStringLiteral("PRAGMA query_only=0"));
  }
  return rows;
}

} // namespace fv::reports
