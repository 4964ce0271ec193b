#pragma once
// The connection container of a window that fetches mail: the POP3 and IMAP
// sessions of one account at a time, run on a network thread of its own
// (the database stays on the caller's thread), the register of messages
// already fetched, the recipient filter and the German error texts.
#include "mail/protocol/Imap.h"
#include "mail/protocol/Pop3.h"
#include "mail/retrieval/MimeImport.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TEBEmailAccount;
class TEBEmailFolder;
class TQVDatabaseHandler;

namespace fv {
class SecretStore;
}

namespace fv::mail {

class NetworkWorker;

// What the login dialog returns: true for OK.
struct PasswordPromptResult {
  bool ok = false;
  QString login;
  QString password;
  bool save = false;
};
using PasswordPrompt =
    std::function<PasswordPromptResult(TEBEmailAccount *account, const QString &login, const QString &password,
                                       const QString &errorText)>;

struct ConnectionContext {
  TQVDatabaseHandler *handler = nullptr;
  QString applicationData;  // "EmailNewCache.txt" and the dumps of failed messages
  QString installID;        // the database's; another database's cache file is ignored
  std::shared_ptr<const SecretStore> secrets;
  TransportOptions transport;
  // Made on the network thread; unset: the encrypted socket.
  std::function<std::unique_ptr<MailTransport>(const TransportOptions &)> transportFactory;
  // The fingerprint the user accepted for an account's incoming server ("" for none).
  std::function<QString(int accountID)> trustedFingerprint;
  // Asked when the mailbox password cannot be read here, and after a
  // refused POP3 login; unset: the connection fails with the error.
  PasswordPrompt askPassword;
};

class TFEmailConnections {
public:
  explicit TFEmailConnections(ConnectionContext context);
  ~TFEmailConnections();
  TFEmailConnections(const TFEmailConnections &) = delete;
  TFEmailConnections &operator=(const TFEmailConnections &) = delete;

  const ConnectionContext &context() const { return m_context; }

  bool POP3Connect(TEBEmailAccount *account, QString &error);
  // Newest first: (identifier, message number).
  bool POP3GetMessageList(TEBEmailAccount *account, std::vector<std::pair<QString, int>> &list, QString &error,
                          bool onlyNew);
  bool POP3GetMessage(int number, QByteArray &message, QString &error);
  // The headers alone (TOP n 0), where the server offers it; false otherwise.
  bool POP3GetHeaders(int number, QByteArray &headers);
  bool POP3DeleteMessage(int number, QString &error);
  void POP3Disconnect();

  bool IMAP4Connect(TEBEmailAccount *account, QString &error);
  bool IMAP4GetFolders(TEBEmailAccount *account, std::vector<std::pair<QString, TEBEmailFolder *>> &folders,
                       QString &error, TEBEmailFolder *defaultInbox, bool onlyInbox);
  bool IMAP4SelectFolder(TEBEmailAccount *account, const QString &serverFolder, QString &error);
  // Identifiers "<UIDVALIDITY>:<UID>", newest first.
  bool IMAP4GetMessageList(TEBEmailAccount *account, QStringList &list, QString &error, bool onlyNew);
  bool IMAP4GetMessage(const QString &identifier, QByteArray &message, QString &error);
  bool IMAP4DeleteMessage(const QString &identifier, QString &error);
  void IMAP4Disconnect();

  // True when the message was not fetched before; with `doRegister` it is
  // recorded as fetched instead (answer false).
  bool IsNewEmail(int accountID, const QString &identifier, bool doRegister);
  // The database half of registering, for the caller's store transaction,
  // and the memory half once that committed.
  void RegisterInDatabase(int accountID, const QString &identifier);
  void RememberFetched(int accountID, const QString &identifier);
  void ClearEmailNewCache();
  QString CacheFileName() const;

  static bool IsInMailboxFilter(const ImportedMail &message, TEBEmailAccount *account);
  static QString GetExceptionMessage(const std::exception &error);

  // The server's log lines of the last operations, secrets masked.
  QStringList takeTrace();
  bool pop3Connected() const;
  // The fingerprint of the last certificate refused as untrusted ("" for none).
  QString lastUntrustedFingerprint() const { return m_lastUntrusted; }
  bool imapConnected() const;

private:
  MailboxLogin loginFor(TEBEmailAccount *account, QString &error, bool &asked);
  void checkRegisterTable();
  template <class F> bool onNetwork(F &&f, QString &error);
  void saveCache();
  // Writes the collected server lines into the log (debug level).
  void flushTrace();

  ConnectionContext m_context;
  std::unique_ptr<NetworkWorker> m_worker;
  std::unique_ptr<Pop3Session> m_pop3;
  std::unique_ptr<ImapSession> m_imap;
  QString m_uidValidity;
  QString m_lastUntrusted;
  std::vector<QString> m_fetched;  // sorted keys "<account>_<identifier>"
  bool m_registerChecked = false;
  struct TraceBuffer;
  std::shared_ptr<TraceBuffer> m_trace;
};

inline const QString kLoginFailedText = QStringLiteral("Die Anmeldung ist fehlgeschlagen. Überprüfen Sie Login und Passwort.");
inline const QString kImapLoginFailedText = QStringLiteral("Fehler bei der Anmeldung: Überprüfen Sie Login und Passwort.");
inline const QString kListFailedText = QStringLiteral("Abruf der Emails nicht möglich. Überprüfen Sie die Anmeldedaten.");
inline const QString kNoInboxText = QStringLiteral("Es ist keine Posteingangsordner vorhanden.");

} // namespace fv::mail
