// Extra data of elements on both engines: group names, groups of a working
// set, values stored in the column their type selects, cleared values, and
// reference details with their reverse values.
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/EBKundeDetail.h"
#include "model/ElementDetailGruppen.h"
#include "model/ModelClasses.h"

#include <QtTest>

using fv::test::TestDatabase;

namespace {

// Makes a new definition (ID -1) with the given name, data type and group string, marks it as a
// standard field and stores it at once so it has an ID that value rows and other definitions can
// point to.
TEBKundeDetail *definition(TQVDatabaseHandler *h, const QString &name, int datentyp, const QString &gruppen,
                           bool listTyp = false)
{
  auto *d = TEBKundeDetail::Create(-1, h);
  d->SetValue("Name", name);
  d->SetValue("Datentyp", datentyp);
  d->SetValue("Gruppen", gruppen);
  d->SetValue("ListTyp", listTyp);
  d->SetValue("Standardfeld", true);
  d->Store(true);
  return d;
}

// Stores the new customer right away so that its ID exists before any value rows are written for
// it.
TEBKunde *kunde(TQVDatabaseHandler *h, const QString &name)
{
  auto *k = TEBKunde::Create(-1, h);
  k->SetName(name);
  k->Store(true);
  return k;
}

// Group names in the working set's current order, so comparisons check the order as well as the
// names.
QStringList groupNames(const TElementDetailGruppen &w)
{
  QStringList names;
  for (int i = 0; i < w.Count(); ++i)
    names << w.getItem(i)->GruppenName;
  return names;
}

// Entry names of a group in order; a list definition entered twice shows up twice.
QStringList detailNames(TElementDetailGruppe *g)
{
  QStringList names;
  for (int i = 0; i < g->DetailCount(); ++i)
    names << g->getDetailName(i);
  return names;
}

// Linear search over all values of the working set, matching the definition by ID; gives the first
// match, or nullptr when the element has no entry for it.
TElementDetailGruppenWert *entryFor(TElementDetailGruppen &w, TEntityBean *detail)
{
  for (int i = 0; i < w.Werte().Count(); ++i)
    if (w.Werte().getItem(i)->getDetail()->GetID() == detail->GetID())
      return w.Werte().getItem(i);
  return nullptr;
}

// Active rows of a definition: "<Kunde_ID>:<WertInt>:<WertReverseID>" each.
QStringList rowsOf(TQVDatabaseHandler *h, TEntityBean *detail)
{
  QStringList rows;
  // Only active rows count, and ordering by ID puts rows in creation order; the ID column is
  // selected but not part of the returned text.
  TQVDataSet *ds = h->OpenSQL("SELECT Kunde_ID, WertInt, WertReverseID, ID FROM KundeDetailWert "
                              "WHERE Detail_ID=:p1 AND VersionHistoryActive=1 ORDER BY ID",
                              TVariantArray{detail->GetID()});
  // Closes the data set when the function returns, also after an early exit.
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next())
    rows << QString("%1:%2:%3").arg(ds->Fields(0).AsInteger()).arg(ds->Fields(1).AsInteger()).arg(ds->Fields(2).AsInteger());
  return rows;
}

int valueID(TQVDatabaseHandler *h, TEntityBean *detail, int kundeId)
{
  // The first argument is the result when no active row matches, so -1 means the customer has no
  // value for that definition.
  return h->CalcSQL_Int(-1, "SELECT ID FROM KundeDetailWert WHERE Detail_ID=:p1 AND Kunde_ID=:p2 AND VersionHistoryActive=1",
                        TVariantArray{detail->GetID(), kundeId});
}

// Reads the element's values, changes the entry of one definition and writes the working set back
// in one ApplyChanges. With remove the entry is deleted, which drops the row; setting an empty
// QVariant instead keeps the row with its value cleared.
void setReference(TEBKunde *element, TEntityBean *detail, const QVariant &target, bool remove = false)
{
  TElementDetailGruppen refs(true);
  refs.ExtractFromElement(element);
  TElementDetailGruppenWert *entry = entryFor(refs, detail);
  // No entry yet: add one, allowing a further list entry, then search again because
  // CheckAddNewDetail returns only a flag.
  if (!entry) {
    refs.CheckAddNewDetail(detail, true);
    entry = entryFor(refs, detail);
  }
  if (remove)
    entry->Delete();
  else
    entry->SetValue(target);
  refs.ApplyChanges(element);
}

} // namespace

class DetailsTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  // Empties the global element list after every test function, so elements of one run do not carry
  // over into the next.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
  void groupNameParsing_data();
  void groupNameParsing();
  // Adds one data row per database engine, so the test body runs once on each.
  void groupsAndColumns_data() { fv::test::addEngines(); }
  void groupsAndColumns();
  void references_data() { fv::test::addEngines(); }
  void references();
};

void DetailsTest::initTestCase()
{
  // Registration has to come before any test creates an element.
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
}

void DetailsTest::groupNameParsing_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("names");
  QTest::newRow("two groups") << "Adresse;Bank" << QStringList{"Adresse", "Bank"};
  // An empty group string still yields one name, the empty group, not an empty list.
  QTest::newRow("none") << "" << QStringList{""};
  QTest::newRow("list group") << "Liste: Telefone" << QStringList{"Liste: Telefone"};
  QTest::newRow("umlauts and accents") << "Größe/Café,Ärger" << QStringList{"Größe", "Café", "Ärger"};
  // The hyphen splits, while brackets, digits and the space stay in the name; ':' and spaces never
  // split, as the list group row shows.
  QTest::newRow("digits and brackets") << "(1) Vertrag-2013" << QStringList{"(1) Vertrag", "2013"};
  // Separators alone leave only the single empty name.
  QTest::newRow("only separators") << ";-/" << QStringList{""};
}

void DetailsTest::groupNameParsing()
{
  QFETCH(QString, text);
  QFETCH(QStringList, names);
  QStringList parsed;
  TElementDetailGruppen::GetGruppenNames(text, parsed, true);
  QCOMPARE(parsed, names);
}

