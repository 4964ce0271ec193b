/*
 * Tests, configures and creates the program's PostgreSQL databases. CheckConnection tests the main
 * database and then the common one. It turns the combined result into a German message or an offer
 * to create the missing databases, and on success copies the settings into the main configuration.
 * CreateDatabaseFromScript connects to the server's postgres database and refuses while a program
 * of another computer is connected. It then takes a server-wide advisory lock, creates the
 * database and runs its scripts and standard documents. Every test, check and creation gets its
 * handler from handlerFor, and logging goes through the optional callback in the context.
 */
#include "db/ServerSetup.h"
#include "db/DataServices.h"
#include "db/PostgreSQLHandler.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include <QApplication>
#include <QDir>
#include <QRegularExpression>

namespace fv {
namespace {

// Settings section that holds the standard login and password.
const QString kConnectionKey = QStringLiteral("\\SOFTWARE\\ZA-Varuzire\\DBConnectionCS");
const QString kPg = QStringLiteral("TQVPostgreSQLDataBaseHandler");
const QString kPgDb = QStringLiteral("TQVPostgreSQLDatabase");

// Lowers only ASCII characters. PostgreSQL keeps the case of a quoted name, so both the CREATE
// statement and the pg_database lookup use this lower-case form.
QString lowerAscii(QString s) {
  for (QChar &c : s)
    if (c.unicode() < 128) c = c.toLower();
  return s;
}

// Shows the wait cursor only when a QApplication exists. Its destructor restores the cursor on
// every return path.
struct Hourglass {
  Hourglass() {
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      active = true;
    }
  }
  ~Hourglass() {
    if (active) QApplication::restoreOverrideCursor();
  }
  bool active = false;
};

} // namespace

// Defaults to postgres when the user setting is absent; standardPassword defaults to empty.
QString ServerSetup::standardLogin() {
  return Settings::readString(SettingsScope::User, settingsSection(kConnectionKey), QStringLiteral("StandardLogin"),
                              QStringLiteral("postgres"));
}

QString ServerSetup::standardPassword() {
  return Settings::readString(SettingsScope::User, settingsSection(kConnectionKey), QStringLiteral("StandardPassword"),
                              QString());
}

// Allows 1 to 63 ASCII letters, digits or underscores. This keeps the name usable inside the
// double quotes of DROP and CREATE DATABASE.
bool ServerSetup::validDatabaseName(const QString &name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,63}$"));
  return re.match(name).hasMatch();
}

void ServerSetup::log(const QString &method, const QString &text, bool isError) {
  if (m_ctx.log) m_ctx.log(method, text, isError);
}

// The server name is trimmed, and every connection is made through the PostgreSQL factory.
std::unique_ptr<TQVDatabaseHandler> ServerSetup::handlerFor(const ServerSettings &s, const QString &databaseName,
                                                            const QString &logPrefix, int capacity) const {
  TQVDatabaseFactory f(kPg, kPgDb);
  return f.CreateDatabaseHandler(s.server.trimmed(), databaseName, s.login, s.password, s.osAuthentication, logPrefix,
                                 capacity);
}

// Connects and then disconnects. An Exception is logged, its text is handed back through error
// (which must not be null), and the handler classifies it. Exceptions of other types pass through.
TConnectionError ServerSetup::testDatabase(const ServerSettings &s, const QString &databaseName, QString *error) {
  error->clear();
  auto h = handlerFor(s, databaseName);
  try {
    h->SetConnected(true);
    h->SetConnected(false);
    return tceOK;
  } catch (const Exception &e) {
    *error = e.message();
    log(QStringLiteral("CheckConnection"), QStringLiteral("Verbindungsfehler: ") + e.message(), true);
    return h->getConnectionError(e.message());
  }
}

