// TFastSearch over real elements on both engines: index rows from saved
// elements, association texts, hits as element objects, and the rebuild.
#include "ui/main/tests/ElementTestCase.h"
#include "db/DatabaseFactory.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/EBKundeMerkmal.h"
#include "model/EBLieferant.h"
#include "model/EBMitarbeiter.h"
#include "model/ModelClasses.h"
#include "ui/main/FastSearch.h"
#include "ui/main/FilterList.h"
#include "ui/main/SearchBar.h"
#include "ui/main/SearchResultModel.h"
#include "model/EBFilter.h"

#include <QtTest>

namespace {
// All index rows as "ID|CLASS|TEXT", ordered by ID.
QStringList indexRows(TQVDatabaseHandler *h) {
  QStringList rows;
  // Reads the whole FastSearch table, so a replaced row left behind would show up as an extra
  // entry; ORDER BY ID keeps the list comparable across engines.
  TQVDataSet *ds = h->OpenSQL("SELECT ID,ClassNameUpper,SearchUpperMemo FROM FastSearch ORDER BY ID");
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next())
    rows << ds->Fields(0).AsString() + '|' + ds->Fields(1).AsString() + '|' + ds->Fields(2).AsString();
  return rows;
}

// Creates, names and stores a new element, so callers get an element that is already saved before
// they index it or link it to another one.
template <class T> T *named(TQVDatabaseHandler *h, const QString &name) {
  T *e = T::Create(-1, h);
  e->SetName(name);
  e->Store();
  return e;
}

// The Ort is only set when one is given, so customers made without it carry no place text into
// their index row.
TEBKunde *kunde(TQVDatabaseHandler *h, const QString &name, const QString &ort = {}) {
  TEBKunde *k = TEBKunde::Create(-1, h);
  k->SetName(name);
  if (!ort.isEmpty()) k->SetOrt(ort);
  k->Store();
  return k;
}
} // namespace

class SearchTest : public fv::test::ElementTestCase {
  Q_OBJECT
private slots:
  void addWritesOneRow_data() { fv::test::addEngines(); }
  void addWritesOneRow();
  void secretsAndBlobsNeverIndexed_data() { fv::test::addEngines(); }
  void secretsAndBlobsNeverIndexed();
  void associationsJoinTheText_data() { fv::test::addEngines(); }
  void associationsJoinTheText();
  void hitsBecomeElements_data() { fv::test::addEngines(); }
  void hitsBecomeElements();
  void rebuildMatchesIncremental_data() { fv::test::addEngines(); }
  void rebuildMatchesIncremental();
  void searchBar_data() { fv::test::addEngines(); }
  void searchBar();
};

// Texts are normalised as in tst_search_index: "Müller" becomes MUELLER, "Hauptstraße 1" becomes
// HAUPTSTRASSE1 (blank dropped), and all values are joined without separators under the class name
// in upper case.
void SearchTest::addWritesOneRow() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TFastSearch fs(h.get());
  TEBKunde *k = TEBKunde::Create(-1, h.get());
  k->SetName("Müller");
  k->SetStammnummer(4711);
  k->SetStrasse("Hauptstraße 1");
  k->SetBemerkungen("Notiz");
  k->Store();
  fs.Add(k);
  const QString id = QString::number(k->GetID());
  // Text and integer values in declaration order, memo values after them.
  QCOMPARE(indexRows(h.get()), QStringList{id + "|TEBKUNDE|MUELLER4711HAUPTSTRASSE1NOTIZ"});

  // Adding the same element again after a rename replaces its row under the same ID instead of
  // writing a second one.
  k->SetName("Meier");
  k->Store();
  fs.Add(k);
  QCOMPARE(indexRows(h.get()), QStringList{id + "|TEBKUNDE|MEIER4711HAUPTSTRASSE1NOTIZ"});

  // A stored customer without any values normalises to empty text, so Add writes no row for it and
  // the count stays at one.
  TEBKunde *empty = TEBKunde::Create(-1, h.get());
  empty->Store();
  fs.Add(empty);
  QCOMPARE(indexRows(h.get()).size(), 1);

  // Remove deletes the element's row, leaving the table empty.
  fs.Remove(k);
  QVERIFY(indexRows(h.get()).isEmpty());
}

// Password and picture both hold text starting with "Geheim", so a hit for "geheim" would mean one
// of them reached the index; the name alone must give the single hit.
void SearchTest::secretsAndBlobsNeverIndexed() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TFastSearch fs(h.get());
  TEBMitarbeiter *m = TEBMitarbeiter::Create(-1, h.get());
  m->SetName("Schulz");
  m->SetPasswort("Geheim123");
  m->SetPassbild(QByteArray("GEHEIMBILD"));
  m->Store();
  fs.Add(m);
  QCOMPARE(fs.Search("schulz", 100), 1);
  QCOMPARE(fs.Search("geheim", 100), 0);
}

