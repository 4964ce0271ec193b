/*
 * Runs the POP3 and IMAP mailbox sessions of one object on a dedicated network thread and tracks
 * which messages were already fetched. Each network step goes through onNetwork, which hands a
 * lambda to NetworkWorker, copies the session's protocol trace from TraceBuffer into the debug
 * log, and turns a thrown exception into a user message. Connecting reads the login through
 * loginFor, then builds the session on the worker thread; the list, fetch and delete calls fail
 * while no session exists. Whether a message is new comes from a sorted in-memory key list, kept
 * in a cache file tagged with the install ID, and otherwise from the EmailIDs table.
 */
#include "mail/retrieval/EmailConnections.h"

#include "core/DateSerial.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "db/SecretStore.h"
#include "mail/AccountPasswords.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailFolder.h"
#include "platform/FileAccess.h"

#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <algorithm>

namespace fv::mail {

// One thread for the sockets of a container; the caller waits in an event
// loop of its own, so that its windows stay responsive (and cancellable).
class NetworkWorker {
public:
  NetworkWorker()
  {
    m_thread.setObjectName(QStringLiteral("EmailNetwork"));
    // m_context lives on the worker thread, so every lambda queued to it in run executes there.
    m_context.moveToThread(&m_thread);
    m_thread.start();
  }
  ~NetworkWorker()
  {
    m_thread.quit();
    m_thread.wait();
  }
  // The lambda captures by reference, which works because run does not return until it has queued
  // quit back. The quit is queued to the loop, so it is handled once exec runs even if fn ends
  // first. An exception from fn is stored and rethrown on the calling thread.
  void run(const std::function<void()> &fn)
  {
    std::exception_ptr error;
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &m_context,
        [&] {
          try {
            fn();
          } catch (...) {
            error = std::current_exception();
          }
          QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (error) std::rethrow_exception(error);
  }

private:
  QThread m_thread;
  QObject m_context;
};

// Shared with the sessions' trace callbacks on the worker thread, so every access takes the mutex.
struct TFEmailConnections::TraceBuffer {
  QMutex mutex;
  QStringList lines;
  void add(const QString &line)
  {
    QMutexLocker lock(&mutex);
    // Beyond 10000 lines, new ones are dropped until takeTrace empties the list.
    if (lines.size() < 10000) lines << line;
  }
};

namespace {

const LogSource kLog = LogSource::named(QStringLiteral("TFEmailConnections"));

// Maps the account's stored TLS number; 0 and any value outside 1 to 3 give TlsMode::None.
TlsMode tlsOf(int mailboxTLS)
{
  switch (mailboxTLS) {
  case 1: return TlsMode::IfPossible;
  case 2: return TlsMode::Required;
  case 3: return TlsMode::Implicit;
  default: return TlsMode::None;
  }
}

// Account 7 with identifier "17:42" gives "7_17:42", the form stored in m_fetched and the cache
// file.
QString keyOf(int accountID, const QString &identifier)
{
  return QString::number(accountID) + QLatin1Char('_') + identifier;
}

} // namespace

TFEmailConnections::TFEmailConnections(ConnectionContext context)
    : m_context(std::move(context)), m_worker(std::make_unique<NetworkWorker>()),
      m_trace(std::make_shared<TraceBuffer>())
{
  // With no factory given, sessions use the socket transport.
  if (!m_context.transportFactory) m_context.transportFactory = makeSocketTransport;
  QFile f(CacheFileName());
  if (!m_context.applicationData.isEmpty() && f.open(QIODevice::ReadOnly)) {
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\n"), Qt::SkipEmptyParts);
    // A cache written for another database would hide its new messages.
    if (!lines.isEmpty() && lines.first().trimmed() == m_context.installID && !m_context.installID.isEmpty())
      for (qsizetype i = 1; i < lines.size(); ++i) m_fetched.push_back(lines.at(i).trimmed());
    // Sorted and free of duplicates, because IsNewEmail and RememberFetched use binary search on
    // m_fetched.
    std::sort(m_fetched.begin(), m_fetched.end());
    m_fetched.erase(std::unique(m_fetched.begin(), m_fetched.end()), m_fetched.end());
  }
}

// Both sessions are ended before the cache is written, so their disconnect runs while the worker
// still exists.
TFEmailConnections::~TFEmailConnections()
{
  POP3Disconnect();
  IMAP4Disconnect();
  saveCache();
}

QString TFEmailConnections::CacheFileName() const
{
  return m_context.applicationData + QStringLiteral("EmailNewCache.txt");
}

// Writes the install ID as the first line and then one key per line, the format the constructor
// reads back. Without application data or install ID nothing is written.
void TFEmailConnections::saveCache()
{
  if (m_context.applicationData.isEmpty() || m_context.installID.isEmpty()) return;
  QByteArray text = m_context.installID.toUtf8() + "\n";
  for (const QString &k : m_fetched) text += k.toUtf8() + "\n";
  QString why;
  if (!fv::replaceFile(CacheFileName(), text, fv::dataFilePermissions(m_context.applicationData), &why))
    LogFile()->Warning(kLog, QStringLiteral("saveCache"), QStringLiteral("EmailNewCache.txt: ") + why);
}

QStringList TFEmailConnections::takeTrace()
{
  QMutexLocker lock(&m_trace->mutex);
  // Swaps the list out under the lock, so lines added meanwhile by the worker go into the next
  // take.
  return std::exchange(m_trace->lines, {});
}

bool TFEmailConnections::pop3Connected() const { return m_pop3 && m_pop3->connected(); }
bool TFEmailConnections::imapConnected() const { return m_imap && m_imap->connected(); }

void TFEmailConnections::flushTrace()
{
  for (const QString &l : takeTrace()) LogFile()->Debug(kLog, l);
}

// Both outcomes flush the trace first. Only std::exception is caught; for an untrusted certificate
// its fingerprint is kept in m_lastUntrusted, and the message from GetExceptionMessage goes to
// error and to the warning log.
template <class F> bool TFEmailConnections::onNetwork(F &&f, QString &error)
{
  try {
    m_worker->run(f);
    flushTrace();
    return true;
  } catch (const std::exception &e) {
    flushTrace();
    if (const auto *pe = dynamic_cast<const ProtocolError *>(&e); pe && pe->kind() == ProtocolError::Untrusted)
      m_lastUntrusted = pe->fingerprint;
    error = GetExceptionMessage(e);
    LogFile()->Log(kLog, QStringLiteral("Email"), error, TLogLevelType::llWarning);
    return false;
  }
}

// The caller checks error, not the return value. A password stays empty without a secret store.
// For store states other than Opened, Plain or Empty the user is asked; a cancel, or having no
// prompt, sets error to the store's problem text. Credentials entered with save set are written
// back to the account at once.
MailboxLogin TFEmailConnections::loginFor(TEBEmailAccount *account, QString &error, bool &asked)
{
  MailboxLogin login;
  login.host = account->GetMailboxHost().trimmed();
  login.port = quint16(account->GetMailboxPort());
  login.tls = tlsOf(account->GetMailboxTLS());
  login.cramMd5 = account->GetMailboxSASL();
  login.user = account->GetMailboxUser();
  asked = false;
  if (m_context.secrets) {
    const SecretStore::Value v = ReadPassword(*m_context.secrets, account, AccountPassword::Mailbox);
    if (v.state == SecretStore::State::Opened || v.state == SecretStore::State::Plain || v.state == SecretStore::State::Empty) {
      login.password = v.text;
    } else if (m_context.askPassword) {
      const PasswordPromptResult r =
          m_context.askPassword(account, login.user, QString(), m_context.secrets->problemText(v.state));
      asked = true;
      if (!r.ok) {
        error = m_context.secrets->problemText(v.state);
        return login;
      }
      login.user = r.login;
      login.password = r.password;
      if (r.save) {
        account->SetMailboxUser(r.login);
        WritePassword(*m_context.secrets, account, AccountPassword::Mailbox, r.password);
        account->Store();
      }
    } else {
      error = m_context.secrets->problemText(v.state);
    }
  }
  return login;
}

bool TFEmailConnections::POP3Connect(TEBEmailAccount *account, QString &error)
{
  error.clear();
  POP3Disconnect();
  account->Load();
  if (!account->GetFolderByType(TEBEmailFolder::EFInbox)) {
    error = kNoInboxText;
    return false;
  }
  bool asked = false;
  MailboxLogin login = loginFor(account, error, asked);
  if (!error.isEmpty()) return false;
  // Copied per connect so the account's trusted certificate fingerprint does not change the shared
  // options.
  TransportOptions options = m_context.transport;
  if (m_context.trustedFingerprint) options.trustedFingerprint = m_context.trustedFingerprint(account->GetID());
  auto trace = m_trace;
  auto connect = [&] {
    return onNetwork(
        [&, options, trace] {
          // The session and its transport are created on the worker thread; the trace callback
          // holds the shared buffer by value, so it stays valid as long as the session.
          m_pop3 = std::make_unique<Pop3Session>(m_context.transportFactory(options),
                                                 [trace](const QString &l) { trace->add(l); });
          Pop3Connect::run(*m_pop3, login);
        },
        error);
  };
  if (!connect()) {
    POP3Disconnect();
    return false;
  }
  // Set only by a save request from the retry prompt below; the new user and password are stored
  // just after a login with them succeeds.
  bool saveAfterLogin = false;
  for (;;) {
    // Runs a fresh connect whenever no connected session is left, as may be the case after a
    // refused login.
    if ((!m_pop3 || !m_pop3->connected()) && !connect()) break;
    QString loginError;
    bool refused = false;
    try {
      m_worker->run([&] { Pop3Login::run(*m_pop3, login); });
      flushTrace();
      if (saveAfterLogin) {
        account->SetMailboxUser(login.user);
        if (m_context.secrets) WritePassword(*m_context.secrets, account, AccountPassword::Mailbox, login.password);
        account->Store();
      }
      return true;
    } catch (const std::exception &e) {
      flushTrace();
      loginError = GetExceptionMessage(e);
      const auto *pe = dynamic_cast<const ProtocolError *>(&e);
      refused = pe && pe->kind() == ProtocolError::AuthFailed;
      LogFile()->Log(kLog, QStringLiteral("POP3Connect"), loginError, TLogLevelType::llWarning);
    }
    // Only a refused login, and only with a prompt available, leads to a retry; any other failure
    // ends the loop with its message.
    if (!refused || !m_context.askPassword) {
      error = loginError;
      break;
    }
    // The prompt gets the last user, password and error; a cancel keeps the login error.
    const PasswordPromptResult r = m_context.askPassword(account, login.user, login.password, loginError);
    if (!r.ok) {
      error = loginError;
      break;
    }
    login.user = r.login;
    login.password = r.password;
    saveAfterLogin = r.save;
  }
  POP3Disconnect();
  return false;
}

bool TFEmailConnections::POP3GetMessageList(TEBEmailAccount *account, std::vector<std::pair<QString, int>> &list,
                                            QString &error, bool onlyNew)
{
  list.clear();
  if (!m_pop3) {
    error = kListFailedText;
    return false;
  }
  QList<pop3::UidEntry> entries;
  QString why;
  if (!onNetwork([&] { entries = Pop3UidList::run(*m_pop3); }, why)) {
    error = kListFailedText;
    return false;
  }
  // With onlyNew, IsNewEmail only checks and does not register, so listing never marks a message
  // as fetched.
  for (const pop3::UidEntry &e : entries)
    if (!onlyNew || IsNewEmail(account->GetID(), e.uid, false)) list.emplace_back(e.uid, e.number);
  return true;
}

bool TFEmailConnections::POP3GetMessage(int number, QByteArray &message, QString &error)
{
  if (!m_pop3) return false;
  return onNetwork([&] { message = Pop3Retrieve::run(*m_pop3, number); }, error);
}

bool TFEmailConnections::POP3GetHeaders(int number, QByteArray &headers)
{
  // Needs TOP in the server's capabilities; without it, or on error, false is returned and the
  // reason is dropped.
  if (!m_pop3 || !pop3::hasCapability(m_pop3->capabilities, QStringLiteral("TOP"))) return false;
  QString error;
  return onNetwork([&] { headers = Pop3Retrieve::headers(*m_pop3, number); }, error);
}

bool TFEmailConnections::POP3DeleteMessage(int number, QString &error)
{
  if (!m_pop3) return false;
  return onNetwork([&] { Pop3Delete::run(*m_pop3, number); }, error);
}

void TFEmailConnections::POP3Disconnect()
{
  if (!m_pop3) return;
  QString ignored;
  // QUIT commits the deletions; the session's socket ends on its own thread.
  onNetwork([this] {
    Pop3Quit::run(*m_pop3);
    m_pop3.reset();
  }, ignored);
  // If QUIT throws, the reset inside the lambda is skipped; this one drops the session anyway.
  m_pop3.reset();
}

bool TFEmailConnections::IMAP4Connect(TEBEmailAccount *account, QString &error)
{
  error.clear();
  IMAP4Disconnect();
  account->Load();
  if (!account->GetFolderByType(TEBEmailFolder::EFInbox)) {
    error = kNoInboxText;
    return false;
  }
  bool asked = false;
  const MailboxLogin login = loginFor(account, error, asked);
  if (!error.isEmpty()) return false;
  TransportOptions options = m_context.transport;
  if (m_context.trustedFingerprint) options.trustedFingerprint = m_context.trustedFingerprint(account->GetID());
  auto trace = m_trace;
  bool refused = false;
  // Connect and login run in one worker call. The inner catch only flags a refused login and
  // rethrows, so error is then replaced with kImapLoginFailedText; unlike POP3Connect there is no
  // password prompt and retry.
  const bool ok = onNetwork(
      [&, options, trace] {
        m_imap = std::make_unique<ImapSession>(m_context.transportFactory(options),
                                               [trace](const QString &l) { trace->add(l); });
        ImapConnect::run(*m_imap, login);
        try {
          ImapLogin::run(*m_imap, login);
        } catch (const ProtocolError &e) {
          refused = e.kind() == ProtocolError::AuthFailed;
          throw;
        }
      },
      error);
  if (!ok) {
    if (refused) error = kImapLoginFailedText;
    IMAP4Disconnect();
  }
  return ok;
}

bool TFEmailConnections::IMAP4GetFolders(TEBEmailAccount *account,
                                         std::vector<std::pair<QString, TEBEmailFolder *>> &folders, QString &error,
                                         TEBEmailFolder *defaultInbox, bool onlyInbox)
{
  folders.clear();
  QStringList names;
  QString why;
  if (!m_imap || !onNetwork([&] { names = ImapListFolders::run(*m_imap); }, why)) {
    error = QStringLiteral("Die Postfachordner konnten nicht ermittelt werden.");
    return false;
  }
  // With onlyInbox, only names equal to "INBOX" in any letter case are kept, such as "Inbox".
  for (const QString &name : names) {
    if (onlyInbox && name.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) != 0) continue;
    // A server folder is paired with the first account folder whose IMAP name matches it
    // case-insensitively, else with defaultInbox.
    TEBEmailFolder *paired = defaultInbox;
    TEntityBeanAssociation *list = account->EmailFolderList();
    for (int i = 0; i < list->Count(); ++i) {
      auto *f = static_cast<TEBEmailFolder *>(list->getItemEntityBean(i));
      if (f && !f->GetIMAPFoldername().isEmpty() && f->GetIMAPFoldername().compare(name, Qt::CaseInsensitive) == 0) {
        paired = f;
        break;
      }
    }
    folders.emplace_back(name, paired);
  }
  return true;
}

bool TFEmailConnections::IMAP4SelectFolder(TEBEmailAccount *, const QString &serverFolder, QString &error)
{
  SelectedFolder selected;
  QString why;
  if (!m_imap || !onNetwork([&] { selected = ImapSelect::run(*m_imap, serverFolder); }, why)) {
    error = QStringLiteral("Fehler beim Auswählen des Ordners \"") + serverFolder + QStringLiteral("\"");
    return false;
  }
  // Kept for IMAP4GetMessageList, which prefixes every identifier with it.
  m_uidValidity = selected.uidValidity;
  return true;
}

bool TFEmailConnections::IMAP4GetMessageList(TEBEmailAccount *account, QStringList &list, QString &error, bool onlyNew)
{
  list.clear();
  QList<qint64> uids;
  QString why;
  if (!m_imap || !onNetwork([&] { uids = ImapUidSearch::run(*m_imap); }, why)) {
    error = kListFailedText;
    return false;
  }
  // Walks the search result from its end, so the list is in reverse of the server's order.
  // Validity "17" and UID 42 give the identifier "17:42".
  for (qsizetype i = uids.size() - 1; i >= 0; --i) {
    const QString id = m_uidValidity + QLatin1Char(':') + QString::number(uids.at(i));
    if (!onlyNew || IsNewEmail(account->GetID(), id, false)) list << id;
  }
  return true;
}

namespace {
// Takes the part after the last colon: "17:42" gives 42, a string without a colon is read whole,
// and text that is not a number gives 0.
qint64 uidOf(const QString &identifier)
{
  return identifier.section(QLatin1Char(':'), -1).toLongLong();
}
} // namespace

bool TFEmailConnections::IMAP4GetMessage(const QString &identifier, QByteArray &message, QString &error)
{
  if (!m_imap) return false;
  return onNetwork([&] { message = ImapFetch::run(*m_imap, uidOf(identifier)); }, error);
}

bool TFEmailConnections::IMAP4DeleteMessage(const QString &identifier, QString &error)
{
  if (!m_imap) return false;
  return onNetwork([&] { ImapDelete::run(*m_imap, uidOf(identifier)); }, error);
}

void TFEmailConnections::IMAP4Disconnect()
{
  if (!m_imap) return;
  QString ignored;
  onNetwork([this] {
    ImapLogout::run(*m_imap);
    m_imap.reset();
  }, ignored);
  m_imap.reset();
}

// Checked once per object; m_registerChecked is set only when an index statement did not throw, so
// a failed check is tried again on the next call.
void TFEmailConnections::checkRegisterTable()
{
  if (m_registerChecked) return;
  TQVDatabaseHandler *h = m_context.handler;
  if (!h->TableExists(QStringLiteral("EmailIDs")))
    h->createTable(QStringLiteral("EmailIDs"), {TParamInfo(QStringLiteral("Datum"), ftDateTime),
                                                TParamInfo(QStringLiteral("Account_ID"), ftInteger),
                                                TParamInfo(QStringLiteral("Message_ID"), ftString, 255),
                                                TParamInfo(QStringLiteral("Message_UIDL"), ftString, 255)});
  // One row per message and account; where older rows repeat one, an
  // ordinary index still speeds up the look-up.
  try {
    h->ExecSQL(QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS [idx_EmailIDs_Account_UIDL] ON [EmailIDs] ([Account_ID],[Message_UIDL])"));
  } catch (const std::exception &e) {
    LogFile()->Warning(kLog, QStringLiteral("checkRegisterTable"), QStringLiteral("EmailIDs"), &e);
    h->ExecSQL(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS [idx_EmailIDs_Account_UIDL2] ON [EmailIDs] ([Account_ID],[Message_UIDL])"));
  }
  m_registerChecked = true;
}

void TFEmailConnections::RegisterInDatabase(int accountID, const QString &identifier)
{
  checkRegisterTable();
  // The date is the current serial and Message_ID stays empty; where the unique index exists, the
  // database rejects a second row for the same account and identifier.
  m_context.handler->ExecSQL(
      QStringLiteral("INSERT INTO EmailIDs (Datum,Account_ID,Message_UIDL,Message_ID) values (:p1,:p2,:p3,:p4)"),
      TVariantArray{nowSerial(), accountID, identifier, QString()});
}

void TFEmailConnections::RememberFetched(int accountID, const QString &identifier)
{
  const QString key = keyOf(accountID, identifier);
  const auto it = std::lower_bound(m_fetched.begin(), m_fetched.end(), key);
  // Inserts at the lower bound only when the key is absent, keeping m_fetched sorted and unique.
  if (it == m_fetched.end() || *it != key) m_fetched.insert(it, key);
}

// With doRegister the message is recorded in the table and the cache and false is returned.
// Otherwise the cache answers first; a database hit is added to the cache, so the next query for
// that key skips the table.
bool TFEmailConnections::IsNewEmail(int accountID, const QString &identifier, bool doRegister)
{
  if (doRegister) {
    RegisterInDatabase(accountID, identifier);
    RememberFetched(accountID, identifier);
    return false;
  }
  const QString key = keyOf(accountID, identifier);
  if (std::binary_search(m_fetched.begin(), m_fetched.end(), key)) return false;
  checkRegisterTable();
  const int n = m_context.handler->CalcSQL_Int(
      0, QStringLiteral("SELECT Count(*) FROM EmailIDs WHERE Account_ID=:p1 AND Message_UIDL=:p2"),
      TVariantArray{accountID, identifier});
  if (n == 0) return true;
  RememberFetched(accountID, identifier);
  return false;
}

void TFEmailConnections::ClearEmailNewCache()
{
  // Clears only the memory; the destructor then writes a cache file holding just the install ID.
  m_fetched.clear();
}

// Every non-blank filter line is compared in upper case as a substring of the To, Cc and Bcc
// addresses: "sales" matches "Sales@host". An active filter with no lines rejects every message.
bool TFEmailConnections::IsInMailboxFilter(const ImportedMail &message, TEBEmailAccount *account)
{
  if (!account->GetMailboxFilterRecipientsActive()) return true;
  QStringList wanted;
  for (const QString &line : account->GetMailboxFilterRecipients().split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) wanted << line.trimmed().toUpper();
  for (const auto *list : {&message.toList, &message.ccList, &message.bccList})
    for (const ImportedAddress &a : *list)
      for (const QString &w : wanted)
        if (a.address.toUpper().contains(w)) return true;
  return false;
}

// Errors that are not protocol errors use fv::errorMessage, and any refused login gives
// kLoginFailedText. For the socket error codes listed below, a German hint and CRLF are put before
// the server's message; other codes pass the message unchanged.
QString TFEmailConnections::GetExceptionMessage(const std::exception &error)
{
  const auto *pe = dynamic_cast<const ProtocolError *>(&error);
  if (!pe) return fv::errorMessage(error);
  const QString &message = pe->message();
  if (pe->kind() == ProtocolError::AuthFailed) return kLoginFailedText;
  switch (pe->socketError()) {
  case 10060:
    return QStringLiteral("Der Server anwortet nicht. Eventuell ist der Port falsch oder der Server ist momentan "
                          "ausgelastet.\r\n") + message;
  case 10061:
    return QStringLiteral("Der Server hat die Verbindung verweigert. Eventuell unterstützt er diese Funktion "
                          "nicht.\r\n") + message;
  case 11001: return QStringLiteral("Der Server wurde nicht gefunden.\r\n") + message;
  case 11004: return QStringLiteral("Der Server wurde nicht gefunden (DNS-Auflösung nicht möglich).\r\n") + message;
  default: return message;
  }
}

} // namespace fv::mail
