// The report calculator on both engines: catalogue and names, the document
// sets of offers and invoices with their position levels, report numbers,
// filter questions, open receivables, typed values, value paths and the
// user-defined sets.
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/Data.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBKunde.h"
#include "model/EBLieferant.h"
#include "model/InvoiceCalc.h"
#include "model/ModelClasses.h"
#include "reports/data/ReportCalculator.h"
#include "reports/data/UserDataSets.h"

#include <QtTest>

using namespace fv::reports;
using fv::test::TestDatabase;
using Pos = TEBAngebotRechnungPosition;

namespace {

// Bundles one test database with the services a calculator needs: the handler, the type infos, the
// data object for functions, a fixed install GUID, a scripted filter question and a warning
// collector. Members are initialised in declaration order, handler before h before data, which is
// what lets data(context(h)) use h.
struct Rig {
  explicit Rig(const TestDatabase &db) : handler(db.handler()), h(handler.get()), data(context(h)) {
    fv::model::ElementSchema().EnsureTables(h);
    // These lambdas capture this, so the services stay tied to this Rig object and read its
    // current answer, asked and warnings.
    services.handler = [this] { return h; };
    services.types = &types;
    services.functions = &data;
    // The fixed GUID's decimal form is the padded row of guid_data, and reportNumbers expects it
    // at the start of the world-wide number.
    services.installGuid = [] { return QStringLiteral("{00000000-0000-0000-0000-0000000000FF}"); };
    // Returns answer as it stands when the question is asked. nullopt plays a cancelled question,
    // and a list plays the chosen IDs. Tests set answer before opening a filtered set and read
    // asked afterwards.
    services.askFilter = [this](const TElementTypInfo &, int) {
      ++asked;
      return answer;
    };
    services.warn = [this](const QString &t) { warnings << t; };
  }
  static TData::Context context(TQVDatabaseHandler *h) {
    TData::Context c;
    c.handler = [h] { return h; };
    return c;
  }
  std::unique_ptr<TQVDatabaseHandler> handler;
  TQVDatabaseHandler *h;
  TElementTypInfos types;
  TData data;
  CalculatorServices services;
  int asked = 0;
  std::optional<QList<int>> answer;
  QStringList warnings;
};

// Every row of a set: the given field's values.
QStringList column(ReportDataProvider &p, const QString &caption, const QString &field, DataCursor *outer = nullptr) {
  // Passes outer through, so nested levels see the current row of an enclosing cursor. An unknown
  // set gives a single marker entry instead of an empty list, so a missing set cannot pass for an
  // empty one.
  auto c = p.open(caption, outer);
  if (!c) return {QStringLiteral("<kein Datensatz>")};
  QStringList out;
  for (c->first(); !c->eof(); c->next()) out << c->value(field).toString();
  return out;
}

// The parent is set before Store, so the link is saved with the new customer.
TEBKunde *kunde(TQVDatabaseHandler *h, const QString &name, TEBKunde *parent = nullptr) {
  auto *k = TEBKunde::Create(-1, h);
  k->SetName(name);
  if (parent) k->SetParent(parent);
  k->Store(true);
  return k;
}

// Every document gets the same day number, which documentSets reads back as a date through the
// calculator.
TEBAngebotRechnung *document(TQVDatabaseHandler *h, fv::AngebotRechnungArt art, const QString &name,
                             TEntityBean *adressat) {
  auto *doc = TEBAngebotRechnung::Create(-1, h);
  doc->SetArt(int(art));
  doc->SetName(name);
  doc->SetDatum(45000);
  doc->SetAdressat(adressat);
  doc->Store(true);
  return doc;
}

// Every position gets the same type, amount 10 and rate 0.19. positionLevels therefore expects a
// single VAT split row with 0.19.
Pos *position(TEBAngebotRechnung *doc, Pos *parent, const QString &name) {
  Pos *p = doc->NewPosition(parent);
  p->SetName(name);
  p->SetTyp(int(fv::PositionTyp::ATPauschal));
  p->SetMwStSatz(0.19);
  p->SetBetrag(10);
  p->RecalcAndStore(true);
  return p;
}

} // namespace

