// Offers and invoices through the element layer on both engines: a position
// tree with several VAT rates and payments, stored and reloaded (also on the
// other engine's copy of the same rows), addressee, numbering and removal.
#include "core/Amounts.h"
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBKunde.h"
#include "model/EBMandant.h"
#include "model/EBProjekt.h"
#include "model/EBRechnungsZahlung.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"

#include <QtTest>

using fv::test::TestDatabase;
using Pos = TEBAngebotRechnungPosition;

namespace {

TEntityBeanGlobalList &global()
{
  return TEntityBeanGlobalList::Instance();
}

// Handler for the test database with the element tables created.
std::unique_ptr<TQVDatabaseHandler> openSchema(const TestDatabase &db)
{
  auto h = db.handler();
  fv::model::ElementSchema().EnsureTables(h.get());
  return h;
}

// Runs a one-value query; -1 when it yields no row.
int count(TQVDatabaseHandler *h, const QString &sql)
{
  return h->CalcSQL_Int(-1, sql);
}

// Adds a position under parent, or at the root for nullptr, and sets its fields without storing;
// callers recalculate and store it themselves.
Pos *leaf(TEBAngebotRechnung *doc, Pos *parent, const QString &name, int typ, bool brutto, double rate,
          double betrag, double anzahl = 0, double grundbetrag = 0)
{
  Pos *p = doc->NewPosition(parent);
  p->SetName(name);
  p->SetTyp(typ);
  p->SetIsBrutto(brutto);
  p->SetMwStSatz(rate);
  p->SetBetrag(betrag);
  p->SetAnzahl(anzahl);
  p->SetGrundbetrag(grundbetrag);
  return p;
}

// A group position has no amounts of its own; its amount comes from its children, as Material's
// 110 = 10 + 100 shows.
Pos *group(TEBAngebotRechnung *doc, Pos *parent, const QString &name)
{
  Pos *p = doc->NewPosition(parent);
  p->SetName(name);
  p->SetTyp(int(fv::PositionTyp::ATParent));
  return p;
}

// An invoice for a customer: a lump sum, a group with hours and a sub-group
// (gross 10.00 at 7 %, 3 x 33.333 without VAT), three months at 16 %, and two
// payments that cover the gross.
int buildInvoice(TQVDatabaseHandler *h)
{
  auto *kunde = TEBKunde::Create(-1, h);
  kunde->SetName("Müller GmbH");
  kunde->Store(true);

  auto *doc = TEBAngebotRechnung::Create(-1, h);
  doc->SetArt(int(fv::AngebotRechnungArt::AARechnung));
  doc->SetName("RE-0001/2013");
  doc->SetAdressat(kunde);
  const int pauschal = int(fv::PositionTyp::ATPauschal);
  std::vector<Pos *> leaves;
  // 100 net at 19 %.
  leaves.push_back(leaf(doc, nullptr, "Einrichtung", pauschal, false, 0.19, 100));
  Pos *g = group(doc, nullptr, "Arbeiten");
  // 2.5 h x 80 = 200 net at 19 %.
  leaves.push_back(leaf(doc, g, "Beratung", int(fv::PositionTyp::ATStunden), false, 0.19, 0, 2.5, 80));
  Pos *sub = group(doc, g, "Material");
  // 10 gross at 7 %, which is 9.35 net and 0.65 VAT.
  leaves.push_back(leaf(doc, sub, "Bücher", pauschal, true, 0.07, 10));
  // 3 x 33.333 = 99.999 without VAT; the reloaded position shows 100.
  leaves.push_back(leaf(doc, sub, "Lizenzen", int(fv::PositionTyp::ATMenge), false, 0, 0, 3, 33.333));
  // 3 x 12.5 = 37.5 net at 16 %, 6 VAT.
  leaves.push_back(leaf(doc, nullptr, "Wartung", int(fv::PositionTyp::ATMonate), false, 0.16, 0, 3, 12.5));
  // Only leaves are stored here, yet the reloaded document holds all seven positions.
  for (Pos *p : leaves)
    p->RecalcAndStore(true);

  // 500 + 10.50 = 510.50, exactly the gross, so the invoice counts as paid.
  for (double betrag : {500.0, 10.5}) {
    auto *z = TEBRechnungsZahlung::Create(-1, h);
    z->SetBetrag(betrag);
    z->SetBelegNummer(QString("B%1").arg(betrag));
    doc->AddRechnungsZahlung(z);
    z->Store(true);
  }
  QString message;
  // On failure Recalc returns false with a message; the invoice is still stored.
  if (!doc->Recalc(message))
    qWarning() << message;
  doc->Store(true);
  return doc->GetID();
}

// Totals as stored, with full precision.
QStringList storedTotals(TEBAngebotRechnung *doc)
{
  QStringList t;
  // 17 significant digits print every double so that it reads back unchanged, so any difference in
  // the last bit shows.
  auto num = [](double v) { return QString::number(v, 'g', 17); };
  t << num(doc->GetBetragNetto()) << num(doc->GetBetragMwSt()) << num(doc->GetBetragBrutto())
    << num(doc->GetBetragBruttoGezahlt()) << QString::number(doc->GetSplitCount())
    << QString::number(doc->GetRechnungStatus());
  for (int i = 0; i < doc->GetSplitCount(); ++i)
    t << num(doc->GetSplitMwStSatz(i)) << num(doc->GetSplitNetto(i)) << num(doc->GetSplitMwSt(i))
      << num(doc->GetSplitBrutto(i));
  return t;
}

Pos *positionNamed(TEBAngebotRechnung *doc, const QString &name)
{
  for (int i = 0; i < doc->PositionCount(); ++i)
    if (doc->Position(i)->GetName() == name)
      return doc->Position(i);
  return nullptr;
}

} // namespace

class InvoiceTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void cleanup() { global().Clear(); }
  void invoiceTree_data() { fv::test::addEngines(); }
  void invoiceTree();
  void otherEngineCopy();
  void addresseeAndLimits_data() { fv::test::addEngines(); }
  void addresseeAndLimits();
  void numberingAndRemoval_data() { fv::test::addEngines(); }
  void numberingAndRemoval();
  void storeInCallersTransaction_data();
  void storeInCallersTransaction();
};

void InvoiceTest::initTestCase()
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
}

void InvoiceTest::invoiceTree()
{
  FV_TEST_DATABASE(db);
  auto h = openSchema(db);
  const int id = buildInvoice(h.get());
  global().Clear();

  auto *doc = TEBAngebotRechnung::Create(id, h.get());
  QCOMPARE(doc->GetName(), QString("RE-0001/2013"));
  QCOMPARE(doc->Adressat()->GetCaption(), QString("Müller GmbH"));
  // Seven positions: five leaves and two groups.
  QCOMPARE(doc->PositionCount(), 7);
  // Roots are Einrichtung, Arbeiten and Wartung; index 3 is past the end and gives null.
  QCOMPARE(doc->RootPositionCount(), 3);
  QCOMPARE(doc->RootPosition(1)->GetName(), QString("Arbeiten"));
  QVERIFY(!doc->RootPosition(3));

  Pos *material = positionNamed(doc, "Material");
  QCOMPARE(material->GetTyp(), int(fv::PositionTyp::ATParent));
  QCOMPARE(material->GetBetrag(), 110.0);
  QCOMPARE(material->GetAnzahl(), 0.0);
  QCOMPARE(positionNamed(doc, "Arbeiten")->GetBetrag(), 310.0);
  QCOMPARE(positionNamed(doc, "Lizenzen")->GetBetrag(), 100.0);
  QCOMPARE(positionNamed(doc, "Bücher")->GetBetragNetto(), 9.35);
  // Position numbers are shown from 1: Arbeiten is 2, Material its second child, Lizenzen
  // Material's second child.
  QCOMPARE(positionNamed(doc, "Lizenzen")->GetFullPosNr(), QString("2.2.2"));
  QCOMPARE(positionNamed(doc, "Wartung")->GetFullPosNr(), QString("3"));
  QCOMPARE(positionNamed(doc, "Beratung")->GetBerechnung(), QString("2,5 h x 80,00€/h"));
  QCOMPARE(positionNamed(doc, "Wartung")->GetEinheit(), QString("M"));

  // Rates follow the order they first appear in the tree: 19, 7, 0, 16.
  QCOMPARE(doc->GetSplitCount(), 4);
  QCOMPARE(doc->GetSplitMwStSatz(0), 0.19);
  QCOMPARE(doc->GetSplitMwStSatz(1), 0.07);
  QCOMPARE(doc->GetSplitMwStSatz(2), 0.0);
  QCOMPARE(doc->GetSplitMwStSatz(3), 0.16);
  // 19 % split: (100 + 200) net + 57 VAT = 357.00.
  QCOMPARE(fv::amountCents(doc->GetSplitBrutto(0)), 35700);
  // 300 + 9.35 + 100 + 37.5 = 446.85 net; VAT 57 + 0.65 + 6 = 63.65; gross 510.50.
  QCOMPARE(fv::amountCents(doc->GetBetragNetto()), 44685);
  QCOMPARE(fv::amountCents(doc->GetBetragMwSt()), 6365);
  QCOMPARE(fv::amountCents(doc->GetBetragBrutto()), 51050);
  QCOMPARE(fv::amountCents(doc->GetBetragBruttoGezahlt()), 51050);
  QCOMPARE(doc->GetRechnungStatus(), int(fv::RechnungStatus::ARBezahlt));

  // Recomputing the reloaded document changes nothing.
  const QStringList before = storedTotals(doc);
  QString message;
  QVERIFY(doc->Recalc(message));
  QVERIFY(message.isEmpty());
  QCOMPARE(storedTotals(doc), before);
  QVERIFY(!doc->Modified(false));
}

