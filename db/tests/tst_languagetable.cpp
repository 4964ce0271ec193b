// Per-language list captions in LanguageTableV2 through the translation
// master, on both engines.
#include "core/LanguageMaster.h"
#include "db/DatabaseHandler.h"
#include "db/LanguageTable.h"
#include "db/tests/DbTestUtil.h"
#include "platform/Notifier.h"

#include <QtTest>

class LanguageTableTest : public QObject {
  Q_OBJECT
private slots:
  // The rows from addEngines make captions run once for each engine.
  void captions_data() { fv::test::addEngines(); }
  void captions();
};

void LanguageTableTest::captions()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  const QString dir = fv::test::freshTempDir("langtable_" + engine);
  QFile catalogue(dir + "/Languages.ini");
  QVERIFY(catalogue.open(QIODevice::WriteOnly));
  catalogue.write("[1031]\r\nName=Deutsch\r\nCountry=Deutschland\r\n");
  catalogue.close();

  // The lambda captures h by reference, so h must outlive table and both language masters that use
  // it.
  fv::HandlerLanguageTable table([&h] { return h.get(); });
  TLanguageMaster lm(dir, 1031, &table);
  // Starting the master on a table is expected to create LanguageTableV2 with a ValueMemo column.
  QVERIFY(h->TableExists("LanguageTableV2"));
  QVERIFY(h->FieldExists("LanguageTableV2", "ValueMemo"));

  QCOMPARE(lm.GetValueDB("Listen", "Kunde_17", "<fehlender Name>", false), QString("<fehlender Name>"));
  QVERIFY(lm.AddValueDB("Listen", "Kunde_17", "Müller & Söhne", false));
  QVERIFY(lm.AddValueDB("Listen", "Kunde_17", "Müller GmbH", false));
  QVERIFY(lm.AddValueDB("Listen", "Kunde_17", QString(300, 'x'), true, 1033));
  // Two adds under 1031 leave one row, so a repeated AddValueDB replaces the value instead of
  // adding a row.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT count(*) FROM LanguageTableV2 WHERE LanguageID=1031"), 1);
  QCOMPARE(lm.GetValueDB("Listen", "Kunde_17", "", false), QString("Müller GmbH"));
  // With the flag true the lookup returns an empty string, not the given default "leer".
  QCOMPARE(lm.GetValueDB("Listen", "Kunde_17", "leer", true), QString());
  // The 300-character value stored under 1033 reads back whole.
  QCOMPARE(lm.GetValueDB("Listen", "Kunde_17", "", true, 1033), QString(300, 'x'));
  // An unknown key returns the given default.
  QCOMPARE(lm.GetValueDB("Listen", "Kunde_18", "<fehlender Name>", false), QString("<fehlender Name>"));

  // A second start finds the table and keeps its rows.
  TLanguageMaster again(dir, 1031, &table);
  QCOMPARE(again.GetValueDB("Listen", "Kunde_17", "", false), QString("Müller GmbH"));
}

FV_TEST_MAIN(LanguageTableTest)
#include "tst_languagetable.moc"
