/*
 * Fetches mail for a list of accounts and reports the progress in one status row per account.
 * prepare builds the rows, run walks them, and retrieveAccount locks an account and chooses the
 * POP3 or IMAP loop. Each message is filtered, then passed to store, which writes the mail and its
 * register entry in one transaction and records it in memory only after the commit, so deletion on
 * the server happens only after a committed store. Every change of a row ends in the context's
 * `changed` callback. TestIncomingConnection and RefreshFromMailserver reuse the same connection
 * object to count the server's messages and to fetch one POP3 mail again.
 */
#include "mail/retrieval/EmailRetrieval.h"

#include "core/DateSerial.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "mail/EmailAccounts.h"
#include "mail/retrieval/EmailHelper.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailFolder.h"
#include "platform/FileAccess.h"

#include <QFile>

namespace fv::mail {

namespace {
const LogSource kLog = LogSource::named(QStringLiteral("TFEmailEingangStatus"));
}

// 0 gives "Keine neuen Emails", 1 gives "1 neue Email", 5 gives "5 neue Emails".
QString NewEmailsText(int count)
{
  if (count == 0) return QStringLiteral("Keine neuen Emails");
  return QString::number(count) + QStringLiteral(" neue Email") + (count >= 2 ? QStringLiteral("s") : QString());
}

RetrievalRun::RetrievalRun(TFEmailConnections &connections, Context context)
    : m_connections(connections), m_context(std::move(context))
{
}

// Only accounts with VersionHistoryActive=1 are listed, ordered by name and then ID; the list is
// empty when the table is missing.
std::vector<int> RetrievalRun::AccountIDs(TQVDatabaseHandler *h)
{
  std::vector<int> ids;
  if (!h->TableExists(QStringLiteral("EmailAccount"))) return ids;
  TQVDataSet *ds = h->OpenSQL(
      QStringLiteral("SELECT [ID] FROM [EmailAccount] WHERE [VersionHistoryActive]=1 ORDER BY [Name],[ID]"));
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) ids.push_back(ds->Fields(0).AsInteger());
  return ids;
}

void RetrievalRun::notify()
{
  if (m_context.changed) m_context.changed();
}

// Working and Ok never replace Error or Warning, and Warning never replaces Error. Warning and
// Error also set `m_hasErrors`, which no later icon clears.
void RetrievalRun::setIcon(RetrievalRow &row, RowIcon icon)
{
  const bool troubled = row.icon == RowIcon::Error || row.icon == RowIcon::Warning;
  switch (icon) {
  case RowIcon::Working:
  case RowIcon::Ok:
    if (troubled) return;
    break;
  case RowIcon::Warning:
    if (row.icon == RowIcon::Error) return;
    m_hasErrors = true;
    break;
  case RowIcon::Error: m_hasErrors = true; break;
  default: break;
  }
  row.icon = icon;
  notify();
}

// Blank text is not added, but the icon is still applied; Error and Warning texts also go to the
// log as warnings under the row's name.
void RetrievalRun::addText(RetrievalRow &row, const QString &text, RowIcon icon)
{
  if (!text.trimmed().isEmpty()) row.texts << text;
  setIcon(row, icon);
  if (icon == RowIcon::Error || icon == RowIcon::Warning)
    LogFile()->Log(kLog, row.name, text, TLogLevelType::llWarning);
  notify();
}

void RetrievalRun::setProgress(RetrievalRow &row, int done, int count)
{
  // Integer percentage: 3 of 8 done gives 37; a count of 0 gives 100.
  row.progress = count > 0 ? done * 100 / count : 100;
  notify();
}

bool RetrievalRun::prepare(const std::vector<int> &accountIDs)
{
  m_rows.clear();
  for (size_t i = 0; i < accountIDs.size(); ++i) {
    TEBEmailAccount *account = TEBEmailAccount::Create(accountIDs[i], m_context.handler);
    if (!HasEmailRight(m_context.rightsInForce, m_context.mitarbeiterID, account, EmailRight::Fetch)) continue;
    RetrievalRow row;
    // `key` is the position in `accountIDs`, not in `m_rows`, so accounts skipped for missing
    // rights leave gaps.
    row.key = int(i);
    row.accountID = accountIDs[i];
    row.name = account->GetName();
    // Accounts without automatic retrieval still get a row, showing why, and run skips them.
    if (!account->GetAutoReceive()) {
      row.icon = RowIcon::Disabled;
      row.texts << kNoAutoReceiveText;
    }
    m_rows.push_back(row);
  }
  notify();
  return !m_rows.empty();
}