void InvoiceTest::otherEngineCopy()
{
  // Postgres is optional: when it is unavailable the test is skipped, except in CI where it fails.
  std::unique_ptr<TestDatabase> pg;
  try {
    pg = std::make_unique<TestDatabase>("postgres");
  } catch (const QString &why) {
    if (fv::test::inCi())
      QFAIL(qPrintable(why));
    QSKIP(qPrintable(why));
  }
  TestDatabase lite("sqlite");
  auto hs = openSchema(lite);
  auto hp = openSchema(*pg);
  // Totals are built and stored on SQLite and serve as the reference.
  const int id = buildInvoice(hs.get());
  const QStringList onSqlite = storedTotals(TEBAngebotRechnung::Create(id, hs.get()));

  // Copies the rows of all four tables unchanged into the Postgres schema.
  for (const char *table : {"Kunde", "AngebotRechnung", "AngebotRechnungPosition", "RechnungsZahlung"}) {
    TQVDataSet *ds = hs->OpenSQL(QString("SELECT * FROM [%1]").arg(table));
    fv::DataSetCloser closer(ds);
    hp->copyTableValues(ds, table);
  }
  global().Clear();
  auto *doc = TEBAngebotRechnung::Create(id, hp.get());
  // The Postgres copy gives the same totals to the last digit, before and after recalculating.
  QCOMPARE(storedTotals(doc), onSqlite);
  QString message;
  QVERIFY(doc->Recalc(message));
  QCOMPARE(storedTotals(doc), onSqlite);
  QVERIFY(!doc->Modified(false));
}

void InvoiceTest::addresseeAndLimits()
{
  FV_TEST_DATABASE(db);
  auto h = openSchema(db);
  auto *kunde = TEBKunde::Create(-1, h.get());
  auto *mandant = TEBMandant::Create(-1, h.get());
  auto *projekt = TEBProjekt::Create(-1, h.get());
  auto *doc = TEBAngebotRechnung::Create(-1, h.get());
  QVERIFY(!doc->Adressat());
  doc->SetAdressat(kunde);
  QCOMPARE(doc->Adressat(), kunde);
  doc->SetAdressat(mandant);
  QCOMPARE(doc->Adressat(), mandant);
  // Switching to a Mandant replaces the customer link, so the customer list is empty.
  QCOMPARE(doc->KundeList()->Count(), 0);
  // A project is refused with an exception, and the previous addressee stays.
  try {
    doc->SetAdressat(projekt);
    QFAIL("Projekt als Adressat angenommen");
  } catch (const fv::Exception &e) {
    QCOMPARE(e.message(), QString("Als Adressat sind nur Kunden, Mandanten, Lieferanten und Kontakte zulässig."));
  }
  QCOMPARE(doc->Adressat(), mandant);
  doc->SetAdressat(nullptr);
  QVERIFY(!doc->Adressat());

  // Six VAT rates: message and false, five slots, totals over every position.
  doc->SetArt(int(fv::AngebotRechnungArt::AAAngebot));
  // Six rates with 100 net each: gross 100 x (1 + 1.05 + 1.07 + 1.10 + 1.16 + 1.19) = 657.00.
  for (double rate : {0.0, 0.05, 0.07, 0.10, 0.16, 0.19})
    leaf(doc, nullptr, "P", int(fv::PositionTyp::ATPauschal), false, rate, 100)->RecalcAndStore(false);
  QString message;
  QVERIFY(!doc->Recalc(message));
  QCOMPARE(message, fv::tooManyVatRatesMessage());
  // Only five rate slots are filled, yet the gross covers all six positions.
  QCOMPARE(doc->GetSplitCount(), 5);
  QCOMPARE(fv::amountCents(doc->GetBetragBrutto()), 65700);
  QCOMPARE(doc->GetAngebotStatus(), 0);
  doc->Store(true);
}