class CalculatorTest : public QObject {
  Q_OBJECT
private slots:
  // Registers the database and model classes once, before the first test function runs.
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  // Clears the global bean list after each test function and each data row, so beans from one
  // database do not leak into the next.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }

  void names_data();
  void names();
  void guid_data();
  void guid();
  // addEngines supplies the data rows, so each of these test functions runs once per row and gets
  // its own database through FV_TEST_DATABASE.
  void catalogue_data() { fv::test::addEngines(); }
  void catalogue();
  void documentSets_data() { fv::test::addEngines(); }
  void documentSets();
  void positionLevels_data() { fv::test::addEngines(); }
  void positionLevels();
  void reportNumbers_data() { fv::test::addEngines(); }
  void reportNumbers();
  void filterQuestion_data() { fv::test::addEngines(); }
  void filterQuestion();
  void openReceivables_data() { fv::test::addEngines(); }
  void openReceivables();
  void elementValues_data() { fv::test::addEngines(); }
  void elementValues();
  void userDataSets_data() { fv::test::addEngines(); }
  void userDataSets();
};

// First letters after a space, '-', '.' and '_' become upper case, while non-ASCII first letters
// stay unchanged. PARENT and child are replaced as whole words whatever their case, but "parents"
// is only capitalised.
void CalculatorTest::names_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("shown");
  QTest::newRow("first letter") << "name" << "Name";
  QTest::newRow("after separators") << "a b-c.d_e" << "A B-C.D_E";
  QTest::newRow("only ASCII letters") << "ärger über" << "ärger über";
  QTest::newRow("parent") << "PARENT" << "Übergeordnet";
  QTest::newRow("child") << "child" << "Untergeordnet";
  QTest::newRow("only whole word") << "parents" << "Parents";
}

// Besides the row's value, each row also checks the class-name captions and that display names map
// back to value paths.
void CalculatorTest::names() {
  QFETCH(QString, value);
  QFETCH(QString, shown);
  QCOMPARE(displayFieldName(value), shown);
  QCOMPARE(captionFromClassName("TEBKunde"), QString("Kunde"));
  QCOMPARE(captionFromClassName("Kunde"), QString("Kunde"));
  QCOMPARE(valueNameFromDisplay("Übergeordnet.Untergeordnet.Name"), QString("Parent.Child.Name"));
}

// In these rows the result always has 39 digits: the all-F GUID gives 2^128-1, the zero GUID gives
// 39 zeros, and lower-case hex reads the same as upper case.
void CalculatorTest::guid_data() {
  QTest::addColumn<QString>("guid");
  QTest::addColumn<QString>("decimal");
  QTest::newRow("largest") << "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}" << "340282366920938463463374607431768211455";
  QTest::newRow("zero") << "{00000000-0000-0000-0000-000000000000}" << QString(39, u'0');
  QTest::newRow("lower case, padded") << "{00000000-0000-0000-0000-0000000000ff}" << QString(36, u'0') + "255";
}

void CalculatorTest::guid() {
  QFETCH(QString, guid);
  QFETCH(QString, decimal);
  QCOMPARE(guidToDecimal(guid), decimal);
}

