#pragma once
// E-mail accounts without widgets: the rights level of an employee on an
// account, deleting an account with everything it owns, and saving the
// rights grid of the account dialog.
#include <QString>
#include <QStringList>
#include <vector>

class TEntityBean;
class TEBEmailAccount;
class TQVDatabaseHandler;

namespace fv::mail {

// The five levels in ascending order, as the rights grid shows them.
QStringList RightsLevelTexts();

// What needs which level at least.
enum class EmailRight { See = 1, Fetch = 2, Send = 3, Delete = 4 };

// The level of the employee on the account: the assignment's level, 0 without
// one; 4 for everybody while the rights are not in force (the all-users
// value 10186 off).
int EmailRightsLevel(bool rightsInForce, int mitarbeiterID, TEBEmailAccount *account);
bool HasEmailRight(bool rightsInForce, int mitarbeiterID, TEBEmailAccount *account, EmailRight right);

inline const QString kAccountLockedText = QStringLiteral(
    "Das Email-Konto wird gerade von einem anderem Nutzer verwendet und ist deshalb gesperrt. Führen Sie ggfs. eine "
    "Datenbank-Reorganisation durch (Menü Extras\\Datenbankreorganisation).");

// Deletes the account with its mails (parts and filings included), folders,
// employee assignments and fetched-message rows in one transaction, under the
// account's lock. False (nothing deleted) while another session holds the lock.
bool DeleteEmailAccount(TQVDatabaseHandler *handler, int accountID);

// One row of the rights grid.
struct RightsRow {
  int mitarbeiterID = -1;
  QString name; // "<Nachname>, <Vorname>"
  int level = 0;
  bool isDefault = false;
};
// The grid's rows: every employee in list order with the account's levels.
std::vector<RightsRow> LoadRightsRows(TQVDatabaseHandler *handler, TEBEmailAccount *account);
// Stores the rows; returns the warning lines for default accounts below
// "send" (saving goes on). Clears the default flag of the employee's other
// accounts where a row sets it.
QStringList SaveRightsRows(TQVDatabaseHandler *handler, TEBEmailAccount *account, const std::vector<RightsRow> &rows);

} // namespace fv::mail