void InvoiceTest::numberingAndRemoval()
{
  FV_TEST_DATABASE(db);
  auto h = openSchema(db);
  const int pauschal = int(fv::PositionTyp::ATPauschal);

  // Roots keep distinct numbers after a sub-position was deleted.
  auto *angebot = TEBAngebotRechnung::Create(-1, h.get());
  angebot->SetArt(int(fv::AngebotRechnungArt::AAAngebot));
  Pos *r0 = group(angebot, nullptr, "R0");
  Pos *s0 = leaf(angebot, r0, "S0", pauschal, false, 0.19, 10);
  Pos *s1 = leaf(angebot, r0, "S1", pauschal, false, 0.19, 20);
  Pos *r1 = leaf(angebot, nullptr, "R1", pauschal, false, 0.19, 5);
  // Numbers count from 0 within each parent: S1 is R0's second child and R1 the second root, so
  // both are 1.
  QCOMPARE(s1->GetPosNr(), 1);
  QCOMPARE(r1->GetPosNr(), 1);
  for (Pos *p : {s0, s1, r1})
    p->RecalcAndStore(true);
  angebot->Store(true);
  s0->Remove();
  // The removed position is also freed from the global list.
  global().Free(s0);
  // The group is recalculated from its remaining child: 20.
  r0->RecalcAndStore(true);
  angebot->RenumberAfterDelete(r0);
  // Renumbering after the delete moves S1 to 0.
  QCOMPARE(s1->GetPosNr(), 0);
  QCOMPARE(r0->GetBetrag(), 20.0);
  Pos *r2 = leaf(angebot, nullptr, "R2", pauschal, false, 0.19, 1);
  // The new root follows R0 (0) and R1 (1) with 2, so the roots keep distinct numbers.
  QCOMPARE(r2->GetPosNr(), 2);
  r2->RecalcAndStore(true);

  // An invoice made from the offer, with its own position and a payment.
  auto *rechnung = TEBAngebotRechnung::Create(-1, h.get());
  rechnung->SetArt(int(fv::AngebotRechnungArt::AARechnung));
  rechnung->SetAngebot(angebot);
  leaf(rechnung, nullptr, "RP", pauschal, false, 0.19, 7)->RecalcAndStore(true);
  auto *zahlung = TEBRechnungsZahlung::Create(-1, h.get());
  zahlung->SetBetrag(8.33);
  // The payment is attached to the offer, not to the invoice.
  angebot->AddRechnungsZahlung(zahlung);
  zahlung->Store(true);
  rechnung->Store(true);
  angebot->Store(true);
  const int angebotId = angebot->GetID();
  const int rechnungId = rechnung->GetID();

  // Four positions of the offer (R0, S1, R1, R2) and the invoice's RP.
  QCOMPARE(count(h.get(), "SELECT count(*) FROM AngebotRechnungPosition WHERE VersionHistoryActive=1"), 5);
  // Removing the offer removes the invoice made from it and the payment too.
  angebot->Remove();
  QCOMPARE(count(h.get(), QString("SELECT count(*) FROM AngebotRechnung WHERE ID IN (%1,%2)").arg(angebotId).arg(rechnungId)), 0);
  QCOMPARE(count(h.get(), "SELECT count(*) FROM RechnungsZahlung"), 0);
  // The invoice's own position stays, detached from the removed invoice.
  QCOMPARE(count(h.get(), "SELECT count(*) FROM AngebotRechnungPosition WHERE VersionHistoryActive=1"), 1);
  QCOMPARE(count(h.get(), QString("SELECT count(*) FROM AngebotRechnungPosition WHERE AngebotRechnung_ID=%1").arg(rechnungId)), 0);
}

FV_TEST_MAIN(InvoiceTest)
void InvoiceTest::storeInCallersTransaction_data()
{
  // Only the engine column is added here; the rows are built below, one per engine and failing
  // statement.
  fv::test::addEngineColumn();
  QTest::addColumn<QString>("failing");
  // Each engine runs with no failure, a failing INSERT and a failing update of
  // VersionHistoryActive; the empty string gives the row name "none".
  for (const char *engine : {"sqlite", "postgres"})
    for (const char *failing : {"", "INSERT", "UPDATE OF VersionHistoryActive"})
      QTest::addRow("%s %s", engine, *failing ? failing : "none") << QString::fromLatin1(engine)
                                                                   << QString::fromLatin1(failing);
}