void DetailsTest::groupsAndColumns()
{
  // Opens a fresh test database for the engine of the current data row.
  FV_TEST_DATABASE(db);
  auto hp = db.handler();
  fv::model::ElementSchema().EnsureTables(hp.get());
  TQVDatabaseHandler *h = hp.get();

  // One definition per stored column type, spread over named groups, the empty group and one list
  // group.
  auto *strasse = definition(h, "Straße2", fv::ddString, "Adresse;Bank");
  auto *notiz = definition(h, "Notiz", fv::ddMemo, "");
  auto *telefon = definition(h, "Telefon", fv::ddString, "Liste: Telefone", true);
  auto *aktiv = definition(h, "Aktiv", fv::ddBoolean, "Größe;Café");
  auto *umsatz = definition(h, "Umsatz", fv::ddCurrency, "Bank");
  auto *seit = definition(h, "Seit", fv::ddDate, "");
  TEBKunde *a = kunde(h, "A");

  // A customer without values gives a working set with no groups, even though definitions exist.
  TElementDetailGruppen w(false);
  w.ExtractFromElement(a);
  QCOMPARE(w.Count(), 0);
  for (TEntityBean *d : std::initializer_list<TEntityBean *>{strasse, notiz, telefon, aktiv, umsatz, seit})
    QVERIFY(w.CheckAddNewDetail(d, false));
  // A second add of a non-list definition is refused, whatever the second argument says.
  QVERIFY(!w.CheckAddNewDetail(strasse, false));
  // Only a list-type definition takes a second entry, and only when asked for.
  QVERIFY(!w.CheckAddNewDetail(strasse, true));
  QVERIFY(!w.CheckAddNewDetail(telefon, false));
  QVERIFY(w.CheckAddNewDetail(telefon, true));
  // Groups appear in the order the definitions first named them (Straße2 gives Adresse and Bank,
  // Notiz gives "", Telefon the list group, Aktiv Größe and Café), and the catch-all group comes
  // last.
  QCOMPARE(groupNames(w),
           (QStringList{"Adresse", "Bank", "", "Liste: Telefone", "Größe", "Café", "Alle (ohne Listen)"}));
  // A definition named in two groups sits in both; Umsatz joins Bank behind Straße2.
  QCOMPARE(detailNames(w.FindGruppe("Bank", false)), (QStringList{"Straße2", "Umsatz"}));
  QCOMPARE(detailNames(w.FindGruppe("", false)), (QStringList{"Notiz", "Seit"}));
  TElementDetailGruppe *telefone = w.FindGruppe("Liste: Telefone", false);
  QVERIFY(telefone->FIsListTyp);
  QCOMPARE(detailNames(telefone), (QStringList{"Telefon", "Telefon"}));
  // The catch-all group holds every non-list definition once in adding order, so its indices 0 to
  // 4 are Straße2, Notiz, Aktiv, Umsatz and Seit, as used by setDetailWert below.
  TElementDetailGruppe *alle = w.FindGruppe("Alle (ohne Listen)", false);
  QCOMPARE(detailNames(alle), (QStringList{"Straße2", "Notiz", "Aktiv", "Umsatz", "Seit"}));
  // Sorting is alphabetical with the empty name first and Café before Größe, but the catch-all
  // group stays at the end.
  w.SortByGruppenName();
  QCOMPARE(groupNames(w),
           (QStringList{"", "Adresse", "Bank", "Café", "Größe", "Liste: Telefone", "Alle (ohne Listen)"}));

  // Values go to the column of their type; the proposed list entry never
  // edited leaves no row, the one the user added is stored.
  telefone->setDetailWert(1, "0228 1234");
  alle->setDetailWert(0, "Hauptstr. 1");
  alle->setDetailWert(1, "lang\r\nmehrzeilig");
  alle->setDetailWert(2, true);
  alle->setDetailWert(3, 1234.5);
  alle->setDetailWert(4, 41000.0);
  w.ApplyChanges(a);
  // Six rows: the five values of the catch-all group and the one edited phone entry.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT count(*) FROM KundeDetailWert WHERE VersionHistoryActive=1"), 6);
  // A missing row returns "<keine Zeile>" instead of an empty string, so an absent row cannot pass
  // for an empty value.
  auto column = [h](TEntityBean *detail, const QString &col) {
    return h->CalcSQL_String("<keine Zeile>",
                             "SELECT " + col + " FROM KundeDetailWert WHERE Detail_ID=:p1 AND VersionHistoryActive=1",
                             TVariantArray{detail->GetID()});
  };
  QCOMPARE(column(strasse, "Wert"), QString("Hauptstr. 1"));
  QCOMPARE(column(notiz, "WertMemo"), QString("lang\r\nmehrzeilig"));
  // A boolean true is stored as 1 in the integer column.
  QCOMPARE(column(aktiv, "WertInt"), QString("1"));
  QCOMPARE(h->CalcSQL_Real(-1, "SELECT WertFloat FROM KundeDetailWert WHERE Detail_ID=:p1", TVariantArray{umsatz->GetID()}), 1234.5);
  QCOMPARE(h->CalcSQL_Real(-1, "SELECT WertDateTime FROM KundeDetailWert WHERE Detail_ID=:p1", TVariantArray{seit->GetID()}), 41000.0);
  // The boolean row exists, but nothing is written to the text column.
  QCOMPARE(column(aktiv, "Wert"), QString());
  QCOMPARE(column(telefon, "Wert"), QString("0228 1234"));

  // A working set read back shows the stored values; clearing one leaves the empty value.
  const int umsatzID = umsatz->GetID();
  TEntityBeanGlobalList::Instance().Clear();
  // After clearing the list, Create with the existing ID reads the customer from the database
  // again.
  a = TEBKunde::Create(a->GetID(), h);
  TElementDetailGruppen again(false);
  again.ExtractFromElement(a);
  // All six stored values come back, including the phone entry.
  QCOMPARE(again.Werte().Count(), 6);
  TElementDetailGruppenWert *u = nullptr;
  for (int i = 0; i < again.Werte().Count(); ++i)
    if (again.Werte().getItem(i)->getName() == "Umsatz")
      u = again.Werte().getItem(i);
  QVERIFY(u);
  QCOMPARE(u->getWert().toDouble(), 1234.5);
  u->SetValue(QVariant());
  again.ApplyChanges(a);
  // The default of -1 would mean no row; 0.0 shows that the active row remains with its value
  // cleared.
  QCOMPARE(h->CalcSQL_Real(-1, "SELECT WertFloat FROM KundeDetailWert WHERE Detail_ID=:p1 AND VersionHistoryActive=1",
                           TVariantArray{umsatzID}),
           0.0);
}

