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
#include "model/EBKundeDetail.h"
#include "model/EBLieferant.h"
#include "model/ElementDetailGruppen.h"
#include "model/EBMitarbeiter.h"
#include "model/ModelClasses.h"

#include <QtTest>

namespace {
// A handler on the element tables and the data object on it.
struct SchemaData {
  // Builds a handler on the test database and creates the element tables on it before any data
  // object uses it; the caller owns the returned handler.
  static std::unique_ptr<TQVDatabaseHandler> withSchema(const fv::test::TestDatabase &db) {
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    return h;
  }
  // The handler callback captures the raw pointer by value, so the handler must outlive every
  // context and data object built from it.
  static TData::Context on(TQVDatabaseHandler *h) {
    TData::Context context;
    context.handler = [h] { return h; };
    return context;
  }
  // Members are initialised in declaration order (handler, h, context, data), and each needs the
  // one before it, so reordering the fields below would hand the data object a dangling or null
  // handler.
  explicit SchemaData(const fv::test::TestDatabase &db)
      : handler(withSchema(db)), h(handler.get()), context(on(h)), data(context) {}
  std::unique_ptr<TQVDatabaseHandler> handler;
  TQVDatabaseHandler *h;
  TData::Context context;
  TData data;
};
} // namespace

class DataTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  // Clears the global bean list after each test function so that beans bound to one engine's
  // handler do not carry over into the next data row.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
  void scriptFunctions_data();
  void scriptFunctions();
  void lookups_data() { fv::test::addEngines(); }
  void lookups();
  void emailParts_data();
  void emailParts();
  void emailAddressCache_data() { fv::test::addEngines(); }
  void emailAddressCache();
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
  // German format: dot as thousands separator, comma as decimal mark, symbol after the value, and
  // a plus sign only when the third argument is true.
  QTest::newRow("currency with plus") << "CurrencyToString" << QVariantList{1234.5, true, true}
                                      << QVariant("+1.234,50 €");
  // The name matches in any letter case; missing arguments take the defaults (symbol on, plus
  // off), and -0.004 rounds to "0,00 €" with no minus sign.
  QTest::newRow("currency defaults") << "currencytostring" << QVariantList{-0.004} << QVariant("0,00 €");
  QTest::newRow("currency without symbol") << "CURRENCYTOSTRING" << QVariantList{1234567.891, false, false}
                                           << QVariant("1.234.567,89");
  QTest::newRow("line break") << "cr" << QVariantList{} << QVariant("\r\n");
  // An unknown function name yields an invalid QVariant rather than an error.
  QTest::newRow("unknown") << "Unbekannt" << QVariantList{1} << QVariant();
}

void DataTest::scriptFunctions()
{
  QFETCH(QString, name);
  QFETCH(QVariantList, params);
  QFETCH(QVariant, expected);
  // Script functions need no database, so an empty context is enough.
  TData data(TData::Context{});
  QCOMPARE(data.GetMethodValue(name, params), expected);
  QStringList methods;
  data.GetMethodInterface(methods, "|");
  // Exactly two functions are published, whatever row is run.
  QCOMPARE(methods, (QStringList{
                        "function CurrencyToString(Value:real;CurrencySymbol:boolean=true;ExplicitPlus:boolean=false):String;",
                        "function CR():String;"}));
}

