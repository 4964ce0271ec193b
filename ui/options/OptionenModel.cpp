/*
 * Holds the state and rules of the options dialog's pages, which read and write numbered settings
 * of the shared TConfig. open takes the Optionen lock and falls back to read-only when that fails.
 * showPage fills a page the first time it is shown and records it in fill order. ok checks the
 * filled pages in that order, saves them all inside one database transaction, and restores the
 * in-memory tree flags when the transaction fails. close, which the destructor also runs, releases
 * the lock at most once.
 */
#include "ui/options/OptionenModel.h"

#include "core/Amounts.h"
#include "core/Config.h"
#include "core/Exception.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "db/SecretStore.h"
#include "db/UserRights.h"
#include "entity/ElementTypInfo.h"
#include "platform/Notifier.h"
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

namespace fv {

namespace {

const LogSource kLog = LogSource::named(QStringLiteral("TFOptionen"));

// Settings of the pages.
enum : int {
  // Numbers of settings in TConfig. cNumberOn, cNumberFrom and cNumberTo are bases to which a
  // row's index is added, so the Alle row (index 29) uses 10069, 10099 and 10129.
  cProxy = 10010, cProxyHost = 10011, cProxyPort = 10012, cProxyUser = 10013, cProxyPassword = 10014,
  cBackupFolder = 10020, cBackupCount = 10021, cBackupPeriod = 10022, cBackupUsers = 10025,
  cNumberOn = 10040, cNumberFrom = 10070, cNumberTo = 10100, cNumbersInitialised = 10160,
  cUpdatePeriod = 10170, cEmailProgram = 10176, cHtmlAsText = 174, cExternalPictures = 175,
  cInfoEmails = 182, cInfoAtStart = 183,
};

// Two decimals with a decimal comma, trailing zeros dropped.
QString twoDecimals(double value) {
  // For example, 1.50 becomes "1.50", then "1.5", then "1,5"; 3.00 loses both zeros and the point
  // and gives "3".
  QString text = QString::number(value, 'f', 2);
  while (text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text.replace(u'.', u',');
}

// Divides by 1048576, so 5242880 bytes are passed to FormatAmount as 5.
QString megabytes(qint64 bytes) { return FormatAmount(2, false, (long double)bytes / 1048576.0L) + QStringLiteral(" MB"); }

} // namespace

OptionenModel::OptionenModel(OptionenContext context) : m_ctx(std::move(context)) {}

// Releases the lock even when the caller never called close; the m_locked flag makes a second
// release a no-op.
OptionenModel::~OptionenModel() { close(); }

QList<int> OptionenModel::pageOrder() {
  return {opNavigationsbaum, opStammnummern, opDatensicherung, opServer, opInternet, opUpdate, opEmail, opInfoCenter};
}

QString OptionenModel::pageCaption(int page) {
  switch (page) {
  case opInternet: return QStringLiteral("Internetverbindung");
  case opDatensicherung: return QStringLiteral("Datensicherung");
  case opNavigationsbaum: return QStringLiteral("Navigationsbaum");
  case opServer: return QStringLiteral("Server und Datenbank");
  case opStammnummern: return QStringLiteral("Stammnummernvergabe");
  case opUpdate: return QStringLiteral("Software aktualisieren");
  case opEmail: return QStringLiteral("Email");
  case opInfoCenter: return QStringLiteral("Info-Center");
  default: return {};
  }
}

QStringList OptionenModel::backupPeriods() {
  return {QStringLiteral("Keine automatische Datensicherung (Deaktivieren)"),
          QStringLiteral("Bei jedem Beenden des Programmes fragen (empfohlen)"),
          QStringLiteral("Immer Freitags beim Beenden des Programmes"),
          QStringLiteral("Immer am Monatsende beim Beenden des Programmes")};
}

QStringList OptionenModel::updatePeriods() {
  return {QStringLiteral("Keine automatische Software-Aktualisierung (Deaktivieren)"),
          QStringLiteral("wöchentlich (empfohlen)"), QStringLiteral("monatlich"), QStringLiteral("quartalsweise")};
}

QStringList OptionenModel::infoEmailChoices() {
  return {QStringLiteral("- bitte wählen -"), QStringLiteral("Emails im Info-Center anzeigen"),
          QStringLiteral("Emails nicht im Info-Center anzeigen")};
}

TQVDatabaseHandler *OptionenModel::handler() const {
  TQVDatabaseHandler *h = m_ctx.handler ? m_ctx.handler() : nullptr;
  if (!h) throw Exception(QStringLiteral("Keine Datenbankverbindung vorhanden."));
  return h;
}

bool OptionenModel::Initialize() { return m_ctx.rights && m_ctx.rights->HasRight(rOptionen, true); }

void OptionenModel::open(int mode, bool allowSelect) {
  // A missing lock function counts as not locked, so the window opens read-only.
  m_locked = m_ctx.lock && m_ctx.lock(kLockName);
  m_readOnly = !m_locked;
  if (m_readOnly) showInfo(kLockedText);
  // Mode 0 always allows switching, whatever allowSelect says.
  m_allowSelect = mode == 0 ? true : allowSelect;
  showPage(mode == 0 ? int(opNavigationsbaum) : mode);
}

void OptionenModel::close() {
  // m_locked is cleared before unlocking, so a later close does nothing; a throwing unlock is only
  // logged.
  if (!m_locked) return;
  m_locked = false;
  try {
    if (m_ctx.unlock) m_ctx.unlock(kLockName);
  } catch (const std::exception &e) {
    LogFile()->Log(kLog, QStringLiteral("UnLock"), kLockName, &e, TLogLevelType::llError);
  }
}

void OptionenModel::showPage(int page) {
  // Unknown page numbers, such as 0 or 9, fall back to the tree page.
  if (!pageOrder().contains(page)) page = opNavigationsbaum;
  m_current = page;
  // Showing a page again keeps its edited values, because fill runs once per page.
  if (m_filled.contains(page)) return;
  m_filled.insert(page);
  m_fillOrder << page;
  fill(page);
}

bool OptionenModel::selectPage(int page) {
  // Clicking the current page succeeds even while switching is off.
  if (page == m_current) return true;
  if (!m_allowSelect) {
    showInfo(kNotSelectableText);
    return false;
  }
  showPage(page);
  return true;
}

// ------------------------------------------------------------------ fill

void OptionenModel::fill(int page) {
  TConfig &c = *m_ctx.config;
  switch (page) {
  case opInternet: fillInternet(); break;
  case opDatensicherung: fillBackup(); break;
  case opNavigationsbaum: fillTree(); break;
  case opServer: fillServer(); break;
  case opStammnummern: fillNumbers(); break;
  case opUpdate: updatePeriod = c.getValueI(cUpdatePeriod); break;
  case opEmail:
    email.program = c.getValueI(cEmailProgram);
    email.htmlAsText = c.getValueB(cHtmlAsText);
    // The config stores whether pictures are allowed; the page shows the negation, and save
    // inverts it back.
    email.noExternalPictures = !c.getValueB(cExternalPictures);
    break;
  case opInfoCenter:
    infoEmails = c.getValueI(cInfoEmails);
    infoAtStart = c.getValueB(cInfoAtStart);
    break;
  }
}

void OptionenModel::fillInternet() {
  TConfig &c = *m_ctx.config;
  internet.proxy = c.getValueB(cProxy);
  internet.host = c.getValueS(cProxyHost);
  internet.port = c.getValueI(cProxyPort);
  internet.user = c.getValueS(cProxyUser);
  const QString stored = c.getValueS(cProxyPassword);
  internet.password.clear();
  internet.passwordUnreadable = false;
  internet.passwordProblem.clear();
  // Without a SecretStore, only an unencrypted value is shown; an encrypted one is marked
  // unreadable without a problem text.
  if (!m_ctx.secrets) {
    if (!SecretStore::isEncrypted(stored)) internet.password = stored;
    else internet.passwordUnreadable = true;
    return;
  }
  const SecretStore::Value v = m_ctx.secrets->decrypt(stored, kProxyContext);
  switch (v.state) {
  case SecretStore::State::Empty: break;
  case SecretStore::State::Plain:
  case SecretStore::State::Opened: internet.password = v.text; break;
  // Any other state leaves the password empty and flagged, so saveInternet keeps the stored value
  // unless a new one is typed.
  default:
    internet.passwordUnreadable = true;
    internet.passwordProblem = m_ctx.secrets->problemText(v.state);
    LogFile()->Log(kLog, QStringLiteral("Proxy"), internet.passwordProblem, TLogLevelType::llError);
  }
}

void OptionenModel::fillBackup() {
  TConfig &c = *m_ctx.config;
  backup.folder = c.getValueS(cBackupFolder);
  // An empty stored folder takes the default, which is created on disk during fill; the setting
  // itself is written only on save.
  if (backup.folder.isEmpty() && !m_ctx.backupDefaultFolder.isEmpty()) {
    QDir().mkpath(m_ctx.backupDefaultFolder);
    backup.folder = m_ctx.backupDefaultFolder;
  }
  backup.count = c.getValueI(cBackupCount);
  // A count of 0 is replaced by 30 and written at once, outside the transaction that ok runs
  // later.
  if (backup.count == 0) {
    backup.count = 30;
    c.setValueI(cBackupCount, 30);
  }
  backup.period = c.getValueI(cBackupPeriod);
  const QString users = c.getValueS(cBackupUsers);
  // Row 0 is always "Alle Mitarbeiter", and blank logins are skipped.
  backup.entries = QStringList{kAlleMitarbeiter};
  TQVDatabaseHandler *h = handler();
  if (h->TableExists(QStringLiteral("Mitarbeiter"))) {
    TQVDataSet *ds = h->OpenSQL(
        QStringLiteral("SELECT [Login] FROM [Mitarbeiter] WHERE [VersionHistoryActive]=1 ORDER BY [Name],[ID]"));
    DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) {
      const QString login = ds->Fields(0).AsString().trimmed();
      if (!login.isEmpty()) backup.entries << login;
    }
  }
  backup.checked.clear();
  // The stored list has ';' at both ends, so searching for ';login;' matches whole entries only,
  // ignoring case; ";ab;Alle Mitarbeiter;" checks row 0 and the login ab.
  for (const QString &e : std::as_const(backup.entries))
    backup.checked << users.contains(u';' + e + u';', Qt::CaseInsensitive);
}

void OptionenModel::fillTree() {
  tree.clear();
  // Without types, the tree stays empty.
  if (!m_ctx.types) return;
  for (int i = 0; i < m_ctx.types->Count(); ++i) {
    TElementTypInfo *t = m_ctx.types->getItem(i);
    tree << TreeRow{t->FID, t->FCaptionPlural, t->GetShowInTree()};
  }
}

void OptionenModel::fillServer() {
  Server s;
  // A local database shows a fixed text and hides both the change button and the details.
  s.serverLabel = m_ctx.clientServer ? QStringLiteral("Server:") : QStringLiteral("Datenbank:");
  s.serverText = m_ctx.clientServer ? m_ctx.serverName : QStringLiteral("Einzelplatz (lokal)");
  s.changeVisible = s.detailsVisible = m_ctx.clientServer;
  // "-" remains for every value that the connection cannot supply.
  s.databaseName = s.databaseSize = s.databaseHint = s.language = s.version = QStringLiteral("-");
  TQVDatabaseHandler *h = m_ctx.handler ? m_ctx.handler() : nullptr;
  // Errors are logged, and the values gathered before the failure are still shown.
  try {
    if (h && h->GetConnected()) {
      s.databaseName = h->database() ? h->database()->connectionInfo().DatabaseName : QString();
      s.databaseSize = megabytes(h->getDatabaseSize());
      s.databaseHint = s.databaseSize + QStringLiteral(" [aktueller Puffer ") + megabytes(h->getDatabaseSizeUnused()) +
                       u']';
      if (m_ctx.clientServer) {
        std::unique_ptr<QSqlQuery> q = h->createQuery();
        if (q->exec(QStringLiteral("SHOW lc_messages")) && q->next()) s.language = q->value(0).toString();
        if (q->exec(QStringLiteral("SELECT version()")) && q->next())
          s.version = q->value(0).toString().replace(QStringLiteral("\n\t"), QStringLiteral("\n"));
      }
    }
  } catch (const std::exception &e) {
    LogFile()->Log(kLog, QStringLiteral("Server"), QStringLiteral("Fehler"), &e, TLogLevelType::llError);
  }
  server = s;
}

void OptionenModel::changeServer() {
  // Only a successful change to another server shows the message and quits. The page is refilled
  // in every case, so it shows the connection that is now in use.
  if (m_ctx.clientServer && m_ctx.changeServer && m_ctx.changeServer()) {
    showInfo(kRestartText);
    if (m_ctx.quit) m_ctx.quit();
  }
  fillServer();
}

void OptionenModel::fillNumbers() {
  TConfig &c = *m_ctx.config;
  // Turns a class name into its type ID and throws when the type is missing, so the page cannot be
  // filled without all four types.
  auto typ = [this](const char *cls) {
    const TElementTypInfo *t = m_ctx.types ? m_ctx.types->FindItemForEBClassName(QString::fromLatin1(cls)) : nullptr;
    if (!t) throw Exception(QStringLiteral("Der Elementtyp %1 fehlt.").arg(QString::fromLatin1(cls)));
    return t->FID;
  };
  // Default ranges; their from and to values only seed the config on the first fill.
  numbers = {
      {kAlle, QStringLiteral("Alle"), QStringLiteral("Alle"), false, 10000, 99999},
      {typ("TEBKunde"), QStringLiteral("Kunden"), QStringLiteral("Kunden"), false, 30000, 59999},
      {typ("TEBLieferant"), QStringLiteral("Lieferanten"), QStringLiteral("Lieferanten"), false, 10000, 19999},
      {typ("TEBMandant"), QStringLiteral("Mandanten"), QStringLiteral("Mandanten"), false, 20000, 29999},
      {typ("TEBKontakt"), QStringLiteral("Kontakte"), QStringLiteral("Kontakte"), false, 60000, 99999},
  };
  // The first fill writes the defaults and sets the flag; later fills read the stored values, so
  // the user's ranges survive.
  if (!c.getValueB(cNumbersInitialised)) {
    for (const NumberRow &r : std::as_const(numbers)) {
      c.setValueI(cNumberFrom + r.index, r.from);
      c.setValueI(cNumberTo + r.index, r.to);
    }
    c.setValueB(cNumbersInitialised, true);
  }
  for (NumberRow &r : numbers) {
    r.on = c.getValueB(cNumberOn + r.index);
    r.from = c.getValueI(cNumberFrom + r.index);
    r.to = c.getValueI(cNumberTo + r.index);
  }
}

void OptionenModel::setNumberOn(int row, bool on) {
  // Rows out of range are ignored.
  if (row < 0 || row >= numbers.size()) return;
  numbers[row].on = on;
  if (!on) return;
  // Checking row 0 (Alle) clears every other row, while checking a type row clears only row 0, so
  // several type rows can be on together.
  for (int i = 0; i < numbers.size(); ++i)
    if (i != row && (row == 0 || i == 0)) numbers[i].on = false;
}

QString OptionenModel::numbersProblem() const {
  for (int k = 0; k < numbers.size(); ++k) {
    const NumberRow &r = numbers[k];
    if (!r.on) continue;
    QString why;
    // Only checked rows are tested, in row order, and the first failure is returned. For example,
    // 30000 to 39998 holds 9999 numbers and is too small; qint64 keeps to - from + 1 from
    // overflowing on wide int ranges.
    if (r.from <= 0)
      why = QStringLiteral("Der Nummernbereich darf nicht bei 0 oder negativen Werten beginnen.");
    else if (r.from >= r.to)
      why = QStringLiteral("Der Nummernbereich ist ungültig.");
    else if (qint64(r.to) - r.from + 1 < 10000)
      why = QStringLiteral("Der Nummernbereich ist zu klein. Es sollen mindestens 10000 Nummern in dem Bereich liegen.");
    else
      for (int j = 0; j < k && why.isEmpty(); ++j)
        if (numbers[j].on && numbers[j].to >= r.from && r.to >= numbers[j].from)
          why = QStringLiteral("Der Nummernbereich überschneidet sich mit dem Nummernbereich der ") + numbers[j].name +
                u'.';
    if (!why.isEmpty()) return QStringLiteral("Stammnummern für ") + r.name + QStringLiteral(": ") + why;
  }
  return {};
}

QList<OptionenModel::Account> OptionenModel::accounts() const {
  QList<Account> list;
  TQVDatabaseHandler *h = handler();
  // handler() throws when there is no connection; a missing table yields an empty list.
  if (!h->TableExists(QStringLiteral("EmailAccount"))) return list;
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID],[Name],[MailboxHost],[SmtpHost],[AutoReceive] FROM "
                                             "[EmailAccount] WHERE [VersionHistoryActive]=1 ORDER BY [Name],[ID]"));
  DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next())
    list << Account{ds->Fields(0).AsInteger(), ds->Fields(1).AsString(), ds->Fields(2).AsString(),
                    ds->Fields(3).AsString(), ds->Fields(4).AsInteger() != 0};
  return list;
}

