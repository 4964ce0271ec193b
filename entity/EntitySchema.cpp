/*
 * Derives table, column and index descriptions from the registered classes and link declarations,
 * then brings a database up to them. Tables() builds element tables from the standard columns, the
 * declared values and the association columns, then adds link tables whose names are not taken
 * yet. Indexes() yields one plain index per distinct table and column, plus two unique indexes per
 * element table. EnsureTables() checks column counts, creates missing tables and columns, forgets
 * cached layouts and then creates the indexes. If a unique index fails, RepairVersionRows()
 * renumbers duplicate versions and deactivates surplus active rows, and the index is created
 * again.
 */
#include "entity/EntitySchema.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntitySql.h"
#include "db/DatabaseHandler.h"
#include "core/LogFile.h"
#include <QCryptographicHash>
#include <QSet>
#include <algorithm>

using namespace fv::entity;

// Each element table begins with these ten columns in this order. All are integer or date-time
// with size 0, and ID comes last.
TParamInfoArray TEntitySchema::StandardColumns() {
  TParamInfoArray c;
  c.emplace_back(QStringLiteral("CreatedTime"), ftDateTime, 0);
  c.emplace_back(QStringLiteral("CreatedUser"), ftInteger, 0);
  c.emplace_back(QStringLiteral("ModifiedTime"), ftDateTime, 0);
  c.emplace_back(QStringLiteral("ModifiedUser"), ftInteger, 0);
  c.emplace_back(QStringLiteral("OwnerUser"), ftInteger, 0);
  c.emplace_back(QStringLiteral("Locked"), ftInteger, 0);
  c.emplace_back(QStringLiteral("VersionDB"), ftInteger, 0);
  c.emplace_back(QStringLiteral("VersionHistory"), ftInteger, 0);
  c.emplace_back(QStringLiteral("VersionHistoryActive"), ftInteger, 0);
  c.emplace_back(QStringLiteral("ID"), ftInteger, 0);
  return c;
}

// Both enum kinds are stored as integers and references as strings. Every code not listed here
// maps to ftUnknown.
TFieldType TEntitySchema::GetValueTypeAsFieldType(int dataType) {
  switch (dataType) {
  case dtInteger: case dtEnumFix: case dtEnumFixSet: return ftInteger;
  case dtBoolean: return ftBoolean;
  case dtString: case dtPassword: case dtURL: case dtEMail: case dtREFERENCE: return ftString;
  case dtMemo: return ftMemo;
  case dtBlob: return ftBlob;
  case dtDate: case dtTime: case dtDateTime: return ftDateTime;
  case dtFloat: case dtFloat1: case dtFloat2: case dtFloat3: case dtFloat4: case dtCurrency: case dtPercent:
    return ftFloat;
  default: return ftUnknown;
  }
}

// Classes are kept by address, so the same class object added twice appears once; the order of
// first addition fixes the order of the element tables.
void TEntitySchema::AddClass(const TEntityBeanClass &cls) {
  if (!m_classes.contains(&cls)) m_classes << &cls;
}

// Declared link tables are not checked for duplicates here; in Tables() the first declaration of a
// name creates the table and later ones are skipped.
void TEntitySchema::AddLinkTable(const QString &table, const QString &column1, const QString &column2) {
  m_links.push_back({table, column1, column2});
}

