/*
 * Ties each account password to its column and to an associated-data context built from account ID
 * and column name, and wraps SecretStore around the account's getters and setters.
 * EncryptPlainPasswords reads every EmailAccount row first, gathers each non-empty value not yet
 * encrypted, then rewrites them all inside one transaction.
 */
#include "mail/AccountPasswords.h"

#include "db/DatabaseHandler.h"
#include "model/EBEmailAccount.h"

#include <vector>

namespace fv::mail {

namespace {
QString fieldName(AccountPassword which)
{
  return which == AccountPassword::Mailbox ? QStringLiteral("MailboxPassword") : QStringLiteral("SmtpPassword");
}
} // namespace

QString PasswordContext(int accountID, AccountPassword which)
{
  // For account 7 and the SMTP password this gives "EmailAccount/7/SmtpPassword"; encrypting and
  // decrypting must use the same text.
  return QStringLiteral("EmailAccount/%1/%2").arg(accountID).arg(fieldName(which));
}

SecretStore::Value ReadPassword(const SecretStore &secrets, TEBEmailAccount *account, AccountPassword which)
{
  const QString stored =
      which == AccountPassword::Mailbox ? account->GetMailboxPassword() : account->GetSmtpPassword();
  return secrets.decrypt(stored, PasswordContext(account->GetID(), which));
}

void WritePassword(const SecretStore &secrets, TEBEmailAccount *account, AccountPassword which, const QString &plain)
{
  const QString stored = secrets.encrypt(plain, PasswordContext(account->GetID(), which));
  if (which == AccountPassword::Mailbox)
    account->SetMailboxPassword(stored);
  else
    account->SetSmtpPassword(stored);
}

int EncryptPlainPasswords(TQVDatabaseHandler *h, const SecretStore &secrets)
{
  // A database without the table gives 0 and writes nothing.
  if (!h->TableExists(QStringLiteral("EmailAccount"))) return 0;
  struct Row {
    int id, version;
    AccountPassword which;
    QString plain;
  };
  // Values are gathered and the dataset closed before any UPDATE runs.
  std::vector<Row> rows;
  {
    TQVDataSet *ds = h->OpenSQL(
        QStringLiteral("SELECT [ID],[VersionHistory],[MailboxPassword],[SmtpPassword] FROM [EmailAccount]"));
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next())
      for (AccountPassword which : {AccountPassword::Mailbox, AccountPassword::Smtp}) {
        const QString v = ds->Fields(which == AccountPassword::Mailbox ? 2 : 3).AsString();
        if (!v.isEmpty() && !SecretStore::isEncrypted(v))
          rows.push_back({ds->Fields(0).AsInteger(), ds->Fields(1).AsInteger(), which, v});
      }
  }
  if (rows.empty()) return 0;
  // Each UPDATE matches ID and VersionHistory, so every version row is encrypted on its own, all
  // under the same ID-only context.
  h->RunInTransaction([&] {
    for (const Row &r : rows)
      h->ExecSQL(QStringLiteral("UPDATE [EmailAccount] SET [") + fieldName(r.which) +
                     QStringLiteral("]=:p1 WHERE [ID]=:p2 AND [VersionHistory]=:p3"),
                 TVariantArray{secrets.encrypt(r.plain, PasswordContext(r.id, r.which)), r.id, r.version});
  });
  // The count is of values, so a row with both passwords in the clear counts twice.
  return int(rows.size());
}

} // namespace fv::mail
