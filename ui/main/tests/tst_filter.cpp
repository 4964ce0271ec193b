// Stored filters on both engines: the default filters, the recently used
// order with its eviction, the filter box entries and filter runs.
#include "ui/main/tests/ElementTestCase.h"
#include "db/DatabaseFactory.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBFilter.h"
#include "model/EBKunde.h"
#include "model/EBMitarbeiter.h"
#include "model/ModelClasses.h"
#include "ui/main/FilterEdit.h"
#include "ui/main/FilterList.h"

#include <QtTest>

using fv::FilterList;

namespace {
// Builds a temporary customer filter whose search text equals its name and stores it, so it has a
// database row that later counts can see; creating it does not mark it used, so callers pass it to
// MarkLastUsed themselves.
TEBFilter *temporaryFilter(FilterList &list, const QString &name) {
  TEBFilter *f = list.CreateFilter();
  f->SetName(name);
  f->SetIsTemporary(true);
  f->SetElementtypen("TEBKunde,");
  f->SetSuchText(name);
  f->Store();
  return f;
}

// Keeps the given order instead of sorting, so comparisons against these names also check the
// recently used order.
QStringList names(const std::vector<TEBFilter *> &filters) {
  QStringList out;
  for (TEBFilter *f : filters) out << f->GetName();
  return out;
}

// Counts only rows whose VersionHistoryActive is 1, with the name bound as :p1; a deleted filter
// therefore gives 0 and a saved or overwritten one gives 1.
int filterRows(TQVDatabaseHandler *h, const QString &name) {
  return h->CalcSQL_Int(-1, "SELECT count(*) FROM [Filter] WHERE [Name]=:p1 AND [VersionHistoryActive]=1",
                        TVariantArray{name});
}

// Sorted so that comparing search results does not depend on the order in which the engine returns
// rows.
QStringList captions(const std::vector<TEntityBean *> &beans) {
  QStringList out;
  for (TEntityBean *b : beans) out << b->GetCaption();
  out.sort();
  return out;
}
} // namespace

// Each slot with a _data partner gets one row per database engine, so it runs once on each engine;
// conditionIsBound opens no database and runs once.
class FilterTest : public fv::test::ElementTestCase {
  Q_OBJECT
private slots:
  void defaultFilters_data() { fv::test::addEngines(); }
  void defaultFilters();
  void lastUsedEviction_data() { fv::test::addEngines(); }
  void lastUsedEviction();
  void filterBoxEntries_data() { fv::test::addEngines(); }
  void filterBoxEntries();
  void applyFilter_data();
  void applyFilter();
  void conditionIsBound();
  void dialogRules_data() { fv::test::addEngines(); }
  void dialogRules();
};

void FilterTest::defaultFilters() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TElementTypInfos types;
  FilterList list(h.get(), types);
  // A fresh list holds exactly one default filter per element type.
  QCOMPARE(list.Count(), types.Count());
  TEBFilter *first = list.getItem(0);
  QCOMPARE(first->GetName(), QString("Alle Kunden"));
  QCOMPARE(first->GetElementtypen(), QString("TEBKunde"));
  QCOMPARE(first->GetSuchText(), QString("*"));
  QCOMPARE(first->GetLastUsedIndex(), -1);
  QVERIFY(!first->GetIsTemporary() && !first->GetShowInMainList());

  // Stored: a second list finds them and creates no more.
  TEntityBeanGlobalList::Instance().Clear();
  // The global bean list was cleared first, so this list must load the filters from the database
  // rather than reuse cached beans.
  FilterList again(h.get(), types);
  QCOMPARE(again.Count(), types.Count());
  // The table count equals the type count, which shows that the second list created no duplicates.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT count(*) FROM [Filter]"), types.Count());
}

