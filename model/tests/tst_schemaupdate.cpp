// The database update on a fresh database of either engine: every element
// table, the task reference details once, and nothing more at the next start.
#include "db/DatabaseFactory.h"
#include "db/DatabaseUpdate.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "model/SchemaUpdate.h"
#include "platform/Notifier.h"

#include <QtTest>

class SchemaUpdateTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void freshDatabase_data() { fv::test::addEngines(); }
  void freshDatabase();
};

void SchemaUpdateTest::initTestCase()
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  fv::model::RegisterSchemaUpdate();
}

void SchemaUpdateTest::freshDatabase()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  fv::RecordingNotifier notes;
  fv::DatabaseUpdate::Options options;
  options.clientServer = db.isPostgres();
  options.scriptFolder = fv::test::freshTempDir("schemaupdate_" + engine);
  fv::DatabaseUpdate update(h.get(), options);
  QVERIFY(update.UpdateDB());

  for (const auto &t : fv::model::ElementSchema().Tables())
    QVERIFY2(h->TableExists(t.Name), qPrintable(t.Name));
  for (const char *table : {"Aufgabe", "AufgabeDetail", "AufgabeDetailWert", "AufgabeMerkmal", "ConfigParams", "DBLock"})
    QVERIFY2(h->TableExists(table), table);

  auto details = [&h] {
    QStringList rows;
    for (const char *table : {"AufgabeDetail", "MitarbeiterDetail", "ProjektDetail"}) {
      TQVDataSet *ds = h->OpenSQL(QString("SELECT ID, Name, Referenztyp, ReferenzDetailID, Gruppen FROM [%1] "
                                          "WHERE VersionHistoryActive=1 ORDER BY ID").arg(table));
      fv::DataSetCloser closer(ds);
      for (; !ds->Eof(); ds->Next())
        rows << QString("%1 %2 %3 %4").arg(table, ds->Fields(1).AsString(), ds->Fields(2).AsString(),
                                           ds->Fields(4).AsString());
    }
    return rows;
  };
  const QStringList expected{"AufgabeDetail Mitarbeiter TEBMitarbeiter Verknüpfungen: Mitarbeiter",
                             "AufgabeDetail Projekt TEBProjekt Verknüpfungen: Projekt",
                             "MitarbeiterDetail Aufgaben TEBAufgabe Verknüpfungen: Aufgaben",
                             "ProjektDetail Aufgaben TEBAufgabe Verknüpfungen: Aufgaben"};
  QCOMPARE(details(), expected);
  // The pairs name each other.
  auto active = [&h](const QString &sql) { return h->CalcSQL_Int(-1, sql + " AND VersionHistoryActive=1"); };
  const int mitarbeiterID = active("SELECT ID FROM AufgabeDetail WHERE Name='Mitarbeiter'");
  QCOMPARE(active("SELECT ReferenzDetailID FROM MitarbeiterDetail WHERE Name='Aufgaben'"), mitarbeiterID);
  QCOMPARE(active("SELECT ReferenzDetailID FROM AufgabeDetail WHERE Name='Mitarbeiter'"),
           active("SELECT ID FROM MitarbeiterDetail WHERE Name='Aufgaben'"));

  TEntityBeanGlobalList::Instance().Clear();
  QVERIFY(update.UpdateDB());
  QCOMPARE(details(), expected);
  QVERIFY(notes.texts().isEmpty());
}

FV_TEST_MAIN(SchemaUpdateTest)
#include "tst_schemaupdate.moc"