// The Merkmal is saved first so the customer can link to it before it is stored itself.
void SearchTest::associationsJoinTheText() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TFastSearch fs(h.get());
  TEBKundeMerkmal *m = named<TEBKundeMerkmal>(h.get(), "Stammkunde");
  TEBKunde *k = TEBKunde::Create(-1, h.get());
  k->SetName("Müller");
  k->MerkmalList()->Add(m);
  k->Store();

  // A plain Add leaves associations out, so the Merkmal name is not in the row yet.
  fs.Add(k);
  QCOMPARE(fs.Search("stammkunde", 100), 0);
  // With the default associations the linked Merkmal's name joins the text, so both terms, which
  // must all match, hit the one row, and the hit is the very object k.
  fs.Add(k, TFastSearch::DefaultAssociations());
  QCOMPARE(fs.Search("müller stammkunde", 100), 1);
  QCOMPARE(fs.getResult(0), static_cast<TEntityBean *>(k));
}

void SearchTest::hitsBecomeElements() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TFastSearch fs(h.get());
  QSet<int> ids;
  // 150 customers plus one supplier whose name also contains Köln, all written in one transaction.
  h->BeginTrans();
  for (int i = 0; i < 150; ++i) {
    TEBKunde *k = kunde(h.get(), QString("Kunde %1").arg(i), "Köln");
    fs.Add(k);
    ids.insert(k->GetID());
  }
  TEBLieferant *l = named<TEBLieferant>(h.get(), "Köln Lieferant");
  fs.Add(l);
  h->CommitTrans();
  // Clearing the global list before searching means the hits cannot simply be the pointers created
  // above.
  TEntityBeanGlobalList::Instance().Clear();

  // Search returns the total number of matches, 150 customers, while ResultCount is capped at the
  // limit of 100 and the supplier is filtered out by class.
  QCOMPARE(fs.Search("köln", {"TEBKunde"}, 100), 150);
  QCOMPARE(fs.ResultCount(), 100);
  for (int i = 0; i < fs.ResultCount(); ++i) {
    TEntityBean *b = fs.getResult(i);
    QCOMPARE(b->ClassName(), QString("TEBKunde"));
    QVERIFY(ids.contains(b->GetID()));
    QVERIFY(b->GetCaption().startsWith("Kunde ") || b->GetValue("Name").toString().startsWith("Kunde "));
  }
  // The global list gives the same object for the same element.
  QCOMPARE(fs.getResult(0), TEntityBeanGlobalList::Instance().FindOrNil(fs.getResult(0)->GetID(), h.get()));

  // Without a class restriction and with a limit of 200 all 151 hits come back, the supplier's
  // after all customer hits.
  QCOMPARE(fs.Search("köln", 200), 151);
  QCOMPARE(fs.ResultCount(), 151);
  QCOMPARE(fs.getResult(0)->ClassName(), QString("TEBKunde"));
  QCOMPARE(fs.getResult(150)->ClassName(), QString("TEBLieferant"));

  // "..." normalises to no term, so no query runs and the 151 results of the last search are
  // dropped.
  QCOMPARE(fs.Search("...", 100), 0);
  QVERIFY(!fs.LastSearchRanQuery());
  QCOMPARE(fs.ResultCount(), 0);
}