void FilterTest::lastUsedEviction() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TElementTypInfos types;
  FilterList list(h.get(), types);
  TEBFilter *saved = list.getItem(0);  // "Alle Kunden", not temporary
  list.MarkLastUsed(saved);
  // Nine temporary filters added after the saved one give ten entries, newest first.
  for (int i = 1; i <= 9; ++i) list.MarkLastUsed(temporaryFilter(list, QString("T%1").arg(i)));
  QCOMPARE(names(list.LastUsedFilters()),
           QStringList({"T9", "T8", "T7", "T6", "T5", "T4", "T3", "T2", "T1", "Alle Kunden"}));

  // Choosing a listed filter again moves it to the front and evicts nothing.
  list.MarkLastUsed(list.LastUsedFilters()[4]);
  // T5 sat at index 4 and moves to the front; the others keep their order and nothing leaves.
  QCOMPARE(names(list.LastUsedFilters()),
           QStringList({"T5", "T9", "T8", "T7", "T6", "T4", "T3", "T2", "T1", "Alle Kunden"}));
  // Reordering does not touch the saved filter's row.
  QCOMPARE(filterRows(h.get(), "Alle Kunden"), 1);

  // A new filter pushes the last one out: a saved filter only leaves the list.
  list.MarkLastUsed(temporaryFilter(list, "T10"));
  // T10 would make eleven entries, so the oldest, "Alle Kunden", drops out with index -1 while its
  // row stays.
  QCOMPARE(saved->GetLastUsedIndex(), -1);
  QCOMPARE(filterRows(h.get(), "Alle Kunden"), 1);
  // The next one pushes out the oldest temporary filter, which is deleted.
  list.MarkLastUsed(temporaryFilter(list, "T11"));
  // T11 now pushes out T1, the oldest temporary filter.
  QCOMPARE(names(list.LastUsedFilters()),
           QStringList({"T11", "T10", "T5", "T9", "T8", "T7", "T6", "T4", "T3", "T2"}));
  // An evicted temporary filter loses its row as well.
  QCOMPARE(filterRows(h.get(), "T1"), 0);

  // The order is stored: a fresh load gives the same list.
  TEntityBeanGlobalList::Instance().Clear();
  // After the cache is cleared, the order must come from the stored last used indexes.
  FilterList again(h.get(), types);
  QCOMPARE(names(again.LastUsedFilters()),
           QStringList({"T11", "T10", "T5", "T9", "T8", "T7", "T6", "T4", "T3", "T2"}));
}

void FilterTest::filterBoxEntries() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TElementTypInfos types;
  FilterList list(h.get(), types);
  std::vector<fv::FilterListEntry> entries = list.RefreshFilterList();
  // With nothing used yet, there is one entry per default filter.
  QCOMPARE(int(entries.size()), types.Count());  // nothing used yet: no separator
  QCOMPARE(entries[0].Text, QString("Alle Kunden"));

  list.MarkLastUsed(temporaryFilter(list, "müller"));
  list.MarkLastUsed(list.getItem(1));
  entries = list.RefreshFilterList();
  QStringList texts;
  for (const auto &e : entries) texts << e.Text;
  // The recently used filters come first, most recent first, then the separator, then the stored
  // filters.
  QCOMPARE(texts.mid(0, 4), QStringList({list.getItem(1)->GetName(), "müller", FilterList::Separator, "Alle Kunden"}));
  // The separator entry carries no filter.
  QCOMPARE(entries[2].Filter, nullptr);
  QVERIFY(!texts.mid(3).contains("müller"));  // temporary filters only among the recently used
  // Two recently used entries plus one separator give types.Count() + 3.
  QCOMPARE(int(entries.size()), types.Count() + 3);
}

void FilterTest::applyFilter_data() {
  fv::test::addEngineColumn();
  QTest::addColumn<QString>("elementtypen");
  QTest::addColumn<QString>("suchText");
  QTest::addColumn<bool>("archiv0");
  QTest::addColumn<bool>("archiv1");
  QTest::addColumn<QStringList>("expected");
  struct Case {
    const char *name, *types, *text;
    bool a0, a1;
    QStringList expected;
  };
  // The data seeded in applyFilter has Müller (not archived), Müller-Archiv (archived), Schmidt
  // (with a memo) and employee Maier (with password "geheim"). The type list works with or without
  // a trailing comma. "m" matches all four names. "_" reaches LIKE as a wildcard, while the quoted
  // text finds nothing because it is searched as plain text.
  const Case cases[] = {
      {"lower case finds umlaut", "TEBKunde,", "müller", true, true, {"Müller", "Müller-Archiv"}},
      {"upper case finds umlaut", "TEBKunde,", "MÜLLER", true, true, {"Müller", "Müller-Archiv"}},
      {"memo values searched", "TEBKunde,", "notiz", true, true, {"Schmidt"}},
      {"only archived", "TEBKunde,", "müller", false, true, {"Müller-Archiv"}},
      {"only not archived", "TEBKunde,", "müller", true, false, {"Müller"}},
      {"both flags off: not archived", "TEBKunde,", "müller", false, false, {"Müller"}},
      {"star is all", "TEBKunde", "*", true, true, {"Müller", "Müller-Archiv", "Schmidt"}},
      {"empty text is all", "TEBKunde", "", true, false, {"Müller", "Schmidt"}},
      {"several types", "TEBKunde,TEBMitarbeiter,", "m", true, true, {"Müller", "Müller-Archiv", "Schmidt", "Maier"}},
      {"passwords not searched", "TEBMitarbeiter,", "geheim", true, true, {}},
      {"wildcards are the user's", "TEBKunde,", "m_ller", true, true, {"Müller", "Müller-Archiv"}},
      {"quote stays text", "TEBKunde,", "x' OR '1'='1", true, true, {}},
  };
  // Each case becomes one row per engine; fromUtf8 keeps the umlauts in the search text intact.
  for (const char *engine : fv::test::kEngines)
    for (const Case &c : cases)
      fv::test::engineRow(engine, c.name)
          << QString(c.types) << QString::fromUtf8(c.text) << c.a0 << c.a1 << c.expected;
}

