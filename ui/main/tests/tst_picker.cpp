// The element picker: its texts and rules headless, and the dialog wired to
// a real index on both engines.
#include "ui/main/tests/ElementTestCase.h"
#include "db/DatabaseFactory.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "ui/main/ElementPicker.h"
#include "ui/main/FilterList.h"
#include "ui/main/SearchResultModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using fv::ElementPickerLogic;
using Rows = QList<QPair<int, int>>;

// Runs the picker's caption, detail-line and accept rules without any database, and runs the
// dialog against a real search index once for each engine row.
class PickerTest : public fv::test::ElementTestCase {
  Q_OBJECT
private slots:
  void texts();
  void accept_data();
  void accept();
  void summary_data();
  void summary();
  // addEngines adds one data row per database engine, so dialog runs once on each engine.
  void dialog_data() { fv::test::addEngines(); }
  void dialog();
};

// In reference-edit mode the caption and detail line come from the chosen element type. With no
// current link (id -1), dissolving is refused and a message explains why.
void PickerTest::texts() {
  TElementTypInfos types;
  ElementPickerLogic logic(types, nullptr);
  logic.InitializeReferenzEdit(types.getItem(0), -1);  // Kunde: der
  QCOMPARE(logic.Caption(), QString("Kunde auswählen"));
  QCOMPARE(logic.DetailLine(), QString("Übergeordneten Kunde auswählen, dem der aktuelle Kunde untergeordnet wird."));
  QCOMPARE(logic.CurrentLinkLabel(), QString("Aktuelle Zuordnung"));
  QCOMPARE(logic.CurrentLinkText(), QString("<nicht verknüpft>"));
  QVERIFY(!logic.CanDissolve());
  QCOMPARE(logic.DissolveMessage(), QString("Es ist keine Verknüpfung vorhanden, die aufgelöst werden könnte."));

  // Rebuilds the expected detail line from each type's singular caption and gender. Any gender
  // other than egDer or egDie falls into the neuter branch. For example, an egDie type with
  // caption X expects "Übergeordnete X auswählen, der die aktuelle X untergeordnet wird."
  for (int i = 0; i < types.Count(); ++i) {
    TElementTypInfo *t = types.getItem(i);
    logic.InitializeReferenzEdit(t, -1);
    const QString x = t->FCaptionSingular;
    const QString expected = t->FGender == egDer   ? "Übergeordneten " + x + " auswählen, dem der aktuelle " + x
                             : t->FGender == egDie ? "Übergeordnete " + x + " auswählen, der die aktuelle " + x
                                                   : "Übergeordnetes " + x + " auswählen, dem das aktuelle " + x;
    QCOMPARE(logic.DetailLine(), expected + " untergeordnet wird.");
  }

  // Passing an empty type list allows every type, as the size check below shows. In this search
  // mode there is no current link, so asking for the link text throws. The message reports the
  // actual type count, because the link text needs exactly one type.
  logic.InitializeSuche(true, {}, -1, -1);
  QCOMPARE(logic.Caption(), QString("Suchen"));
  QVERIFY(!logic.ShowsCurrentLink());
  QCOMPARE(logic.AllowedTypes().size(), types.Count());
  try {
    logic.CurrentLinkText();
    QFAIL("no error");
  } catch (const fv::EntityError &e) {
    QCOMPARE(e.message(), QString("TFSuche.ShowSelection: fehlerhafte Initialisierung, %1 Elementtypen statt 1")
                              .arg(types.Count()));
  }
  try {
    // The cast selects the overload that takes an entity bean. A null detail bean must throw the
    // error checked below, even when a link id is given.
    logic.InitializeReferenzEdit(static_cast<TEntityBean *>(nullptr), 1);
    QFAIL("no error");
  } catch (const fv::EntityError &e) {
    QCOMPARE(e.message(), QString("TFVerknuepfungEdit.Initialize: Detail darf nicht nil sein."));
  }
}