void RetrievalRun::run()
{
  for (RetrievalRow &row : m_rows) {
    if (m_cancelled) break;
    // The account is loaded again and its automatic-retrieval setting is read again; cancellation
    // is checked only between accounts here and between messages in the loops.
    TEBEmailAccount *account = TEBEmailAccount::Create(row.accountID, m_context.handler);
    if (!account->GetAutoReceive()) continue;
    retrieveAccount(row, account);
  }
}

int RetrievalRun::retrieveAccount(RetrievalRow &row, TEBEmailAccount *account)
{
  // Sessions left over from another account are closed first; the fetch right is checked again
  // because it may have changed since prepare.
  m_connections.POP3Disconnect();
  m_connections.IMAP4Disconnect();
  if (!HasEmailRight(m_context.rightsInForce, m_context.mitarbeiterID, account, EmailRight::Fetch)) {
    addText(row, kNoFetchRightText, RowIcon::Error);
    return 0;
  }
  model::MailLockGuard lock(account);
  if (!lock.held()) {
    addText(row, kAccountLockedText, RowIcon::Error);
    return 0;
  }
  setIcon(row, RowIcon::Working);
  // -1 means connecting or listing failed and the error is already in the row, so no count text is
  // added and 0 is returned.
  const int count = account->GetMailboxType() == TEBEmailAccount::EMIMAP ? retrieveImap(row, account)
                                                                         : retrievePop3(row, account);
  if (count >= 0) {
    addText(row, NewEmailsText(count), RowIcon::None);
    // A cancelled run leaves the row's progress and icon as they were.
    if (!m_cancelled) {
      row.progress = 100;
      setIcon(row, RowIcon::Ok);
    }
  }
  m_connections.POP3Disconnect();
  m_connections.IMAP4Disconnect();
  return std::max(count, 0);
}

bool RetrievalRun::passesFilter(TEBEmailAccount *account, const QByteArray &message)
{
  if (!account->GetMailboxFilterRecipientsActive()) return true;
  // The current time is the fallback date, since the parse is used here only for the recipient
  // check.
  return TFEmailConnections::IsInMailboxFilter(ImportMessage(message, nowSerial()), account);
}

bool RetrievalRun::store(RetrievalRow &row, TEBEmailAccount *account, TEBEmailFolder *folder, const QByteArray &raw,
                         const QString &identifier, int position)
{
  TQVDatabaseHandler *h = m_context.handler;
  TEBEmailFolder *target = nullptr;
  try {
    // The target folder is chosen outside the transaction, as InboxTargetFolder requires.
    const ImportedMail message = ImportMessage(raw, nowSerial());
    target = InboxTargetFolder(folder, message.messageDate);
    h->RunInTransaction([&] {
      StoreFetchedMessage(h, message, raw, identifier, account, target);
      m_connections.RegisterInDatabase(account->GetID(), identifier);
      if (m_context.insideStore) m_context.insideStore(raw);
    });
    // Only after the commit is the identifier put into the in-memory register; a rollback leaves
    // both registers without it, so the message counts as new next time.
    m_connections.RememberFetched(account->GetID(), identifier);
    return true;
  } catch (const std::exception &e) {
    addText(row, QStringLiteral("Die Email konnte nicht gespeichert werden: ") + fv::errorMessage(e), RowIcon::Error);
    // The source is kept for the support; it may be private, so only for this user.
    const QString dump = m_connections.context().applicationData + QStringLiteral("Email_%1.txt").arg(position);
    QString why;
    if (!m_connections.context().applicationData.isEmpty() &&
        !fv::replaceFile(dump, raw, QFileDevice::ReadOwner | QFileDevice::WriteOwner, &why))
      LogFile()->Warning(kLog, QStringLiteral("store"), dump + QStringLiteral(": ") + why);
    // The counters written in the rolled-back transaction are read anew.
    try {
      if (target) target->Load();
    } catch (const std::exception &) {
    }
    // When the database connection is gone, the rest of the run is cancelled; false tells the
    // caller not to delete the message on the server.
    if (!h->GetConnected()) m_cancelled = true;
    return false;
  }
}

