// Employee rights on both engines: the built-in administrator login, element
// right numbers, messages, storing a set of rights as one transaction.
#include "db/UserRights.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "platform/Notifier.h"

#include <QtTest>

namespace {

int rowCount(TQVDatabaseHandler &h, int userId)
{
  return h.CalcSQL_Int(-1, "SELECT count(*) FROM MitarbeiterRechte WHERE UserID=:p1", TVariantArray{userId});
}

} // namespace

class UserRightsTest : public QObject {
  Q_OBJECT
private slots:
  void rights_data() { fv::test::addEngines(); }
  void rights();
  void names();
};

void UserRightsTest::rights()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  fv::RecordingNotifier notes;

  TUserRights admin(h.get(), "Admin", "Administrator", 1);
  QVERIFY(h->TableExists("MitarbeiterRechte"));
  QCOMPARE(rowCount(*h, 1), 0);
  QVERIFY(admin.HasRight(rOptionen, true));
  QVERIFY(admin.CanDelete(5));
  QVERIFY(admin.HasRightEB(reDetailDefinieren, 13, true));

  TUserRights lower(h.get(), "admin", "kein Administrator", 2);
  QVERIFY(!lower.HasRight(rOptionen, false));
  QVERIFY(notes.texts().isEmpty());
  QVERIFY(!lower.CanDelete(5));
  QCOMPARE(notes.texts(), QStringList{"Sie verfügen nicht über das notwendige Recht (löschen)"});

  // Element rights: base + 100 x element type; 503 is "löschen" on type 5.
  lower.SetRechte(2, {TUserRights::RechtIDEB(reLoeschen, 5), rExport});
  QCOMPARE(lower.GetRechte(2), (QList<int>{503, rExport}));
  QVERIFY(!lower.CanDelete(5, false));  // not reloaded yet
  lower.Reload();
  QVERIFY(lower.CanDelete(5, false));
  QVERIFY(!lower.CanEdit(5, false));
  QVERIFY(!lower.CanDelete(4, false));
  QVERIFY(lower.HasRight(rExport, false));
  QVERIFY(admin.HasRightEB(2, reLoeschen, false, 5));
  QVERIFY(!admin.HasRightEB(2, reBearbeiten, false, 5));
  QVERIFY(!admin.HasRight(1, rExport, false));  // the login bonus belongs to the logged-in Admin only

  // Administrator right alone grants everything.
  admin.SetRechte(3, {rAdministrator});
  TUserRights chef(h.get(), "chef", "Chef", 3);
  QVERIFY(chef.HasRightEB(reLoeschen, 5, false));
  QVERIFY(chef.HasRight(rZeiterfassungAlleEintragen, false));

  // Storing an empty set leaves no row; other employees keep theirs.
  lower.SetRechte(2, {});
  QCOMPARE(rowCount(*h, 2), 0);
  QCOMPARE(rowCount(*h, 3), 1);
}

void UserRightsTest::names()
{
  fv::RecordingNotifier notes;
  QCOMPARE(TUserRights::GetRechtName(503), QString("löschen"));
  QCOMPARE(TUserRights::GetRechtName(104), QString("Kategorie/Merkmal definieren"));
  QCOMPARE(TUserRights::GetRechtName(rRechteverwaltung), QString("Rechteverwaltung"));
  QCOMPARE(TUserRights::GetRechtBeschreibung(rAdministrator), QString("Mitarbeiter mit Administratorrechte dürfen alles."));
  QVERIFY(notes.texts().isEmpty());
  QCOMPARE(TUserRights::GetRechtName(10014), QString());
  QCOMPARE(notes.texts(), QStringList{"Name unbekannt für RechtID=10014"});
  QCOMPARE(TUserRights::GetRechteAllOhneEB().size(), 13);
  QCOMPARE(TUserRights::GetRechteAllEB(), (QList<int>{1, 2, 3, 4, 5}));
}

FV_TEST_MAIN(UserRightsTest)
#include "tst_userrights.moc"
