/*
 * Connects the program to its database, either a PostgreSQL server in client-server mode or a
 * local SQLite file in single-user mode, and hands the connection out through two handler slots
 * that both point at the one handler owned by m_handler. Connect checks folder write rights,
 * refuses a configured but missing database, calls connectServer or connectSingleUser, routes the
 * handler's logging, tests the link by reading the database time and, on the first connect only,
 * runs afterFirstConnect (schema update, parameter table, install id, unlock). Login then picks a
 * user, stamps its id on the handlers and builds the user rights. openSQL and execSQL check the
 * slot and add the SQL text to any error message.
 */
#include "db/DbAccess.h"
#include "core/DateSerial.h"
#include "core/GermanFormat.h"
#include "core/LogFile.h"
#include "core/ProductValues.h"
#include "db/DatabaseUpdate.h"
#include "db/PostgreSQLHandler.h"
#include "db/SQLiteHandler.h"
#include "db/Scrambler.h"
#include "db/UserRights.h"
#include "db/dialogs/LoginDialogs.h"
#include "db/dialogs/ServerDialogs.h"
#include <QApplication>
#include "platform/FileAccess.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace {

const QString kSelf = QStringLiteral("TdbAccess");
const QString kCommonSection = QStringLiteral("QVCommon");
// Settings section holding the user's copy of the server connection, which writeRegistryCopy fills
// and readRegistryCopy reads back.
const QString kConnectionKey = QStringLiteral("\\SOFTWARE\\ZA-Varuzire\\DBConnectionCS");
const QString kSqlite = QStringLiteral("TQVSQLiteDataBaseHandler");
const QString kSqliteDb = QStringLiteral("TQVSQLiteDatabase");
const QString kPg = QStringLiteral("TQVPostgreSQLDataBaseHandler");
const QString kPgDb = QStringLiteral("TQVPostgreSQLDatabase");

// Function-local static, so the factory exists on first use even before
// SetEmployeeDirectoryFactory; it stays empty until that is called.
TdbAccess::EmployeeDirectoryFactory &employeeFactory() {
  static TdbAccess::EmployeeDirectoryFactory f;
  return f;
}

fv::LogSource self() { return fv::LogSource::named(kSelf, QStringLiteral("dbAccess")); }

} // namespace

// Affects only an Employees() call that has not yet built its directory; a directory already built
// is kept.
void TdbAccess::SetEmployeeDirectoryFactory(EmployeeDirectoryFactory factory) { employeeFactory() = std::move(factory); }

// Default dialogs are filled in only for an interactive session and only where the caller gave
// none; with an empty hook connectServer and Login treat the dialog as cancelled.
TdbAccess::TdbAccess(const QStringList &arguments, const fv::DataModuleCore::Options &coreOptions, Hooks hooks)
    : m_hooks(std::move(hooks)) {
  TQVDatabaseFactory::registerStandardClasses();
  const bool widgets = fv::interactiveSession();
  if (!m_hooks.serverDialog && widgets)
    m_hooks.serverDialog = [](fv::ServerSetup &setup, fv::ServerSettings &s) { return TFServer::Execute(setup, s); };
  if (!m_hooks.loginDialog && widgets)
    m_hooks.loginDialog = [](fv::LoginLogic &logic) { return TFLoginDialog::Execute(logic); };
  m_core.Create(arguments, coreOptions);
}

// The cleanup is handed to m_core.Destroy as hooks, which decides when they run; in debug mode
// each slot's open datasets are appended to "log-sql-open.txt", which Connect shows on the next
// start.
TdbAccess::~TdbAccess() {
  fv::DataModuleCore::DestroyHooks hooks;
  hooks.destroyUserRights = [this] { m_rights.reset(); };
  hooks.destroyHandlers = [this] {
    for (int i = 0; i < 2; ++i) {
      log(QStringLiteral("DataModuleDestroy"), QStringLiteral("DestroyHandler %1 von 2").arg(i));
      TQVDatabaseHandler *h = m_slots[i];
      if (h && m_core.DebugMode && h->getDatasetList()->GetOpenedDataSets() > 0 && Config()) {
        QFile f;
        if (fv::openForWriting(f, Config()->Path.ApplicationData + QStringLiteral("log-sql-open.txt"),
                               fv::WriteMode::Append)) {
          f.write(("================= " +
                   fv::formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), QDateTime::currentDateTime()) +
                   " =======================\n" + h->getDatasetList()->getDebugInfo())
                      .toUtf8());
        }
      }
      // The slot is cleared before m_handler is released below, so no slot is left pointing at a
      // freed handler.
      m_slots[i] = nullptr;
    }
    try {
      m_handler.reset();
    } catch (const std::exception &e) {
      log(QStringLiteral("DataModuleDestroy"), QStringLiteral("DestroyHandler"), TLogLevelType::llError, &e);
    }
  };
  m_core.Destroy(self(), hooks);
  m_employees.reset();
  // A second reset for the case where destroyHandlers did not run; on a null pointer it does
  // nothing.
  m_handler.reset();
}