// Each pair is (element type index, id). "selected" holds the rows the user marked and "all" holds
// every result row. "message" is what Accept returns, where empty means accepted, and "ids" are
// the ids it must record.
void PickerTest::accept_data() {
  QTest::addColumn<bool>("multi");
  QTest::addColumn<Rows>("selected");
  QTest::addColumn<Rows>("all");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QList<int>>("ids");
  const Rows three{{0, 1}, {0, 2}, {0, 3}};
  QTest::newRow("no rows") << false << Rows{} << Rows{}
                           << "Es sind keine Suchergebisse zum Übernehmen vorhanden. Tragen Sie einen Suchbegriff ein "
                              "und starten Sie die Suche."
                           << QList<int>{};
  // With nothing selected and exactly one result row, that row is taken without asking.
  QTest::newRow("single row taken") << false << Rows{} << Rows{{0, 5}} << "" << QList<int>{5};
  // With several rows and none selected, nothing is taken. Single mode asks for one result; multi
  // mode, in the next row, asks for one or more.
  QTest::newRow("none chosen") << false << Rows{} << three << "Bitte wählen Sie ein Suchergebnis aus." << QList<int>{};
  QTest::newRow("none chosen, multi") << true << Rows{} << three
                                      << "Bitte wählen Sie ein oder mehrere Suchergebnisse aus." << QList<int>{};
  QTest::newRow("several") << true << Rows{{0, 1}, {0, 3}} << three << "" << QList<int>{1, 3};
  // Type index 4 is not among the allowed types (index 0 and TEBLieferant's index), so Accept
  // refuses. The message lists the plural captions of the allowed types. This row relies on
  // TEBLieferant not sitting at index 4.
  QTest::newRow("wrong type") << false << Rows{{4, 9}} << Rows{{0, 1}, {4, 9}}
                              << "Sie haben ein Element vom falschen Typ ausgewählt.\r\nSie können nur Kunden, "
                                 "Lieferanten auswählen."
                              << QList<int>{};
}

void PickerTest::accept() {
  QFETCH(bool, multi);
  QFETCH(Rows, selected);
  QFETCH(Rows, all);
  QFETCH(QString, message);
  QFETCH(QList<int>, ids);
  TElementTypInfos types;
  ElementPickerLogic logic(types, nullptr);
  // Only index 0 and TEBLieferant's index are allowed. Every accept row is checked against this
  // pair.
  logic.InitializeSuche(multi, {0, types.getIndexOf(QString("TEBLieferant"))}, -1, -1);
  QCOMPARE(logic.Accept(selected, all), message);
  // A refusal leaves the selected ids empty and the count at 0. On success FSelectedEBID holds the
  // last id taken; for example, it is 3 in the "several" row.
  QCOMPARE(logic.FSelectedEBIDs, ids);
  QCOMPARE(logic.FSelectedEBCount, int(ids.size()));
  if (!ids.isEmpty()) QCOMPARE(logic.FSelectedEBID, ids.last());
}

// The shown count is named only when it is below the total. For example, 150 found and 100 shown
// give "150 gefunden,100 angezeigt", with no space after the comma. 100 of 100 gives just "100
// gefunden".
void PickerTest::summary_data() {
  QTest::addColumn<int>("total");
  QTest::addColumn<int>("shown");
  QTest::addColumn<QString>("text");
  QTest::newRow("few") << 7 << 7 << "7 gefunden";
  QTest::newRow("exactly 100") << 100 << 100 << "100 gefunden";
  QTest::newRow("more") << 150 << 100 << "150 gefunden,100 angezeigt";
}

void PickerTest::summary() {
  QFETCH(int, total);
  QFETCH(int, shown);
  QFETCH(QString, text);
  QCOMPARE(fv::searchSummary(total, shown), text);
  // An empty input and the placeholder text give the same non-empty prompt. Any real text, even
  // one character, gives no prompt.
  QVERIFY(!fv::searchInputMessage("").isEmpty());
  QCOMPARE(fv::searchInputMessage("Suchtext eingeben"), fv::searchInputMessage(""));
  QVERIFY(fv::searchInputMessage("x").isEmpty());
}