// A global calculator, a report calculator built over it and a document calculator show different
// parts of the catalogue. The report calculator shares the global's description objects, so they
// compare equal as pointers. IDs are compared with the catalogue's fixed values. Sets with ID
// 10000000 and 10000001 are the only endless ones, and every other set lists ID as its first
// field.
void CalculatorTest::catalogue() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  auto global = TFastReportCalculator::CreateGlobal(r.services, "FR_Global", true);
  auto bericht = TFastReportCalculator::CreateBericht(r.services, "FR_Verwaltung1", false, false, global.get());
  auto doc = TFastReportCalculator::CreateAngebotRechnung(r.services, nullptr, "FR_Verwaltung1", global.get());

  auto captions = [](const ReportDataProvider &p) {
    QStringList out;
    for (const DataSetInfo &i : p.dataSets()) out << i.caption;
    return out;
  };
  const QStringList all = captions(*global);
  // The three fixed sets lead the list in this order.
  QCOMPARE(all.mid(0, 3), (QStringList{"Allgemein", "Kopf- und Fußzeile", "Angebot/Rechnung"}));
  QVERIFY(all.contains("Positionen (alle weiteren Unterebenen)"));
  QVERIFY(all.contains("Offene Forderungen"));
  QVERIFY(all.contains("Kunden [alle]"));
  QVERIFY(all.contains("Kunden [mit Filterabfrage]"));
  QVERIFY(!all.contains("Angebote/Rechnungen [alle]"));
  QVERIFY(captions(*bericht).contains("Kunden [alle]"));
  QVERIFY(!captions(*bericht).contains("Angebot/Rechnung"));
  QVERIFY(captions(*doc).contains("Positionen (Ebene 4)"));
  QVERIFY(!captions(*doc).contains("Kunden [alle]"));

  // IDs by the catalogue's rules; copies share the descriptions.
  QCOMPARE(global->description("Kunden [alle]")->id, 0);
  QCOMPARE(global->description("Lieferanten [mit Filterabfrage]")->id, 21000);
  QCOMPARE(global->description("Positionen (Ebene 2)")->id, 40000010);
  QCOMPARE(bericht->description("Kunden [alle]"), global->description("Kunden [alle]"));
  for (const DataSetInfo &i : global->dataSets()) {
    QCOMPARE(i.endless, i.id == 10000000 || i.id == 10000001);
    if (!i.endless) QCOMPARE(i.fields.value(0), QString("ID"));
  }
  const DataSetInfo kunden = global->dataSets().at(all.indexOf("Kunden [alle]"));
  QVERIFY(kunden.fields.contains("TelefonFest"));
  const DataSetInfo ar = global->dataSets().at(2);
  QVERIFY(ar.fields.contains("Adressat.Email1"));
  QVERIFY(ar.fields.contains("Anrede (RTF)"));

  // Functions come from the program's data object.
  QVariant v;
  QString error;
  // Functions go through the Rig's data object, whose CurrencyToString gives German separators and
  // a euro sign. An unknown function and an unknown set both fail without throwing.
  QVERIFY(global->callFunction("CurrencyToString", {1234.5}, &v, &error));
  QCOMPARE(v.toString(), QString("1.234,50 €"));
  QVERIFY(!global->callFunction("Unbekannt", {}, &v, &error));
  QCOMPARE(global->functions().size(), 2);
  QVERIFY(!global->open("Gibt es nicht", nullptr));
}