void TdbAccess::log(const QString &method, const QString &text, TLogLevelType level, const std::exception *e) {
  LogFile()->Log(self(), method, text, e, level);
}

// Built lazily on first use; the default directory gets a lambda that looks up the main handler at
// each call, so it follows a reconnect instead of holding an old handler.
fv::EmployeeDirectory &TdbAccess::Employees() {
  if (!m_employees) {
    if (employeeFactory())
      m_employees = employeeFactory()(*this);
    else
      m_employees = std::make_unique<fv::SqlEmployeeDirectory>([this] { return GetByIndex(dbMain); });
  }
  return *m_employees;
}

// Both path helpers return an empty string when no configuration exists.
QString TdbAccess::SingleUserDatabaseFolder() const { return Config() ? Config()->Path.DB : QString(); }

QString TdbAccess::ConfigDbFileName() const {
  return Config() ? Config()->Path.ApplicationData + QStringLiteral("configdb.ini") : QString();
}

// The product prefix followed by the start parameter's suffix, e.g. prefix "P" and suffix "_2"
// give "P_2"; with no configuration only the prefix remains.
QString TdbAccess::MainDatabaseName() const {
  return fv::Product().DatabaseNamePrefix + (Config() ? Config()->StartParameter.DBSuffix : QString());
}

// Probes the folder by writing the test file; on failure the reason is logged and the user told,
// and the caller stops connecting.
bool TdbAccess::checkWriteRights(const QString &folder) {
  QString why;
  if (fv::probeWritable(folder, QStringLiteral("schrtest.txt"), &why)) return true;
  fv::Exception e(why);
  log(QStringLiteral("Connect"), QStringLiteral("checkSchreibRechte in \"%1\"").arg(folder), TLogLevelType::llError, &e);
  fv::showError(QStringLiteral("Das Programm benötigt Schreibrechte im Ordner\n\"%1\".\nBitte setzen Sie diese "
                               "Schreibrechte oder wenden Sie sich an Ihren Administrator.")
                    .arg(QDir::toNativeSeparators(folder)));
  return false;
}

// Maps the handler's flags to one log level, error taking precedence over info and info over
// debug; e.g. a message flagged both error and info is logged as llError.
void TdbAccess::routeLog(TQVDatabaseHandler *h) {
  h->setOnLogEvent([](TQVDatabaseHandler *sender, bool isError, bool isInfo, bool isDebug, const QString &text,
                      const std::exception *e) {
    const TLogLevelType level = isError  ? TLogLevelType::llError
                                : isInfo ? TLogLevelType::llHint
                                : isDebug ? TLogLevelType::llDebug
                                          : TLogLevelType::llLog;
    LogFile()->Log(fv::LogSource::named(sender->className()), QString(), text, e, level);
  });
  h->setLogLevel(llNormal);
}

// Slots are cleared first so they never outlive the handler they point to.
void TdbAccess::freeHandlers() {
  m_slots[0] = m_slots[1] = nullptr;
  m_handler.reset();
}

void TdbAccess::ForceDisconnect() {
  try {
    freeHandlers();
  } catch (const std::exception &e) {
    // The connections are gone either way.
    log(QStringLiteral("ForceDisconnect"), QStringLiteral("FEHLER"), TLogLevelType::llError, &e);
  }
  // Set false even when releasing the handlers threw.
  FConnected = false;
}

TQVDatabaseHandler *TdbAccess::GetByIndex(TDBType type) {
  // dbCommon uses slot 1, every other type slot 0; an empty slot shows an error and yields null.
  const int slot = type == dbCommon ? 1 : 0;
  if (!m_slots[slot]) {
    fv::showError(QStringLiteral("Fehlender Datenbankhandler (TEDBType): %1").arg(int(type)));
    return nullptr;
  }
  return m_slots[slot];
}

std::unique_ptr<TQVDatabaseHandler> TdbAccess::serverHandler(const TQVDatabaseConfig &c, const QString &dbName,
                                                             const QString &prefix, int capacity) {
  TQVDatabaseFactory f(kPg, kPgDb, m_core.DebugMode);
  return f.CreateDatabaseHandler(c.HostName, dbName, c.Username, c.Password, c.OSAuthentication, prefix, capacity);
}

