/*
 * Stores, checks and describes numbered employee rights held as rows (UserID, RechtID) in
 * MitarbeiterRechte. The constructor creates the table when needed and caches the current user's
 * rights in FRechte. The HasRight overloads check either that cache or a fresh query for another
 * user, and the EB variants first combine a base with an element type through RechtIDEB. Display
 * names and descriptions come from two static tables read by findRecht. SetRechte rewrites one
 * user's rows inside a transaction.
 */
#include "db/UserRights.h"

#include "db/DatabaseHandler.h"
#include "platform/Notifier.h"

namespace {

// Display texts are UTF-8 literals and are converted with fromUtf8 when read.
struct RechtText {
  int id;
  const char *name;
  const char *beschreibung;
};

// Looked up by the base of an element right, so one entry serves every element type.
const RechtText kRechteEB[] = {
    {reAnzeigen, "anzeigen", "vorhandene "},
    {reBearbeiten, "bearbeiten", "neu anlegen oder bestehende bearbeiten"},
    {reLoeschen, "löschen", "löschen"},
    {reMerkmalDefinieren, "Kategorie/Merkmal definieren", "neue Kategorien und Merkmale definieren oder bestehende ändern"},
    {reDetailDefinieren, "Zusatzdaten definieren", "neue Felder für Zusatzdaten anlegen"},
};

const RechtText kRechte[] = {
    {rAdministrator, "Administrator", "Mitarbeiter mit Administratorrechte dürfen alles."},
    {rDatensicherungErstellen, "Datensicherung erstellen",
     "Datensicherungen durchführen und Einstellungen für automatische Datensicherung ändern"},
    {rDatensicherungWiederherstellen, "Datensicherung wiederherstellen", "Datensicherungen wiederherstellen"},
    {rImport, "Import", "Importschnittstellen definieren und ausführen"},
    {rExport, "Export", "Exportschnittstellen definieren und ausführen"},
    {rRechteverwaltung, "Rechteverwaltung", "Rechte alle Mitarbeiter vergeben und ändern"},
    {rOptionen, "Optionen", "Einstellungen ändern, im Menü unter Einstellungen/Optionen"},
    {rBerichteErstellen, "Berichte erstellen", "Berichte aus vorhandenen Vorlagen erstellen"},
    {rBerichtvorlagenErstellen, "Berichtvorlagen erstellen", "Vorlagen für Berichte neu erstellen oder bearbeiten"},
    {rDokumenteAnzeigen, "Dokumente anzeigen", "erstellte Dokumente anzeigen"},
    {rZeiterfassungEigene, "Zeiterfassung: eigene eintragen", "eigene Zeiterfassung eintragen"},
    {rZeiterfassungAlleEinsehen, "Zeiterfassung: alle einsehen", "Zeiterfassung aller Mitarbeiter einsehen"},
    {rZeiterfassungAlleEintragen, "Zeiterfassung: alle eintragen",
     "Zeiterfassung für alle Mitarbeiter eintragen oder bearbeiten"},
};

// The entry of a right: general rights by their number, element rights by
// their base (the number modulo 100). nullptr when there is none; an unknown
// general right is told to the user.
const RechtText *findRecht(int RechtID)
{
  // Numbers from 10000 up are treated as general rights and need an exact match. For example,
  // 10006 finds "Rechteverwaltung", while 10099 shows the message and yields no entry.
  if (RechtID >= 10000) {
    for (const RechtText &r : kRechte)
      if (r.id == RechtID)
        return &r;
    fv::showMessage("Name unbekannt für RechtID=" + QString::number(RechtID));
    return nullptr;
  }
  // For example, RechtIDEB(reBearbeiten, 7) = 702 gives base 2 and "bearbeiten". The name does not
  // say which element type the right belongs to.
  const int base = RechtID % 100;
  for (const RechtText &r : kRechteEB)
    if (r.id == base)
      return &r;
  return nullptr;
}

} // namespace

TUserRights::TUserRights(TQVDatabaseHandler *DBHandler, const QString &UserLogin, const QString &UserName, int UserID)
    : FUserID(UserID), FUserName(UserName), FUserLogin(UserLogin), FDBHander(DBHandler)
{
  CheckTable();
  Reload();
}

void TUserRights::CheckTable()
{
  // A failure in TableExists or createTable is logged and swallowed, so construction still goes on
  // to Reload.
  try {
    if (!FDBHander->TableExists("MitarbeiterRechte"))
      FDBHander->createTable("MitarbeiterRechte",
                             {TParamInfo("UserID", ftInteger), TParamInfo("RechtID", ftInteger)});
  } catch (const std::exception &e) {
    FDBHander->addlog("TUserRights.Create: MitarbeiterRechte nicht angelegt: " + QString::fromUtf8(e.what()), llNormal);
  }
}

