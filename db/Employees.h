#pragma once
// What the login needs of the employees: their logins, stored passwords and the
// first employee. The element layer can replace the table-based directory
// with one on its employee elements (TdbAccess::SetEmployeeDirectoryFactory).
#include "db/DatabaseHandler.h"
#include <functional>
#include <optional>
#include <vector>

namespace fv {

struct EmployeeInfo {
  int ID = -1;
  QString Login;
  QString Name;
  QString Passwort;  // stored form (see PasswordHash.h)
  bool IsAdmin = false;
  bool IsReadOnly = false;
};

class EmployeeDirectory {
public:
  virtual ~EmployeeDirectory() = default;
  // Active employees whose login equals `login` (ignoring case), lowest ID first.
  virtual std::vector<EmployeeInfo> findByLogin(const QString &login) = 0;
  virtual std::optional<EmployeeInfo> load(int id) = 0;
  virtual void storePassword(int id, const QString &stored) = 0;
  // The administrator of a new database: administrator, read-only, login
  // "Admin", no password, first and last name "Administrator"; returns its ID.
  virtual int createAdministrator() = 0;
};

// On the employee table "Mitarbeiter" with the element's standard columns.
class SqlEmployeeDirectory : public EmployeeDirectory {
public:
  explicit SqlEmployeeDirectory(std::function<TQVDatabaseHandler *()> handler) : m_handler(std::move(handler)) {}
  std::vector<EmployeeInfo> findByLogin(const QString &login) override;
  std::optional<EmployeeInfo> load(int id) override;
  void storePassword(int id, const QString &stored) override;
  int createAdministrator() override;

private:
  std::vector<EmployeeInfo> select(const QString &where, const TVariantArray &params);
  std::function<TQVDatabaseHandler *()> m_handler;
};

// The checks behind the login and password dialogs, without widgets.
class LoginLogic {
public:
  explicit LoginLogic(EmployeeDirectory &employees) : m_employees(employees) {}
  // Login dialog OK: the employee's ID, or -1 with the text to show in *message.
  int checkLogin(const QString &login, const QString &password, bool capsLock, QString *message);
  // Password dialog OK: true after storing (the text to show in *message either way).
  bool changePassword(const QString &login, const QString &oldPassword, const QString &newPassword,
                      const QString &repeat, bool capsLock, QString *message);

private:
  // The first employee with that login whose password matches; upgrades a legacy digest.
  int match(const QString &login, const QString &password);
  EmployeeDirectory &m_employees;
};

} // namespace fv
