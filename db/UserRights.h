#pragma once
// Numbered rights of employees (table MitarbeiterRechte) and the checks every
// show, edit and delete path asks before acting. Element rights are a base
// (TRechtEB) plus 100 times the element type ID; general rights are numbers
// from 10001 (TRecht). The employee with the login "Admin" holds every right.
#include <QList>
#include <QString>

class TQVDatabaseHandler;

// Bases of the per-element-type rights.
enum TRechtEB : int {
  reAnzeigen = 1,          // "anzeigen"
  reBearbeiten = 2,        // "bearbeiten"
  reLoeschen = 3,          // "löschen"
  reMerkmalDefinieren = 4, // "Kategorie/Merkmal definieren"
  reDetailDefinieren = 5   // "Zusatzdaten definieren"
};

// General rights.
enum TRecht : int {
  rAdministrator = 10001,
  rDatensicherungErstellen = 10002,
  rDatensicherungWiederherstellen = 10003,
  rImport = 10004,
  rExport = 10005,
  rRechteverwaltung = 10006,
  rOptionen = 10007,
  rBerichteErstellen = 10008,
  rBerichtvorlagenErstellen = 10009,
  rDokumenteAnzeigen = 10010,
  rZeiterfassungEigene = 10011,
  rZeiterfassungAlleEinsehen = 10012,
  rZeiterfassungAlleEintragen = 10013
};

class TUserRights {
public:
  // Ensures the table (a failure to create it is logged and ignored) and
  // loads the employee's rights.
  TUserRights(TQVDatabaseHandler *DBHandler, const QString &UserLogin, const QString &UserName, int UserID);

  int UserID() const { return FUserID; }
  QString UserName() const { return FUserName; }
  QString UserLogin() const { return FUserLogin; }
  void SetDBHandler(TQVDatabaseHandler *handler) { FDBHander = handler; }

  // Re-reads the rights; the login "Admin" (exactly so) adds the administrator right.
  void Reload();

  // True when the right or the administrator right is held; otherwise, with
  // ShowMeldung, tells the user which right is missing.
  bool HasRight(int RechtID, bool ShowMeldung) const;
  bool HasRight(int UserID, int RechtID, bool ShowMeldung) const;
  bool HasRightEB(int RechtID, int ElementTypID, bool ShowMeldung) const;
  bool HasRightEB(int UserID, int RechtID, bool ShowMeldung, int ElementTypID) const;

  // The checks of the element pages and editors, by element type ID.
  bool CanShow(int ElementTypID, bool ShowMeldung = true) const { return HasRightEB(reAnzeigen, ElementTypID, ShowMeldung); }
  bool CanEdit(int ElementTypID, bool ShowMeldung = true) const { return HasRightEB(reBearbeiten, ElementTypID, ShowMeldung); }
  bool CanDelete(int ElementTypID, bool ShowMeldung = true) const { return HasRightEB(reLoeschen, ElementTypID, ShowMeldung); }
  bool CanDefineMerkmale(int ElementTypID, bool ShowMeldung = true) const
  {
    return HasRightEB(reMerkmalDefinieren, ElementTypID, ShowMeldung);
  }
  bool CanDefineDetails(int ElementTypID, bool ShowMeldung = true) const
  {
    return HasRightEB(reDetailDefinieren, ElementTypID, ShowMeldung);
  }

  QList<int> GetRechte(int UserID) const;
  QList<int> GetCurrentRechte() const { return FRechte; }
  static QList<int> GetRechteAllOhneEB();
  static QList<int> GetRechteAllEB();
  static int RechtIDEB(int RechtID, int ElementTypID) { return RechtID + ElementTypID * 100; }

  // Name and description; an unknown general right shows
  // "Name unbekannt für RechtID=<id>" and gives empty texts.
  static QString GetRechtName(int RechtID);
  static QString GetRechtBeschreibung(int RechtID);

  void ClearRechte(int UserID);
  void AddRecht(int UserID, int RechtID);
  void AddRechtEB(int UserID, int RechtID, int ElementTypID);
  // Replaces all rights of the employee in one transaction.
  void SetRechte(int UserID, const QList<int> &Rechte);

private:
  void CheckTable();
  bool Check(const QList<int> &rechte, int RechtID, bool ShowMeldung) const;

  int FUserID;
  QString FUserName;
  QString FUserLogin;
  QList<int> FRechte;
  TQVDatabaseHandler *FDBHander;
};