std::vector<TEntitySchema::Table> TEntitySchema::Tables() const {
  std::vector<Table> tables;
  // Lets a link table whose name matches an element table or an earlier link table, in any letter
  // case, be skipped.
  QHash<QString, size_t> byName; // lower-case table name -> index
  for (const TEntityBeanClass *cls : m_classes) {
    const fv::EntityStructure &s = cls->Structure();
    Table t;
    t.Name = s.TableName;
    t.Class = cls;
    t.Columns = StandardColumns();
    for (const fv::ValueDecl &v : s.Values) {
      // String-type values get a column size of 255; all other values get 0.
      const bool text = TEntityBean::GetValueTypeIsStringType(v.DataType, false);
      t.Columns.emplace_back(v.Column, GetValueTypeAsFieldType(v.DataType), text ? 255 : 0);
    }
    byName.insert(t.Name.toLower(), tables.size());
    tables.push_back(std::move(t));
  }
  // Columns the associations store in element tables, and the link tables.
  QHash<QString, QStringList> linkColumns;
  // A copy, so that link tables found in associations are appended after the declared ones without
  // changing the schema's own list; a declared table therefore wins a name clash.
  std::vector<LinkDecl> links = m_links;
  // Collects the ID columns per lower-case table name and keeps each column once regardless of
  // letter case.
  auto addLinkColumn = [&](const QString &table, const QString &column) {
    QStringList &cols = linkColumns[table.toLower()];
    for (const QString &c : cols)
      if (c.compare(column, Qt::CaseInsensitive) == 0) return;
    cols << column;
  };
  for (const TEntityBeanClass *cls : m_classes)
    for (const auto &p : cls->Structure().Associations) {
      const TEntityBeanAssociationStorage &st = p->Storage;
      // A separate table becomes a link table unless one of that name is already declared.
      // Otherwise the association stores one ID column in its storage table: the other side's ID
      // for IsSelfTable, else its own ID.
      if (st.IsSeparatTable) {
        const bool known = std::any_of(links.begin(), links.end(), [&](const LinkDecl &l) {
          return l.Table.compare(st.TableName, Qt::CaseInsensitive) == 0;
        });
        if (!known) links.push_back({st.TableName, st.IDFieldSelf, st.IDFieldOther});
      } else if (st.IsSelfTable) {
        addLinkColumn(st.TableName, st.IDFieldOther);
      } else {
        addLinkColumn(st.TableName, st.IDFieldSelf);
      }
    }
  // Link columns are sorted case-insensitively, so their order does not depend on declaration
  // order. A column already present, for example "ID", is skipped; only columns that are new here
  // count as LinkColumns.
  for (Table &t : tables) {
    QStringList cols = linkColumns.value(t.Name.toLower());
    std::sort(cols.begin(), cols.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &c : cols) {
      const bool present = std::any_of(t.Columns.begin(), t.Columns.end(), [&](const TParamInfo &p) {
        return p.Name.compare(c, Qt::CaseInsensitive) == 0;
      });
      if (present) continue;
      t.LinkColumns << c;
      t.Columns.emplace_back(c, ftInteger, 0);
    }
  }
  // A link table gets its two link columns first and then four version columns, all integer; it
  // gets no ID column and no standard time or user columns.
  for (const LinkDecl &l : links) {
    if (byName.contains(l.Table.toLower())) continue;
    Table t;
    t.Name = l.Table;
    for (const QString &c : {l.Column1, l.Column2, QStringLiteral("Locked"), QStringLiteral("VersionDB"),
                             QStringLiteral("VersionHistory"), QStringLiteral("VersionHistoryActive")})
      t.Columns.emplace_back(c, ftInteger, 0);
    byName.insert(t.Name.toLower(), tables.size());
    tables.push_back(std::move(t));
  }
  return tables;
}

const TEntitySchema::Table *TEntitySchema::FindTable(const std::vector<Table> &tables, const QString &name) const {
  for (const Table &t : tables)
    if (t.Name.compare(name, Qt::CaseInsensitive) == 0) return &t;
  return nullptr;
}