bool ServerSetup::CheckConnection(ServerSettings &s, bool silent) {
  Hourglass hourglass;
  s.server = s.server.trimmed();
  // Spaces and case are ignored, so "Server 01" and "server01" count as the same server.
  const bool serverChanged =
      QString(s.server).remove(u' ').compare(QString(m_ctx.mainConfig->HostName).remove(u' '), Qt::CaseInsensitive) != 0;
  const QString mainName = m_ctx.mainConfig->DatabaseName;
  const QString commonName = m_ctx.commonConfig->DatabaseName;

  QString mainText, commonText;
  TConnectionError mainResult = testDatabase(s, mainName, &mainText);
  // A time-out gets exactly one retry, since a firewall may delay only the first attempt.
  if (mainResult == tceTimeOut) {
    log(QStringLiteral("CheckConnection"), QStringLiteral("TimeOut => zweiter Versuch"));
    mainResult = testDatabase(s, mainName, &mainText);
  }
  TConnectionError result = mainResult;
  TConnectionError commonResult = tceOK;
  // The common database is tested only when the server answered. If the main database is fine, the
  // common result decides. If the main one is missing, the result stays tceDatabaseError, so
  // either database missing leads to the creation offer.
  if (result == tceOK || result == tceDatabaseError) {
    commonResult = testDatabase(s, commonName, &commonText);
    if (result == tceOK) result = commonResult;
  }
  // Every other error ends here. It is always logged and is shown unless silent is set.
  if (result != tceOK && result != tceDatabaseError) {
    log(QStringLiteral("CheckConnection"), QStringLiteral("Fehler"), true);
    log(QStringLiteral("CheckConnection"), QStringLiteral("FEHLER-Programm: ") + mainText, true);
    log(QStringLiteral("CheckConnection"), QStringLiteral("FEHLER-Common: ") + commonText, true);
    if (silent) return false;
    // The main database's text is preferred; the common one's is used only when the main test gave
    // none.
    const QString detail = mainText.isEmpty() ? commonText : mainText;
    switch (result) {
    case tceHostError:
      showError(QStringLiteral("Es konnte keine Verbindung zum Datenbankserver \"%1\" hergestellt werden.\n"
                               "Datenbankserver (PostgreSQL) existiert nicht oder Zugriff verweigert.\n"
                               "Stellen Sie sicher, dass die Datenbank gestartet ist und dass keine Firewall die "
                               "Verbindung blockiert. In der Hilfe finden Sie weitere Hinweise.")
                    .arg(s.server));
      break;
    case tceLoginError:
      showError(QStringLiteral("Es konnte eine Verbindung zum Datenbankserver hergestellt werden, aber das Login wurde "
                               "abgewiesen.\nBitte überprüfen Sie das Login und das Passwort.\nDas Standard-Login des Datenbankservers lautet \"%1\".\n"
                               "Das Passwort wurde bei der Installation des Datenbankservers festgelegt.")
                    .arg(standardLogin()));
      break;
    case tceTimeOut:
      showError(QStringLiteral("Es konnte keine Verbindung zum Datenbankserver hergestellt werden, weil der "
                               "Verbindungsaufbau zu lange dauerte (Timeout).\nVersuchen Sie evtl. noch einmal die "
                               "Verbindung herzustellen, da ggfs. eine vorhandene Firewall den ersten Zugriff "
                               "verzögert. In der Hilfe finden Sie weitere Hinweise."));
      break;
    default:
      showError(QStringLiteral("Es konnte keine Verbindung zum Datenbankserver \"%1\" hergestellt werden.\n%2\nIn der "
                               "Hilfe finden Sie weitere Hinweise.")
                    .arg(s.server, detail));
      break;
    }
    return false;
  }
  bool ok = result == tceOK;
  // Silent callers never create anything. Otherwise only the missing databases are created: main
  // tceOK with common tceDatabaseError creates just the common database.
  if (result == tceDatabaseError) {
    if (silent) return false;
    QString question = QStringLiteral("Die Verbindung zum Datenbankserver wurde erfolgreich hergestellt.\nDie Datenbank "
                                      "für \"") +
                       m_ctx.programTitle + u'"';
    if (!m_ctx.databaseSuffix.isEmpty())
      question += QStringLiteral(" (Sonderdatenbank \"") + m_ctx.databaseNamePrefix + m_ctx.databaseSuffix + u'"' + u')';
    question += QStringLiteral(" ist noch nicht vorhanden und wird jetzt angelegt. ");
    if (ask(question, mbOK | mbCancel, mbOK) != mbOK) return false;
    ok = true;
    if (mainResult == tceDatabaseError && !CreateDatabaseFromScript(mainName, false, s)) ok = false;
    if (ok && commonResult == tceDatabaseError && !CreateDatabaseFromScript(commonName, false, s)) ok = false;
  } else if (mainResult == tceOK && serverChanged && s.deleteAll && !silent) {
    const MsgButton b =
        ask(QStringLiteral("Es ist eine ") + m_ctx.programTitle +
                QStringLiteral("-Datenbank vorhanden. Soll diese Datenbank mit allen darin enthaltenen Tabellen "
                               "unwiderruflich gelöscht und neu angelegt werden? \nWenn Sie auf Nein klicken, dann wird "
                               "die vorhandene Datenbank verwendet."),
            mbYes | mbNo | mbCancel, mbNo);
    if (b == mbCancel) return false;
    if (b == mbYes) ok = CreateDatabaseFromScript(mainName, true, s);
  }
  // Only accepted settings reach the main configuration; a failed or cancelled check leaves it
  // unchanged.
  if (ok) {
    m_ctx.mainConfig->HostName = s.server;
    m_ctx.mainConfig->Username = s.login;
    m_ctx.mainConfig->Password = s.password;
    m_ctx.mainConfig->OSAuthentication = s.osAuthentication;
  }
  return ok;
}

