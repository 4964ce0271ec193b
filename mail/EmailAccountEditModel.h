#pragma once
// The rules of the account dialog without widgets: the values of a new
// account, the POP3/IMAP switch, and saving account, folders, passwords,
// rights grid and the all-users value 10186 in one transaction.
#include "mail/AccountPasswords.h"
#include "mail/EmailAccounts.h"

#include <QString>
#include <functional>
#include <optional>

class TConfig;
class TEBEmailAccount;
class TQVDatabaseHandler;


namespace fv::mail {

inline const QString kPop3Placeholder = QStringLiteral("pop3.example.com");
inline const QString kImapPlaceholder = QStringLiteral("imap.example.com");
inline const QString kSmtpPlaceholder = QStringLiteral("smtp.example.com");
inline const QString kSenderPlaceholder = QStringLiteral("info@example.com");
inline const QString kEmptyNameText = QStringLiteral("Bitte tragen Sie eine Bezeichnung für das Email-Konto ein.");
inline const QString kCreateFoldersQuestion = QStringLiteral(
    "Das Email-Konto besitzt noch keine Unterordner für den Posteingang und -ausgang. Sollen die Unterordner jetzt "
    "angelegt werden?");

struct ProtocolSwitch {
  int port;
  QString host;
};
// Port and host after choosing POP3 or IMAP; a host typed by the user stays.
ProtocolSwitch SwitchProtocol(bool imap, const QString &host);

// The port proposed for TLS from the first byte ("SSL/TLS"): 993 IMAP, 995 POP3, 465 SMTP.
enum class Server { Pop3, Imap, Smtp };
int ImplicitTlsPort(Server server);
inline constexpr int kTlsImplicit = 3; // "SSL/TLS" in both TLS settings

// The text of the "Hinweis" button beside the recipient filter.
QString RecipientFilterHint();

class EmailAccountEditModel {
public:
  // accountID 0: a new account (not stored before Save).
  EmailAccountEditModel(TQVDatabaseHandler *handler, TConfig *config, const SecretStore *secrets, int accountID);

  bool isNew() const { return m_new; }
  QString caption() const;
  TEBEmailAccount *account() const { return m_account; }
  // Whether the rights of 10186 are in force ("Vollrechte ..." unticked).
  bool rightsInForce() const;
  std::vector<RightsRow> &rights() { return m_rows; }

  // The passwords: the clear text when it opens; otherwise empty and the
  // problem in `problem` (the stored value is kept unless a new one is typed).
  QString password(AccountPassword which, QString *problem = nullptr) const;
  // Typed by the user: encrypted when saved. Unset leaves the stored value.
  void setPassword(AccountPassword which, const QString &plain);

  // Saves (the bound values must be on the account already). `askCreateFolders`
  // answers the question for an existing account without folders. Returns
  // empty on success, else the message to show; `warnings` receives the
  // rights grid's warning lines.
  QString Save(bool notUseRights, const std::function<bool()> &askCreateFolders, QStringList *warnings);

private:
  TQVDatabaseHandler *m_handler;
  TConfig *m_config;
  const SecretStore *m_secrets;
  TEBEmailAccount *m_account;
  bool m_new;
  std::vector<RightsRow> m_rows;
  std::optional<QString> m_mailboxPassword, m_smtpPassword;
};

} // namespace fv::mail