void SearchTest::rebuildMatchesIncremental() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TFastSearch fs(h.get());
  TEBKundeMerkmal *m1 = named<TEBKundeMerkmal>(h.get(), "Gold");
  TEBKundeMerkmal *m2 = named<TEBKundeMerkmal>(h.get(), "Presse");
  TEBKunde *a = kunde(h.get(), "Anna Müller", "Bonn");
  a->MerkmalList()->Add(m1);
  a->MerkmalList()->Add(m2);
  a->Store();
  kunde(h.get(), "Bernd", "Köln");
  TEBKunde *old = kunde(h.get(), "Vorher");
  old->SetName("Nachher");  // a second version: only the active row counts
  old->Store();
  TEBKunde::Create(-1, h.get())->Store();  // no text: no row
  named<TEBMitarbeiter>(h.get(), "Schulz");

  TElementTypInfos types;
  // Indexes every saved element of every type that has an entity bean class, with default
  // associations, which is what Rebuild must reproduce.
  for (int i = 0; i < types.Count(); ++i) {
    const TEntityBeanClass *cls = types.getItem(i)->EBClass();
    if (!cls) continue;
    std::unique_ptr<TEntityBeanList> list = TEBClasses::Instance().FindListForClass(*cls)->Create(h.get());
    list->Load(true);
    for (int k = 0; k < list->Count(); ++k) fs.Add(list->getItem(k), TFastSearch::DefaultAssociations());
  }
  const QStringList incremental = indexRows(h.get());
  QCOMPARE(incremental.size(), 4);

  fs.Index().Write(99999, "TEBKunde", "verwaist");  // a stale row the rebuild drops
  // Rebuild returns the number of rows it wrote, and its rows equal the incremental ones, so the
  // stale row is gone.
  QCOMPARE(fs.Rebuild(types), 4);
  QCOMPARE(indexRows(h.get()), incremental);

  // A cancelled rebuild leaves the index as it was.
  fs.Index().Write(99999, "TEBKunde", "verwaist");
  const QStringList before = indexRows(h.get());
  // The callback answers false once the type index reaches 4, which cancels the rebuild: it
  // returns -1 and the stale row and every other row stay untouched.
  QCOMPARE(fs.Rebuild(types, [](int typeIndex, int) { return typeIndex < 4; }), -1);
  QCOMPARE(indexRows(h.get()), before);
}

void SearchTest::searchBar() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TFastSearch fs(h.get());
  h->BeginTrans();
  for (int i = 0; i < 150; ++i) fs.Add(kunde(h.get(), QString("Kunde %1").arg(i), "Straßburg"));
  TEBMitarbeiter *ma = named<TEBMitarbeiter>(h.get(), "Schulz");
  fs.Add(ma);
  h->CommitTrans();
  TEntityBeanGlobalList::Instance().Clear();

  TElementTypInfos types;
  // The bar drives the search, fills the presenter's grid and reads the filter list for its filter
  // box.
  TFastSearchPresenter grid(types);
  fv::FilterList filters(h.get(), types);
  fv::SearchBarLogic bar(fs, grid, &filters);

  // No search words: the message, and nothing opens.
  for (const char *input : {"  ", "Suchtext eingeben"}) {
    // Blank input and the placeholder text both count as no search words; Start returns the
    // message and opens neither results nor label.
    QCOMPARE(bar.Start(input),
             QString("Bitte tragen einen oder mehrere Suchbegriffe ein, nach denen gesucht werden soll."));
    QVERIFY(!bar.ResultsOpen() && !bar.LabelVisible());
  }

  // Start trims the input, returns an empty string on success and shows at most 100 of the 150
  // hits, as the label says.
  QCOMPARE(bar.Start(" strassburg "), QString());
  QCOMPARE(bar.EditText(), QString("strassburg"));
  QCOMPARE(bar.Total(), 150);
  QCOMPARE(bar.Label(), QString("150 gefunden,100 angezeigt"));
  QVERIFY(bar.LabelVisible() && bar.ResultsOpen());
  QCOMPARE(grid.rowCount(), 100);
  // Row 5 maps to the first element type and that row's element ID; row 100 is past the 100 shown
  // rows and gives no target.
  const auto target = bar.RowClicked(5);
  QVERIFY(target);
  QCOMPARE(target->TypeIndex, 0);
  QCOMPARE(target->ID, grid.ElementID(5));
  QVERIFY(!bar.RowClicked(100));

  QCOMPARE(bar.Start("schulz"), QString());
  // With every hit shown the label gives only the count.
  QCOMPARE(bar.Label(), QString("1 gefunden"));
  QCOMPARE(grid.data(grid.index(0, TFastSearchPresenter::colName)).toString(), QString("Schulz"));

  // Stop closes results and label, clears the edit text and empties the grid.
  bar.Stop();
  QVERIFY(!bar.LabelVisible() && !bar.ResultsOpen());
  QCOMPARE(bar.EditText(), QString());
  QCOMPARE(grid.rowCount(), 0);

  // A filter from the filter box fills the same grid; the separator does nothing.
  std::vector<fv::FilterListEntry> entries = bar.FilterEntries();
  QCOMPARE(entries.front().Text, QString("Alle Kunden"));
  // The "Alle Kunden" filter lists all 150 customers without the limit of a search and shows no
  // label.
  bar.ApplyFilter(entries.front().Filter);
  QCOMPARE(bar.Total(), 150);
  QCOMPARE(grid.rowCount(), 150);
  QVERIFY(bar.ResultsOpen() && !bar.LabelVisible());
  // A null filter, as a separator entry gives, leaves the grid as it was.
  bar.ApplyFilter(nullptr);
  QCOMPARE(grid.rowCount(), 150);
}

FV_TEST_MAIN(SearchTest)
#include "tst_search.moc"