void DataTest::lookups()
{
  FV_TEST_DATABASE(db);
  SchemaData s(db);
  TQVDatabaseHandler *h = s.h;
  TData &data = s.data;
  // Constructing a data object makes it the one returned by Instance().
  QCOMPARE(TData::Instance(), &data);

  auto *anna = TEBMitarbeiter::Create(-1, h);
  // The spaces around the first name are trimmed, and neither the title nor the login appears in
  // the expected name.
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
  // A second first name sits between the first name and the surname.
  QCOMPARE(data.getMitarbeiterNameForID(maria->GetID()), QString("Anna Maria Müller"));
  // An ID with no employee gives an empty string.
  QCOMPARE(data.getMitarbeiterNameForID(999999), QString());

  // List captions in the current language.
  const QString dir = fv::test::freshTempDir("data_lang_" + engine);
  QFile catalogue(dir + "/Languages.ini");
  QVERIFY(catalogue.open(QIODevice::WriteOnly));
  // A catalogue with one language section, 1031, is enough for the language master to accept that
  // language.
  catalogue.write("[1031]\r\nName=Deutsch\r\nCountry=Deutschland\r\n");
  catalogue.close();
  fv::HandlerLanguageTable table([h] { return h; });
  TLanguageMaster lm(dir, 1031, &table);
  auto *kunde = TEBKunde::Create(-1, h);
  kunde->Store(true);
  // Before any caption is stored for the customer, the placeholder "<fehlender Name>" is returned.
  QCOMPARE(data.GetEntityBeanLanguageCaption(kunde), QString("<fehlender Name>"));
  // Captions are stored under section "Listen" with the key "Kunde_" plus the element ID, e.g.
  // "Kunde_7".
  lm.AddValueDB("Listen", "Kunde_" + QString::number(kunde->GetID()), "Stammkunde", false);
  QCOMPARE(data.GetEntityBeanLanguageCaption(kunde), QString("Stammkunde"));

  // Shared objects are made once, on first use.
  for (const char *name : {"Rechnung", "Angebot"}) {
    auto *v = TEBFastReportVorlage::Create(-1, h);
    v->SetValue("VorlageName", name);
    v->Store(true);
  }
  // The list is filled on the first call, after both templates were stored; later calls return the
  // same object.
  TEntityBeanList *templates = data.GetFastReportVorlageList();
  QCOMPARE(templates->Count(), 2);
  QCOMPARE(data.GetFastReportVorlageList(), templates);
  // The type list holds 14 entries, and repeated calls return the same pointer.
  QCOMPARE(data.GetElementTypInfos()->Count(), 14);
  QCOMPARE(data.GetElementTypInfos(), data.GetElementTypInfos());
  QCOMPARE(data.SystemSmallImageList().IconSize(), 16);
  QCOMPARE(data.SystemLargeImageList().IconSize(), 32);
}

void DataTest::emailParts_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("name");
  // Name is the text before the angle brackets; the address keeps its letter case in both results.
  QTest::newRow("name and address") << "Max Muster <max@firma.de>" << "max@firma.de" << "Max Muster";
  QTest::newRow("quoted name") << "\"Muster, Max\" <Max@Firma.de>" << "Max@Firma.de" << "Muster, Max";
  // Surrounding spaces are trimmed, and with no name part the name is empty.
  QTest::newRow("address only") << "  max@firma.de " << "max@firma.de" << "";
  QTest::newRow("brackets only") << "<max@firma.de>" << "max@firma.de" << "";
  // With no closing bracket, the text after "<" is trimmed into the address and the text before it
  // into the name.
  QTest::newRow("unclosed bracket") << "Max < max@firma.de " << "max@firma.de" << "Max";
  QTest::newRow("empty") << "" << "" << "";
}

void DataTest::emailParts()
{
  QFETCH(QString, text);
  QFETCH(QString, address);
  QFETCH(QString, name);
  // Both extractors are static and need no data object.
  QCOMPARE(TData::ExtractEmailAdress(text), address);
  QCOMPARE(TData::ExtractEmailName(text), name);
}

