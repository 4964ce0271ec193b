// The rights dialog on both engines: employees, element rights by type and
// base, general rights, pending changes, the administrator, the login
// setting, and storing as one transaction.
#include "db/DatabaseFactory.h"
#include "db/UserRights.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/RechteEdit.h"
#include "entity/dialogs/RechteEditDialog.h"
#include "platform/Notifier.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// The question the recording notifier shows whenever pending changes are about to be left; the
// test sets the reply with notes.answer before the step that asks.
const QString kFrage = QStringLiteral("Sollen die Änderungen übernommen werden?");

// Four rows for three employees: ID 3 has a second row with VersionHistoryActive 0, and the dialog
// lists only three names, so that row never appears.
void createEmployees(TQVDatabaseHandler *h)
{
  h->ExecSQL("CREATE TABLE Mitarbeiter (ID integer, Nachname varchar(100), Vorname varchar(100), "
             "Vorname2 varchar(100), Login varchar(100), VersionHistoryActive integer)");
  const char *rows[] = {"1,'Administrator','Administrator','','Admin',1", "2,'Schmidt','Anna','Maria','anna',1",
                        "3,'Meier','Bernd','','bernd',1", "3,'Meier-Alt','Bernd','','bernd',0"};
  for (const char *r : rows)
    h->ExecSQL(QString("INSERT INTO Mitarbeiter (ID,Nachname,Vorname,Vorname2,Login,VersionHistoryActive) VALUES (%1)")
                   .arg(r));
}

// Reads the stored rights of one user, sorted by RechtID, as text so whole lists compare directly;
// a user without rows gives an empty list.
QStringList rightsOf(TQVDatabaseHandler *h, int userId)
{
  QStringList ids;
  TQVDataSet *ds = h->OpenSQL("SELECT RechtID FROM MitarbeiterRechte WHERE UserID=:p1 ORDER BY RechtID",
                              TVariantArray{userId});
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next())
    ids << QString::number(ds->Fields(0).AsInteger());
  return ids;
}

// Finds a list row by its exact text, -1 when none matches; used to tick a general right by name
// instead of by position.
int rowOf(QListWidget *list, const QString &text)
{
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text)
      return i;
  return -1;
}

} // namespace

class RechteEditTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { TQVDatabaseFactory::registerStandardClasses(); }
  void dialog_data() { fv::test::addEngines(); }
  void dialog();
  void storeIsOneTransaction_data() { fv::test::addEngines(); }
  void storeIsOneTransaction();
};

