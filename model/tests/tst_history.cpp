// Version history of elements on both engines: one row per change, masked
// passwords, resetting ticked rows under the edit lock.
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanHistoryDialog.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "entity/VersionHistory.h"
#include "model/EBEmailAccount.h"
#include "model/EBKunde.h"
#include "model/EBMitarbeiter.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"

#include <QTableWidget>
#include <malloc.h>
#include <QtTest>

namespace {

// Maps a user ID to the text shown in the history's employee column; the test compares against
// employee(7) because the handler's UserID is 7.
QString employee(int id)
{
  return QString("Mitarbeiter %1").arg(id);
}

// One line per history row as "name: old -> new", in the history's own order.
QStringList describe(fv::EntityHistory &history)
{
  QStringList rows;
  for (const auto &r : history.Rows())
    rows << r.ValueName + ": " + r.OldText + " -> " + r.NewText;
  return rows;
}

// Index of the first row with this value name and old text, or -1; used to pick rows to tick.
int rowOf(fv::EntityHistory &history, const QString &valueName, const QString &oldText)
{
  for (int i = 0; i < int(history.Rows().size()); ++i)
    if (history.Rows()[size_t(i)].ValueName == valueName && history.Rows()[size_t(i)].OldText == oldText)
      return i;
  return -1;
}

} // namespace

class HistoryTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
  void changesAndReset_data() { fv::test::addEngines(); }
  void changesAndReset();
  void passwordsMasked_data() { fv::test::addEngines(); }
  void passwordsMasked();
  void managerOfElement_data() { fv::test::addEngines(); }
  void managerOfElement();
  void withoutHistory_data() { fv::test::addEngines(); }
  void withoutHistory();
};

void HistoryTest::initTestCase()
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
}

void HistoryTest::changesAndReset()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  // Changes stored through this handler are attributed to user 7.
  h->UserID = 7;
  fv::model::ElementSchema().EnsureTables(h.get());
  // Records the notifier's messages and supplies its answers, so dialogs neither block nor need a
  // user.
  fv::RecordingNotifier notes;

  // Three stores give three versions: A with Bonn, then name B, then Ort Köln.
  auto *k = TEBKunde::Create(-1, h.get());
  k->SetName("A");
  k->SetValue("Ort", "Bonn");
  k->Store(true);
  k->SetName("B");
  k->Store(true);
  k->SetValue("Ort", "Köln");
  k->Store(true);

  fv::EntityHistory history(k, employee);
  // The caption uses the element's current name.
  QCOMPARE(history.Caption(), QString("Änderungsverfolgung für \"B\""));
  // Rows run newest first; the first store shows both values with an empty old text, Name before
  // Ort.
  QCOMPARE(describe(history), (QStringList{"Ort: Bonn -> Köln", "Name: A -> B", "Name:  -> A", "Ort:  -> Bonn"}));
  QCOMPARE(history.Rows()[0].Mitarbeiter, employee(7));

  QVERIFY(!history.ResetTicked());
  QCOMPARE(notes.texts().last(),
           QString("Bitte haken Sie zuerst die Daten an, die Sie auf die alten Werte zurücksetzen möchten."));

  // Another session holds the edit lock: refused, nothing changes.
  auto h2 = db.handler();
  auto *other = TEBKunde::Create(k->GetID(), h2.get());
  QVERIFY(other->Lock());
  // The Ort row stays ticked after the refusal and is reset together with the Name rows further
  // down.
  QVERIFY(history.SetTicked(rowOf(history, "Ort", "Bonn"), true));
  QVERIFY(!history.ResetTicked());
  QCOMPARE(notes.texts().last(), QString::fromUtf8(fv::kElementGesperrt));
  // The lock is released so the later reset can take it.
  other->UnLock();

  // Cancel keeps everything; Yes sets the values top to bottom, so of two
  // rows of one value the lower (older) one wins.
  QVERIFY(history.SetTicked(rowOf(history, "Name", "A"), true));
  QVERIFY(history.SetTicked(rowOf(history, "Name", ""), true));
  notes.answer(fv::mbCancel);
  // With cancel as answer the reset returns false and the name stays B.
  QVERIFY(!history.ResetTicked());
  QCOMPARE(k->GetName(), QString("B"));
  QVERIFY(history.ResetTicked());
  QCOMPARE(notes.texts().last(), QString("Sollen die markierten Daten auf die alten Werte zurückgesetzt werden?"));
  // The ticked rows are applied top to bottom: Name A -> B sets A, then Name  -> A sets the empty
  // name, so the older row decides.
  QCOMPARE(k->GetName(), QString());
  QCOMPARE(k->GetValue("Ort").toString(), QString("Bonn"));
  QVERIFY(!k->IsLocked());
  // The whole reset is stored as one new version, number 4 after the three stores.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT max(VersionHistory) FROM Kunde WHERE ID=:p1", TVariantArray{k->GetID()}), 4);
  // Checked through the other session: no row keeps a lock after the reset.
  QCOMPARE(h2->CalcSQL_Int(-1, "SELECT count(*) FROM Kunde WHERE Locked IS NOT NULL AND Locked<>0"), 0);

  // The dialog shows the same rows and resets through them.
  TFEntityBeanHistory dialog(employee);
  dialog.Initialize(k);
  // The dialog grid has one line per history row, and column 4 carries the new text.
  QCOMPARE(dialog.Grid()->rowCount(), int(dialog.History()->Rows().size()));
  QCOMPARE(dialog.Grid()->item(0, 4)->text(), dialog.History()->Rows()[0].NewText);
}

