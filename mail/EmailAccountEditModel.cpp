/*
 * Edits one e-mail account: the constructor creates or loads it and reads its rights rows, giving
 * a new one defaults and placeholder hosts. Typed passwords are held aside until Save, which
 * checks the name, decides on default folders, encrypts the passwords before the transaction and
 * then stores account, folders, rights rows and the setting 10186 together. A failed transaction
 * restores the account's in-memory state from a snapshot, and any std::exception becomes the
 * returned message.
 */
#include "mail/EmailAccountEditModel.h"

#include "core/Config.h"
#include "core/Exception.h"
#include "db/DatabaseHandler.h"
#include "db/SecretStore.h"
#include "mail/AccountPasswords.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailFolder.h"

namespace fv::mail {

namespace {
constexpr int kRightsInForce = 10186;
}

ProtocolSwitch SwitchProtocol(bool imap, const QString &host)
{
  const QString trimmed = host.trimmed();
  // A blank host or either placeholder counts as not typed. Example: imap with "pop3.example.com"
  // gives 143 and the IMAP placeholder; POP3 with " mail.x " gives 110 and " mail.x " as passed.
  const bool typed = !trimmed.isEmpty() && trimmed != kPop3Placeholder && trimmed != kImapPlaceholder;
  return {imap ? 143 : 110, typed ? host : (imap ? kImapPlaceholder : kPop3Placeholder)};
}

int ImplicitTlsPort(Server server)
{
  switch (server) {
  case Server::Pop3: return 995;
  case Server::Imap: return 993;
  case Server::Smtp: return 465;
  }
  // Reached only for a value outside the three enumerators.
  return 0;
}

QString RecipientFilterHint()
{
  return QStringLiteral(
      "Hier können Sie den Email-Abruf so einstellen, dass nur bestimmte Empfänger-Adressen berücksichtigt werden.\r\n\r\n"
      "Sie können dies beispielsweise verwenden, wenn Sie Ihr Email-Postfach für mehrere Emailadressen nutzen (z.B. durch "
      "automatische Weiterleitungen), in dieser Software aber nur bestimmte Empfänger berücksichtigen wollen.\r\n\r\n"
      "Tragen Sie dazu je Zeile eine Empfänger-Adresse ein (z.B. info@example.com). Ein Teil einer Adresse genügt: mit "
      "dem Domain-Teil allein (z.B. @example.com) werden alle Emails an diese Domain berücksichtigt.\r\n\r\n"
      "Die Groß- und Kleinschreibung spielt keine Rolle.");
}

EmailAccountEditModel::EmailAccountEditModel(TQVDatabaseHandler *handler, TConfig *config, const SecretStore *secrets,
                                             int accountID)
    : m_handler(handler), m_config(config), m_secrets(secrets), m_new(accountID <= 0)
{
  // Any accountID of 0 or below counts as new, and the object is created with -1.
  m_account = TEBEmailAccount::Create(m_new ? -1 : accountID, handler);
  if (m_new) {
    m_account->SetName(QStringLiteral("Neues Email-Konto"));
    m_account->SetMailboxType(TEBEmailAccount::EMPOP3);
    m_account->SetMailboxPort(110);
    m_account->SetMailboxHost(kPop3Placeholder);
    m_account->SetAutoReceiveInterval(10);
    m_account->SetSmtpSenderName(QStringLiteral("Herr Mustermann"));
    m_account->SetSmtpSenderOrganisation(QStringLiteral("Meine Firma"));
    m_account->SetSmtpSenderEmail(kSenderPlaceholder);
    m_account->SetSmtpHost(kSmtpPlaceholder);
    m_account->SetSmtpPort(25);
    m_account->SetMailboxMakeTimespanFolders(TEBEmailAccount::EMMonth);
    m_account->SetSmtpMakeTimespanFolders(TEBEmailAccount::ESMonth);
  } else {
    // Loaded before the rights rows so those are read for the stored account.
    m_account->Load();
  }
  m_rows = LoadRightsRows(handler, m_account);
}

QString EmailAccountEditModel::caption() const
{
  return m_new ? QStringLiteral("Neues Email-Konto anlegen") : QStringLiteral("Email-Konto bearbeiten");
}

// Without a config the rights count as not in force.
bool EmailAccountEditModel::rightsInForce() const { return m_config && m_config->getValueB(kRightsInForce); }

QString EmailAccountEditModel::password(AccountPassword which, QString *problem) const
{
  // A typed value wins even when empty, so clearing the field saves an empty password.
  const std::optional<QString> &typed = which == AccountPassword::Mailbox ? m_mailboxPassword : m_smtpPassword;
  if (typed) return *typed;
  // Without a secret store only typed values are known.
  if (!m_secrets) return {};
  const SecretStore::Value v = ReadPassword(*m_secrets, m_account, which);
  if (v.state == SecretStore::State::Plain || v.state == SecretStore::State::Opened) return v.text;
  // An empty stored value gives no problem text; other failing states fill it when a pointer is
  // passed.
  if (problem && v.state != SecretStore::State::Empty) *problem = m_secrets->problemText(v.state);
  return {};
}

void EmailAccountEditModel::setPassword(AccountPassword which, const QString &plain)
{
  (which == AccountPassword::Mailbox ? m_mailboxPassword : m_smtpPassword) = plain;
}

QString EmailAccountEditModel::Save(bool notUseRights, const std::function<bool()> &askCreateFolders,
                                    QStringList *warnings)
{
  if (m_account->GetName().trimmed().isEmpty()) return kEmptyNameText;
  // The question is asked only for an existing account without folders; a new account always gets
  // them.
  const bool createFolders =
      m_new || (m_account->EmailFolderList()->Count() == 0 && askCreateFolders && askCreateFolders());
  try {
    // Encrypted before the transaction: a missing key stops the save with its message.
    QString mailbox, smtp;
    if (m_mailboxPassword && m_secrets)
      mailbox = m_secrets->encrypt(*m_mailboxPassword, PasswordContext(m_account->GetID(), AccountPassword::Mailbox));
    if (m_smtpPassword && m_secrets)
      smtp = m_secrets->encrypt(*m_smtpPassword, PasswordContext(m_account->GetID(), AccountPassword::Smtp));
    // The snapshot lets a failed transaction undo the password and store changes on the in-memory
    // account before rethrowing.
    const auto snapshot = m_account->TakeStoreSnapshot();
    try {
      m_handler->RunInTransaction([&] {
        // Set inside the transaction so the snapshot restore covers them as well.
        if (m_mailboxPassword && m_secrets) m_account->SetMailboxPassword(mailbox);
        if (m_smtpPassword && m_secrets) m_account->SetSmtpPassword(smtp);
        m_account->Store();
        if (createFolders) m_account->CreateDefaultFolders();
        const QStringList w = SaveRightsRows(m_handler, m_account, m_rows);
        // Warnings are handed out only once the body reaches this point.
        if (warnings) *warnings = w;
        // The setting holds the opposite of notUseRights.
        if (m_config) m_config->setValueB(kRightsInForce, !notUseRights);
      });
    } catch (...) {
      m_account->RestoreStoreSnapshot(snapshot);
      throw;
    }
  } catch (const std::exception &e) {
    // Any failure, encryption included, returns its message and leaves m_new unchanged, so a retry
    // still creates folders.
    return fv::errorMessage(e);
  }
  // After success the account counts as existing, so a later Save asks before creating folders.
  m_new = false;
  return {};
}

} // namespace fv::mail
