#pragma once
// The retrieval run behind "Emails abrufen": one status row per account the
// user may fetch, each account fetched under its lock, every new message
// stored, filed and registered in one transaction before the server may
// delete it. No widgets here: the status window shows the rows.
#include "mail/retrieval/EmailConnections.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;
class TdbAccess;
class TEBEmail;
class TEBEmailAccount;
class TQVDatabaseHandler;

namespace fv::mail {

enum class RowIcon { None, Working, Ok, Warning, Error, Disabled };

struct RetrievalRow {
  int key = 0;  // the account's position in the account list
  int accountID = 0;
  QString name;
  RowIcon icon = RowIcon::None;
  int progress = 0;
  QStringList texts;
  QString status() const { return texts.join(QStringLiteral("\r\n")); }
};

inline const QString kNoFetchableAccountsText = QStringLiteral(
    "Es sind keine Email-Konten vorhanden, die Sie abrufen dürfen. Legen Sie Email-Konten an oder überprüfen Sie "
    "Ihre Rechte für bestehende Email-Konten (Menü Einstellungen\\Optionen\\Email).");
inline const QString kNoAutoReceiveText = QStringLiteral(
    "Kein automatischer Abruf, \"Automatisch auf neue Emails prüfen\" ist deaktiviert (siehe Menü "
    "Einstellungen\\Optionen\\Email)");
inline const QString kNoFetchRightText = QStringLiteral("Keine Rechte zum Abrufen der Emails (siehe Email-Konten)");

// "Keine neuen Emails", "1 neue Email", "2 neue Emails".
QString NewEmailsText(int count);

class RetrievalRun {
public:
  struct Context {
    TQVDatabaseHandler *handler = nullptr;
    bool rightsInForce = false;
    int mitarbeiterID = -1;
    // After each change of a row: repaint and let the user press "Abbrechen".
    std::function<void()> changed;
    // Tests: runs inside a message's store transaction (a throw fails it).
    std::function<void(const QByteArray &raw)> insideStore;
  };
  RetrievalRun(TFEmailConnections &connections, Context context);

  // The accounts in list order (by name).
  static std::vector<int> AccountIDs(TQVDatabaseHandler *handler);
  // One row per account the user may fetch; false when there is none.
  bool prepare(const std::vector<int> &accountIDs);
  // Fetches every prepared account with automatic retrieval, until cancelled.
  void run();
  void cancel() { m_cancelled = true; }
  bool cancelled() const { return m_cancelled; }
  bool hasErrors() const { return m_hasErrors; }
  const std::vector<RetrievalRow> &rows() const { return m_rows; }
  // Fetches one account into its row; the number of stored messages.
  int retrieveAccount(RetrievalRow &row, TEBEmailAccount *account);

private:
  void addText(RetrievalRow &row, const QString &text, RowIcon icon);
  void setIcon(RetrievalRow &row, RowIcon icon);
  void setProgress(RetrievalRow &row, int done, int count);
  bool passesFilter(TEBEmailAccount *account, const QByteArray &message);
  bool store(RetrievalRow &row, TEBEmailAccount *account, TEBEmailFolder *folder, const QByteArray &raw,
             const QString &identifier, int position);
  int retrievePop3(RetrievalRow &row, TEBEmailAccount *account);
  int retrieveImap(RetrievalRow &row, TEBEmailAccount *account);
  void notify();

  TFEmailConnections &m_connections;
  Context m_context;
  std::vector<RetrievalRow> m_rows;
  bool m_cancelled = false;
  bool m_hasErrors = false;
};

// "Refresh from Mailserver": the mail fetched again from its POP3 account
// into the same element (parts replaced, filings kept). False with a
// message for the user.
bool RefreshFromMailserver(TFEmailConnections &connections, TQVDatabaseHandler *handler, TEBEmail *mail,
                           QString &message);

// "Verbindung testen" of the incoming page: connects and counts every
// message on the server (for IMAP in the inbox), whatever was fetched before.
QString TestIncomingConnection(TFEmailConnections &connections, TEBEmailAccount *account);

// The same from the account dialog: a certificate without a trusted chain
// may be accepted by its fingerprint on an explicit yes.
QString TestIncomingConnectionInteractive(TdbAccess &dataModule, QWidget *parent, TEBEmailAccount *account);

// The connection context of the program: its database, data folder, key
// and login dialog.
ConnectionContext ProgramConnectionContext(TdbAccess &dataModule, QWidget *dialogParent);

// "Emails abrufen" for the e-mail centre: the status window, the run over
// every account the user may fetch, and the window shown again (modally)
// when something needs reading. False when no account could be fetched.
bool runEmailRetrieval(QWidget *parent, TdbAccess &dataModule);

} // namespace fv::mail