void DetailsTest::references()
{
  FV_TEST_DATABASE(db);
  auto hp = db.handler();
  fv::model::ElementSchema().EnsureTables(hp.get());
  TQVDatabaseHandler *h = hp.get();

  // Two list-type reference definitions that will serve as each other's counterpart.
  auto *partner = definition(h, "Partner", fv::ddReference, "Verknüpfungen: Partner", true);
  auto *partnerVon = definition(h, "Partner von", fv::ddReference, "Verknüpfungen: Partner von", true);
  // Each definition names the other through ReferenzDetailID and is stored again; this pairing is
  // what makes reverse values appear.
  for (auto [d, other] : {std::pair{partner, partnerVon}, std::pair{partnerVon, partner}}) {
    d->SetValue("Referenztyp", "TEBKunde");
    // Two fields shown for a referenced customer; their data types are checked below.
    d->SetValue("ReferenzShowValues", "Name,Stammnummer");
    d->SetValue("ReferenzDetailID", other->GetID());
    d->Store(true);
  }
  // A reference type naming no registered element class.
  auto *fremd = definition(h, "Fremd", fv::ddReference, "Verknüpfungen: Fremd", true);
  fremd->SetValue("Referenztyp", "TEBGibtEsNicht");
  fremd->Store(true);
  TEBKunde *a = kunde(h, "A");
  TEBKunde *b = kunde(h, "B");
  TEBKunde *c = kunde(h, "C");
  const auto id = [](TEntityBean *e) { return QString::number(e->GetID()); };

  // Setting A's partner to B writes A's row and a reverse row for B under the counterpart
  // definition.
  setReference(a, partner, b->GetID());
  int aValue = valueID(h, partner, a->GetID());
  int reverse = valueID(h, partnerVon, b->GetID());
  // The two rows point at each other: A's row holds B and the reverse row's ID, and B's reverse
  // row holds A and A's row ID.
  QCOMPARE(rowsOf(h, partner), QStringList{id(a) + ":" + id(b) + ":" + QString::number(reverse)});
  QCOMPARE(rowsOf(h, partnerVon), QStringList{id(b) + ":" + id(a) + ":" + QString::number(aValue)});
  // The reverse row keeps the referring customer's name as extra info.
  QCOMPARE(h->CalcSQL_String("", "SELECT WertZusatzinfo FROM KundeDetailWert WHERE ID=:p1", TVariantArray{reverse}),
           QString("A"));

  // Reading A back shows only the group of A's own value; A has no value under the counterpart
  // definition.
  TElementDetailGruppen shown(true);
  shown.ExtractFromElement(a);
  QCOMPARE(groupNames(shown), QStringList{"Verknüpfungen: Partner"});
  // The types follow the shown fields in order: Name as string, Stammnummer as integer.
  QCOMPARE(shown.getItem(0)->FDetailReferenzShowValueDataTypes, (QList<TEBDataType>{dtString, dtInteger}));

  // Retargeting to C drops B's reverse row and creates one for C, which still points at the ID of
  // A's row read after the first store.
  setReference(a, partner, c->GetID());
  reverse = valueID(h, partnerVon, c->GetID());
  QCOMPARE(rowsOf(h, partner), QStringList{id(a) + ":" + id(c) + ":" + QString::number(reverse)});
  QCOMPARE(rowsOf(h, partnerVon), QStringList{id(c) + ":" + id(a) + ":" + QString::number(aValue)});

  // Clearing the value removes C's reverse value and resets the reverse ID.
  setReference(a, partner, QVariant());
  QCOMPARE(rowsOf(h, partner), QStringList{id(a) + ":0:0"});
  QCOMPARE(rowsOf(h, partnerVon), QStringList());

  // Setting B again creates a fresh reverse row for B.
  setReference(a, partner, b->GetID());
  reverse = valueID(h, partnerVon, b->GetID());
  QCOMPARE(rowsOf(h, partner), QStringList{id(a) + ":" + id(b) + ":" + QString::number(reverse)});
  QCOMPARE(rowsOf(h, partnerVon), QStringList{id(b) + ":" + id(a) + ":" + QString::number(aValue)});

  // Deleting the entry removes A's row together with its reverse row.
  setReference(a, partner, QVariant(), true);
  QCOMPARE(rowsOf(h, partner), QStringList());
  QCOMPARE(rowsOf(h, partnerVon), QStringList());

  // A reference type that is no element class: the value stays, no reverse value.
  setReference(a, fremd, b->GetID());
  // The value is stored with reverse ID 0, and it is the only active value row left.
  QCOMPARE(rowsOf(h, fremd), QStringList{id(a) + ":" + id(b) + ":0"});
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT count(*) FROM KundeDetailWert WHERE VersionHistoryActive=1"), 1);

  // Without a counterpart definition no reverse value is made.
  auto *einseitig = definition(h, "Einseitig", fv::ddReference, "Verknüpfungen: Einseitig", true);
  einseitig->SetValue("Referenztyp", "TEBKunde");
  einseitig->Store(true);
  setReference(a, einseitig, c->GetID());
  QCOMPARE(rowsOf(h, einseitig), QStringList{id(a) + ":" + id(c) + ":0"});
  // Two rows: Fremd and Einseitig, neither with a reverse row.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT count(*) FROM KundeDetailWert WHERE VersionHistoryActive=1"), 2);
}

FV_TEST_MAIN(DetailsTest)
#include "tst_details.moc"