// Keys carry the "2013_" prefix; user name and password are stored only after fv::Scramble, and
// the settings file is then limited to owner read and write.
void TdbAccess::writeRegistryCopy(const TQVDatabaseConfig &c) {
  using fv::Settings;
  using fv::SettingsScope;
  const QString sec = fv::settingsSection(kConnectionKey);
  Settings::writeString(SettingsScope::User, sec, QStringLiteral("_HINWEIS_"),
                        QStringLiteral("Daten werden zur Übernahme der DB-Verbindung in eine neue Programmversion "
                                       "verwendet."));
  Settings::writeString(SettingsScope::User, sec, QStringLiteral("2013_HostName"), c.HostName);
  Settings::writeString(SettingsScope::User, sec, QStringLiteral("2013_Username"), fv::Scramble(c.Username));
  Settings::writeString(SettingsScope::User, sec, QStringLiteral("2013_Password"), fv::Scramble(c.Password));
  Settings::writeString(SettingsScope::User, sec, QStringLiteral("2013_OSAuthentication"),
                        c.OSAuthentication ? QStringLiteral("1") : QStringLiteral("0"));
  Settings::writeString(SettingsScope::User, sec, QStringLiteral("2013_WrittenBy"), QStringLiteral("Felvaro 2013"));
  Settings::writeString(SettingsScope::User, sec, QStringLiteral("2013_WrittenDate"),
                        fv::formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), QDateTime::currentDateTime()));
  // The copy holds connection secrets.
  QFile::setPermissions(Settings::fileName(SettingsScope::User), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool TdbAccess::readRegistryCopy(TQVDatabaseConfig &c) {
  using fv::Settings;
  using fv::SettingsScope;
  const QString sec = fv::settingsSection(kConnectionKey);
  // Prefixes are tried in this order and the first with a non-empty HostName wins; older prefixes
  // are not read once a newer one matches, and false means none had a host.
  for (const char *prefix : {"2013", "2012", "2011"}) {
    const QString p = QString::fromLatin1(prefix) + u'_';
    const QString host = Settings::readString(SettingsScope::User, sec, p + QStringLiteral("HostName"));
    if (host.isEmpty()) continue;
    c.HostName = host;
    c.Username = fv::Unscramble(Settings::readString(SettingsScope::User, sec, p + QStringLiteral("Username")));
    c.Password = fv::Unscramble(Settings::readString(SettingsScope::User, sec, p + QStringLiteral("Password")));
    c.OSAuthentication =
        Settings::readString(SettingsScope::User, sec, p + QStringLiteral("OSAuthentication")) == QLatin1String("1");
    return true;
  }
  return false;
}

bool TdbAccess::connectServer(bool reConnect) {
  const QString method = QStringLiteral("Connect");
  TQVDatabaseConfig mainCfg, commonCfg;
  mainCfg.DatabaseType = commonCfg.DatabaseType = dbtPostgreSQL;
  const QString ini = ConfigDbFileName();
  try {
    // Loads the main and common sections; a failure resets both to empty PostgreSQL configurations
    // so the server dialog starts from scratch.
    TQVDatabaseFactory::LoadDatabaseConfig(ini, fv::Product().DatabaseSection, mainCfg);
    TQVDatabaseFactory::LoadDatabaseConfig(ini, kCommonSection, commonCfg);
  } catch (const fv::Exception &e) {
    // A damaged file must not end the program: the server is chosen anew and
    // the file written again.
    log(method, QStringLiteral("Verbindungsdaten in \"%1\"").arg(ini), TLogLevelType::llError, &e);
    fv::showError(QStringLiteral("Die Verbindungsdaten in der Datei \"%1\" sind fehlerhaft (%2).\nBitte wählen Sie "
                                 "den Datenbankserver und die Anmeldung neu aus.")
                      .arg(QDir::toNativeSeparators(ini), e.message()));
    mainCfg = TQVDatabaseConfig();
    commonCfg = TQVDatabaseConfig();
    mainCfg.DatabaseType = commonCfg.DatabaseType = dbtPostgreSQL;
  }
  // Entries of another database type keep no host or credentials, so they are never offered as a
  // PostgreSQL server.
  for (TQVDatabaseConfig *c : {&mainCfg, &commonCfg}) {
    if (c->DatabaseType != dbtPostgreSQL) {
      c->HostName.clear();
      c->Username.clear();
      c->Password.clear();
    }
  }
  // Database names are always derived from the product and start parameter, whatever the file
  // held.
  mainCfg.DatabaseName = MainDatabaseName();
  commonCfg.DatabaseName = CommonDatabaseName();
  // Snapshot taken before any dialog, compared after it to see whether a reconnect changed the
  // connection.
  const TQVDatabaseConfig before = mainCfg;

  fv::ServerSetup::Context ctx;
  ctx.mainConfig = &mainCfg;
  ctx.commonConfig = &commonCfg;
  ctx.programTitle = fv::Product().ProgramTitle;
  ctx.databaseNamePrefix = fv::Product().DatabaseNamePrefix;
  ctx.databaseSuffix = Config()->StartParameter.DBSuffix;
  ctx.scriptRoot = Config()->Path.ApplicationData + QStringLiteral("Skripte/");
  ctx.logFileName = LogFile()->LogDateiName();
  ctx.computer = m_core.CurrentComputer;
  // The setup dialog runs script folders through a DatabaseUpdate that has only server mode and
  // the log name set, every file ("*.*"), no sub-folders.
  ctx.runScripts = [this](const QString &folder, TQVDatabaseHandler *h) {
    fv::DatabaseUpdate::Options o;
    o.clientServer = true;
    o.logFileName = LogFile()->LogDateiName();
    return fv::DatabaseUpdate(h, o).executeSkripte(folder, QStringLiteral("*.*"), false, h);
  };
  ctx.log = [this](const QString &m, const QString &t, bool err) {
    log(m, t, err ? TLogLevelType::llError : TLogLevelType::llLog);
  };
  fv::ServerSetup setup(ctx);
  log(method, QStringLiteral("Server=") + mainCfg.HostName);

  bool connected = false;
  fv::ServerSettings settings{mainCfg.HostName, mainCfg.OSAuthentication, mainCfg.Username, mainCfg.Password, false};
  // The silent connection test runs only on a normal start with a stored host; a reconnect always
  // goes to the dialog.
  if (!reConnect && !mainCfg.HostName.isEmpty()) connected = setup.CheckConnection(settings, true);
  if (!connected) {
    // The settings copy is used only when the file named no host at all; it fills the common
    // configuration with the same server and login.
    if (mainCfg.HostName.isEmpty() && readRegistryCopy(mainCfg)) {
      commonCfg.HostName = mainCfg.HostName;
      commonCfg.Username = mainCfg.Username;
      commonCfg.Password = mainCfg.Password;
      commonCfg.OSAuthentication = mainCfg.OSAuthentication;
      settings = {mainCfg.HostName, mainCfg.OSAuthentication, mainCfg.Username, mainCfg.Password, false};
    }
    log(method, QStringLiteral("Servereingabe..."));
    if (m_hooks.hideSplash) m_hooks.hideSplash();
    // No dialog hook counts as a cancel; the checks below read mainCfg, which the setup reaches
    // through the context pointers.
    const bool ok = m_hooks.serverDialog && m_hooks.serverDialog(setup, settings);
    if (ok) {
      // A reconnect with unchanged host and login saves nothing, but a new handler is still built
      // below.
      if (reConnect && mainCfg.HostName == before.HostName && mainCfg.Username == before.Username &&
          mainCfg.Password == before.Password && mainCfg.OSAuthentication == before.OSAuthentication) {
        connected = true;
      } else {
        // The common configuration always takes the main server and login; both are saved, a save
        // failure is only logged, and the settings copy is rewritten.
        commonCfg.HostName = mainCfg.HostName;
        commonCfg.Username = mainCfg.Username;
        commonCfg.Password = mainCfg.Password;
        commonCfg.OSAuthentication = mainCfg.OSAuthentication;
        mainCfg.DatabaseType = commonCfg.DatabaseType = dbtPostgreSQL;
        try {
          TQVDatabaseFactory::SaveDatabaseConfig(ini, fv::Product().DatabaseSection, mainCfg);
          TQVDatabaseFactory::SaveDatabaseConfig(ini, kCommonSection, commonCfg);
        } catch (const fv::Exception &e) {
          log(method, e.message(), TLogLevelType::llError);
        }
        writeRegistryCopy(mainCfg);
        connected = true;
        log(method, QStringLiteral("...ok | Verbunden mit \"%1\"").arg(mainCfg.HostName));
      }
    } else {
      log(method, QStringLiteral("...abgebrochen"));
    }
  }
  if (connected)
    log(method, QStringLiteral("Verbunden mit \"%1\"").arg(mainCfg.HostName));
  else if (!reConnect)
    log(method, QStringLiteral("Keine Verbindung zu \"%1\"").arg(mainCfg.HostName));
  if (!connected) return false;

  // Kept for GetServerAccessTime, which pings this host when a query fails.
  FServerName = mainCfg.HostName;
  freeHandlers();
  // One handler on the main database serves both slots; no handler is opened on the common
  // database name here.
  m_handler = serverHandler(mainCfg, mainCfg.DatabaseName, QStringLiteral("DB     "), 10);
  m_slots[0] = m_slots[1] = m_handler.get();
  try {
    // These first queries double as a connection test: a failure drops the handlers and reports no
    // connection.
    log(method, QStringLiteral("SQL-Server-Version : ") + m_handler->CalcSQL_String(QString(), QStringLiteral("SELECT version()")));
    log(method, QStringLiteral("SQL-Server-Language: ") +
                    m_handler->CalcSQL_String(QString(), QStringLiteral("SELECT current_setting('lc_messages')")));
  } catch (const fv::Exception &e) {
    log(method, e.message(), TLogLevelType::llError);
    fv::showError(e.message());
    freeHandlers();
    return false;
  }
  return true;
}

// The reconnect flag is ignored; engine errors from creating the handler reach Connect as
// exceptions, and a failed config save is only logged, so success is returned otherwise.
bool TdbAccess::connectSingleUser(bool) {
  FServerName.clear();
  freeHandlers();
  const QString folder = SingleUserDatabaseFolder();
  QDir().mkpath(folder);
  const QString file = QDir(folder).filePath(SingleUserDatabaseFile());
  const QString empty = QDir(folder).filePath(EmptyDatabaseFile());
  // An existing database is never overwritten: the empty template is copied only when the file is
  // missing, and an empty file is created only when neither exists.
  if (!QFile::exists(file) && QFile::exists(empty)) QFile::copy(empty, file);
  if (!QFile::exists(file)) {
    // Created here rather than by the engine, which would make it readable
    // only for the installation's group; its journal files follow its rights.
    QFile f;
    QString why;
    if (fv::openForWriting(f, file, fv::WriteMode::CreateNew, &why)) f.close();
    else log(QStringLiteral("Connect"), QStringLiteral("Anlegen von \"%1\": %2").arg(file, why), TLogLevelType::llError);
  }
  TQVDatabaseFactory f(kSqlite, kSqliteDb, m_core.DebugMode);
  m_handler = f.CreateDatabaseHandler(folder, SingleUserDatabaseFile(), QStringLiteral("Admin"), QString(), false,
                                      QStringLiteral("MAINDB "), 10);
  m_slots[0] = m_slots[1] = m_handler.get();
  TQVDatabaseConfig c;
  c.DatabaseType = dbtSQLite;
  c.HostName = folder;
  c.Username = QStringLiteral("Admin");
  c.DatabaseName = SingleUserDatabaseFile();
  try {
    TQVDatabaseFactory::SaveDatabaseConfig(ConfigDbFileName(), fv::Product().DatabaseSection, c);
  } catch (const fv::Exception &e) {
    log(QStringLiteral("Connect"), e.message(), TLogLevelType::llError);
  }
  return true;
}

bool TdbAccess::Connect(bool reConnect) {
  FConnected = false;
  if (!Config()) return false;
  // Application data must always be writable; the common and database folders are checked only in
  // single-user mode, the database folder after creating it.
  if (!checkWriteRights(Config()->Path.ApplicationData)) return false;
  if (!ClientServer()) {
    if (!checkWriteRights(Config()->Path.Common)) return false;
    QDir().mkpath(SingleUserDatabaseFolder());
    if (!checkWriteRights(SingleUserDatabaseFolder())) return false;
  }
  if (m_hooks.progress) m_hooks.progress(QStringLiteral("Die Verbindung zur Datenbank wird hergestellt..."));

  // A non-empty leftover dump from the last run is shown once and then emptied; a symbolic link
  // there is neither read nor emptied.
  if (m_core.DebugMode && !reConnect) {
    const QString name = Config()->Path.ApplicationData + QStringLiteral("log-sql-open.txt");
    QFile open(name);
    if (!QFileInfo(name).isSymLink() && open.size() > 0 && open.open(QIODevice::ReadOnly)) {
      fv::showError(QStringLiteral("Fehler: Beim letzten Beenden des Programms sind Datenbankverbindungen offen "
                                   "geblieben:\n") +
                    QString::fromUtf8(open.readAll()));
      open.close();
      QFile empty;
      fv::openForWriting(empty, name, fv::WriteMode::Replace); // emptied, never through a link
    }
  }

  if (!ClientServer() && !Config()->Path.MissingDB.isEmpty()) {
    // Never a new, empty database in place of the one the paths file names
    // (an unmounted drive, a renamed folder): the file stays as it is.
    const QString text =
        QStringLiteral("Die Datenbank im Ordner \"%1\" ist nicht vorhanden.\nDer Ordner ist in der Datei \"%2\" "
                       "eingetragen. Bitte prüfen Sie, ob das Laufwerk verbunden ist, oder wenden Sie sich an Ihren "
                       "Administrator.")
            .arg(QDir::toNativeSeparators(Config()->Path.MissingDB), QDir::toNativeSeparators(Config()->Path.PathsFileName()));
    log(QStringLiteral("Connect"), text, TLogLevelType::llError);
    fv::showError(text);
    if (m_hooks.progress) m_hooks.progress(QString());
    return false;
  }

  bool result = false;
  try {
    // Any fv::Exception from either path is shown and the handlers dropped, so a failed connect
    // never leaves a half-built handler in the slots.
    result = ClientServer() ? connectServer(reConnect) : connectSingleUser(reConnect);
  } catch (const fv::Exception &e) {
    log(QStringLiteral("Connect"), QStringLiteral("FEHLER"), TLogLevelType::llError, &e);
    fv::showError(e.message());
    freeHandlers();
    result = false;
  }
  if (result) {
    for (TQVDatabaseHandler *h : m_slots)
      if (h) routeLog(h);
    // Set before login from currentUserId(); Login replaces it with the chosen user's id.
    m_handler->UserID = currentUserId();
    try {
      // Reading the database time is a second test; only in single-user mode does its failure end
      // the connection, with a message translated by singleUserOpenError.
      log(QStringLiteral("Connect"), QStringLiteral("DB-Systemzeit : ") +
                                         fv::formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"),
                                                            m_handler->getSystemTime()));
    } catch (const fv::Exception &e) {
      log(QStringLiteral("Connect"), QStringLiteral("DB-Systemzeit"), TLogLevelType::llError, &e);
      if (!ClientServer()) {
        fv::showError(singleUserOpenError(e.message()));
        freeHandlers();
        result = false;
      }
    }
  }
  if (result) {
    // The backend is registered with the configuration before afterFirstConnect, which reads and
    // writes parameters through it.
    Config()->SetBackend(&m_backend);
    if (!reConnect) {
      try {
        // Runs only on the first connect; a failure makes the result false, so FConnected stays
        // false.
        afterFirstConnect();
      } catch (const fv::Exception &e) {
        log(QStringLiteral("Connect"), QStringLiteral("FEHLER"), TLogLevelType::llError, &e);
        fv::showError(ClientServer() ? e.message() : singleUserOpenError(e.message()));
        result = false;
      }
    }
  }
  if (m_hooks.progress) m_hooks.progress(QString());
  // The caption is refreshed whatever the outcome.
  UpdateProgramCaption();
  FConnected = result;
  return result;
}