// Positions stored one by one inside the caller's transaction: each store is
// whole or not at all, a failed one leaves the caller's transaction usable,
// and every version carries the links it does not declare as values.
void InvoiceTest::storeInCallersTransaction()
{
  FV_TEST_DATABASE(db);
  QFETCH(QString, failing);
  auto h = openSchema(db);
  auto *doc = TEBAngebotRechnung::Create(-1, h.get());
  // The document is stored first so positions have its ID to refer to.
  doc->Store(true);
  Pos *g = group(doc, nullptr, "Arbeiten");
  // 2 x 80 = 160 before the changes below.
  Pos *p = leaf(doc, g, "Beratung", int(fv::PositionTyp::ATMenge), false, 0.19, 0, 2, 80);
  // The group is stored before its child so the child can carry the group's ID.
  g->Store(true);
  p->RecalcAndStore(true);
  const int id = p->GetID();
  // Counts rows with this position's ID that also meet the extra condition.
  auto rows = [&](const QString &where) {
    return h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [AngebotRechnungPosition] WHERE [ID]=:p1 AND " + where,
                          TVariantArray{id});
  };
  // Postgres needs the table in DROP TRIGGER and uses the unquoted lower-case name.
  const QString trigger = db.isPostgres() ? "fail_store ON angebotrechnungposition" : "fail_store";

  // The caller's own transaction, which every store below runs inside.
  h->BeginTrans();
  p->SetGrundbetrag(90);
  p->Recalc();
  p->Store(true);
  // Version number after the first successful store in the transaction.
  const int stored = p->GetVersionHistory();
  if (!failing.isEmpty()) {
    // A trigger raises an error before the chosen statement on the position table, so the next
    // store fails at that step.
    if (db.isPostgres()) {
      h->ExecSQL("CREATE FUNCTION fail_store() RETURNS trigger LANGUAGE plpgsql AS "
                 "'BEGIN RAISE EXCEPTION ''Testfehler''; END'");
      h->ExecSQL("CREATE TRIGGER fail_store BEFORE " + failing +
                 " ON angebotrechnungposition FOR EACH ROW EXECUTE FUNCTION fail_store()");
    } else {
      h->ExecSQL("CREATE TRIGGER fail_store BEFORE " + failing +
                 " ON [AngebotRechnungPosition] BEGIN SELECT RAISE(ABORT, 'Testfehler'); END");
    }
    p->SetGrundbetrag(95);
    p->Recalc();
    QVERIFY_THROWS_EXCEPTION(std::exception, p->Store(true));
    // The failed store leaves the caller's transaction open at depth 1.
    QCOMPARE(h->TransactionDepth(), 1);
    // Version number and modified flag stay as before the failed store, so the next store writes
    // the change again.
    QCOMPARE(p->GetVersionHistory(), stored);
    QVERIFY(p->Modified(false));
    // Still one active row, the one of the stored version, and no newer row left behind.
    QCOMPARE(rows("[VersionHistoryActive]=1"), 1);
    QCOMPARE(rows(QString("[VersionHistoryActive]=1 AND [VersionHistory]=%1").arg(stored)), 1);
    QCOMPARE(rows(QString("[VersionHistory]>%1").arg(stored)), 0);
    // The trigger is dropped inside the same transaction so the next store can succeed.
    h->ExecSQL("DROP TRIGGER " + trigger);
  }
  p->SetGrundbetrag(100);
  p->Recalc();
  p->Store(true);
  h->CommitTrans();

  // Only successful stores count: one inside the transaction plus this one gives stored + 1, in
  // every row.
  QCOMPARE(p->GetVersionHistory(), stored + 1);
  // One row per version, so the total equals the version number.
  QCOMPARE(rows("1=1"), stored + 1);
  QCOMPARE(rows("[VersionHistoryActive]=1"), 1);
  // Every version row keeps the parent and document IDs.
  QCOMPARE(rows(QString("[Parent_ID]=%1 AND [AngebotRechnung_ID]=%2").arg(g->GetID()).arg(doc->GetID())),
           stored + 1);
  QCOMPARE(rows("[Objekt_ID] IS NULL"), stored + 1);
  global().Clear();
  auto *reloaded = Pos::Create(id, h.get());
  QCOMPARE(reloaded->GetGrundbetrag(), 100.0);
  // 2 x 100 = 200 after the last store.
  QCOMPARE(reloaded->GetBetrag(), 200.0);
  QCOMPARE(reloaded->GetVersionHistory(), stored + 1);
}

#include "tst_invoice.moc"