bool ServerSetup::acceptDialog(ServerSettings &s) {
  if (s.server.trimmed().isEmpty()) {
    showWarning(QStringLiteral("Bitte tragen Sie den Computer ein, auf dem sich die Datenbank befindet und ggfs. den "
                               "Instanznamen.\nZ.B: Server01 oder Server01\\SQLEXPRESS"));
    return false;
  }
  // With OS authentication, login and password are neither checked nor required.
  if (!s.osAuthentication) {
    for (const auto &[field, value] : {std::pair{QStringLiteral("Login"), s.login},
                                       std::pair{QStringLiteral("Passwort"), s.password}}) {
      // A semicolon in the login or the password is refused.
      if (value.contains(u';')) {
        showWarning(field + QStringLiteral(": Das/die Sonderzeichen ; sind nicht zulässig. Bitte überprüfen Sie die "
                                           "Eingabe oder ändern Sie sie am SQL-Server."));
        return false;
      }
    }
    if (s.login.isEmpty() || s.password.isEmpty()) {
      if (ask(QStringLiteral("Sie haben keinen Benutzernamen oder kein Passwort angegeben. Wollen Sie trotzdem "
                             "fortfahren? "),
              mbYes | mbCancel, mbCancel) != mbYes)
        return false;
    }
  }
  return CheckConnection(s, false);
}

// Non-PostgreSQL handlers always pass. Otherwise only connections whose program name matches this
// product count. The first one from another computer fails the check, with names compared trimmed
// and case-insensitive. At least one connection from this computer must be seen, since the check
// itself runs over such a connection.
bool ServerSetup::isSingleRunningClient(TQVDatabaseHandler *handler, const QString &computer, bool showMessages,
                                        const QString &databaseName,
                                        const std::function<void(const QString &, bool)> &log) {
  auto say = [&](const QString &t, bool err) {
    if (log) log(t, err);
  };
  say(QStringLiteral("Prüfe..."), false);
  auto *pg = dynamic_cast<TQVPostgreSQLDatabaseHandler *>(handler);
  if (!pg) {
    say(QStringLiteral("Einzelplatzversion"), false);
    return true;
  }
  const QString product = TQVPostgreSQLDatabase::applicationName();
  bool own = false;
  QString other;
  for (const auto &c : pg->connectedClients(databaseName, databaseName.isEmpty())) {
    if (c.programName.trimmed() != product) continue;
    if (c.computer.trimmed().toUpper() != computer.trimmed().toUpper()) {
      other = QStringLiteral("Ein Programm greift vom Computer \"%1\" auf den Datenbankserver zu.\nEs dürfen keine "
                             "weiteren Programme auf die Datenbank zugreifen um fortzufahren.")
                  .arg(c.computer.trimmed());
      say(other, false);
      break;
    }
    own = true;
    say(QStringLiteral("Selfrunning"), false);
  }
  if (!other.isEmpty()) {
    if (showMessages) showWarning(other);
    return false;
  }
  // Finding no connection of this product at all is also a failure.
  if (!own) {
    say(QStringLiteral("not Selfrunning"), false);
    if (showMessages)
      showError(QStringLiteral("Fehler beim Prüfen der laufenden Datenbankprozesse.\nEs ist kein Prozess mit dem "
                               "Produktnamen \"%1\" vorhanden.\nDer zu suchende Prozessname muss mit dem Produktnamen "
                               "in den Versionsinfo unter den Projektoptionen übereinstimmen.")
                    .arg(product));
  }
  return own;
}