void CalculatorTest::documentSets() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  auto *k = kunde(r.h, "Müller GmbH");
  auto *lieferant = TEBLieferant::Create(-1, r.h);
  lieferant->SetName("Holz AG");
  lieferant->Store(true);

  struct Case {
    fv::AngebotRechnungArt art;
    QString name;
    TEntityBean *adressat;
    int angebotsnummer, rechnungsnummer, angebotsdatum, rechnungsdatum;
  };
  // An offer gets rows only in the offer number and offer date sets, and an invoice only in the
  // invoice ones. An invoice whose name is two blanks, sent to a supplier, gets an invoice date
  // row but no number row.
  const Case cases[] = {{fv::AngebotRechnungArt::AAAngebot, "AN-1", k, 1, 0, 1, 0},
                        {fv::AngebotRechnungArt::AARechnung, "RE-1", k, 0, 1, 0, 1},
                        {fv::AngebotRechnungArt::AARechnung, "  ", lieferant, 0, 0, 0, 1}};
  for (const Case &c : cases) {
    auto *doc = document(r.h, c.art, c.name, c.adressat);
    auto calc = TFastReportCalculator::CreateAngebotRechnung(r.services, doc, "FR_Verwaltung1", nullptr);
    calc->beginDocument();
    QCOMPARE(column(*calc, "Angebot/Rechnung-Angebotsnummer", "Nummer").size(), c.angebotsnummer);
    QCOMPARE(column(*calc, "Angebot/Rechnung-Rechnungsnummer", "Nummer").size(), c.rechnungsnummer);
    QCOMPARE(column(*calc, "Angebot/Rechnung-Angebotsdatum", "Datum").size(), c.angebotsdatum);
    QCOMPARE(column(*calc, "Angebot/Rechnung-Rechnungsdatum", "Datum").size(), c.rechnungsdatum);
    QCOMPARE(column(*calc, "Angebot/Rechnung-Bindefrist", "Bindefrist").size(), 0);
    QCOMPARE(column(*calc, "Angebot/Rechnung-Leistungszeitraum", "Leistungszeitraum").size(), 0);

    auto main = calc->open("Angebot/Rechnung", nullptr);
    main->first();
    QVERIFY(!main->eof());
    // The lower-case "nummer" still finds the field, and the addressee path works for a supplier
    // as well as a customer.
    QCOMPARE(main->value("nummer").toString(), c.name);
    QCOMPARE(main->value("Adressat.Name").toString(), c.adressat->GetCaption());
    // Dates come as dates; an empty one is a null date, still a known field.
    QCOMPARE(main->value("Datum").toDateTime().date(), QDate(2023, 3, 15));
    QVERIFY(main->value("Bindefrist").isValid());
    QVERIFY(main->value("Bindefrist").toDateTime().isNull());
    QCOMPARE(main->value("BetragBrutto").typeId(), QMetaType::Double);
    // A value the addressee does not have is empty; an unknown field is none.
    QCOMPARE(main->value("Adressat.Gibtsnicht"), QVariant(QString()));
    QVERIFY(!main->value("Gibtsnicht").isValid());
    main->next();
    QVERIFY(main->eof());
  }
  // Without a document every document set is empty.
  auto none = TFastReportCalculator::CreateAngebotRechnung(r.services, nullptr, "FR_Verwaltung2", nullptr);
  QCOMPARE(column(*none, "Angebot/Rechnung", "Nummer"), QStringList());
}

void CalculatorTest::positionLevels() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  // Builds positions 1, 2 (with 2.1 and 2.2) and 3. Recalc and Store run before the calculator
  // exists, so the numbers are already there. Level 2, opened with the level-1 cursor, lists only
  // the children of the current level-1 row.
  auto *doc = document(r.h, fv::AngebotRechnungArt::AARechnung, "RE-2", kunde(r.h, "A"));
  position(doc, nullptr, "eins");
  Pos *zwei = position(doc, nullptr, "zwei");
  position(doc, zwei, "zwei-a");
  position(doc, zwei, "zwei-b");
  position(doc, nullptr, "drei");
  QString message;
  doc->Recalc(message);
  doc->Store(true);

  auto calc = TFastReportCalculator::CreateAngebotRechnung(r.services, doc, "FR_Verwaltung1", nullptr);
  calc->beginDocument();
  auto level1 = calc->open("Positionen (Ebene 1)", nullptr);
  QStringList top, nested;
  for (level1->first(); !level1->eof(); level1->next()) {
    top << level1->value("Nummer").toString();
    nested << column(*calc, "Positionen (Ebene 2)", "Nummer", level1.get()).join(u'|');
  }
  QCOMPARE(top, (QStringList{"1", "2", "3"}));
  QCOMPARE(nested, (QStringList{"", "2.1|2.2", ""}));
  QCOMPARE(column(*calc, "Positionen (alle weiteren Unterebenen)", "Nummer"),
           (QStringList{"1", "2", "2.1", "2.2", "3"}));
  // Level 2 without an enclosing level-1 band has no rows.
  QCOMPARE(column(*calc, "Positionen (Ebene 2)", "Nummer"), QStringList());
  // Two bands over the same set keep their own positions.
  auto a = calc->open("Positionen (Ebene 1)", nullptr);
  auto b = calc->open("Positionen (Ebene 1)", nullptr);
  a->first();
  b->first();
  b->next();
  QCOMPARE(a->value("Name").toString(), QString("eins"));
  QCOMPARE(b->value("Name").toString(), QString("zwei"));
  QCOMPARE(column(*calc, "Angebot/Rechnung-MwStSplitting", "SplitMwStSatz"), QStringList{"0.19"});
}