// Picks the first matching case by lower-case substring of the engine's text, e.g. "database is
// locked" gives the locked message; the engine text is always appended on its own line.
QString TdbAccess::singleUserOpenError(const QString &engineText) const {
  const QString file = QDir::toNativeSeparators(QDir(SingleUserDatabaseFolder()).filePath(SingleUserDatabaseFile()));
  const QString lower = engineText.toLower();
  QString first;
  if (lower.contains(QLatin1String("not a database")) || lower.contains(QLatin1String("malformed")))
    first = QStringLiteral("Die Datei \"%1\" ist keine Datenbank dieses Programms oder sie ist beschädigt.");
  else if (lower.contains(QLatin1String("locked")) || lower.contains(QLatin1String("busy")))
    first = QStringLiteral("Die Datenbank \"%1\" ist von einem anderen Programm gesperrt.");
  else if (lower.contains(QLatin1String("readonly")) || lower.contains(QLatin1String("read-only")) ||
           lower.contains(QLatin1String("read only")))
    first = QStringLiteral("Die Datenbank \"%1\" ist schreibgeschützt.");
  else
    first = QStringLiteral("Die Datenbank \"%1\" kann nicht geöffnet werden.");
  return first.arg(file) + QStringLiteral("\n") + engineText;
}

void TdbAccess::afterFirstConnect() {
  fv::DatabaseUpdate::Options o;
  o.scriptFolder = Config()->Path.UpdateScripts;
  o.sharedFolder = Config()->Path.DB;
  o.programFolder = Config()->Path.Application;
  o.clientServer = ClientServer();
  o.logFileName = LogFile()->LogDateiName();
  fv::DatabaseUpdate update(m_handler.get(), o);
  // A failed update throws, so Connect shows the message and reports failure; the later steps run
  // only after a successful update.
  if (!update.UpdateDB()) throw fv::Exception(QStringLiteral("Die Datenbank konnte nicht aktualisiert werden."));
  update.UpdateDBSperren();
  m_params.CheckTable();
  GetCheckInstallGUID();
  UnLock(QString(), true);
}