// ------------------------------------------------------------------ folder information

QString OptionenModel::sizeText(qint64 bytes) {
  // For example, 1536 bytes give "1,5 KB" and 1048576 bytes give "1 MB".
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" Byte");
  if (bytes < 1048576) return twoDecimals(double(bytes) / 1024.0) + QStringLiteral(" KB");
  return twoDecimals(double(bytes) / 1048576.0) + QStringLiteral(" MB");
}

QString OptionenModel::folderInfo(const QString &folder) {
  const QString path = folder.trimmed();
  if (path.isEmpty() || !QFileInfo(path).isDir()) return {};
  qint64 size = 0;
  int count = 0;
  // The folder's own entries; a sub-folder counts as an entry of size 0.
  const QFileInfoList entries =
      QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &e : entries) {
    ++count;
    // Directories and symlinks count as entries but add no bytes.
    if (e.isFile() && !e.isSymLink()) size += e.size();
  }
  return QStringLiteral("Der Ordner enthält ") + sizeText(size) + QStringLiteral(" in ") + QString::number(count) +
         QStringLiteral(" Dateien.");
}

QString OptionenModel::folderToOpen(const QString &folder) {
  QString path = folder.trimmed();
  if (path.isEmpty() || !QFileInfo(path).isDir()) return {};
  if (!path.endsWith(u'/')) path += u'/';
  return path;
}