void DataTest::emailAddressCache()
{
  FV_TEST_DATABASE(db);
  SchemaData s(db);
  TQVDatabaseHandler *h = s.h;
  TData &data = s.data;

  // Makes and stores a customer detail definition with the given name and data type.
  auto definition = [h](const char *name, int datentyp) {
    auto *d = TEBKundeDetail::Create(-1, h);
    d->SetValue("Name", name);
    d->SetValue("Datentyp", datentyp);
    d->Store(true);
    return d;
  };
  const QList<std::pair<TEntityBean *, QString>> extras = {
      {definition("Büro", fv::ddEmail), " Büro <Buero@Firma.de> "},
      {definition("Privat", fv::ddEmail), "MAX@firma.de"},
      {definition("Leer", fv::ddEmail), "  "},
      {definition("Notiz", fv::ddString), "nicht@gemeint.de"}};
  auto *kunde = TEBKunde::Create(-1, h);
  kunde->SetValue("Name", "Muster");
  kunde->SetValue("Email1", "Max <max@firma.de>");
  kunde->SetValue("Email2", " ");
  kunde->Store(true);
  // Loads the customer's current values, adds each extra definition, then sets the value on the
  // item whose definition matches.
  TElementDetailGruppen werte(false);
  werte.ExtractFromElement(kunde);
  for (const auto &[detail, value] : extras) {
    QVERIFY(werte.CheckAddNewDetail(detail, false));
    for (int i = 0; i < werte.Werte().Count(); ++i)
      if (werte.Werte().getItem(i)->getDetail() == detail)
        werte.Werte().getItem(i)->SetValue(value);
  }
  werte.ApplyChanges(kunde);
  auto *lieferant = TEBLieferant::Create(-1, h);
  lieferant->SetValue("Email1", "einkauf@lieferant.de");
  lieferant->Store(true);

  QStringList addresses;
  data.GetEmailAddresses(kunde, addresses, false);
  // The untrimmed " Büro <...> " comes back trimmed, and the blank Email2 is skipped.
  QCOMPARE(addresses, (QStringList{"Max <max@firma.de>", "Büro <Buero@Firma.de>"}));
  // With true, only the bare addresses are returned, in the same order.
  data.GetEmailAddresses(kunde, addresses, true);
  QCOMPARE(addresses, (QStringList{"max@firma.de", "Buero@Firma.de"}));

  // The table is made on first use; each address one row.
  QVERIFY(!h->TableExists("EmailAddressCache"));
  data.SetEmailAdressCacheElement(kunde, false);
  data.SetEmailAdressCacheElement(lieferant, false);
  const int id = kunde->GetID();
  auto rows = [h] {
    QStringList out;
    TQVDataSet *ds = h->OpenSQL("SELECT Email,EmailOriginal,ElementID,ElementTyp FROM EmailAddressCache ORDER BY Email");
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next())
      out << QStringList{ds->FieldByName("Email").AsString(), ds->FieldByName("EmailOriginal").AsString(),
                         ds->FieldByName("ElementID").AsString(), ds->FieldByName("ElementTyp").AsString()}
                 .join('|');
    return out;
  };
  // Customer rows end in element type 0, supplier rows in type 2; the Email column is upper case
  // and EmailOriginal keeps the typed case.
  const QString k = "|" + QString::number(id) + "|0";
  const QString l = "EINKAUF@LIEFERANT.DE|einkauf@lieferant.de|" + QString::number(lieferant->GetID()) + "|2";
  // Only one MAX row exists, taken from Email1; the case-only duplicate from "Privat" adds no
  // second row.
  QCOMPARE(rows(), (QStringList{"BUERO@FIRMA.DE|Buero@Firma.de" + k, l, "MAX@FIRMA.DE|max@firma.de" + k}));

  // Saving again replaces the element's rows and leaves the others; the
  // extra field's address, a duplicate before, now stands on its own.
  kunde->SetValue("Email1", "Neu@Firma.de");
  kunde->Store(true);
  data.SetEmailAdressCacheElement(kunde, false);
  QCOMPARE(rows(), (QStringList{"BUERO@FIRMA.DE|Buero@Firma.de" + k, l, "MAX@FIRMA.DE|MAX@firma.de" + k,
                                "NEU@FIRMA.DE|Neu@Firma.de" + k}));

  // Look-up in any letter case, with or without a name.
  int foundID = -1, foundTyp = -1;
  // The look-up ignores letter case and fills the element ID and type.
  QVERIFY(data.GetEmailAdressCacheElement("neu@FIRMA.de", foundID, foundTyp));
  QCOMPARE(foundID, id);
  QCOMPARE(foundTyp, 0);
  // The overload accepts "Name <address>" and returns the stored bean itself.
  QCOMPARE(data.GetEmailAdressCacheElement("Einkauf <EINKAUF@lieferant.DE>"), static_cast<TEntityBean *>(lieferant));
  QVERIFY(!data.GetEmailAdressCacheElement("alt@firma.de", foundID, foundTyp));
  // A failed look-up resets the ID to -1 even though it held the customer's ID before.
  QCOMPARE(foundID, -1);
  QVERIFY(!data.GetEmailAdressCacheElement("alt@firma.de"));

  // Removing deletes the element's rows only.
  data.SetEmailAdressCacheElement(kunde, true);
  QCOMPARE(rows(), QStringList{l});

  // A cache table from before EmailOriginal existed gets the column.
  h->deleteTable("EmailAddressCache");
  h->createTable("EmailAddressCache", {TParamInfo("Email", ftString, 255), TParamInfo("ElementID", ftInteger),
                                       TParamInfo("ElementTyp", ftInteger)});
  h->ExecSQL("INSERT INTO EmailAddressCache (Email,ElementID,ElementTyp) values ('ALT@X.DE',5,3)");
  // A new data object on the same context finds the old row, and after that look-up the
  // EmailOriginal column exists.
  TData later(s.context);
  QVERIFY(later.GetEmailAdressCacheElement("alt@x.de", foundID, foundTyp));
  QCOMPARE(foundID, 5);
  QCOMPARE(foundTyp, 3);
  QVERIFY(h->FieldExists("EmailAddressCache", "EmailOriginal"));
  later.SetEmailAdressCacheElement(lieferant, false);
  // The old row keeps an empty EmailOriginal, and storing the supplier leaves it in place.
  QCOMPARE(rows(), (QStringList{"ALT@X.DE||5|3", l}));
}

FV_TEST_MAIN(DataTest)
#include "tst_data.moc"