// The install id is created once as an upper-case UUID and stored; "dbdefs2.ini" is rewritten with
// CRLF line ends on every call, a write failure only logged.
QString TdbAccess::GetCheckInstallGUID() {
  QString guid = m_params.getConfigParam(QStringLiteral("Install_ID"), QString(), true);
  if (guid.isEmpty()) {
    guid = QUuid::createUuid().toString().toUpper();
    m_params.setConfigParam(QStringLiteral("Install_ID"), guid, true, true);
  }
  const QString data = Config()->Path.ApplicationData;
  QString why;
  if (!fv::replaceFile(data + QStringLiteral("dbdefs2.ini"),
                       (QStringLiteral("Datenbank_Version=") + guid +
                        QStringLiteral("\r\nDatenbank_Version_Name=Felvaro 2013\r\n"))
                           .toUtf8(),
                       fv::dataFilePermissions(data), &why))
    log(QStringLiteral("GetCheckInstallGUID"), QStringLiteral("dbdefs2.ini: ") + why, TLogLevelType::llError);
  return guid;
}

// The dialog shows only when the parameter is exactly "1"; a missing parameter reads as "0".
bool TdbAccess::GetLoginDialogAnzeigen() {
  return m_params.getConfigParam(QStringLiteral("LoginDialog"), QStringLiteral("0"), true) == QLatin1String("1");
}