std::vector<TEntitySchema::Index> TEntitySchema::Indexes() const {
  std::vector<Index> out;
  QSet<QString> seen;
  // Deduplicates on lower-case "table.column", so the first request for a column wins, including
  // its Where; an empty table or column adds nothing.
  auto add = [&](const QString &table, const QString &column, const QString &where = QString()) {
    if (table.isEmpty() || column.isEmpty()) return;
    const QString key = (table + u'.' + column).toLower();
    if (seen.contains(key)) return;
    seen.insert(key);
    // Index names are global on PostgreSQL: they carry the table name and
    // stay within its 63 characters.
    QString name = QStringLiteral("idx_") + table + u'_' + column;
    // Long names become 54 characters, then '_' and the first 8 hex digits of the MD5 of the full
    // lower-case name, which gives 54 + 1 + 8 = 63 characters. Two long names with the same first
    // 54 characters still differ by their hash.
    if (name.size() > 63)
      name = name.left(54) + u'_' +
             QString::fromLatin1(QCryptographicHash::hash(name.toLower().toUtf8(), QCryptographicHash::Md5)
                                     .toHex()
                                     .left(8));
    out.push_back({name, table, {column}, false, where});
  };
  for (const TEntityBeanClass *cls : m_classes) {
    const fv::EntityStructure &s = cls->Structure();
    add(s.TableName, QStringLiteral("ID"));
    // The reminder views select by reminder date and by start on every refresh.
    // Few elements carry a reminder: its index holds only those, so storing any
    // other element does not touch it. The reminder query names the same bound.
    if (const int v = s.indexOf(QStringLiteral("erinnerung")); v >= 0)
      add(s.TableName, s.Values[size_t(v)].Column,
          QStringLiteral("[") + s.Values[size_t(v)].Column + QStringLiteral("]>10000"));
    if (const int v = s.indexOf(QStringLiteral("beginn")); v >= 0) add(s.TableName, s.Values[size_t(v)].Column);
    // Short fixed suffixes keep the names within PostgreSQL's 63 characters.
    out.push_back({QStringLiteral("uidx_") + s.TableName + QStringLiteral("_version"), s.TableName,
                   {QStringLiteral("ID"), QStringLiteral("VersionHistory")}, true, QString()});
    out.push_back({QStringLiteral("uidx_") + s.TableName + QStringLiteral("_active"), s.TableName,
                   {QStringLiteral("ID")}, true, QStringLiteral("[VersionHistoryActive]=1")});
    // Association columns other than ID are indexed in the association's storage table; for a
    // separate table this indexes both link columns.
    for (const auto &p : s.Associations) {
      if (p->Storage.IDFieldSelf.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0)
        add(p->Storage.TableName, p->Storage.IDFieldSelf);
      if (p->Storage.IDFieldOther.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0)
        add(p->Storage.TableName, p->Storage.IDFieldOther);
    }
  }
  return out;
}

QStringList TEntitySchema::EnsureTables(TQVDatabaseHandler *handler) const {
  QStringList created;
  const std::vector<Table> tables = Tables();
  // All tables are checked before any statement runs, so an oversized table leaves the database
  // untouched. Example: 10 standard columns + 240 values = 250 >= 250, so an EntityError is
  // thrown.
  for (const Table &t : tables)
    if (int(t.Columns.size()) >= MaxColumns)
      throw fv::EntityError(QStringLiteral("Die Tabelle \"%1\" hätte %2 Spalten; erlaubt sind weniger als %3.")
                                .arg(t.Name)
                                .arg(t.Columns.size())
                                .arg(MaxColumns));
  QSet<QString> existing;
  // The engine's table list arrives as one name per line; trimming and lower-casing make the
  // comparison case-insensitive.
  for (const QString &n : handler->getTableNames(false).split(u'\n', Qt::SkipEmptyParts))
    existing.insert(n.trimmed().toLower());
  for (const Table &t : tables) {
    if (!existing.contains(t.Name.toLower())) {
      handler->createTable(t.Name, t.Columns);
      created << t.Name;
      continue;
    }
    QSet<QString> have;
    // Existing tables only gain missing columns. The types of existing columns are not compared,
    // and no column is dropped.
    for (const auto &c : handler->columns(t.Name)) have.insert(c.name.toLower());
    for (const TParamInfo &c : t.Columns)
      if (!have.contains(c.Name.toLower())) handler->addField(t.Name, c);
  }
  // Runs after every table change and before the index statements, so the store path rereads the
  // widened layouts.
  fv::entity::forgetTableLayouts();
  for (const Index &i : Indexes()) {
    const QString sql = CreateIndexSql(i);
    // A plain index failure propagates directly.
    if (!i.Unique) {
      handler->ExecSQL(sql, sttDDL);
      continue;
    }
    // Rows written before the index existed may break it: repaired once, then created.
    try {
      // The first attempt runs in its own transaction so that a failure rolls it back. If the
      // retry after the repair also fails, that error propagates to the caller.
      handler->RunInTransaction([&] { handler->ExecSQL(sql, sttDDL); });
    } catch (const fv::DatabaseError &) {
      handler->RunInTransaction([&] {
        const int rows = RepairVersionRows(handler, i.Table);
        LogFile()->Log(fv::LogSource::named(QStringLiteral("TEntitySchema")), QStringLiteral("EnsureTables"),
                       QStringLiteral("%1: %2 Zeilen für den eindeutigen Index %3 berichtigt").arg(i.Table).arg(rows).arg(i.Name));
        handler->ExecSQL(sql, sttDDL);
      });
    }
  }
  return created;
}

