/*
 * Shows the progress of a mail retrieval run, asks for a mailbox login, and drives the interactive
 * steps around the run. runEmailRetrieval builds connections from ProgramConnectionContext and
 * creates a RetrievalRun. The run's changed callback repaints TFEmailEingangStatus through
 * showRows, and the call to run.run() blocks until the run ends. The dialog's cancel button
 * reaches the run only through onCancel. setRunning must be called with true and later with false
 * as a pair, because it also sets and restores the application's override cursor.
 * TestIncomingConnectionInteractive stores a server certificate fingerprint as trusted, and it
 * does so only after the user says yes.
 */
#include "mail/retrieval/FEmailEingangStatus.h"

#include "core/Config.h"
#include "db/DbAccess.h"
#include "db/SecretStore.h"
#include "model/EBEmailAccount.h"
#include "platform/Notifier.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

using fv::mail::RowIcon;

namespace {
constexpr int kAutoCloseValue = 172;

// Maps a row state to a standard style icon; an unknown value gets an empty icon.
QIcon iconFor(RowIcon icon)
{
  QStyle *s = QApplication::style();
  switch (icon) {
  case RowIcon::Working: return s->standardIcon(QStyle::SP_BrowserReload);
  case RowIcon::Ok: return s->standardIcon(QStyle::SP_DialogApplyButton);
  case RowIcon::Warning: return s->standardIcon(QStyle::SP_MessageBoxWarning);
  case RowIcon::Error: return s->standardIcon(QStyle::SP_MessageBoxCritical);
  case RowIcon::Disabled: return s->standardIcon(QStyle::SP_DialogCancelButton);
  default: return {};
  }
}
} // namespace

TFEmailEingangStatus::TFEmailEingangStatus(QWidget *parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("TFEmailEingangStatus"));
  setWindowTitle(QStringLiteral("Prüfen auf neue Emails"));
  auto *layout = new QVBoxLayout(this);
  gridStatus = new QTreeWidget(this);
  gridStatus->setObjectName(QStringLiteral("gridStatus"));
  gridStatus->setRootIsDecorated(false);
  gridStatus->setHeaderLabels({QStringLiteral("Email-Konto"), QStringLiteral("Fortschritt"), QStringLiteral("Status")});
  gridStatus->header()->setStretchLastSection(true);
  layout->addWidget(gridStatus);
  cAutoclose = new QCheckBox(QStringLiteral("automatisch schließen bei erfolgreichem Abruf"), this);
  cAutoclose->setObjectName(QStringLiteral("cAutoclose"));
  layout->addWidget(cAutoclose);
  bClose = new QPushButton(QStringLiteral("Schließen"), this);
  bClose->setObjectName(QStringLiteral("bClose"));
  layout->addWidget(bClose, 0, Qt::AlignRight);
  // One button serves both states. During a run it forwards to onCancel, if one is set, and the
  // dialog stays open; after the run it accepts and closes the dialog.
  connect(bClose, &QPushButton::clicked, this, [this] {
    if (m_running) {
      if (onCancel) onCancel();
    } else {
      accept();
    }
  });
  resize(640, 300);
}

// Reuses the existing tree items and trims only the surplus from the end, so repeated updates
// rewrite items in place; for example, 5 items and 3 rows delete the last two items and rewrite
// the first three.
void TFEmailEingangStatus::showRows(const std::vector<fv::mail::RetrievalRow> &rows)
{
  while (gridStatus->topLevelItemCount() > int(rows.size())) delete gridStatus->takeTopLevelItem(gridStatus->topLevelItemCount() - 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    QTreeWidgetItem *item = gridStatus->topLevelItem(int(i));
    if (!item) item = new QTreeWidgetItem(gridStatus);
    const auto &r = rows[i];
    item->setText(0, r.name);
    item->setIcon(0, iconFor(r.icon));
    // The icon state is also kept as an int under Qt::UserRole, so it can be read back from the
    // item.
    item->setData(0, Qt::UserRole, int(r.icon));
    item->setText(1, QString::number(r.progress) + QStringLiteral(" %"));
    // Several status texts of one account appear as separate lines in the Status column.
    item->setText(2, r.texts.join(QLatin1Char('\n')));
  }
}

