#pragma once
// What the rights dialog does, without widgets: the employees, the element
// rights per element type and base, the general rights, the pending changes
// and the login-dialog setting. Storing replaces the employee's rights in one
// transaction (TUserRights::SetRechte).
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class TQVDatabaseHandler;
class TUserRights;
class TElementTypInfos;

namespace fv {

class RechteEditLogic {
public:
  struct Employee {
    int ID = -1;
    QString Login;
    QString Nachname, Vorname, Vorname2;
    // surname + ", " + first name + " " + second first name
    QString DisplayName() const;
  };
  struct Context {
    std::function<TQVDatabaseHandler *()> handler;  // fetched per use
    TUserRights *rights = nullptr;                   // the logged-in employee's rights
    TElementTypInfos *types = nullptr;
    std::function<bool()> loginDialog;               // "Logindialog beim Programmstart anzeigen"
    std::function<void(bool)> setLoginDialog;
  };

  // Opening requires "Rechteverwaltung"; tells the user otherwise.
  static bool MayOpen(const TUserRights &rights);

  explicit RechteEditLogic(Context context);

  // Rows of the grid: the element types by index, with their plural captions.
  int TypeCount() const;
  QString TypeCaption(int typeIndex) const;
  // The five bases, in column order, and their names.
  static QList<int> Bases();
  // The general rights of the list "Sonstige Rechte:", in order.
  static QList<int> GeneralRights();

  const std::vector<Employee> &Employees() const { return m_employees; }
  // Index into Employees(), -1 when none is selected.
  int CurrentEmployee() const { return m_current; }
  QString GroupCaption() const { return m_caption; }
  // Grid and list can be changed (an employee is selected).
  bool Editable() const { return m_current >= 0; }
  // "Übernehmen" is enabled.
  bool Modified() const { return m_modified; }

  bool ElementCheck(int typeIndex, int base) const;
  void SetElementCheck(int typeIndex, int base, bool checked);
  bool GeneralCheck(int index) const;
  void SetGeneralCheck(int index, bool checked);

  // Chooses an employee. Pending changes are asked about first (Yes stores,
  // No drops, Cancel keeps the current employee: false). The employee with
  // the login "Admin" is refused and leaves no employee selected (false).
  bool SelectEmployee(int index);
  // "Übernehmen": stores the checks for the selected employee; on a database
  // error tells the user, keeps the changes pending and returns false.
  bool Store();

  bool LoginDialog() const { return m_loginDialog; }
  void SetLoginDialog(bool on) { m_loginDialog = on; }
  // "Schließen": pending changes and a changed login setting are asked
  // about; true when the dialog may close (the setting is then written).
  bool Close();
  // Closing by other means (and "Abbrechen"): only pending changes are asked
  // about; the login setting is not written. True when the dialog may close.
  bool CloseRequested();

private:
  void loadEmployees();
  void clearChecks();
  // Yes/No/Cancel on pending changes; false on Cancel or a failed store.
  bool settlePending();

  Context m_context;
  std::vector<Employee> m_employees;
  int m_current = -1;
  QString m_caption;
  bool m_modified = false;
  std::vector<std::vector<bool>> m_elementChecks;  // [type index][base - 1]
  std::vector<bool> m_generalChecks;
  bool m_loginDialogBefore = false;
  bool m_loginDialog = false;
};

} // namespace fv