// The short number comes out 2 higher on calc's second document, because global's document took a
// number in between. The world-wide number has 49 characters: the GUID's 39-digit decimal followed
// by 10 digits that grow by 1 between calc's two documents. The random number is the same from
// both fixed sets within a document.
void CalculatorTest::reportNumbers() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  auto global = TFastReportCalculator::CreateGlobal(r.services, "FR_Global", true);
  auto calc = TFastReportCalculator::CreateBericht(r.services, "FR_Verwaltung1", false, false, global.get());
  const QString kurz = "Berichtnummer (im Programm eindeutig,fortlaufend)";
  const QString lang = "Berichtnummer (weltweit eindeutig,fortlaufend)";
  const QString random = "Berichtnummer (weltweit eindeutig,nicht fortlaufend)";

  calc->beginDocument();
  auto a = calc->open("Allgemein", nullptr);
  auto b = calc->open("Kopf- und Fußzeile", nullptr);  // either fixed set answers every fixed name
  a->first();
  QVERIFY(!a->eof());
  const QString first = a->value(kurz).toString();
  QCOMPARE(b->value(kurz).toString(), first);
  const QString firstLang = a->value(lang).toString();
  QCOMPARE(firstLang.size(), 49);
  QVERIFY(firstLang.startsWith(QString(36, u'0') + "255"));
  QCOMPARE(a->value(random).toString(), b->value(random).toString());
  // A copy has its own numbers.
  global->beginDocument();
  auto g = global->open("Allgemein", nullptr);
  QVERIFY(g->value(kurz).toString() != first);

  calc->beginDocument();
  auto c = calc->open("Allgemein", nullptr);
  QCOMPARE(c->value(kurz).toLongLong(), first.toLongLong() + 2);
  QCOMPARE(c->value(lang).toString().right(10).toLongLong(), firstLang.right(10).toLongLong() + 1);
}

// The unfiltered set never asks. The filtered set asks once per beginDocument, however often it is
// opened, and a cancelled question gives no rows. A calculator created with the preview flag shows
// every row and asks nothing.
void CalculatorTest::filterQuestion() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  auto *anna = kunde(r.h, "Anna");
  kunde(r.h, "Bert");
  auto calc = TFastReportCalculator::CreateBericht(r.services, "FR_Verwaltung1", false, false, nullptr);

  calc->beginDocument();
  QCOMPARE(column(*calc, "Kunden [alle]", "Name"), (QStringList{"Anna", "Bert"}));
  QCOMPARE(r.asked, 0);
  r.answer = std::nullopt;  // cancelled
  QCOMPARE(column(*calc, "Kunden [mit Filterabfrage]", "Name"), QStringList());
  QCOMPARE(r.asked, 1);

  calc->beginDocument();
  r.answer = QList<int>{anna->GetID()};
  QCOMPARE(column(*calc, "Kunden [mit Filterabfrage]", "Name"), QStringList{"Anna"});
  // Asked once per production, however often the set starts.
  QCOMPARE(column(*calc, "Kunden [mit Filterabfrage]", "Name"), QStringList{"Anna"});
  QCOMPARE(r.asked, 2);

  // The preview's calculator never asks.
  auto preview = TFastReportCalculator::CreateBericht(r.services, "FR_Verwaltung2", true, false, nullptr);
  QCOMPARE(column(*preview, "Kunden [mit Filterabfrage]", "Name"), (QStringList{"Anna", "Bert"}));
  QCOMPARE(r.asked, 2);
}