void FilterTest::applyFilter() {
  FV_TEST_DATABASE(db);
  QFETCH(QString, elementtypen);
  QFETCH(QString, suchText);
  QFETCH(bool, archiv0);
  QFETCH(bool, archiv1);
  QFETCH(QStringList, expected);
  auto h = fv::test::openSchema(db);
  for (auto [name, archiv, memo] : {std::tuple{"Müller", 0, ""}, std::tuple{"Müller-Archiv", 1, ""},
                                    std::tuple{"Schmidt", 0, "Notiz zum Kunden"}}) {
    TEBKunde *k = TEBKunde::Create(-1, h.get());
    k->SetName(QString::fromUtf8(name));
    k->SetArchiv(archiv);
    // A memo is set only when the string is not empty.
    if (*memo) k->SetBemerkungen(memo);
    k->Store();
  }
  TEBMitarbeiter *m = TEBMitarbeiter::Create(-1, h.get());
  m->SetName("Maier");
  m->SetPasswort("geheim");
  m->Store();
  // Clearing the cache makes the search read the seeded rows back from the database.
  TEntityBeanGlobalList::Instance().Clear();

  TElementTypInfos types;
  FilterList list(h.get(), types);
  TEBFilter *f = list.CreateFilter();
  f->SetElementtypen(elementtypen);
  f->SetSuchText(suchText);
  f->SetIncludeArchiv0(archiv0);
  f->SetIncludeArchiv1(archiv1);
  QStringList labels;
  std::vector<TEntityBean *> result;
  // The callback records each progress label, with a hidden state recorded as "<aus>".
  QVERIFY(list.ApplyFilter({}, f, result, [&](const QString &label, bool visible) {
    labels << (visible ? label : "<aus>");
    return true;
  }));
  QStringList sorted = expected;
  sorted.sort();
  QCOMPARE(captions(result), sorted);
  // Progress starts with the start label, has at least one "Suche in ..." step, and ends hidden.
  QCOMPARE(labels.first(), QString("Starte Suche..."));
  QVERIFY(labels.size() >= 3);
  QVERIFY(labels[1].startsWith("Suche in ") && labels[1].endsWith("..."));
  QCOMPARE(labels.last(), QString("<aus>"));
}

void FilterTest::conditionIsBound() {
  // The model classes are registered so that BuildCondition can resolve the TEBKunde fields
  // without a database.
  fv::model::RegisterModelClasses();
  // With archiv0 true and archiv1 false, the condition ends with the Archiv=0 clause.
  const FilterList::Condition c = FilterList::BuildCondition("TEBKunde", "a' OR 1=1 --", true, false);
  QVERIFY(!c.Where.contains("OR 1=1"));
  QVERIFY(c.Where.endsWith(") AND (Archiv=0)"));
  QVERIFY(c.Where.contains("([Name] like :p0)"));
  // The search text is wrapped in % and bound as :p0, so the quote never reaches the SQL text.
  QCOMPARE(c.Params.front().toString(), QString("%a' OR 1=1 --%"));
  // There is one bound parameter for each like placeholder.
  QCOMPARE(int(c.Params.size()), int(c.Where.count(" like :p")));
  // The employee password field is never part of the condition.
  QVERIFY(FilterList::BuildCondition("TEBMitarbeiter", "x", true, true).Where.indexOf("Passwort") < 0);
}

