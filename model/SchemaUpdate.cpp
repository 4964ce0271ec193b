/*
 * Runs the element-table part of the database update. CheckEBs first converts the stored document
 * column to bytes, then lets the schema create missing tables and logs each one under its class
 * name. It then drops an obsolete table and seeds the task reference detail pairs only when the
 * task table did not exist before this run. ConvertTextToBytes rebuilds a column through a
 * temporary _Bytes column inside one transaction, and RegisterSchemaUpdate hooks CheckEBs into
 * DatabaseUpdate.
 */
#include "model/SchemaUpdate.h"

#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "db/DatabaseUpdate.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "entity/EntitySql.h"
#include "model/EBAufgabeDetail.h"
#include "model/EBMitarbeiterDetail.h"
#include "model/EBProjektDetail.h"
#include "model/ElementDetailGruppen.h"
#include "model/ModelClasses.h"

#include <QHash>

namespace fv::model {

namespace {

void log(const QString &text)
{
  // All progress messages go to the log under source TdbAccess and topic CheckEBs at plain log
  // level.
  LogFile()->Log(LogSource::named(QStringLiteral("TdbAccess")), QStringLiteral("CheckEBs"), text, TLogLevelType::llLog);
}

TEntityBean *addDetail(const TEntityBeanClass &cls, TQVDatabaseHandler *h, const QString &name,
                       const QString &referenztyp, const QString &showValues, const QString &bemerkungen)
{
  // ID -1 creates a new detail that receives a fresh ID.
  TEntityBean *d = cls.Create(-1, h, true);
  d->SetValue(QStringLiteral("Name"), name);
  d->SetValue(QStringLiteral("Gruppen"), QStringLiteral("Verknüpfungen: ") + name);
  d->SetValue(QStringLiteral("Datentyp"), int(ddReference));
  d->SetValue(QStringLiteral("ListTyp"), true);
  d->SetValue(QStringLiteral("Standardfeld"), true);
  d->SetValue(QStringLiteral("ShowInTree"), true);
  d->SetValue(QStringLiteral("Referenztyp"), referenztyp);
  d->SetValue(QStringLiteral("ReferenzShowValues"), showValues);
  // Stays -1 until the counterpart exists; addDetailPair sets the real ID afterwards.
  d->SetValue(QStringLiteral("ReferenzDetailID"), -1);
  d->SetValue(QStringLiteral("Bemerkungen"), bemerkungen);
  // Stored at once so the detail has its ID before the partner is made.
  d->Store(true);
  return d;
}

// A task detail and its counterpart on the other type, each naming the other.
void addDetailPair(TQVDatabaseHandler *h, const QString &taskName, const QString &taskRef, const QString &taskShow,
                   const QString &taskRemark, const TEntityBeanClass &otherClass, const QString &otherName,
                   const QString &otherRemark)
{
  log("AddAufgabeDetail \"" + taskName + "\" ...");
  TEntityBean *task = addDetail(TEBAufgabeDetail::StaticClass(), h, taskName, taskRef, taskShow, taskRemark);
  log("AddDetail \"" + otherName + "\" ...");
  // The counterpart always refers back to TEBAufgabe and shows the task's Name.
  TEntityBean *other = addDetail(otherClass, h, otherName, QStringLiteral("TEBAufgabe"), QStringLiteral("Name"),
                                 otherRemark);
  log("AddDetail \"" + otherName + "\" beendet");
  // Each ID is known only after both first stores, so the cross references need a second store of
  // each detail.
  task->SetValue(QStringLiteral("ReferenzDetailID"), other->GetID());
  other->SetValue(QStringLiteral("ReferenzDetailID"), task->GetID());
  task->Store(true);
  other->Store(true);
  log("AddAufgabeDetail \"" + taskName + "\" beendet");
}

} // namespace

bool ConvertTextToBytes(TQVDatabaseHandler *handler, const QString &table, const QString &column)
{
  bool isText = false;
  // A missing column, or one that is no longer memo or string, returns false, so a second run on
  // an already converted column does nothing.
  for (const auto &c : handler->columns(table))
    if (c.name.compare(column, Qt::CaseInsensitive) == 0) isText = c.type == ftMemo || c.type == ftString;
  if (!isText) return false;

  const bool pg = handler->dialect().engine() == fv::SqlEngine::PostgreSQL;
  // The engine's own identity of a row: rows may agree in ID and version.
  const QString rid = pg ? QStringLiteral("CAST(ctid AS VARCHAR(40))") : QStringLiteral("rowid");
  // A PostgreSQL ctid travels as text and is cast back to tid, while SQLite compares rowid
  // directly.
  const QString byRid = pg ? QStringLiteral("ctid=CAST(:p2 AS tid)") : QStringLiteral("rowid=:p2");
  const QString selectOne = pg ? QStringLiteral("ctid=CAST(:p1 AS tid)") : QStringLiteral("rowid=:p1");
  const QString t = u'[' + table + u']';
  const QString oldCol = u'[' + column + u']';
  const QString newName = column + QStringLiteral("_Bytes");
  const QString newCol = u'[' + newName + u']';
  int rows = 0, notLatin1 = 0;
  // Adding the field, copying, dropping and renaming all run in this one transaction, so they are
  // committed together.
  handler->RunInTransaction([&] {
    rows = notLatin1 = 0;
    handler->addField(table, TParamInfo(newName, ftBlob));
    QStringList rids;
    {
      // Only row identities are collected first; rows whose text is NULL are not visited and stay
      // NULL in the new column.
      TQVDataSet *ds = handler->OpenSQL(QStringLiteral("SELECT ") + rid + QStringLiteral(" FROM ") + t +
                                        QStringLiteral(" WHERE ") + oldCol + QStringLiteral(" IS NOT NULL"));
      fv::DataSetCloser closer(ds);
      for (; !ds->Eof(); ds->Next()) rids << ds->Fields(0).AsString();
    }
    // Row by row: a table of produced documents does not fit in memory at once.
    for (const QString &r : rids) {
      QString text;
      {
        TQVDataSet *ds = handler->OpenSQL(QStringLiteral("SELECT ") + oldCol + QStringLiteral(" FROM ") + t +
                                              QStringLiteral(" WHERE ") + selectOne,
                                          TVariantArray{r});
        fv::DataSetCloser closer(ds);
        // A row that vanished after the first query is skipped and not counted.
        if (ds->Eof()) continue;
        text = ds->Fields(0).AsString();
      }
      // The text held each byte as one Latin-1 character; anything else came
      // from elsewhere and keeps its characters as UTF-8.
      bool latin1 = true;
      // Example: é (0xE9) keeps the row Latin-1 and becomes byte 0xE9, while a character above
      // 0xFF, such as €, makes the whole row UTF-8.
      for (QChar c : text)
        if (c.unicode() > 0xFF) latin1 = false;
      if (!latin1) ++notLatin1;
      // The row identity is bound as a 40-character string, matching the VARCHAR(40) cast used
      // when selecting.
      handler->ExecSQL(QStringLiteral("UPDATE ") + t + QStringLiteral(" SET ") + newCol + QStringLiteral("=:p1 WHERE ") + byRid,
                       TParamInfoArray{blobParam(latin1 ? text.toLatin1() : text.toUtf8(), QStringLiteral("p1")),
                                       TParamInfo(QStringLiteral("p2"), ftString, 40, r)});
      ++rows;
    }
    // The old column is dropped before the rename so the new one can take its name.
    handler->deleteField(table, column);
    handler->ExecSQL(QStringLiteral("ALTER TABLE ") + t + QStringLiteral(" RENAME COLUMN ") + newCol +
                         QStringLiteral(" TO ") + oldCol,
                     sttDDL);
  });
  // Cached table layouts are discarded so later statements see the binary column.
  fv::entity::forgetTableLayouts();
  log(QStringLiteral("%1.%2 als Bytes gespeichert: %3 Zeilen").arg(table, column).arg(rows));
  if (notLatin1 > 0)
    log(QStringLiteral("%1.%2: %3 Zeilen waren kein Latin-1-Text und wurden als UTF-8 übernommen")
            .arg(table, column)
            .arg(notLatin1));
  return true;
}

void CheckEBs(TQVDatabaseHandler *handler)
{
  log(QStringLiteral("Start"));
  // Tested before the tables are ensured, since afterwards the task table exists either way.
  const bool hadTasks = handler->TableExists(QStringLiteral("Aufgabe"));
  // Produced documents were once kept as text, which cannot hold NUL bytes.
  if (handler->TableExists(QStringLiteral("AngebotRechnung")))
    ConvertTextToBytes(handler, QStringLiteral("AngebotRechnung"), QStringLiteral("DokumentData"));

  const TEntitySchema &schema = ElementSchema();
  QHash<QString, QString> classOfTable;
  // Lower-cased table names map to class names so created tables can be logged by class regardless
  // of case.
  for (const auto &t : schema.Tables())
    if (t.Class)
      classOfTable.insert(t.Name.toLower(), t.Class->ClassName());
  // EnsureTables returns the tables it created; tables without a class are created but not logged.
  for (const QString &table : schema.EnsureTables(handler))
    if (classOfTable.contains(table.toLower()))
      log(classOfTable.value(table.toLower()) + QStringLiteral(" angelegt"));

  try {
    if (handler->TableExists(QStringLiteral("MitarbeiterEmailAccount")))
      handler->deleteTable(QStringLiteral("MitarbeiterEmailAccount"));
  } catch (const std::exception &e) {
    // An obsolete table that cannot be dropped does no harm.
    LogFile()->Log(LogSource::named(QStringLiteral("TdbAccess")), QStringLiteral("CheckEBs"),
                   QStringLiteral("MitarbeiterEmailAccount"), &e, TLogLevelType::llWarning);
  }

  log(QStringLiteral("CheckNewEBAufgaben ..."));
  // Only a database whose task table is new gets the seeded pairs, so an existing one does not get
  // a second set.
  if (!hadTasks) {
    addDetailPair(handler, QStringLiteral("Mitarbeiter"), QStringLiteral("TEBMitarbeiter"),
                  QStringLiteral("Nachname,Vorname"), QStringLiteral("Alle Mitarbeiter, denen die Aufgabe zugeteilt ist."),
                  TEBMitarbeiterDetail::StaticClass(), QStringLiteral("Aufgaben"),
                  QStringLiteral("Alle Aufgaben, die dem Mitarbeiter zugeteilt sind."));
    addDetailPair(handler, QStringLiteral("Projekt"), QStringLiteral("TEBProjekt"), QStringLiteral("Name"),
                  QStringLiteral("Projekt(e), zu denen die Aufgabe gehört."), TEBProjektDetail::StaticClass(),
                  QStringLiteral("Aufgaben"), QStringLiteral("Alle Aufgaben, die dem Projekt zugeordnet sind."));
  }
  log(QStringLiteral("CheckNewEBAufgaben beendet"));
  log(QStringLiteral("Beendet"));
}

void RegisterSchemaUpdate()
{
  DatabaseUpdate::SetEntityTableCheck([](TQVDatabaseHandler *handler) { CheckEBs(handler); });
}

} // namespace fv::model