// With the history switched off a change rewrites the active row, inside a
// caller's transaction too, and goes with that transaction.
void HistoryTest::withoutHistory()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  fv::model::ElementSchema().EnsureTables(h.get());
  auto &global = TEntityBeanGlobalList::Instance();
  // Switched off for this test only; the scope guard switches it back on when the function leaves,
  // also when a check returns early.
  global.FEntityBeanVersionHistoryOnOff = false;
  auto restore = qScopeGuard([&] { global.FEntityBeanVersionHistoryOnOff = true; });
  // Counts every row of the ID, active or not, so a second version row would show.
  auto rows = [&](int id) { return h->CalcSQL_Int(-1, "SELECT count(*) FROM Kunde WHERE ID=:p1", TVariantArray{id}); };
  auto name = [&](int id) {
    return h->CalcSQL_String("", "SELECT Name FROM Kunde WHERE ID=:p1 AND VersionHistoryActive=1", TVariantArray{id});
  };

  auto *k = TEBKunde::Create(-1, h.get());
  k->SetName("A");
  k->Store(true);
  h->BeginTrans();
  k->SetName("B");
  k->Store(true);
  h->CommitTrans();
  // Two stores, one inside a transaction, still leave a single row holding the latest name.
  QCOMPARE(rows(k->GetID()), 1);
  QCOMPARE(name(k->GetID()), QString("B"));
  QVERIFY(!k->Modified());

  h->BeginTrans();
  k->SetName("C");
  k->Store(true);
  // After the rollback the database keeps B although the element in memory holds C.
  h->RollbackTrans();
  QCOMPARE(name(k->GetID()), QString("B"));

  // Removed by another workstation meanwhile: the store writes it again, once.
  auto h2 = db.handler();
  // The other session deletes every row of the customer behind the first handler's back.
  h2->ExecSQL("DELETE FROM Kunde WHERE ID=:p1", TVariantArray{k->GetID()});
  h->BeginTrans();
  k->SetName("D");
  k->Store(true);
  h->CommitTrans();
  // Exactly one row again, not two, holding D.
  QCOMPARE(rows(k->GetID()), 1);
  QCOMPARE(name(k->GetID()), QString("D"));
}

