// The process-wide data object: report functions, employee names, list
// captions in the current language, shared objects made on first use.
#include "core/LanguageMaster.h"
#include "db/DatabaseFactory.h"
#include "db/LanguageTable.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/Data.h"
#include "model/EBFastReportVorlage.h"
#include "model/EBKunde.h"
#include "model/EBMitarbeiter.h"
#include "model/ModelClasses.h"

#include <QtTest>

class DataTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
  void scriptFunctions_data();
  void scriptFunctions();
  void lookups_data() { fv::test::addEngines(); }
  void lookups();
};

void DataTest::initTestCase()
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
}

void DataTest::scriptFunctions_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QVariantList>("params");
  QTest::addColumn<QVariant>("expected");
  QTest::newRow("currency with plus") << "CurrencyToString" << QVariantList{1234.5, true, true}
                                      << QVariant("+1.234,50 €");
  QTest::newRow("currency defaults") << "currencytostring" << QVariantList{-0.004} << QVariant("0,00 €");
  QTest::newRow("currency without symbol") << "CURRENCYTOSTRING" << QVariantList{1234567.891, false, false}
                                           << QVariant("1.234.567,89");
  QTest::newRow("line break") << "cr" << QVariantList{} << QVariant("\r\n");
  QTest::newRow("unknown") << "Unbekannt" << QVariantList{1} << QVariant();
}

void DataTest::scriptFunctions()
{
  QFETCH(QString, name);
  QFETCH(QVariantList, params);
  QFETCH(QVariant, expected);
  TData data(TData::Context{});
  QCOMPARE(data.GetMethodValue(name, params), expected);
  QStringList methods;
  data.GetMethodInterface(methods, "|");
  QCOMPARE(methods, (QStringList{
                        "function CurrencyToString(Value:real;CurrencySymbol:boolean=true;ExplicitPlus:boolean=false):String;",
                        "function CR():String;"}));
}

void DataTest::lookups()
{
  FV_TEST_DATABASE(db);
  auto hp = db.handler();
  TQVDatabaseHandler *h = hp.get();
  fv::model::ElementSchema().EnsureTables(h);

  TData::Context context;
  context.handler = [h] { return h; };
  TData data(context);
  QCOMPARE(TData::Instance(), &data);

  auto *anna = TEBMitarbeiter::Create(-1, h);
  anna->SetValue("Vorname", " Anna ");
  anna->SetValue("Nachname", "Schmidt");
  anna->SetValue("Titel", "Dr.");
  anna->SetValue("Login", "anna");
  anna->Store(true);
  auto *maria = TEBMitarbeiter::Create(-1, h);
  maria->SetValue("Vorname", "Anna");
  maria->SetValue("Vorname2", "Maria");
  maria->SetValue("Nachname", "Müller");
  maria->Store(true);
  QCOMPARE(data.getMitarbeiterNameForID(anna->GetID()), QString("Anna Schmidt"));
  QCOMPARE(data.getMitarbeiterNameForID(maria->GetID()), QString("Anna Maria Müller"));
  QCOMPARE(data.getMitarbeiterNameForID(999999), QString());

  // List captions in the current language.
  const QString dir = fv::test::freshTempDir("data_lang_" + engine);
  QFile catalogue(dir + "/Languages.ini");
  QVERIFY(catalogue.open(QIODevice::WriteOnly));
  catalogue.write("[1031]\r\nName=Deutsch\r\nCountry=Deutschland\r\n");
  catalogue.close();
  fv::HandlerLanguageTable table([h] { return h; });
  TLanguageMaster lm(dir, 1031, &table);
  auto *kunde = TEBKunde::Create(-1, h);
  kunde->Store(true);
  QCOMPARE(data.GetEntityBeanLanguageCaption(kunde), QString("<fehlender Name>"));
  lm.AddValueDB("Listen", "Kunde_" + QString::number(kunde->GetID()), "Stammkunde", false);
  QCOMPARE(data.GetEntityBeanLanguageCaption(kunde), QString("Stammkunde"));

  // Shared objects are made once, on first use.
  for (const char *name : {"Rechnung", "Angebot"}) {
    auto *v = TEBFastReportVorlage::Create(-1, h);
    v->SetValue("VorlageName", name);
    v->Store(true);
  }
  TEntityBeanList *templates = data.GetFastReportVorlageList();
  QCOMPARE(templates->Count(), 2);
  QCOMPARE(data.GetFastReportVorlageList(), templates);
  QCOMPARE(data.GetElementTypInfos()->Count(), 14);
  QCOMPARE(data.GetElementTypInfos(), data.GetElementTypInfos());
  QCOMPARE(data.SystemSmallImageList().IconSize(), 16);
  QCOMPARE(data.SystemLargeImageList().IconSize(), 32);
}

FV_TEST_MAIN(DataTest)
#include "tst_data.moc"
