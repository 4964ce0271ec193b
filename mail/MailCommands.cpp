/*
 * Provides the edit and delete actions for e-mail accounts and registers them in the command
 * registry's services. Editing opens TFEmailAccountEdit on a model built with the account's secret
 * store. The connection tests come from AccountConnectionTests, with the built-in outgoing test as
 * fallback. Deleting asks first and reports a locked account.
 */
#include "mail/MailCommands.h"

#include "db/DbAccess.h"
#include "db/SecretStore.h"
#include "mail/AccountPasswords.h"
#include "mail/EmailAccounts.h"
#include "mail/FEmailAccountEdit.h"
#include "mail/sending/EmailWindows.h"
#include "model/EBEmailAccount.h"
#include "platform/Notifier.h"

namespace fv {

namespace {

// The key file lies beside the configuration database; the lambda keeps a reference to dm, so the
// store must not outlive it.
SecretStore secretsOf(TdbAccess &dm)
{
  return SecretStore(SecretStore::keyFileBeside(dm.ConfigDbFileName()),
                     [&dm] { return SecretStore::databaseHoldsSecrets(dm.GetByIndex(dbMain)); });
}

bool editAccount(CommandHost &host, QWidget *parent, int accountID)
{
  TdbAccess &dm = host.dataModule();
  TQVDatabaseHandler *h = dm.GetByIndex(dbMain);
  const SecretStore secrets = secretsOf(dm);
  // Values kept in the clear by older versions are encrypted once; without
  // a key (another workstation's database) they stay until one is there.
  try {
    // Any std::exception is swallowed, so the dialog still opens when encrypting fails.
    mail::EncryptPlainPasswords(h, secrets);
  } catch (const std::exception &) {
  }
  mail::EmailAccountEditModel model(h, dm.Config(), &secrets, accountID);
  QWidget *dialogParent = parent ? parent : host.dialogParent();
  mail::ConnectionTests tests;
  const AccountConnectionTestServices &services = AccountConnectionTests();
  // The tests capture host, dialogParent and the services by reference; this holds because the
  // modal dialog ends before this function returns. Without an incoming service, the incoming test
  // stays empty and its button disabled.
  if (services.incoming)
    tests.incoming = [&](TEBEmailAccount *account) { return services.incoming(host, dialogParent, account); };
  if (services.outgoing)
    tests.outgoing = [&](TEBEmailAccount *account) { return services.outgoing(host, dialogParent, account); };
  else
    tests.outgoing = [&host](TEBEmailAccount *account) { return mail::TestOutgoingConnection(host, account); };
  TFEmailAccountEdit dialog(model, tests, dialogParent);
  return dialog.exec() == QDialog::Accepted;
}

bool deleteAccount(CommandHost &host, QWidget *, int accountID)
{
  TQVDatabaseHandler *h = host.dataModule().GetByIndex(dbMain);
  TEBEmailAccount *account = TEBEmailAccount::Create(accountID, h);
  // Cancel is the default button, so deleting needs an explicit Yes.
  if (ask(DeleteAccountQuestion(account->GetName()), mbYes | mbCancel, mbCancel) != mbYes) return false;
  if (!mail::DeleteEmailAccount(h, accountID)) {
    showError(mail::kAccountLockedText);
    return false;
  }
  return true;
}

} // namespace

AccountConnectionTestServices &AccountConnectionTests()
{
  // One shared instance for the process, which other contributions fill in.
  static AccountConnectionTestServices tests;
  return tests;
}

QString DeleteAccountQuestion(const QString &accountName)
{
  return QStringLiteral("ACHTUNG: Beim Löschen des Email-Kontos werden auch alle gesendeten und empfangenen Emails "
                        "gelöscht. Emails, die sich noch auf dem Emailserver befinden, werden aber nicht gelöscht.\r\n"
                        "Sollen das Email-Konto \"") +
         accountName + QStringLiteral("\" und die zugehörigen Emails unwiderruflich gelöscht werden?");
}

void contributeMailAccounts(CommandRegistry &registry)
{
  registry.services().editEmailAccount = editAccount;
  registry.services().deleteEmailAccount = deleteAccount;
}

} // namespace fv