void HistoryTest::passwordsMasked()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  fv::model::ElementSchema().EnsureTables(h.get());
  // Two stores with different passwords give a row whose old and new values are both passwords.
  auto *m = TEBMitarbeiter::Create(-1, h.get());
  m->SetValue("Login", "anna");
  m->SetValue("Passwort", "geheim1");
  m->Store(true);
  m->SetValue("Passwort", "geheim2");
  m->Store(true);

  fv::EntityHistory history(m, employee);
  // The old password shows only as the mask text.
  const int row = rowOf(history, "Passwort", "********");
  QVERIFY(row >= 0);
  QCOMPARE(history.Rows()[size_t(row)].NewText, QString("********"));
  QVERIFY(!describe(history).join('|').contains("geheim"));
  // A masked row cannot be ticked, so it cannot be reset.
  QVERIFY(!history.SetTicked(row, true));

  // The passwords of e-mail accounts are plain text values, masked all the same.
  auto *account = TEBEmailAccount::Create(-1, h.get());
  account->SetValue("Name", "Büro");
  account->SetValue("SmtpPassword", "smtp1");
  account->Store(true);
  account->SetValue("SmtpPassword", "smtp2");
  account->Store(true);
  fv::EntityHistory accountHistory(account, employee);
  QVERIFY(rowOf(accountHistory, "SmtpPassword", "********") >= 0);
  QVERIFY(!describe(accountHistory).join('|').contains("smtp"));
  QVERIFY(describe(accountHistory).contains("Name:  -> Büro"));
}

// The element makes its version reader once, the history logic reads through
// it, and it goes with the element.
void HistoryTest::managerOfElement()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  fv::model::ElementSchema().EnsureTables(h.get());
  // The element is held by k rather than by the global list.
  auto k = TEBKunde::CreateUnregistered(-1, h.get());
  for (const char *name : {"A", "B", "C"}) {
    k->SetName(name);
    k->Store(true);
  }
  // The same reader is returned on each call, so it is made only once per element.
  TEntityBeanVersionHistoryManager *manager = k->GetVersionHistoryManager();
  QVERIFY(manager);
  QCOMPARE(k->GetVersionHistoryManager(), manager);
  manager->Load();
  // Versions come newest first: item 0 is version 3 and active, item 2 is version 1 and inactive.
  QCOMPARE(manager->Count(), 3);
  QCOMPARE(manager->getItem(0)->FVersionHistory, 3);
  QVERIFY(manager->getItem(0)->FIsActive);
  QCOMPARE(manager->getItem(2)->FVersionHistory, 1);
  QVERIFY(!manager->getItem(2)->FIsActive);
  // Values are read only on request; the first stored pair of version 1 is the name A.
  manager->getItem(2)->LoadValues();
  QCOMPARE(manager->getItem(2)->FValues.front(), (std::pair<QString, QVariant>("Name", QString("A"))));

  k->SetName("D");
  k->Store(true);
  // The history reads through the element's existing reader, which now lists four versions.
  fv::EntityHistory history(k.get(), employee);
  QCOMPARE(k->GetVersionHistoryManager(), manager);
  QCOMPARE(manager->Count(), 4);

  // Freed with the element: making and dropping elements with loaded readers
  // does not grow the heap.
  auto cycle = [&] {
    auto again = TEBKunde::CreateUnregistered(k->GetID(), h.get());
    again->GetVersionHistoryManager()->Load();
    for (int i = 0; i < again->GetVersionHistoryManager()->Count(); ++i)
      again->GetVersionHistoryManager()->getItem(i)->LoadValues();
  };
  // One cycle runs before measuring, so one-time allocations do not count as growth.
  cycle();
  // glibc's count of bytes currently allocated on the heap.
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 50; ++i)
    cycle();
  // Allows 256 bytes per cycle on average over the 50 cycles; on failure the message shows the
  // actual growth.
  QVERIFY2(mallinfo2().uordblks < before + 50 * 256, qPrintable(QString::number(mallinfo2().uordblks - before)));
}

FV_TEST_MAIN(HistoryTest)
#include "tst_history.moc"