void TdbAccess::SetLoginDialogAnzeigen(bool value) {
  m_params.setConfigParam(QStringLiteral("LoginDialog"), value ? QStringLiteral("1") : QStringLiteral("0"), true, true);
}

// The previous user and rights are dropped first, so a failed login leaves nobody logged in.
bool TdbAccess::Login() {
  m_currentUser.reset();
  m_rights.reset();
  TQVDatabaseHandler *h = GetByIndex(dbMain);
  if (!h) return false;
  try {
    // Configuration value 10002 holds an employee id; when it is zero or negative an administrator
    // is created and its id stored, so a first start always has a user.
    int adminId = Config()->getValueI(10002);
    if (adminId <= 0) {
      adminId = Employees().createAdministrator();
      Config()->setValueI(10002, adminId);
    }
    int id = adminId;
    if (GetLoginDialogAnzeigen()) {
      if (m_hooks.hideSplash) m_hooks.hideSplash();
      fv::LoginLogic logic(Employees());
      // Without a dialog hook the id becomes -1 and the login fails.
      id = m_hooks.loginDialog ? m_hooks.loginDialog(logic) : -1;
      if (m_hooks.showSplash) m_hooks.showSplash();
    }
    if (id <= 0) return false;
    m_currentUser = Employees().load(id);
    if (!m_currentUser) return false;
    // Every non-null slot gets the user's id; both usually hold the same handler.
    for (TQVDatabaseHandler *slot : m_slots)
      if (slot) slot->UserID = m_currentUser->ID;
    m_rights = std::make_unique<TUserRights>(h, m_currentUser->Login, m_currentUser->Name, m_currentUser->ID);
    // Values 30, 31 and 32 get true, the current time serial and this computer's name; Logout sets
    // value 30 back to false.
    Config()->setValueB(30, true);
    Config()->setValueD(31, fv::nowSerial());
    Config()->setValueS(32, m_core.CurrentComputer);
  } catch (const fv::Exception &e) {
    log(QStringLiteral("Login"), QStringLiteral("FEHLER"), TLogLevelType::llError, &e);
    fv::showError(e.message());
    m_currentUser.reset();
    return false;
  }
  return true;
}

