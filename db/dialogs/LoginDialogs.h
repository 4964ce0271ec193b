#pragma once
// The login and password dialogs: thin forms over fv::LoginLogic.
#include "db/Employees.h"
#include <QDialog>

class QLineEdit;

namespace fv {
// Tells from typed characters whether Caps Lock is on: a capital letter
// without Shift, or a small one with Shift.
class CapsLockWatch : public QObject {
public:
  using QObject::QObject;
  bool on() const { return m_on; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool m_on = false;
};
} // namespace fv

class TFPasswortAendern : public QDialog {
  Q_OBJECT
public:
  TFPasswortAendern(fv::LoginLogic &logic, QWidget *parent = nullptr);
  void setLogin(const QString &login, const QString &password);
  QString login() const;
  QString newPassword() const;
  // The OK button's work; true when the password was changed.
  bool tryAccept();

private:
  fv::LoginLogic &m_logic;
  QLineEdit *eLogin, *eAltPasswort, *eNeuPasswort, *eNeuPasswort2;
  fv::CapsLockWatch *m_caps;
};

class TFLoginDialog : public QDialog {
  Q_OBJECT
public:
  TFLoginDialog(fv::LoginLogic &logic, QWidget *parent = nullptr);
  int UserID() const { return m_userId; }
  // The OK button's work; true when the login was accepted.
  bool tryAccept();
  void changePassword();
  QLineEdit *loginEdit() const { return eLogin; }
  QLineEdit *passwordEdit() const { return ePasswort; }

  // Shows the dialog modally: the employee's ID, or -1 when cancelled.
  static int Execute(fv::LoginLogic &logic, QWidget *parent = nullptr);

private:
  fv::LoginLogic &m_logic;
  QLineEdit *eLogin, *ePasswort;
  fv::CapsLockWatch *m_caps;
  int m_userId = -1;
};