// Example: name "idx_T_ID", table "T", column "ID", not unique, no Where gives "CREATE INDEX IF
// NOT EXISTS [idx_T_ID] ON [T] ([ID])". Where is appended verbatim.
QString TEntitySchema::CreateIndexSql(const Index &i) {
  QStringList cols;
  for (const QString &c : i.Columns) cols << br(c);
  return QStringLiteral("CREATE ") + (i.Unique ? QStringLiteral("UNIQUE ") : QString()) +
         QStringLiteral("INDEX IF NOT EXISTS ") + br(i.Name) + QStringLiteral(" ON ") + br(i.Table) +
         QStringLiteral(" (") + cols.join(u',') + u')' + (i.Where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + i.Where);
}

int TEntitySchema::RepairVersionRows(TQVDatabaseHandler *h, const QString &tableName) {
  const QString table = br(tableName);
  const bool pg = h->dialect().engine() == fv::SqlEngine::PostgreSQL;
  // The engine's own identity of a row, to tell apart rows that agree in every column.
  const QString rid = pg ? QStringLiteral("CAST(ctid AS VARCHAR(40))") : QStringLiteral("rowid");
  const QString byRid = pg ? QStringLiteral("ctid=CAST(:p3 AS tid)") : QStringLiteral("rowid=:p3");
  int changed = 0;

  struct Key {
    int id, version;
  };
  // Duplicate keys are read completely and the data set is closed before any update, so no cursor
  // is read while rows change.
  std::vector<Key> dups;
  {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID],[VersionHistory] FROM ") + table +
                                QStringLiteral(" GROUP BY [ID],[VersionHistory] HAVING COUNT(*)>1"));
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) dups.push_back({ds->Fields(0).AsInteger(), ds->Fields(1).AsInteger()});
  }
  for (const Key &k : dups) {
    QStringList rows;
    {
      // The active one (and of those the last modified) keeps its number.
      TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT ") + rid + QStringLiteral(" FROM ") + table +
                                      QStringLiteral(" WHERE [ID]=:p1 AND [VersionHistory]=:p2 ORDER BY "
                                                     "[VersionHistoryActive] DESC,[ModifiedTime] DESC"),
                                  TVariantArray{k.id, k.version});
      fv::DataSetCloser closer(ds);
      for (; !ds->Eof(); ds->Next()) rows << ds->Fields(0).AsString();
    }
    // rows[0] keeps its version. Each further row gets MAX + 1, queried again for every row, and
    // becomes inactive. Example: ID 7 has versions 1 to 3 with two rows at version 2, so the
    // second row becomes version 4.
    for (int r = 1; r < rows.size(); ++r) {
      const int next = h->CalcSQL_Int(0, QStringLiteral("SELECT MAX([VersionHistory]) FROM ") + table +
                                             QStringLiteral(" WHERE [ID]=:p1"),
                                      TVariantArray{k.id}) + 1;
      changed += h->ExecSQL(QStringLiteral("UPDATE ") + table +
                                QStringLiteral(" SET [VersionHistory]=:p1,[VersionHistoryActive]=:p2 WHERE ") + byRid,
                            TParamInfoArray{TParamInfo(QString(), ftInteger, -1, next), TParamInfo(QString(), ftInteger, -1, 0),
                                            TParamInfo(QString(), pg ? ftString : ftLargeint, -1, rows[r])});
    }
  }
  // The second pass runs after renumbering, so versions are unique per ID. Of the active rows of
  // an ID only the one with the highest version stays active; for example, with active versions 2
  // and 5, version 2 is deactivated.
  std::vector<int> multi;
  {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID] FROM ") + table +
                                QStringLiteral(" WHERE [VersionHistoryActive]=1 GROUP BY [ID] HAVING COUNT(*)>1"));
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) multi.push_back(ds->Fields(0).AsInteger());
  }
  for (const int id : multi)
    changed += h->ExecSQL(QStringLiteral("UPDATE ") + table +
                              QStringLiteral(" SET [VersionHistoryActive]=0 WHERE [ID]=:p1 AND [VersionHistoryActive]=1 "
                                             "AND [VersionHistory]<(SELECT MAX([VersionHistory]) FROM ") +
                              table + QStringLiteral(" WHERE [ID]=:p2 AND [VersionHistoryActive]=1)"),
                          TVariantArray{id, id});
  // The sum of the rows affected by both passes.
  return changed;
}