int RetrievalRun::retrievePop3(RetrievalRow &row, TEBEmailAccount *account)
{
  QString error;
  if (!m_connections.POP3Connect(account, error)) {
    addText(row, error, RowIcon::Error);
    return -1;
  }
  std::vector<std::pair<QString, int>> list;
  // With `onlyNew`, the list holds only messages not registered as fetched, newest first.
  if (!m_connections.POP3GetMessageList(account, list, error, true)) {
    addText(row, error, RowIcon::Error);
    return -1;
  }
  TEBEmailFolder *inbox = account->GetFolderByType(TEBEmailFolder::EFInbox);
  int stored = 0;
  for (size_t i = 0; i < list.size() && !m_cancelled; ++i) {
    const auto &[identifier, number] = list[i];
    if (account->GetMailboxFilterRecipientsActive()) {
      QByteArray headers;
      // When the server returns the headers alone, a message outside the filter is skipped without
      // being downloaded; otherwise the full message is checked below.
      if (m_connections.POP3GetHeaders(int(number), headers) && !passesFilter(account, headers)) continue;
    }
    QByteArray raw;
    if (!m_connections.POP3GetMessage(number, raw, error)) {
      addText(row, error, RowIcon::Error);
      continue;
    }
    // Outside the filter: neither stored, deleted nor registered, so looked at again next time.
    if (!passesFilter(account, raw)) continue;
    if (!store(row, account, inbox, raw, identifier, int(i))) continue;
    // A failed delete only warns; the message is stored and still counted.
    if (account->GetMailboxDeleteOnServer() && !m_connections.POP3DeleteMessage(number, error))
      addText(row, error, RowIcon::Warning);
    ++stored;
    // Progress moves only after a stored message, as its index plus one over the list size.
    setProgress(row, int(i) + 1, int(list.size()));
  }
  return stored;
}

int RetrievalRun::retrieveImap(RetrievalRow &row, TEBEmailAccount *account)
{
  QString error;
  if (!m_connections.IMAP4Connect(account, error)) {
    addText(row, error, RowIcon::Error);
    return -1;
  }
  TEBEmailFolder *inbox = account->GetFolderByType(TEBEmailFolder::EFInbox);
  std::vector<std::pair<QString, TEBEmailFolder *>> folders;
  // With `onlyInbox`, only the inbox folders are listed; a folder that cannot be selected or
  // listed is reported and the next folder is tried.
  if (!m_connections.IMAP4GetFolders(account, folders, error, inbox, true)) {
    addText(row, error, RowIcon::Error);
    return -1;
  }
  int stored = 0;
  for (const auto &[serverFolder, folder] : folders) {
    if (m_cancelled) break;
    if (!m_connections.IMAP4SelectFolder(account, serverFolder, error)) {
      addText(row, error, RowIcon::Error);
      continue;
    }
    QStringList list;
    if (!m_connections.IMAP4GetMessageList(account, list, error, true)) {
      addText(row, error, RowIcon::Error);
      continue;
    }
    int done = 0;
    // The list is newest first, so walking it backwards fetches the oldest message first; `done`
    // counts every message looked at, skipped ones included.
    for (qsizetype i = list.size() - 1; i >= 0 && !m_cancelled; --i) {
      const QString &identifier = list.at(i);
      ++done;
      QByteArray raw;
      if (!m_connections.IMAP4GetMessage(identifier, raw, error)) {
        addText(row, error, RowIcon::Error);
        continue;
      }
      if (!passesFilter(account, raw)) continue;
      if (!store(row, account, folder, raw, identifier, int(i))) continue;
      if (account->GetMailboxDeleteOnServer() && !m_connections.IMAP4DeleteMessage(identifier, error))
        addText(row, error, RowIcon::Warning);
      ++stored;
      setProgress(row, done, int(list.size()));
    }
  }
  return stored;
}