// Only value 30 is reset; the current user and the rights stay set until the next Login.
void TdbAccess::Logout() {
  if (!m_currentUser) return;
  try {
    Config()->setValueB(30, false);
  } catch (const fv::Exception &e) {
    log(QStringLiteral("Logout"), QStringLiteral("FEHLER"), TLogLevelType::llError, &e);
  }
}

// Leaves *id untouched and returns false when nobody is logged in.
bool TdbAccess::Backend::currentUserId(int *id) const {
  if (!m_a.m_currentUser) return false;
  *id = m_a.m_currentUser->ID;
  return true;
}

// Only the first row is read; the closer closes the dataset on every return, and an empty result
// gives an empty list.
QVariantList TdbAccess::Backend::selectFirstRow(const QString &sql, const QVariantList &params) {
  TQVDataSet *ds = m_a.openSQL(dbMain, sql, TVariantArray(params.begin(), params.end()));
  fv::DataSetCloser closer(ds);
  QVariantList row;
  if (ds->Eof()) return row;
  for (int i = 0; i < ds->FieldCount(); ++i) row << ds->Fields(i).AsVariant();
  return row;
}

void TdbAccess::Backend::execSql(const QString &sql, const QVariantList &params) {
  m_a.execSQL(dbMain, sql, TVariantArray(params.begin(), params.end()));
}

namespace {
// Adds the SQL to the message once: when the message already ends with it, the original exception
// is rethrown unchanged, otherwise a DatabaseError carries message plus SQL.
template <typename F>
auto withSql(const QString &sql, F f) {
  try {
    return f();
  } catch (const fv::Exception &e) {
    if (e.message().endsWith(sql)) throw;
    throw fv::DatabaseError(e.message() + u'\n' + sql);
  }
}
} // namespace

// GetByIndex has already shown an error for an empty slot; the throw also stops the caller.
TQVDataSet *TdbAccess::openSQL(TDBType type, const QString &sql) {
  TQVDatabaseHandler *h = GetByIndex(type);
  if (!h) throw fv::DatabaseError(QStringLiteral("Fehlender Datenbankhandler (TEDBType): %1").arg(int(type)));
  return withSql(sql, [&] { return h->OpenSQL(sql); });
}

TQVDataSet *TdbAccess::openSQL(TDBType type, const QString &sql, const TVariantArray &params, bool prepare) {
  TQVDatabaseHandler *h = GetByIndex(type);
  if (!h) throw fv::DatabaseError(QStringLiteral("Fehlender Datenbankhandler (TEDBType): %1").arg(int(type)));
  return withSql(sql, [&] { return h->OpenSQL(sql, params, prepare); });
}

int TdbAccess::execSQL(TDBType type, const QString &sql) {
  TQVDatabaseHandler *h = GetByIndex(type);
  if (!h) throw fv::DatabaseError(QStringLiteral("Fehlender Datenbankhandler (TEDBType): %1").arg(int(type)));
  return withSql(sql, [&] { return h->ExecSQL(sql, sttExecute); });
}

int TdbAccess::execSQL(TDBType type, const QString &sql, const TVariantArray &params, bool prepare) {
  TQVDatabaseHandler *h = GetByIndex(type);
  if (!h) throw fv::DatabaseError(QStringLiteral("Fehlender Datenbankhandler (TEDBType): %1").arg(int(type)));
  return withSql(sql, [&] { return h->ExecSQL(sql, params, prepare, sttExecute); });
}