// The earlier invoice has 119 gross with 19 paid, so 100 is open. The invoice with status 2 and
// the other customer's invoice do not appear. The current invoice appears, marked as this invoice
// and with 0 open, only while its status is 1.
void CalculatorTest::openReceivables() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  auto *k = kunde(r.h, "Kunde");
  auto *earlier = document(r.h, fv::AngebotRechnungArt::AARechnung, "RE-10", k);
  earlier->SetRechnungStatus(4);
  earlier->SetBetragBrutto(119);
  earlier->SetBetragBruttoGezahlt(19);
  earlier->Store(true);
  auto *paid = document(r.h, fv::AngebotRechnungArt::AARechnung, "RE-11", k);
  paid->SetRechnungStatus(2);
  paid->Store(true);
  document(r.h, fv::AngebotRechnungArt::AARechnung, "Fremd", kunde(r.h, "Andere"))->SetRechnungStatus(1);
  auto *doc = document(r.h, fv::AngebotRechnungArt::AARechnung, "RE-12", k);

  for (int status : {1, 2}) {
    doc->SetRechnungStatus(status);
    doc->Store(true);
    auto calc = TFastReportCalculator::CreateAngebotRechnung(r.services, doc, "FR_Verwaltung1", nullptr);
    calc->beginDocument();
    auto c = calc->open("Offene Forderungen", nullptr);
    QStringList rows;
    for (c->first(); !c->eof(); c->next())
      rows << c->value("Nummer").toString() + "/" + QString::number(c->value("ist diese Rechnung").toBool()) + "/" +
                  QString::number(c->value("Betrag offen").toDouble());
    QCOMPARE(rows, status == 1 ? (QStringList{"RE-10/0/100", "RE-12/1/0"}) : QStringList{"RE-10/0/100"});
  }
}

// Looks up the parent's name through the display path "Übergeordnet.Name". The fractional day
// value 45000.5 comes back as a date and time at noon, customers without it give a null date, and
// the rows come sorted by name.
void CalculatorTest::elementValues() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  auto *zentrale = kunde(r.h, "Zentrale");
  auto *filiale = kunde(r.h, "Filiale", zentrale);
  filiale->SetValue("Erinnerung", 45000.5);
  filiale->Store(true);
  auto calc = TFastReportCalculator::CreateBericht(r.services, "FR_Verwaltung1", false, false, nullptr);
  calc->beginDocument();
  auto c = calc->open("Kunden [alle]", nullptr);
  QStringList parents;
  for (c->first(); !c->eof(); c->next()) {
    parents << c->value("Übergeordnet.Name").toString();
    if (c->value("Name").toString() == "Filiale") {
      QCOMPARE(c->value("Erinnerung").toDateTime(), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
      QCOMPARE(c->value("ID").toInt(), filiale->GetID());
      QCOMPARE(c->value("Gibt.Es.Nicht"), QVariant(QString()));
    } else {
      QVERIFY(c->value("Erinnerung").toDateTime().isNull());
    }
  }
  QCOMPARE(parents, (QStringList{"Zentrale", ""}));  // ordered by name: Filiale, Zentrale
  // "[mit Filterabfrage]" shares the fields of "[alle]", not its rows.
  r.answer = QList<int>{zentrale->GetID()};
  QCOMPARE(column(*calc, "Kunden [mit Filterabfrage]", "Übergeordnet.Name"), QStringList{""});
}