// Counts every message on the server (`onlyNew` false). For IMAP, a failing folder adds its error
// on its own line and the other folders still count; any error makes the result the failure text.
QString TestIncomingConnection(TFEmailConnections &connections, TEBEmailAccount *account)
{
  QString error;
  QString errors;
  int count = 0;
  if (account->GetMailboxType() == TEBEmailAccount::EMIMAP) {
    if (connections.IMAP4Connect(account, error)) {
      std::vector<std::pair<QString, TEBEmailFolder *>> folders;
      if (connections.IMAP4GetFolders(account, folders, error, account->GetFolderByType(TEBEmailFolder::EFInbox), true)) {
        for (const auto &[name, folder] : folders) {
          QStringList list;
          if (connections.IMAP4SelectFolder(account, name, error) &&
              connections.IMAP4GetMessageList(account, list, error, false))
            count += int(list.size());
          else
            errors += error + QStringLiteral("\r\n");
        }
      } else {
        errors = error + QStringLiteral("\r\n");
      }
    } else {
      errors = error + QStringLiteral("\r\n");
    }
    connections.IMAP4Disconnect();
  } else {
    std::vector<std::pair<QString, int>> list;
    // The list is only read when the connection succeeded; either error ends up as the whole error
    // text.
    if (connections.POP3Connect(account, error) && connections.POP3GetMessageList(account, list, error, false))
      count = int(list.size());
    else
      errors = error;
    connections.POP3Disconnect();
  }
  if (!errors.isEmpty()) return QStringLiteral("Die Verbindung konnte NICHT hergestellt werden:\r\n") + errors;
  const QString ok = QStringLiteral("Die Verbindung konnte erfolgreich hergestellt werden.\r\n");
  if (count == 0) return ok + QStringLiteral("Momentan befinden sich keine Emails auf dem Server.");
  if (count == 1) return ok + QStringLiteral("Momentan befindet sich eine gelesene oder ungelesene Email auf dem Server.");
  return ok + QStringLiteral("Momentan befinden sich ") + QString::number(count) +
         QStringLiteral(" gelesene und ungelesene Emails auf dem Server.");
}

// Only POP3 accounts are supported. The mail is found again in the full server list by its stored
// server identifier and stored back into the same mail, with no target folder and without touching
// the fetched register.
bool RefreshFromMailserver(TFEmailConnections &connections, TQVDatabaseHandler *h, TEBEmail *mail, QString &message)
{
  TEBEmailAccount *account = mail->GetEmailAccount();
  if (!account) {
    message = QStringLiteral("Die Email gehört zu keinem Email-Konto.");
    return false;
  }
  if (account->GetMailboxType() == TEBEmailAccount::EMIMAP) {
    message = QStringLiteral("Bisher nur POP3");
    return false;
  }
  QString error;
  bool ok = false;
  if (connections.POP3Connect(account, error)) {
    std::vector<std::pair<QString, int>> list;
    if (connections.POP3GetMessageList(account, list, error, false)) {
      const auto it = std::find_if(list.begin(), list.end(),
                                   [&](const auto &e) { return e.first == mail->GetMessageServerUID(); });
      QByteArray raw;
      if (it == list.end()) {
        error = QStringLiteral("Email ist nicht mehr auf dem Webserver vorhanden.");
      } else if (connections.POP3GetMessage(it->second, raw, error)) {
        try {
          const ImportedMail imported = ImportMessage(raw, nowSerial());
          // A failed store rolls back, and its message becomes the text returned to the caller.
          h->RunInTransaction([&] { StoreFetchedMessage(h, imported, raw, it->first, account, nullptr, mail); });
          ok = true;
        } catch (const std::exception &e) {
          error = fv::errorMessage(e);
        }
      }
    }
  }
  connections.POP3Disconnect();
  message = error;
  return ok;
}

} // namespace fv::mail