// ------------------------------------------------------------------ check and save

bool OptionenModel::check(int page) {
  switch (page) {
  case opDatensicherung: return checkBackup();
  case opStammnummern: {
    const QString problem = numbersProblem();
    if (problem.isEmpty()) return true;
    showInfo(problem);
    return false;
  }
  default: return true;
  }
}

bool OptionenModel::checkBackup() {
  backup.folder = backup.folder.trimmed();
  if (!backup.folder.isEmpty() && !QFileInfo(backup.folder).isDir()) {
    // Offers to create a missing folder, and Cancel keeps the dialog open; an empty folder passes
    // unchecked.
    if (ask(QStringLiteral("Der Ordner für die Datensicherung existiert nicht.\r\nSoll er jetzt angelegt werden?"),
            mbYes | mbCancel, mbYes) != mbYes)
      return false;
    QDir().mkpath(backup.folder);
    // The result of mkpath is confirmed by testing isDir again.
    if (!QFileInfo(backup.folder).isDir()) {
      showError(QStringLiteral("Der Ordner konnte nicht angelegt werden."));
      return false;
    }
  }
  if (backup.count < 2) {
    showInfo(QStringLiteral("Die Anzahl der Datensicherungen muss mindestens 2 sein, so dass während des Sicherns "
                            "immer noch mindestens eine gültige Sicherungsdatei vorhanden ist."));
    return false;
  }
  return true;
}

