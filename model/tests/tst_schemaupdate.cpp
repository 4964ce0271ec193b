// The database update on a fresh database of either engine: every element
// table, the task reference details once, and nothing more at the next start.
#include "db/DatabaseFactory.h"
#include "db/DatabaseUpdate.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "entity/EntitySql.h"
#include "model/EBAngebotRechnung.h"
#include "model/ModelClasses.h"
#include "model/SchemaUpdate.h"
#include "platform/Notifier.h"

#include <QtTest>

// Each test slot has a _data slot that adds the engines, so QtTest runs it once per database
// engine.
class SchemaUpdateTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void freshDatabase_data() { fv::test::addEngines(); }
  void freshDatabase();
  void documentBytes_data() { fv::test::addEngines(); }
  void documentBytes();
};

// Registers the database classes, the model classes and the schema update before any test runs.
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
  // Client-server mode is chosen for PostgreSQL only.
  options.clientServer = db.isPostgres();
  // Each engine gets its own script folder.
  options.scriptFolder = fv::test::freshTempDir("schemaupdate_" + engine);
  fv::DatabaseUpdate update(h.get(), options);
  // A first update on an empty database must create every schema table.
  QVERIFY(update.UpdateDB());

  for (const auto &t : fv::model::ElementSchema().Tables())
    QVERIFY2(h->TableExists(t.Name), qPrintable(t.Name));
  // These tables are checked by name as well.
  for (const char *table : {"Aufgabe", "AufgabeDetail", "AufgabeDetailWert", "AufgabeMerkmal", "ConfigParams", "DBLock"})
    QVERIFY2(h->TableExists(table), table);

  // Lists the active rows of the three detail tables, ordered by ID, as "table Name Referenztyp
  // Gruppen". ReferenzDetailID is read but checked separately below, and DataSetCloser closes each
  // data set at the end of its loop pass.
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
  // Each pair appears once on each side: Aufgabe links to Mitarbeiter and Projekt, and both link
  // back to Aufgaben.
  const QStringList expected{"AufgabeDetail Mitarbeiter TEBMitarbeiter Verknüpfungen: Mitarbeiter",
                             "AufgabeDetail Projekt TEBProjekt Verknüpfungen: Projekt",
                             "MitarbeiterDetail Aufgaben TEBAufgabe Verknüpfungen: Aufgaben",
                             "ProjektDetail Aufgaben TEBAufgabe Verknüpfungen: Aufgaben"};
  QCOMPARE(details(), expected);
  // The pairs name each other.
  auto active = [&h](const QString &sql) { return h->CalcSQL_Int(-1, sql + " AND VersionHistoryActive=1"); };
  // active appends the active-version filter to each single-value query; ReferenzDetailID on each
  // side holds the ID of the partner row, checked in both directions for the Mitarbeiter pair.
  const int mitarbeiterID = active("SELECT ID FROM AufgabeDetail WHERE Name='Mitarbeiter'");
  QCOMPARE(active("SELECT ReferenzDetailID FROM MitarbeiterDetail WHERE Name='Aufgaben'"), mitarbeiterID);
  QCOMPARE(active("SELECT ReferenzDetailID FROM AufgabeDetail WHERE Name='Mitarbeiter'"),
           active("SELECT ID FROM MitarbeiterDetail WHERE Name='Aufgaben'"));

  // Clears the global bean list so the second update does not reuse beans loaded by the first.
  TEntityBeanGlobalList::Instance().Clear();
  // The repeated update adds no detail rows and records no notification.
  QVERIFY(update.UpdateDB());
  QCOMPARE(details(), expected);
  QVERIFY(notes.texts().isEmpty());
}