bool ServerSetup::CreateDatabaseFromScript(const QString &databaseName, bool deleteExisting, const ServerSettings &s) {
  const QString method = QStringLiteral("CreateDatabaseFromScript");
  log(method, QStringLiteral("Create Database \"%1\" from Scriptpath \"%1\"").arg(databaseName));
  auto fail = [&] {
    showError(QStringLiteral("Bei der Initialisierung der Datenbank ist ein Fehler aufgetreten.\nSiehe Logdatei für "
                             "detaillierte Informationen (\"%1\").")
                  .arg(m_ctx.logFileName));
    return false;
  };
  // An invalid name is refused before any connection is made.
  if (!validDatabaseName(databaseName)) {
    log(method, QStringLiteral("FEHLER beim Erzeugen der Datenbank: ungültiger Name \"%1\"").arg(databaseName), true);
    return fail();
  }
  const QString stored = lowerAscii(databaseName);
  try {
    log(method, QStringLiteral("RunningProcesses"));
    // Connects to the server's postgres database, since the new database does not exist yet and a
    // database cannot be dropped while connected to it.
    auto master = handlerFor(s, QStringLiteral("postgres"), QStringLiteral("DBMAST "));
    // The master connection is this program's own; any program of another computer stops the creation.
    if (!isSingleRunningClient(master.get(), m_ctx.computer, true, QString(),
                               [&](const QString &t, bool e) { log(QStringLiteral("isSingleRunningClient"), t, e); }))
      return false;
    log(method, QStringLiteral("Start..."));
    // Two workstations may find the database missing at once: creation and
    // scripts run under one server-wide lock (held until the master
    // connection closes), and whoever comes second finds it made.
    master->CalcSQL_Int(0, QStringLiteral("SELECT 1 FROM (SELECT pg_advisory_lock(20131899)) AS l"));
    // This check comes after the lock, so a second workstation that waited sees the first one's
    // database and stops here with success. It is skipped when recreating.
    if (!deleteExisting &&
        master->CalcSQL_Int(0, QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname=:p1"),
                            TVariantArray{stored}) > 0) {
      log(method, QStringLiteral("Die Datenbank wurde inzwischen von einem anderen Arbeitsplatz angelegt."));
      return true;
    }
    // WITH (FORCE) ends other sessions on the database before dropping it.
    if (deleteExisting) master->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(stored));
    master->ExecSQL(QStringLiteral("CREATE DATABASE \"%1\"").arg(stored));
    // The scripts run over a connection to the new database.
    auto h = handlerFor(s, databaseName);
    const QString folder = QDir(m_ctx.scriptRoot).filePath(databaseName);
    // A missing script folder or an absent runScripts callback skips the scripts without error;
    // only a callback that returns false fails.
    if (QDir(folder).exists() && m_ctx.runScripts && !m_ctx.runScripts(folder, h.get())) {
      log(method, QStringLiteral("FEHLER beim Erzeugen der Datenbank"), true);
      return fail();
    }
    log(method, QStringLiteral("Beendet"));
    log(method, QStringLiteral("Lade Dokumente"));
    // Standard documents are loaded from the folder named after the database with the suffix
    // _Doks.
    ServerFileStore::loadStandardDocuments(h.get(), QDir(m_ctx.scriptRoot).filePath(databaseName + QStringLiteral("_Doks")),
                                           [&](const QString &t) { log(method, t); });
  } catch (const Exception &e) {
    // Any Exception from connecting, locking, dropping, creating or loading documents is logged
    // and reported the same way.
    log(method, QStringLiteral("FEHLER beim Erzeugen der Datenbank: ") + e.message(), true);
    return fail();
  }
  return true;
}

// Tells whether a PostgreSQL server answers under this name with the standard login. A refused
// login or a missing database still counts as found, since the server replied.
bool ServerSetup::probeServer(const QString &name) {
  ServerSettings s;
  s.server = name;
  s.login = standardLogin();
  s.password = standardPassword();
  TQVDatabaseFactory f(kPg, kPgDb);
  auto h = f.CreateDatabaseHandler(name, QStringLiteral("postgres"), s.login, s.password, false, QString(), -1);
  try {
    h->SetConnected(true);
    return true;
  } catch (const Exception &e) {
    const TConnectionError c = h->getConnectionError(e.message());
    return c == tceLoginError || c == tceDatabaseError;
  }
}

// Lists the own computer first, then localhost unless the own name already is localhost in any
// case.
QStringList ServerSetup::candidateServers(const QString &ownComputer) {
  QStringList out{ownComputer};
  if (ownComputer.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) out << QStringLiteral("localhost");
  return out;
}

// Estimates 50 seconds per entry. One entry gives "50 Sekunden". Two give 100 s, and (100 + 15) /
// 60 = 1 minute. Three give 150 s, shown as 2 minutes.
QString ServerSetup::probeDuration(int entries) {
  const int seconds = entries * 50;
  if (seconds < 59) return QStringLiteral("%1 Sekunden").arg(seconds);
  return QStringLiteral("%1 Minute(n)").arg((seconds + 15) / 60);
}

} // namespace fv