void OptionenModel::save(int page) {
  TConfig &c = *m_ctx.config;
  switch (page) {
  case opInternet: saveInternet(); break;
  case opDatensicherung: saveBackup(); break;
  case opNavigationsbaum:
    for (const TreeRow &r : std::as_const(tree))
      if (TElementTypInfo *t = m_ctx.types ? m_ctx.types->FindItemForID(r.typId) : nullptr) t->SetShowInTree(r.show);
    break;
  case opStammnummern: saveNumbers(); break;
  case opUpdate: c.setValueI(cUpdatePeriod, updatePeriod); break;
  case opEmail:
    // Program 0 (none chosen) is not written, so the stored value stays.
    if (email.program == 1 || email.program == 2) c.setValueI(cEmailProgram, email.program);
    c.setValueB(cExternalPictures, !email.noExternalPictures);
    c.setValueB(cHtmlAsText, email.htmlAsText);
    break;
  case opInfoCenter:
    c.setValueI(cInfoEmails, infoEmails);
    c.setValueB(cInfoAtStart, infoAtStart);
    break;
  default: break;
  }
}

void OptionenModel::saveInternet() {
  TConfig &c = *m_ctx.config;
  c.setValueB(cProxy, internet.proxy);
  // Turning the proxy off clears the host, user and password and sets the port to 0.
  if (!internet.proxy) {
    c.setValueS(cProxyHost, QString());
    c.setValueS(cProxyUser, QString());
    c.setValueS(cProxyPassword, QString());
    c.setValueI(cProxyPort, 0);
    return;
  }
  c.setValueS(cProxyHost, internet.host.trimmed());
  c.setValueI(cProxyPort, internet.port);
  c.setValueS(cProxyUser, internet.user);
  // A stored password this workstation cannot open stays unless a new one was typed.
  if (internet.passwordUnreadable && internet.password.isEmpty()) return;
  // Any password that is saved, even an empty one, needs the SecretStore; the exception aborts the
  // transaction in ok.
  if (!m_ctx.secrets) throw Exception(QStringLiteral("Das Passwort kann nicht verschlüsselt gespeichert werden."));
  c.setValueS(cProxyPassword, m_ctx.secrets->encrypt(internet.password, kProxyContext));
}

