/*
 * Implements the employee directory on the Mitarbeiter table, and the login and password-change
 * checks that work with any directory. SqlEmployeeDirectory asks its getter for the handler on
 * every call. Its reads and its password update touch only rows with VersionHistoryActive=1.
 * LoginLogic checks the input, fetches every employee with the given login, and takes the first
 * one whose stored value accepts the password. It upgrades a legacy digest along the way.
 */
#include "db/Employees.h"
#include "core/DateSerial.h"
#include "db/PasswordHash.h"

namespace fv {

std::vector<EmployeeInfo> SqlEmployeeDirectory::select(const QString &where, const TVariantArray &params) {
  TQVDatabaseHandler *h = m_handler();
  std::vector<EmployeeInfo> out;
  // The caller's clause is ANDed with the active-row filter and its :p1 is bound from params.
  // ORDER BY [ID] gives the lowest-ID-first order that match relies on when several employees
  // share a login.
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID],[Login],[Name],[Passwort],[IsAdmin],[IsReadOnly] FROM "
                                             "[Mitarbeiter] WHERE ") +
                                  where + QStringLiteral(" AND ([VersionHistoryActive]=1) ORDER BY [ID]"),
                              params);
  DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) {
    EmployeeInfo e;
    e.ID = ds->Fields(0).AsInteger();
    e.Login = ds->Fields(1).AsString();
    e.Name = ds->Fields(2).AsString();
    e.Passwort = ds->Fields(3).AsString();
    e.IsAdmin = ds->Fields(4).AsBoolean();
    e.IsReadOnly = ds->Fields(5).AsBoolean();
    out.push_back(e);
  }
  return out;
}

std::vector<EmployeeInfo> SqlEmployeeDirectory::findByLogin(const QString &login) {
  // Several active employees may share a login, and all of them are returned.
  return select(QStringLiteral("(Login=:p1)"), {login});
}

std::optional<EmployeeInfo> SqlEmployeeDirectory::load(int id) {
  auto rows = select(QStringLiteral("([ID]=:p1)"), {id});
  // An unknown or inactive ID gives nullopt.
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

void SqlEmployeeDirectory::storePassword(int id, const QString &stored) {
  // Also stamps ModifiedTime with the current serial; an inactive row with that ID stays
  // untouched.
  m_handler()->ExecSQL(QStringLiteral("UPDATE [Mitarbeiter] SET [Passwort]=:p1, [ModifiedTime]=:p2 WHERE [ID]=:p3 AND "
                                      "[VersionHistoryActive]=1"),
                       TVariantArray{stored, nowSerial(), id});
}

int SqlEmployeeDirectory::createAdministrator() {
  TQVDatabaseHandler *h = m_handler();
  const int id = h->getUniqueID();
  const double now = nowSerial();
  // The reused :pNow fills both CreatedTime and ModifiedTime. Creator, modifier and owner are -1,
  // and the password is the empty string, which checkPassword reports as NoPassword, so any
  // password logs this employee in until one is set.
  h->ExecSQL(QStringLiteral("INSERT INTO [Mitarbeiter] ([ID],[CreatedTime],[CreatedUser],[ModifiedTime],[ModifiedUser],"
                            "[OwnerUser],[Locked],[VersionDB],[VersionHistory],[VersionHistoryActive],[Name],[Vorname],"
                            "[Nachname],[Login],[Passwort],[IsAdmin],[IsReadOnly],[IsLoggedIn],[Bemerkungen],[Archiv]) "
                            "values (:pID,:pNow,-1,:pNow,-1,-1,0,1,1,1,:pName,:pName,:pName,:pLogin,'',1,1,0,"
                            ":pBem,0)"),
             TParamInfoArray{
                 TParamInfo(QStringLiteral("pID"), ftInteger, -1, id),
                 TParamInfo(QStringLiteral("pNow"), ftDateTime, -1, now),
                 TParamInfo(QStringLiteral("pName"), ftString, 255, QStringLiteral("Administrator")),
                 TParamInfo(QStringLiteral("pLogin"), ftString, 255, QStringLiteral("Admin")),
                 TParamInfo(QStringLiteral("pBem"), ftMemo, -1,
                            QStringLiteral("Der Administrator kann alle Daten im Programm einsehen, ändern und löschen."))});
  return id;
}

int LoginLogic::match(const QString &login, const QString &password) {
  for (const EmployeeInfo &e : m_employees.findByLogin(login)) {
    const PasswordCheck c = checkPassword(e.Passwort, password);
    // Only Mismatch skips a candidate: NoPassword is accepted like a match, and only MatchLegacy
    // stores a fresh salted hash before returning. The first accepted candidate wins even if a
    // later one would also accept.
    if (c == PasswordCheck::Mismatch) continue;
    if (needsRehash(c)) m_employees.storePassword(e.ID, hashPassword(password));
    return e.ID;
  }
  return -1;
}

int LoginLogic::checkLogin(const QString &loginText, const QString &password, bool capsLock, QString *message) {
  // Surrounding spaces in the login are dropped; a blank login fails without querying the
  // directory.
  const QString login = loginText.trimmed();
  if (login.isEmpty()) {
    *message = QStringLiteral("Bitte tragen Sie Login und Passwort ein. Das Administrator-Login lautet \"Admin\" und hat "
                              "bei der Erstinstallation kein Passwort.");
    return -1;
  }
  const int id = match(login, password);
  if (id < 0) {
    *message = QStringLiteral("Das Login oder Passwort ist nicht korrekt.");
    // Unknown login and wrong password produce the same text.
    if (capsLock)
      *message += QStringLiteral("\nBitte beachten Sie, dass die Feststelltaste für Großschreibung (Caps-Lock) "
                                 "aktiviert ist.");
    return -1;
  }
  // Every path writes *message, so it must point to a string.
  message->clear();
  return id;
}

bool LoginLogic::changePassword(const QString &loginText, const QString &oldPassword, const QString &newPassword,
                                const QString &repeat, bool capsLock, QString *message) {
  const QString login = loginText.trimmed();
  if (login.isEmpty()) {
    *message = QStringLiteral("Bitte tragen Sie das Login ein, zu dem Sie das Passwort ändern wollen.");
    return false;
  }
  // The checks run in this order: empty login, repeat differs, new equals old, then the old
  // password against the directory. The first one that fails decides the message.
  if (newPassword != repeat) {
    *message = QStringLiteral("Das neue Passwort und die Wiederholung des neuen Passworts stimmen nicht überein.\nDie "
                              "Wiederholung dient dazu, Tippfehler auszuschließen.");
    return false;
  }
  if (newPassword == oldPassword) {
    *message = QStringLiteral("Das neue Passwort und das alte Passwort sind identisch.");
    return false;
  }
  // Verifying the old password through match may already store an upgraded legacy digest; the
  // store below then overwrites it.
  const int id = match(login, oldPassword);
  if (id < 0) {
    *message = QStringLiteral("Das Login oder das bisherige Passwort ist nicht korrekt.");
    if (capsLock)
      *message += QStringLiteral("\nBitte beachten Sie, dass die Feststelltaste für Großschreibung (Caps-Lock) "
                                 "aktiviert ist.");
    return false;
  }
  // The new password is always stored salted, also when the previous stored value was empty.
  m_employees.storePassword(id, hashPassword(newPassword));
  *message = QStringLiteral("Das Passwort wurde geändert.");
  return true;
}

} // namespace fv