// Stores three customers and adds each to the fast search index. "Müller" and "Müllerin" match the
// term "müller"; "Schmidt" does not.
void PickerTest::dialog() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TFastSearch index(h.get());
  QList<int> ids;
  for (const char *name : {"Müller", "Müllerin", "Schmidt"}) {
    TEBKunde *k = TEBKunde::Create(-1, h.get());
    k->SetName(QString::fromUtf8(name));
    k->Store();
    index.Add(k);
    // ids keeps the store order. ids[0] and ids[1] are therefore the expected hits, and ids[2] is
    // the link target in the second block.
    ids << k->GetID();
  }
  TElementTypInfos types;
  fv::FilterList filters(h.get(), types);
  // One notifier collects the messages of all three blocks, so each check reads the last text.
  fv::RecordingNotifier notifier;

  {  // Multi selection: every hit selected, all taken.
    TFSuche picker(types, h.get(), &filters);
    picker.InitializeSuche(true, {0});
    // A blank term only produces a prompt and no search. The padded term that follows is trimmed
    // in the edit before searching.
    picker.eSearch->setText("  ");
    picker.StartSearch();
    QCOMPARE(notifier.texts().last(),
             QString("Bitte tragen einen oder mehrere Suchbegriffe ein, nach denen gesucht werden soll."));
    picker.eSearch->setText(" müller ");
    picker.StartSearch();
    QCOMPARE(picker.eSearch->text(), QString("müller"));
    QCOMPARE(picker.lSuchProgress->text(), QString("2 gefunden"));
    QCOMPARE(picker.GridSuche->model()->rowCount(), 2);
    // Column 3 carries the name header, while row ids are read from column 2 in the last block.
    QCOMPARE(picker.GridSuche->model()->headerData(3, Qt::Horizontal).toString(), QString("Name"));
    // In multi mode with no selection, every hit is taken. The ids are compared as a set because
    // this test does not fix the hit order.
    picker.Uebernehmen();
    QCOMPARE(picker.result(), int(QDialog::Accepted));
    QCOMPARE(picker.FSelectedEBCount(), 2);
    const QList<int> taken = picker.FSelectedEBIDs();
    QCOMPARE(QSet<int>(taken.begin(), taken.end()), QSet<int>({ids[0], ids[1]}));
    QCOMPARE(picker.FSelectedEBElementTypIndizes(), QList<int>({0, 0}));
  }
  {  // A parent with a current link: dissolving closes with 1000.
    TFSuche picker(types, h.get(), &filters);
    // ids[2] (Schmidt) is the current link, so dissolving is enabled and the link text shows that
    // customer's name.
    picker.InitializeReferenzEdit(types.getItem(0), ids[2]);
    QCOMPARE(picker.windowTitle(), QString("Kunde auswählen"));
    QVERIFY(picker.bAufloesen->isEnabled());
    QCOMPARE(picker.Logic().CurrentLinkText(), QString("Schmidt"));
    // answer sets the reply to the next question. Cancel leaves the result at QDialog's default
    // Rejected; Yes closes the dialog with the custom code 1000.
    notifier.answer(fv::mbCancel);
    picker.Aufloesen();
    QCOMPARE(notifier.texts().last(), QString("Soll die Verknüpfung aufgelöst werden?"));
    QCOMPARE(picker.result(), int(QDialog::Rejected));
    notifier.answer(fv::mbYes);
    picker.Aufloesen();
    QCOMPARE(picker.result(), 1000);
  }
  {  // Single selection: the chosen row is taken.
    TFSuche picker(types, h.get(), &filters);
    // With no current link the dissolve button is disabled.
    picker.InitializeReferenzEdit(types.getItem(0), -1);
    QVERIFY(!picker.bAufloesen->isEnabled());
    picker.eSearch->setText("müller");
    picker.StartSearch();
    // Two hits and no selection: single mode asks for a choice instead of taking a row, unlike the
    // single-row case in accept_data.
    picker.Uebernehmen();
    QCOMPARE(notifier.texts().last(), QString("Bitte wählen Sie ein Suchergebnis aus."));
    picker.GridSuche->selectRow(1);
    picker.Uebernehmen();
    QCOMPARE(picker.result(), int(QDialog::Accepted));
    // The expected id is read from column 2 of row 1. This proves that the picker takes the id of
    // the row that was selected.
    QCOMPARE(picker.FSelectedEBID(), picker.GridSuche->model()->index(1, 2).data().toInt());
    QCOMPARE(picker.FSelectedEBElementTypIndex(), 0);
  }
}

FV_TEST_MAIN(PickerTest)
#include "tst_picker.moc"