void OptionenModel::saveBackup() {
  TConfig &c = *m_ctx.config;
  QString folder = backup.folder.trimmed();
  // A non-empty folder is stored with a trailing '/'.
  if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
  c.setValueS(cBackupFolder, folder);
  c.setValueI(cBackupCount, backup.count);
  c.setValueI(cBackupPeriod, backup.period);
  QStringList on;
  for (int i = 0; i < backup.entries.size(); ++i)
    if (i < backup.checked.size() && backup.checked[i]) on << backup.entries[i];
  // Wraps the list in ';' to match the pattern that fillBackup searches for; with nothing checked,
  // the stored value is ";;".
  c.setValueS(cBackupUsers, u';' + on.join(u';') + u';');
}

void OptionenModel::saveNumbers() {
  TConfig &c = *m_ctx.config;
  for (const NumberRow &r : std::as_const(numbers)) {
    c.setValueB(cNumberOn + r.index, r.on);
    c.setValueI(cNumberFrom + r.index, r.from);
    c.setValueI(cNumberTo + r.index, r.to);
  }
}

bool OptionenModel::ok() {
  // A read-only model refuses OK, so nothing is written.
  if (m_readOnly) return false;
  for (int page : std::as_const(m_fillOrder))
    if (!check(page)) {
      // The failing page becomes the current one, so the dialog can show it with its message.
      m_current = page;
      return false;
    }
  // The tree flags are kept in memory too: put them back when the transaction fails.
  QList<QPair<TElementTypInfo *, bool>> treeBefore;
  // SetShowInTree changes the type objects themselves, so their flags are recorded before saving.
  if (m_filled.contains(opNavigationsbaum) && m_ctx.types)
    for (const TreeRow &r : std::as_const(tree))
      if (TElementTypInfo *t = m_ctx.types->FindItemForID(r.typId)) treeBefore << qMakePair(t, t->GetShowInTree());
  try {
    handler()->RunInTransaction([this] {
      for (int page : std::as_const(m_fillOrder)) save(page);
      // After every page is saved, so that the result does not depend on which of the two pages came first.
      if (m_filled.contains(opEmail) || m_filled.contains(opInfoCenter)) {
        TConfig &c = *m_ctx.config;
        // With the standard program (2), info-center choice 1 ("anzeigen") is turned into 2
        // ("nicht anzeigen").
        if (c.getValueI(cEmailProgram) == 2 && c.getValueI(cInfoEmails) == 1) c.setValueI(cInfoEmails, 2);
      }
    });
  } catch (const std::exception &e) {
    LogFile()->Log(kLog, QStringLiteral("OK"), QStringLiteral("Fehler beim Speichern"), &e, TLogLevelType::llError);
    for (const auto &[t, show] : std::as_const(treeBefore)) {
      try {
        // Only flags that differ are put back, and errors while doing so are ignored.
        if (t->GetShowInTree() != show) t->SetShowInTree(show);
      } catch (const std::exception &) {
        // The database refused the save already; the setting itself was rolled back.
      }
    }
    showError(errorMessage(e));
    return false;
  }
  return true;
}

} // namespace fv