void TFEmailEingangStatus::setRunning(bool running)
{
  m_running = running;
  bClose->setText(running ? QStringLiteral("Abbrechen") : QStringLiteral("Schließen"));
  // Qt stacks override cursors, so each call with true needs exactly one later call with false to
  // restore the cursor.
  if (running) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

bool TFEmailEingangStatus::autoClose() const { return cAutoclose->isChecked(); }
void TFEmailEingangStatus::setAutoClose(bool value) { cAutoclose->setChecked(value); }

void TFEmailEingangStatus::reject()
{
  // Escape reaches reject; during a run it is swallowed, so the status window cannot be dismissed
  // while accounts are still being fetched.
  if (!m_running) QDialog::reject();
}

void TFEmailEingangStatus::closeEvent(QCloseEvent *event)
{
  // Closing through the title bar is refused during a run for the same reason.
  if (m_running) event->ignore();
  else QDialog::closeEvent(event);
}

TFEmailAccountPassword::TFEmailAccountPassword(const QString &accountName, const QString &login,
                                               const QString &password, const QString &errorText, QWidget *parent)
    : QDialog(parent)
{
  setObjectName(QStringLiteral("TFEmailAccountPassword"));
  setWindowTitle(QStringLiteral("Fehler beim Login"));
  auto *layout = new QVBoxLayout(this);
  auto *caption = new QLabel(QStringLiteral("Email-Konto \"") + accountName + QStringLiteral("\""), this);
  layout->addWidget(caption);
  auto *form = new QFormLayout;
  eLogin = new QLineEdit(login, this);
  eLogin->setObjectName(QStringLiteral("eLogin"));
  ePassword = new QLineEdit(password, this);
  ePassword->setObjectName(QStringLiteral("ePassword"));
  ePassword->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Login:"), eLogin);
  form->addRow(QStringLiteral("Passwort:"), ePassword);
  layout->addLayout(form);
  auto *detail = new QLabel(errorText, this);
  detail->setObjectName(QStringLiteral("lDetail"));
  detail->setWordWrap(true);
  layout->addWidget(detail);
  cSave = new QCheckBox(QStringLiteral("Passwort speichern"), this);
  cSave->setObjectName(QStringLiteral("cSave"));
  layout->addWidget(cSave);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("bOK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

fv::mail::PasswordPromptResult TFEmailAccountPassword::result() const
{
  // The first field is always true here; for a cancelled dialog, the caller returns a default
  // PasswordPromptResult instead of calling this.
  return {true, eLogin->text(), ePassword->text(), cSave->isChecked()};
}

namespace fv::mail {

namespace {
QString trustKey(int accountID)
{
  // There is one config key per account, e.g. account 7 uses "EmailZertifikat_7_Eingang"; the
  // interactive test writes it and trustedFingerprint reads it.
  return QStringLiteral("EmailZertifikat_%1_Eingang").arg(accountID);
}
} // namespace

ConnectionContext ProgramConnectionContext(TdbAccess &dm, QWidget *dialogParent)
{
  ConnectionContext c;
  c.handler = dm.GetByIndex(dbMain);
  c.applicationData = dm.Config()->Path.ApplicationData;
  c.installID = dm.getConfigParam(QStringLiteral("Install_ID"), QString(), true);
  // The secret store's key file sits next to the config database; whether the database holds
  // secrets is answered through a callback against the main database handler.
  c.secrets = std::make_shared<SecretStore>(SecretStore::keyFileBeside(dm.ConfigDbFileName()),
                                            [&dm] { return SecretStore::databaseHoldsSecrets(dm.GetByIndex(dbMain)); });
  // These lambdas capture dm by reference, so the returned context and any connections built from
  // it must not outlive dm.
  c.trustedFingerprint = [&dm](int accountID) { return dm.getConfigParam(trustKey(accountID), QString()); };
  c.askPassword = [dialogParent](TEBEmailAccount *account, const QString &login, const QString &password,
                                 const QString &errorText) {
    TFEmailAccountPassword dialog(account->GetName(), login, password, errorText, dialogParent);
    // Cancelling the login dialog yields a default-constructed PasswordPromptResult instead of the
    // dialog's fields.
    if (dialog.exec() != QDialog::Accepted) return PasswordPromptResult{};
    return dialog.result();
  };
  return c;
}

QString TestIncomingConnectionInteractive(TdbAccess &dm, QWidget *parent, TEBEmailAccount *account)
{
  TFEmailConnections connections(ProgramConnectionContext(dm, parent));
  QString text = TestIncomingConnection(connections, account);
  // An empty fingerprint skips the question, and the first test's text is returned.
  const QString fp = connections.lastUntrustedFingerprint();
  // Only here, on an explicit yes, may a certificate without a trusted chain be accepted.
  if (!fp.isEmpty() &&
      fv::ask(QStringLiteral("Das Zertifikat des Email-Eingangsservers ist nicht vertrauenswürdig.\r\nSHA-256-Fingerabdruck: ") +
                  fp + QStringLiteral("\r\nVergleichen Sie den Fingerabdruck mit dem Ihres Anbieters. Möchten Sie diesem "
                                      "Zertifikat für dieses Email-Konto vertrauen?"),
              fv::mbYes | fv::mbNo, fv::mbNo) == fv::mbYes) {
    // After the user agrees, the fingerprint is saved under the account's key, and the test is
    // repeated with freshly built connections; the repeat's text replaces the first result.
    dm.setConfigParam(trustKey(account->GetID()), fp);
    TFEmailConnections again(ProgramConnectionContext(dm, parent));
    text = TestIncomingConnection(again, account);
  }
  return text;
}

bool runEmailRetrieval(QWidget *parent, TdbAccess &dm)
{
  TConfig *config = dm.Config();
  TFEmailConnections connections(ProgramConnectionContext(dm, parent));
  TFEmailEingangStatus window(parent);
  RetrievalRun::Context ctx;
  ctx.handler = dm.GetByIndex(dbMain);
  ctx.rightsInForce = config->getValueB(10186);
  // Without a current user, the run works with mitarbeiterID -1.
  ctx.mitarbeiterID = dm.CurrentUser() ? dm.CurrentUser()->ID : -1;
  RetrievalRun *runPtr = nullptr;
  // runPtr is still null while ctx, including this callback, is handed to the RetrievalRun
  // constructor; the guard ignores any change reported before the assignment below.
  ctx.changed = [&] {
    if (!runPtr) return;
    window.showRows(runPtr->rows());
    window.raise();
    // processEvents lets the window repaint and lets the Abbrechen button deliver onCancel while
    // run.run() blocks this thread.
    QApplication::processEvents();
  };
  RetrievalRun run(connections, ctx);
  runPtr = &run;
  window.onCancel = [&run] { run.cancel(); };
  window.setAutoClose(config->getValueB(kAutoCloseValue));
  window.show();
  window.setRunning(true);
  // prepare reports whether any of the main database's accounts can be fetched; run is called in
  // either case.
  const bool any = run.prepare(RetrievalRun::AccountIDs(ctx.handler));
  run.run();
  window.setRunning(false);
  window.showRows(run.rows());
  // The non-modal window is hidden. It is shown again modally only when there were accounts, the
  // run was not cancelled, and either auto-close is off or an error occurred.
  window.hide();
  if (!any) fv::showWarning(kNoFetchableAccountsText);
  if (any && !run.cancelled() && (!window.autoClose() || run.hasErrors())) window.exec();
  // The checkbox state is written back even after a cancel, so the next run starts with the user's
  // last choice.
  config->setValueB(kAutoCloseValue, window.autoClose());
  return any;
}

} // namespace fv::mail