void RechteEditTest::dialog()
{
  FV_TEST_DATABASE(db);
  auto hp = db.handler();
  TQVDatabaseHandler *h = hp.get();
  createEmployees(h);
  fv::RecordingNotifier notes;
  TElementTypInfos types;
  TUserRights admin(h, "Admin", "Administrator", 1);
  TUserRights anna(h, "anna", "Anna Schmidt", 2);
  // Gives employee 3 right 101, which later shows as the ticked cell (1,0) for "Meier, Bernd".
  admin.AddRecht(3, 101);

  // loginSetting holds the stored login value and loginWrites counts the setter's calls, so the
  // test can show that Cancel writes nothing and OK writes once.
  bool loginSetting = true;
  int loginWrites = 0;
  fv::RechteEditLogic::Context context;
  context.handler = [h] { return h; };
  context.types = &types;
  context.loginDialog = [&] { return loginSetting; };
  context.setLoginDialog = [&](bool on) {
    loginSetting = on;
    ++loginWrites;
  };

  // Without "Rechteverwaltung" the dialog does not open.
  QVERIFY(!fv::RechteEditLogic::MayOpen(anna));
  // MayOpen on a user without the right posts this message and returns false.
  QCOMPARE(notes.texts().last(), QString("Sie verfügen nicht über das notwendige Recht (Rechteverwaltung)"));
  QVERIFY(fv::RechteEditLogic::MayOpen(admin));

  context.rights = &admin;
  TFRechte_Edit dialog(context);
  QCOMPARE(dialog.windowTitle(), QString("Mitarbeiterrechte bearbeiten"));
  QListWidget *employees = dialog.Mitarbeiter();
  // Sorted by "Nachname, Vorname Vorname2", where an empty second first name leaves no trailing
  // space.
  QCOMPARE(employees->count(), 3);
  QCOMPARE(employees->item(0)->text(), QString("Administrator, Administrator"));
  QCOMPARE(employees->item(1)->text(), QString("Meier, Bernd"));
  QCOMPARE(employees->item(2)->text(), QString("Schmidt, Anna Maria"));
  QCOMPARE(dialog.Grid()->rowCount(), 14);
  QCOMPARE(dialog.Grid()->verticalHeaderItem(5)->text(), QString("Projekte"));
  QCOMPARE(dialog.Grid()->horizontalHeaderItem(2)->text(), QString("löschen"));
  QCOMPARE(dialog.SonstigeRechte()->count(), 13);
  // Nothing is editable until an employee other than the administrator is chosen.
  QVERIFY(!dialog.Grid()->isEnabled());
  QVERIFY(!dialog.Uebernehmen()->isEnabled());

  // The administrator cannot be edited.
  employees->setCurrentRow(0);
  QCOMPARE(notes.texts().last(), QString("Der Administrator kann nicht bearbeitet werden."));
  // Choosing the administrator leaves the current employee at -1 and the grid disabled.
  QCOMPARE(dialog.Logic().CurrentEmployee(), -1);
  QVERIFY(!dialog.Grid()->isEnabled());

  // "löschen" on Projekte and "Export" for Anna: 503 and 10005.
  employees->setCurrentRow(2);
  QCOMPARE(dialog.RechteGruppe()->title(), QString("Rechte für Schmidt, Anna Maria"));
  QVERIFY(dialog.Grid()->isEnabled());
  // Ticking one cell is enough to enable "Übernehmen".
  dialog.Grid()->item(5, 2)->setCheckState(Qt::Checked);
  QVERIFY(dialog.Uebernehmen()->isEnabled());
  dialog.SonstigeRechte()->item(rowOf(dialog.SonstigeRechte(), "Export"))->setCheckState(Qt::Checked);
  // Categories do not apply to offers and invoices: a hint, stored all the same.
  dialog.Grid()->item(13, 3)->setCheckState(Qt::Checked);
  dialog.Uebernehmen()->click();
  QCOMPARE(notes.texts().last(),
           QString("Hinweis: Das Recht \"Kategorie/Merkmal definieren\" ist für Angebote/Rechnungen nicht relevant, "
                   "da diese keine Kategorien/Merkmale besitzen."));
  QCOMPARE(rightsOf(h, 2), (QStringList{"503", "1304", "10005"}));
  // After a store nothing is pending, so "Übernehmen" is disabled again.
  QVERIFY(!dialog.Uebernehmen()->isEnabled());
  // Reload is needed because anna was read before the store; afterwards deleting on type 5 is
  // allowed and on type 4 is not.
  anna.Reload();
  QVERIFY(anna.CanDelete(5, false));
  QVERIFY(!anna.CanDelete(4, false));

  // Pending changes when choosing another employee: Cancel stays, No drops.
  dialog.Grid()->item(0, 0)->setCheckState(Qt::Checked);
  // Cancel keeps both the list row and the logic's employee at 2, with the ticked cell (0,0) still
  // pending.
  notes.answer(fv::mbCancel);
  employees->setCurrentRow(1);
  QCOMPARE(notes.texts().last(), kFrage);
  QCOMPARE(employees->currentRow(), 2);
  QCOMPARE(dialog.Logic().CurrentEmployee(), 2);
  // No drops Anna's pending cell without storing: her rights stay as they were and the grid shows
  // Bernd's rights.
  notes.answer(fv::mbNo);
  employees->setCurrentRow(1);
  QCOMPARE(dialog.RechteGruppe()->title(), QString("Rechte für Meier, Bernd"));
  QCOMPARE(rightsOf(h, 2), (QStringList{"503", "1304", "10005"}));
  QCOMPARE(dialog.Grid()->item(1, 0)->checkState(), Qt::Checked);
  QCOMPARE(dialog.Grid()->item(5, 2)->checkState(), Qt::Unchecked);

  // Yes stores for the employee left; unticking everything leaves no row.
  dialog.Grid()->item(1, 0)->setCheckState(Qt::Unchecked);
  notes.answer(fv::mbYes);
  employees->setCurrentRow(2);
  QCOMPARE(rightsOf(h, 3), QStringList());
  // Returning to Anna shows her stored 503 ticked again.
  QCOMPARE(dialog.Grid()->item(5, 2)->checkState(), Qt::Checked);

  // Switching the login dialog off asks first; Cancel keeps the dialog and the setting.
  dialog.show();
  dialog.LoginDialog()->setChecked(false);
  // Cancel on the warning keeps the dialog open and leaves the setter uncalled.
  notes.answer(fv::mbCancel);
  dialog.Schliessen()->click();
  QCOMPARE(notes.texts().last(), QString("Wenn kein Logindialog mehr beim Programmstart angezeigt wird, dann kann jeder "
                                         "mit diesem Programm mit Vollrechten arbeiten."));
  QVERIFY(dialog.isVisible());
  QCOMPARE(loginWrites, 0);
  // OK closes the dialog and writes the unticked setting exactly once.
  notes.answer(fv::mbOK);
  dialog.Schliessen()->click();
  QVERIFY(!dialog.isVisible());
  QCOMPARE(loginWrites, 1);
  QVERIFY(!loginSetting);
}