// Store accepts all five rows because it does not validate: one has a missing source, one is an
// association, and two carry harmful fragments. Load offers only three of them. Waisen is dropped
// with the warning, and Verknüpft is an association.
void CalculatorTest::userDataSets() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  kunde(r.h, "Anna");
  kunde(r.h, "Bert");
  kunde(r.h, "Berta");
  QList<UserDataSetRow> rows{{"B-Kunden", "[Name] LIKE 'B%'", "[Name] DESC", "Kunden [alle]", false, false},
                             {"Waisen", "", "", "Gibt es nicht", false, false},
                             {"Verknüpft", "", "", "Kunden [alle]", true, false},
                             {"Böse", "1=1); DELETE FROM [Kunde]; --", "", "Kunden [alle]", false, false},
                             {"Schreibend", "(SELECT 1 FROM [Kunde] FOR UPDATE) IS NULL", "", "Kunden [alle]",
                              false, false}};
  QVERIFY(FastReportUserDataSet::Store(r.h, rows, r.services.warn));
  QCOMPARE(FastReportUserDataSet::read(r.h).size(), 5);

  auto calc = TFastReportCalculator::CreateBericht(r.services, "FR_Verwaltung1", false, false, nullptr);
  QStringList captions;
  for (const DataSetInfo &i : calc->dataSets())
    if (i.id >= 20000000) captions << i.caption;
  QCOMPARE(captions, (QStringList{"B-Kunden", "Böse", "Schreibend"}));
  QCOMPARE(r.warnings, QStringList{"Der Nutzerdefinierte Datensatz \"Waisen\" wird entfernt, weil der "
                                   "Quelldatensatz \"Gibt es nicht\" nicht oder nicht mehr existiert."});
  calc->beginDocument();
  // Under "[Name] DESC" Berta sorts before Bert, and Anna is filtered out.
  QCOMPARE(column(*calc, "B-Kunden", "Name"), (QStringList{"Berta", "Bert"}));
  // A fragment that would end the SELECT is refused; nothing was deleted.
  QVERIFY_THROWS_EXCEPTION(std::exception, column(*calc, "Böse", "Name"));
  // Böse is refused by check for its ';' and '--' before any SQL runs, so all three customers
  // remain.
  QCOMPARE(r.h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [Kunde]"), 3);
  // A fragment that tries to write fails inside the read-only SELECT
  // (PostgreSQL refuses the row lock, SQLite has no FOR UPDATE at all).
  QVERIFY_THROWS_EXCEPTION(std::exception, column(*calc, "Schreibend", "Name"));
  // The connection writes again afterwards.
  kunde(r.h, "Carl");
  // Schreibend passes check (no ';' and balanced parentheses) and fails only in the database. The
  // insert of Carl and the depth of 0 show that the read-only state and the transaction were both
  // undone.
  QCOMPARE(r.h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [Kunde]"), 4);
  QCOMPARE(r.h->TransactionDepth(), 0);

  // What the editor refuses before storing anything.
  const QStringList catalogue{"Kunden [alle]", "Allgemein"}, sources{"Kunden [alle]"};
  // Each call validates a single row against the catalogue and source lists set above, so it
  // returns that row's message or an empty string.
  auto row = [](const QString &caption, const QString &source, const QString &where) {
    return UserDataSetRow{caption, where, "", source, false, false};
  };
  QCOMPARE(FastReportUserDataSet::validate({row("A", "Kunden [alle]", "[Ort]='Köln'")}, catalogue, sources), QString());
  QCOMPARE(FastReportUserDataSet::validate({row(" ", "Kunden [alle]", "")}, catalogue, sources),
           QString("Jeder Datensatz braucht einen Namen."));
  QCOMPARE(FastReportUserDataSet::validate({row("allgemein", "Kunden [alle]", "")}, catalogue, sources),
           QString("Den Datensatz \"allgemein\" gibt es bereits."));
  QCOMPARE(FastReportUserDataSet::validate({row("A", "Allgemein", "")}, catalogue, sources),
           QString("Der Quelldatensatz von \"A\" ist nicht bekannt."));
  // A ')' inside quotes does not count. The fragment "1=1) OR (1=1" has one of each parenthesis
  // but closes before it opens, so it is refused.
  QCOMPARE(FastReportUserDataSet::validate({row("A", "Kunden [alle]", "[Ort]=')'")}, catalogue, sources), QString());
  QCOMPARE(FastReportUserDataSet::validate({row("A", "Kunden [alle]", "1=1) OR (1=1")}, catalogue, sources),
           QString("Datensatz \"A\": Die Klammern oder Anführungszeichen in Bedingung oder Sortierung sind nicht "
                   "ausgeglichen."));
}

FV_TEST_MAIN(CalculatorTest)
#include "tst_calculator.moc"