// Connects to the server's "postgres" database with the login from the config file, capacity -1;
// any failure is logged and passed on.
std::unique_ptr<TQVDatabaseHandler> TdbAccess::CreateMasterDataHandler() {
  try {
    TQVDatabaseConfig c;
    TQVDatabaseFactory::LoadDatabaseConfig(ConfigDbFileName(), fv::Product().DatabaseSection, c);
    return serverHandler(c, QStringLiteral("postgres"), QStringLiteral("DBMAST "), -1);
  } catch (const fv::Exception &e) {
    log(QStringLiteral("CreateMasterDataHandler"), QStringLiteral("FEHLER: ") + e.message(), TLogLevelType::llError);
    throw;
  }
}

// Opens any existing SQLite file; an empty name or a missing file gives null rather than creating
// a database.
std::unique_ptr<TQVDatabaseHandler> TdbAccess::getMDBHandlerLocal(const QString &fileName) {
  if (fileName.isEmpty() || !QFile::exists(fileName)) return nullptr;
  const QFileInfo fi(fileName);
  TQVDatabaseFactory f(kSqlite, kSqliteDb, m_core.DebugMode);
  return f.CreateDatabaseHandler(fi.absolutePath(), fi.fileName(), QStringLiteral("Admin"), QString(), false,
                                 QStringLiteral("DBLocal"), 10);
}

// Single-user mode or no handler counts as the only client.
bool TdbAccess::isSingleRunningClient(TQVDatabaseHandler *handler, bool showMessages) {
  if (!ClientServer() || !handler) {
    log(QStringLiteral("isSingleRunningClient"), QStringLiteral("Prüfe..."));
    log(QStringLiteral("isSingleRunningClient"), QStringLiteral("Einzelplatzversion"));
    return true;
  }
  return fv::ServerSetup::isSingleRunningClient(handler, m_core.CurrentComputer, showMessages, QString(),
                                                [this](const QString &t, bool err) {
                                                  log(QStringLiteral("isSingleRunningClient"), t,
                                                      err ? TLogLevelType::llError : TLogLevelType::llLog);
                                                });
}

// Works only on a PostgreSQL main handler; trimmed, non-empty host names are appended to the
// caller's list, each once.
void TdbAccess::getConnectedHosts(const QString &databaseName, QStringList &hosts) {
  if (!ClientServer()) return;
  auto *pg = dynamic_cast<TQVPostgreSQLDatabaseHandler *>(GetByIndex(dbMain));
  if (!pg) return;
  for (const auto &c : pg->connectedClients(databaseName)) {
    const QString host = c.computer.trimmed();
    if (!host.isEmpty() && !hosts.contains(host)) hosts << host;
  }
}

// The random number tells apart log lines of calls that overlap; the call returns 0 when there is
// no handler or datasets are open, so the timing never disturbs open queries.
double TdbAccess::GetServerAccessTime() {
  const QString method =
      QStringLiteral("GetServerAccessTime[%1]").arg(QRandomGenerator::global()->bounded(1000000000));
  log(method, QStringLiteral("Start"));
  TQVDatabaseHandler *h = m_slots[0];
  if (!h) return 0;
  if (h->getDatasetList()->GetOpenedDataSets() > 0) {
    log(method, QStringLiteral("Canceled wegen OpenDataSets"));
    return 0;
  }
  try {
    QElapsedTimer t;
    t.start();
    h->OpenSQL(QStringLiteral("SELECT Count(*) FROM ConfigParams"))->Close();
    const qint64 ns = t.nsecsElapsed();
    // Returned in seconds, logged in rounded milliseconds; e.g. 2,500,000 ns logs "3 ms" and
    // returns 0.0025.
    log(method, QStringLiteral("Result=%1 ms").arg(qRound64(ns / 1e6)));
    return ns / 1e9;
  } catch (const fv::Exception &e) {
    log(method, QStringLiteral("Fehler"), TLogLevelType::llError, &e);
    // With the time serial counted in days, 10.0/(24*60) is ten minutes, so a failing server is
    // pinged at most once in that span.
    if (fv::nowSerial() - DebugLastPing > 10.0 / (24 * 60)) {
      DebugLastPing = fv::nowSerial();
      // Only the host part of the server name, and never as an option.
      static const QRegularExpression hostRe(QStringLiteral("^[^A-Za-z0-9._-]*([A-Za-z0-9._-]+)"));
      const auto m = hostRe.match(TQVPostgreSQLDatabase::parseHost(FServerName).host);
      QString host = m.hasMatch() ? m.captured(1) : QString();
      while (host.startsWith(u'-')) host.remove(0, 1);
      if (!host.isEmpty()) {
        QProcess ping;
        // Arguments go straight to the process with no shell; at most 20 seconds are waited for
        // four pings.
        ping.start(QStringLiteral("ping"), {QStringLiteral("-c"), QStringLiteral("4"), host});
        ping.waitForFinished(20000);
        log(method, QStringLiteral("PingInfo: ") + QString::fromLocal8Bit(ping.readAll()));
      }
    }
    return 0;
  }
}

double TdbAccess::getDatabaseSize(TQVDatabaseHandler *handler) {
  // Measured only in server mode with a handler; otherwise 0.
  if (!ClientServer() || !handler) return 0;
  return double(handler->getDatabaseSize());
}