void TUserRights::Reload()
{
  // The cache is replaced, not merged. The Admin login match is case-sensitive and appends
  // rAdministrator even when it is already stored; a duplicate does not change Check.
  FRechte = GetRechte(FUserID);
  if (FUserLogin == QLatin1String("Admin"))
    FRechte.append(rAdministrator);
}

QList<int> TUserRights::GetRechte(int UserID) const
{
  QList<int> rechte;
  // Each call queries the database. No caching or Admin login rule applies here, so these rights
  // contain rAdministrator only if it is stored.
  TQVDataSet *ds = FDBHander->OpenSQL("SELECT RechtID FROM MitarbeiterRechte WHERE UserID=:p1", TVariantArray{UserID});
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next())
    rechte.append(ds->Fields(0).AsInteger());
  return rechte;
}

bool TUserRights::Check(const QList<int> &rechte, int RechtID, bool ShowMeldung) const
{
  // The administrator right anywhere in the list grants every RechtID, general or element.
  for (int r : rechte)
    if (r == RechtID || r == rAdministrator)
      return true;
  if (ShowMeldung)
    fv::showMessage("Sie verfügen nicht über das notwendige Recht (" + GetRechtName(RechtID) + ")");
  return false;
}

bool TUserRights::HasRight(int RechtID, bool ShowMeldung) const
{
  return Check(FRechte, RechtID, ShowMeldung);
}

bool TUserRights::HasRight(int UserID, int RechtID, bool ShowMeldung) const
{
  // Unlike the one-argument overload, this one reads the other user's rows fresh each time and
  // ignores FRechte.
  return Check(GetRechte(UserID), RechtID, ShowMeldung);
}

bool TUserRights::HasRightEB(int RechtID, int ElementTypID, bool ShowMeldung) const
{
  return HasRight(RechtIDEB(RechtID, ElementTypID), ShowMeldung);
}

bool TUserRights::HasRightEB(int UserID, int RechtID, bool ShowMeldung, int ElementTypID) const
{
  // ShowMeldung comes before ElementTypID in this overload, the reverse of the one-user variant
  // above.
  return HasRight(UserID, RechtIDEB(RechtID, ElementTypID), ShowMeldung);
}

QList<int> TUserRights::GetRechteAllOhneEB()
{
  QList<int> ids;
  // The order is the table order, which follows the TRecht numbers.
  for (const RechtText &r : kRechte)
    ids.append(r.id);
  return ids;
}

QList<int> TUserRights::GetRechteAllEB()
{
  QList<int> ids;
  for (const RechtText &r : kRechteEB)
    ids.append(r.id);
  return ids;
}

QString TUserRights::GetRechtName(int RechtID)
{
  const RechtText *r = findRecht(RechtID);
  return r ? QString::fromUtf8(r->name) : QString();
}

QString TUserRights::GetRechtBeschreibung(int RechtID)
{
  const RechtText *r = findRecht(RechtID);
  return r ? QString::fromUtf8(r->beschreibung) : QString();
}

void TUserRights::ClearRechte(int UserID)
{
  FDBHander->ExecSQL("DELETE FROM MitarbeiterRechte WHERE UserID=:p1", TVariantArray{UserID});
}

void TUserRights::AddRecht(int UserID, int RechtID)
{
  FDBHander->ExecSQL("INSERT INTO MitarbeiterRechte (UserID,RechtID) values (:pUserID,:pRechtID)",
                     TVariantArray{UserID, RechtID});
}

void TUserRights::AddRechtEB(int UserID, int RechtID, int ElementTypID)
{
  AddRecht(UserID, RechtIDEB(RechtID, ElementTypID));
}

void TUserRights::SetRechte(int UserID, const QList<int> &Rechte)
{
  // Deleting and re-inserting in one transaction means a failed insert rolls back to the old
  // rights instead of leaving the user with only some of them.
  FDBHander->BeginTrans();
  try {
    ClearRechte(UserID);
    for (int r : Rechte)
      AddRecht(UserID, r);
    // FRechte is not touched. When UserID is the current user, Reload is needed for HasRight to
    // see the new rights.
    FDBHander->CommitTrans();
  } catch (...) {
    FDBHander->RollbackTrans();
    throw;
  }
}