void RechteEditTest::storeIsOneTransaction()
{
  FV_TEST_DATABASE(db);
  auto hp = db.handler();
  TQVDatabaseHandler *h = hp.get();
  createEmployees(h);
  // The table refuses one right, so the store fails after deleting and inserting.
  h->ExecSQL("CREATE TABLE MitarbeiterRechte (UserID integer, RechtID integer CHECK (RechtID <> 10005))");
  fv::RecordingNotifier notes;
  TElementTypInfos types;
  TUserRights admin(h, "Admin", "Administrator", 1);
  admin.AddRecht(2, 101);
  admin.AddRecht(2, 102);

  fv::RechteEditLogic::Context context;
  context.handler = [h] { return h; };
  context.types = &types;
  context.rights = &admin;
  fv::RechteEditLogic logic(context);
  // Employee 2 was given 101 and 102 above, so a check is already set before any change.
  QVERIFY(logic.SelectEmployee(2));
  QVERIFY(logic.ElementCheck(1, 2));
  logic.SetElementCheck(5, reLoeschen, true);
  logic.SetGeneralCheck(fv::RechteEditLogic::GeneralRights().indexOf(rExport), true);
  // The failed store reports the database error, the old rights 101 and 102 are back in full, and
  // the changes stay pending.
  QVERIFY(!logic.Store());
  QVERIFY(notes.texts().last().startsWith("Die Rechte konnten nicht gespeichert werden:"));
  QCOMPARE(rightsOf(h, 2), (QStringList{"101", "102"}));
  QVERIFY(logic.Modified());

  // With Export unticked the same pending set stores, replacing the rows with 101, 102 and 503.
  logic.SetGeneralCheck(fv::RechteEditLogic::GeneralRights().indexOf(rExport), false);
  QVERIFY(logic.Store());
  QCOMPARE(rightsOf(h, 2), (QStringList{"101", "102", "503"}));
}

FV_TEST_MAIN(RechteEditTest)
#include "tst_rechteedit.moc"
