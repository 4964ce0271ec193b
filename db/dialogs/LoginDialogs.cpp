/*
 * Builds the login dialog and the password-change dialog as forms whose checks are all left to
 * fv::LoginLogic. checkLogin returns an employee ID, or a negative value with a message.
 * changePassword returns success with a message. A fv::CapsLockWatch filter sits on the password
 * fields, and its guess is passed to those checks. The login dialog can open the password dialog;
 * when that is accepted, the new credentials are copied back and a login is tried at once.
 */
#include "db/dialogs/LoginDialogs.h"
#include "platform/Notifier.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace fv {
bool CapsLockWatch::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(event);
    const QString t = k->text();
    // Only a single typed letter that has distinct upper and lower forms updates the guess;
    // digits, Enter and caseless letters keep the last state. For example, "A" without Shift gives
    // true != false, so on; "a" with Shift gives false != true, so on; "A" with Shift gives off.
    if (t.size() == 1 && t[0].isLetter() && t[0].toUpper() != t[0].toLower()) {
      const bool shift = k->modifiers() & Qt::ShiftModifier;
      m_on = t[0].isUpper() != shift;
    }
  }
  // The key is never consumed, so the field still receives it as usual.
  return QObject::eventFilter(watched, event);
}
} // namespace fv

namespace {

// Bold title over the text. Both are HTML-escaped before the newlines become <br>, so a "<" or "&"
// in them shows literally and only the inserted breaks act as markup.
QLabel *header(const QString &title, const QString &text) {
  auto *l = new QLabel(QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>") +
                       text.toHtmlEscaped().replace(u'\n', QLatin1String("<br>")));
  l->setObjectName(QStringLiteral("lHeader"));
  return l;
}

// The field has no parent until a form row adopts it. The object name lets it be found by name,
// and password fields hide what is typed.
QLineEdit *edit(const char *name, bool password) {
  auto *e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(name));
  if (password) e->setEchoMode(QLineEdit::Password);
  return e;
}

} // namespace

TFPasswortAendern::TFPasswortAendern(fv::LoginLogic &logic, QWidget *parent) : QDialog(parent), m_logic(logic) {
  setObjectName(QStringLiteral("FPasswortAendern"));
  setWindowTitle(QStringLiteral("Passwort ändern"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(header(QStringLiteral("Passwort ändern"),
                           QStringLiteral("Bitte tragen Sie das Login, das bisherige\nund das neue Passwort ein.")));
  auto *form = new QFormLayout;
  eLogin = edit("eLogin", false);
  eAltPasswort = edit("eAltPasswort", true);
  eNeuPasswort = edit("eNeuPasswort", true);
  eNeuPasswort2 = edit("eNeuPasswort2", true);
  form->addRow(QStringLiteral("Login:"), eLogin);
  form->addRow(QStringLiteral("Bisheriges Passwort:"), eAltPasswort);
  form->addRow(QStringLiteral("Neues Passwort:"), eNeuPasswort);
  form->addRow(QStringLiteral("Wiederholung\nneues Passwort:"), eNeuPasswort2);
  layout->addLayout(form);
  m_caps = new fv::CapsLockWatch(this);
  // One watch is shared by the three password fields, so whichever field was typed in last decides
  // the Caps Lock state passed to the check.
  for (QLineEdit *e : {eAltPasswort, eNeuPasswort, eNeuPasswort2}) e->installEventFilter(m_caps);
  auto *buttons = new QDialogButtonBox;
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("bOK"));
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("bAbbrechen"));
  // The dialog closes only when tryAccept succeeds; otherwise it stays open with the warning
  // shown.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (tryAccept()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Prefills the login and the old password, so a user coming from the login dialog need only type
// the new password twice.
void TFPasswortAendern::setLogin(const QString &login, const QString &password) {
  eLogin->setText(login);
  eAltPasswort->setText(password);
}

// The login is trimmed, while the new password is returned exactly as typed.
QString TFPasswortAendern::login() const { return eLogin->text().trimmed(); }
QString TFPasswortAendern::newPassword() const { return eNeuPasswort->text(); }

bool TFPasswortAendern::tryAccept() {
  QString msg;
  // All validation, including the repeated entry and the Caps Lock hint, happens in LoginLogic.
  // The message is shown as information on success and as a warning on failure.
  const bool ok = m_logic.changePassword(eLogin->text(), eAltPasswort->text(), eNeuPasswort->text(),
                                         eNeuPasswort2->text(), m_caps->on(), &msg);
  if (ok)
    fv::showInfo(msg);
  else
    fv::showWarning(msg);
  return ok;
}

TFLoginDialog::TFLoginDialog(fv::LoginLogic &logic, QWidget *parent) : QDialog(parent), m_logic(logic) {
  setObjectName(QStringLiteral("FLoginDialog"));
  setWindowTitle(QStringLiteral("Login"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(header(QStringLiteral("Login"),
                           QStringLiteral("Bitte tragen Sie Ihre Zugangsdaten ein. Das Login \nnach der Erstinstallation "
                                          "ist \"Admin\" mit leerem Passwort.")));
  auto *form = new QFormLayout;
  eLogin = edit("eLogin", false);
  ePasswort = edit("ePasswort", true);
  form->addRow(QStringLiteral("Login:"), eLogin);
  form->addRow(QStringLiteral("Passwort:"), ePasswort);
  layout->addLayout(form);
  m_caps = new fv::CapsLockWatch(this);
  ePasswort->installEventFilter(m_caps);
  auto *buttons = new QDialogButtonBox;
  auto *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("bOK"));
  // The OK and password-change buttons are taken out of auto-default handling, so Enter in a field
  // is handled by the returnPressed connections below.
  ok->setAutoDefault(false);
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("bAbbrechen"));
  auto *change = buttons->addButton(QStringLiteral("Passwort ändern"), QDialogButtonBox::ActionRole);
  change->setObjectName(QStringLiteral("bPasswortAendern"));
  change->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (tryAccept()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(change, &QPushButton::clicked, this, &TFLoginDialog::changePassword);
  // Enter in the login moves on, Enter in the password logs in.
  connect(eLogin, &QLineEdit::returnPressed, ePasswort, qOverload<>(&QWidget::setFocus));
  connect(ePasswort, &QLineEdit::returnPressed, this, [this] {
    if (tryAccept()) accept();
  });
  layout->addWidget(buttons);
}

bool TFLoginDialog::tryAccept() {
  QString msg;
  // A negative ID means the login was refused. m_userId is set only on success, so it stays -1
  // until a login is accepted.
  const int id = m_logic.checkLogin(eLogin->text(), ePasswort->text(), m_caps->on(), &msg);
  if (id < 0) {
    fv::showWarning(msg);
    return false;
  }
  m_userId = id;
  return true;
}

void TFLoginDialog::changePassword() {
  // On cancel, this dialog's fields stay as they were.
  TFPasswortAendern dlg(m_logic, this);
  dlg.setLogin(eLogin->text(), ePasswort->text());
  if (dlg.exec() != QDialog::Accepted) return;
  // The changed credentials are copied back and checked immediately, so a successful change also
  // logs the user in and closes this dialog.
  eLogin->setText(dlg.login());
  ePasswort->setText(dlg.newPassword());
  if (tryAccept()) accept();
}

int TFLoginDialog::Execute(fv::LoginLogic &logic, QWidget *parent) {
  TFLoginDialog dlg(logic, parent);
  // Any exit other than Accepted gives -1.
  return dlg.exec() == QDialog::Accepted ? dlg.UserID() : -1;
}