// A database from before produced documents were bytes: the stored text
// (a byte per Latin-1 character) becomes the same bytes, once; afterwards a
// document with NUL bytes survives.
void SchemaUpdateTest::documentBytes()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  fv::RecordingNotifier notes;
  fv::DatabaseUpdate::Options options;
  options.clientServer = db.isPostgres();
  options.scriptFolder = fv::test::freshTempDir("schemaupdate_bytes_" + engine);
  fv::DatabaseUpdate update(h.get(), options);
  QVERIFY(update.UpdateDB());

  // Finds DokumentData case-insensitively among the table's columns and yields ftUnknown if it is
  // absent.
  auto columnType = [&h] {
    for (const auto &c : h->columns("AngebotRechnung"))
      if (c.name.compare("DokumentData", Qt::CaseInsensitive) == 0) return c.type;
    return ftUnknown;
  };
  QCOMPARE(columnType(), ftBlob);

  // The old layout: a text column, two versions of one document, one without.
  h->deleteField("AngebotRechnung", "DokumentData");
  h->addField("AngebotRechnung", TParamInfo("DokumentData", ftMemo));
  // forgetTableLayouts runs after the column change, so later code does not work from the layout
  // read before it.
  fv::entity::forgetTableLayouts();
  QByteArray high;
  // Every byte value from 1 to 255; fromLatin1 below stores each one as one character.
  for (int i = 1; i < 256; ++i) high.append(char(i));
  const QByteArray oldPdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n" + high;
  const QString insert = "INSERT INTO [AngebotRechnung] ([ID],[VersionHistory],[VersionHistoryActive],[Name],"
                         "[DokumentData]) VALUES (:p1,:p2,:p3,:p4,:p5)";
  // Rows: an old version of 7001, its active version holding the high bytes, a NULL document, and
  // a text with a character outside Latin-1.
  h->ExecSQL(insert, TVariantArray{7001, 1, 0, "R1", QString::fromLatin1("%PDF-alt")});
  h->ExecSQL(insert, TVariantArray{7001, 2, 1, "R1", QString::fromLatin1(oldPdf)});
  h->ExecSQL(insert, TVariantArray{7002, 1, 1, "R2", QVariant(QMetaType::fromType<QString>())});
  h->ExecSQL(insert, TVariantArray{7003, 1, 1, "R3", QString::fromUtf8("kein Latin-1: \u20AC")});
  QCOMPARE(columnType(), ftMemo);

  TEntityBeanGlobalList::Instance().Clear();
  QVERIFY(update.UpdateDB());
  QCOMPARE(columnType(), ftBlob);
  auto bytes = [&h](int id, int version) {
    TQVDataSet *ds = h->OpenSQL("SELECT [DokumentData] FROM [AngebotRechnung] WHERE [ID]=:p1 AND [VersionHistory]=:p2",
                                TVariantArray{id, version});
    fv::DataSetCloser closer(ds);
    // A missing row and a NULL value both read as "<null>".
    return ds->Eof() || ds->Fields(0).IsNull() ? QByteArray("<null>") : ds->Fields(0).AsBytes();
  };
  QCOMPARE(bytes(7001, 1), QByteArray("%PDF-alt"));
  QCOMPARE(bytes(7001, 2), oldPdf);
  QCOMPARE(bytes(7002, 1), QByteArray("<null>"));
  // Text outside Latin-1 ends up as its UTF-8 bytes.
  QCOMPARE(bytes(7003, 1), QString::fromUtf8("kein Latin-1: \u20AC").toUtf8());
  auto loaded = TEBAngebotRechnung::CreateUnregistered(7001, h.get());
  QCOMPARE(loaded->GetDokumentData(), oldPdf);
  QCOMPARE(loaded->GetName(), QString("R1"));

  // Converted once: the next start finds bytes and leaves them.
  TEntityBeanGlobalList::Instance().Clear();
  // Once the column holds bytes, conversion returns false and the next update leaves the data
  // unchanged.
  QVERIFY(!fv::model::ConvertTextToBytes(h.get(), "AngebotRechnung", "DokumentData"));
  QVERIFY(update.UpdateDB());
  QCOMPARE(bytes(7001, 2), oldPdf);

  // Now a document with NUL bytes keeps them.
  const QByteArray pdf = QByteArray("%PDF-1.7\n", 9) + QByteArray("\0\x01\0\xFF\0", 5) + "%%EOF";
  // pdf is built with length-taking constructors, so its NUL bytes are kept; a plain literal would
  // end at the first NUL.
  loaded->SetDokumentData(pdf);
  loaded->Store(true);
  TEntityBeanGlobalList::Instance().Clear();
  // A new handler and a cleared bean list make the read come from the database.
  auto h2 = db.handler();
  auto again = TEBAngebotRechnung::CreateUnregistered(7001, h2.get());
  QCOMPARE(again->GetDokumentData(), pdf);
  QVERIFY(notes.texts().isEmpty());
}

FV_TEST_MAIN(SchemaUpdateTest)
#include "tst_schemaupdate.moc"