void FilterTest::dialogRules() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TElementTypInfos types;
  FilterList list(h.get(), types);
  fv::FilterEditLogic dlg(list, types);
  QStringList asked;
  QString answer;
  // The stub records title, prompt and proposed name, and it cancels while answer is a null
  // string.
  dlg.askName = [&](const QString &title, const QString &prompt, QString &name) {
    asked << title + "|" + prompt + "|" + name;
    if (answer.isNull()) return false;
    name = answer;
    return true;
  };

  // A chosen filter, unchanged: it runs and becomes the most recently used.
  TEBFilter *alleKunden = list.getItem(0);
  dlg.Initialize(alleKunden, true);
  // Checkbox 0 is the customer type of "Alle Kunden".
  QVERIFY(dlg.IsChecked(0) && !dlg.IsChecked(1));
  QCOMPARE(dlg.SuchText(), QString("*"));
  // Suchen returns an empty string on success, or otherwise the message to show.
  QCOMPARE(dlg.Suchen(), QString());
  QCOMPARE(dlg.getFilter(), alleKunden);
  QCOMPARE(alleKunden->GetLastUsedIndex(), 0);

  // Only customers allowed: all checked types must be allowed when searching.
  dlg.Initialize(nullptr, false, {"TEBKunde"});
  QVERIFY(dlg.IsChecked(0) && !dlg.IsChecked(2));
  QCOMPARE(dlg.Suchen(), QString("Bitte tragen Sie einen Suchbegriff (* für alle) ein oder wählen Sie einen "
                                 "vorhandenen Filter aus."));
  dlg.SetChecked(2, true);
  // The surrounding spaces are trimmed, so the temporary filter is named "müller".
  dlg.SetSuchText("  müller ");
  QCOMPARE(dlg.Suchen(), QString("Es dürfen nur Kunden ausgewählt werden."));
  dlg.SetChecked(2, false);
  dlg.SetChecked(0, false);
  QCOMPARE(dlg.Suchen(), QString("Sie haben keine Elementtypen ausgewählt, in denen gesucht werden soll."));
  dlg.SetChecked(0, true);
  dlg.SetArchiv(fv::FilterEditLogic::arNurNichtArchiviert);
  QCOMPARE(dlg.Suchen(), QString());
  TEBFilter *temp = dlg.getFilter();
  QCOMPARE(temp->GetName(), QString("müller"));
  QVERIFY(temp->GetIsTemporary());
  QCOMPARE(temp->GetElementtypen(), QString("TEBKunde,"));
  // arNurNichtArchiviert maps to archiv0 true and archiv1 false.
  QVERIFY(temp->GetIncludeArchiv0() && !temp->GetIncludeArchiv1());
  QCOMPARE(names(list.LastUsedFilters()), QStringList({"müller", "Alle Kunden"}));

  // Saving under a name: cancelled, then new, then overwritten.
  dlg.Initialize(nullptr, true);
  dlg.SetSuchText("Bonn");
  const int before = list.Count();
  // A cancelled name prompt still returns no error, but no filter is added.
  QCOMPARE(dlg.Save(false), QString());
  QCOMPARE(list.Count(), before);
  QCOMPARE(asked.last(), QString("Filter speichern|Geben Sie einen Namen für den neuen Filter ein.|Neuer Filter"));
  // The entered name is trimmed before it is saved.
  answer = "  Bonner Kunden ";
  bool saved = false;
  QCOMPARE(dlg.Save(false, &saved), QString());
  QVERIFY(saved);
  TEBFilter *bonn = dlg.getFilter();
  QCOMPARE(bonn->GetName(), QString("Bonner Kunden"));
  QVERIFY(!bonn->GetIsTemporary());
  QCOMPARE(list.Count(), before + 1);
  dlg.SetArchiv(fv::FilterEditLogic::arNurArchiviert);
  answer = "Bonner Kunden";
  // Saving again under the same name asks whether to keep it, then overwrites the same filter
  // instead of adding one.
  QCOMPARE(dlg.Save(false), QString());
  QVERIFY(asked.last().startsWith("Filter speichern|Behalten Sie den Filternamen bei"));
  QCOMPARE(dlg.getFilter(), bonn);
  QCOMPARE(list.Count(), before + 1);
  QVERIFY(!bonn->GetIncludeArchiv0() && bonn->GetIncludeArchiv1());
  QCOMPARE(filterRows(h.get(), "Bonner Kunden"), 1);

  // Selecting again reads the choice back.
  dlg.Select(bonn);
  QCOMPARE(dlg.ArchivChoice(), int(fv::FilterEditLogic::arNurArchiviert));
  QVERIFY(!dlg.Changed());

  QCOMPARE(dlg.Delete(), QString());
  QCOMPARE(filterRows(h.get(), "Bonner Kunden"), 0);
  // After the delete, no filter is selected, so a second Delete only returns the prompt.
  QCOMPARE(dlg.Delete(), QString("Bitte wählen Sie zuerst den Filter aus, den Sie löschen möchten."));
}

FV_TEST_MAIN(FilterTest)
#include "tst_filter.moc"
