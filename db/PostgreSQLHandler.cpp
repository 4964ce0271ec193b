/*
 * Connects QtSqlDatabase to a PostgreSQL server and adapts the generic handler to the server's
 * catalog and functions. The database object turns the stored host string into host and port and
 * lowercases the database name. After opening, it tags the session with program name and computer
 * in application_name, and connectedClients splits that tag back apart. The handler maps server
 * texts and SQLSTATE codes to connection categories and reads tables, columns and sizes from
 * pg_catalog. It uses advisory locks both to serialize writers within a transaction and as a
 * per-session liveness marker that other clients can query.
 */
#include "db/PostgreSQLHandler.h"
#include <QSqlError>
#include "platform/SystemInfo.h"
#include <QTimeZone>

using fv::DatabaseError;

namespace {
// These values are process-wide: the setters affect every connection configured or opened
// afterwards, not ones already open.
QString g_applicationName = QStringLiteral("Felvaro 2013");
int g_connectTimeout = 10;

// Doubles single quotes, so O'Brien becomes 'O''Brien'.
QString sqlLiteral(const QString &s) {
  QString r = s;
  r.replace(u'\'', QLatin1String("''"));
  return u'\'' + r + u'\'';
}
} // namespace

TQVPostgreSQLDatabase::TQVPostgreSQLDatabase(const QString &HostPath, const QString &DBName, const QString &UserName,
                                             const QString &Password, bool OSAuthentication)
    : QtSqlDatabase(HostPath, DBName, UserName, Password, OSAuthentication) {
  FConnectionInfo.DatabaseType = dbtPostgreSQL;
}

QString TQVPostgreSQLDatabase::applicationName() { return g_applicationName; }
void TQVPostgreSQLDatabase::setApplicationName(const QString &name) { g_applicationName = name; }
void TQVPostgreSQLDatabase::setConnectTimeout(int seconds) { g_connectTimeout = seconds; }

TQVPostgreSQLDatabase::HostPort TQVPostgreSQLDatabase::parseHost(const QString &hostName) {
  QString h = hostName.trimmed();
  while (h.startsWith(QLatin1String("\\\\"))) h = h.mid(2);
  // PostgreSQL has no named instances: the instance part names nothing.
  const qsizetype inst = h.indexOf(QRegularExpression(QStringLiteral("[\\\\/]")));
  // Everything from the first slash or backslash on is dropped, so '\\db01\main' ends as host
  // 'db01'.
  if (inst >= 0) h = h.left(inst);
  HostPort hp;
  // A colon or comma separates the port: 'db01:5433' gives host db01 and port 5433. A non-numeric
  // port such as 'db01:x' keeps hp's default port, but the suffix is still cut off.
  const qsizetype sep = h.indexOf(QRegularExpression(QStringLiteral("[:,]")));
  if (sep >= 0) {
    bool ok = false;
    const int port = h.mid(sep + 1).trimmed().toInt(&ok);
    if (ok) hp.port = port;
    h = h.left(sep);
  }
  hp.host = h.trimmed();
  return hp;
}

void TQVPostgreSQLDatabase::configure(QSqlDatabase &db) {
  const HostPort hp = parseHost(FConnectionInfo.HostName);
  db.setHostName(hp.host);
  db.setPort(hp.port);
  // Database names are lower case on the server.
  QString name = FConnectionInfo.DatabaseName;
  // Only ASCII characters are lowered: 'MainDB_Ä' becomes 'maindb_Ä'.
  for (QChar &c : name)
    if (c.unicode() < 128) c = c.toLower();
  db.setDatabaseName(name);
  if (FConnectionInfo.OSAuthentication) {
    // OS authentication sends the USER environment variable with an empty password and leaves the
    // decision to the server.
    db.setUserName(qEnvironmentVariable("USER"));
    db.setPassword(QString());
  } else {
    db.setUserName(FConnectionInfo.Username);
    db.setPassword(FConnectionInfo.Password);
  }
  db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(g_connectTimeout));
}

void TQVPostgreSQLDatabase::afterOpen(QSqlDatabase &db) {
  QSqlQuery q(db);
  // The tag is joined with '|' and cut to 63 characters, so a long computer name arrives
  // truncated. connectedClients splits at the last '|', so a bar inside the program name stays
  // part of programName.
  const QString app = (g_applicationName + u'|' + fv::computerName()).left(63);
  // Short-circuiting means the error thrown belongs to whichever SET failed first.
  if (!q.exec(QStringLiteral("SET application_name = ") + sqlLiteral(app)) ||
      !q.exec(QStringLiteral("SET client_min_messages = warning")))
    throw DatabaseError(fv::QtSqlDatabaseHandler::errorText(q.lastError()));
}

namespace {
TQVDatabase *checkedPg(TQVDatabase *d) {
  // A non-PostgreSQL database object is rejected before the base constructor receives it, so a
  // wrong pairing fails at construction.
  if (!dynamic_cast<TQVPostgreSQLDatabase *>(d))
    throw DatabaseError(QStringLiteral("Falscher Datenbanktyp für PostgreSQL"));
  return d;
}
} // namespace

TQVPostgreSQLDatabaseHandler::TQVPostgreSQLDatabaseHandler(TQVDatabase *aDatabase, const QString &LogPrefix,
                                                           int aDatasetCount)
    : QtSqlDatabaseHandler(checkedPg(aDatabase), LogPrefix, aDatasetCount, fv::SqlEngine::PostgreSQL,
                           QStringLiteral("TQVPostgreSQLDatabaseHandler")) {
  addlog(QStringLiteral("TQVPostgreSQLDatabaseHandler.Create für \"%1\"").arg(aDatabase->className()), llNormal);
  FClientServer = true;
}

TConnectionError TQVPostgreSQLDatabaseHandler::getConnectionError(const QString &ExceptionMessage) {
  const QString m = ExceptionMessage.trimmed();
  // An empty or blank message is no error.
  if (m.isEmpty()) return tceOK;
  auto has = [&](const char *s) { return m.contains(QLatin1String(s), Qt::CaseInsensitive); };
  auto hasU = [&](const QString &s) { return m.contains(s, Qt::CaseInsensitive); };
  // The groups are tested in this order: timeout, missing database, authentication, host. The
  // first hit wins, so a text containing both 'timed out' and 'could not connect' is a timeout.
  // Every test ignores case.
  if (has("timeout expired") || hasU(QStringLiteral("Zeitüberschreitung")) || has("timed out"))
    return tceTimeOut;
  // English and German server messages.
  if ((has("database \"") && has("does not exist")) || (has("Datenbank »") && has("existiert nicht")))
    return tceDatabaseError;
  // The broad terms 'authentication failed' and 'Authentifizierung' make any message that mentions
  // them a login error, unless a timeout or missing-database text matched first.
  if (has("password authentication failed") || has("authentication failed") || has("no password supplied") ||
      (has("role \"") && has("does not exist")) || has("Passwort-Authentifizierung") ||
      has("Authentifizierung") || (has("Rolle »") && has("existiert nicht")) || has("kein Passwort angegeben"))
    return tceLoginError;
  if (has("Connection refused") || has("could not connect") || has("could not translate host name") ||
      has("No route to host") || has("Name or service not known") || has("Network is unreachable") ||
      has("Verbindung verweigert") || has("konnte nicht mit dem Server verbinden") ||
      has("konnte Hostnamen") || hasU(QStringLiteral("Keine Route zum Zielrechner")))
    return tceHostError;
  return tceUnknown;
}

// Returns the names sorted and newline-separated; the system-table variant adds pg_catalog and
// information_schema.
QString TQVPostgreSQLDatabaseHandler::getTableNames(bool includeSysTables) {
  QSqlQuery q(connection());
  const QString sql =
      includeSysTables
          ? QStringLiteral("SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() OR "
                           "schemaname IN ('pg_catalog','information_schema') ORDER BY 1")
          : QStringLiteral("SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() ORDER BY 1");
  if (!q.exec(sql)) throw DatabaseError(errorText(q.lastError()));
  QStringList out;
  while (q.next()) out << q.value(0).toString();
  return out.join(u'\n');
}

std::vector<TQVDatabaseHandler::ColumnInfo> TQVPostgreSQLDatabaseHandler::columns(const QString &TableName) {
  std::vector<ColumnInfo> out;
  QSqlQuery q(connection());
  // Positive attnum skips system columns and attisdropped skips removed ones, so the result is the
  // table's visible columns in definition order.
  q.prepare(QStringLiteral(
      "SELECT a.attname, t.typname, a.atttypmod, bt.typname FROM pg_catalog.pg_attribute a "
      "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
      "LEFT JOIN pg_catalog.pg_type bt ON bt.oid = t.typbasetype "
      "WHERE c.relname = ? AND n.nspname = current_schema() AND a.attnum > 0 AND NOT a.attisdropped "
      "ORDER BY a.attnum"));
  q.addBindValue(dialect().storedName(TableName.trimmed()));
  if (!q.exec()) throw DatabaseError(errorText(q.lastError()));
  while (q.next()) {
    ColumnInfo c;
    c.name = q.value(0).toString();
    QString type = q.value(1).toString();
    // For a domain the base type is used, so a domain over varchar maps like varchar.
    if (!q.value(3).isNull() && !q.value(3).toString().isEmpty()) type = q.value(3).toString();
    const int mod = q.value(2).toInt();
    // Unlisted types such as bool or timestamp still produce an entry, with c.type left as
    // ColumnInfo initialises it.
    if (type == QLatin1String("int2")) c.type = ftSmallint;
    else if (type == QLatin1String("int4")) c.type = ftInteger;
    else if (type == QLatin1String("int8")) c.type = ftLargeint;
    else if (type == QLatin1String("float8") || type == QLatin1String("float4") || type == QLatin1String("numeric"))
      c.type = ftFloat;
    else if (type == QLatin1String("bytea")) c.type = ftBlob;
    else if (type == QLatin1String("varchar") || type == QLatin1String("bpchar")) {
      c.type = ftString;
      // For varchar, atttypmod is the length plus 4: varchar(255) stores 259 and gives size 255.
      // An unbounded varchar stores -1 and gives -1.
      c.size = mod > 4 ? mod - 4 : -1;
    } else if (type == QLatin1String("citext") || type == QLatin1String("text"))
      c.type = ftMemo;
    out.push_back(c);
  }
  return out;
}

qint64 TQVPostgreSQLDatabaseHandler::getDatabaseSize() {
  QSqlQuery q(connection());
  if (!q.exec(QStringLiteral("SELECT pg_database_size(current_database())")) || !q.next())
    throw DatabaseError(errorText(q.lastError()));
  return q.value(0).toLongLong();
}

// Calls connection() and always returns 0.
qint64 TQVPostgreSQLDatabaseHandler::getDatabaseSizeUnused() {
  connection();
  return 0;
}

qint64 TQVPostgreSQLDatabaseHandler::getTableSize(const QString &TableName, bool IncludeDataSize,
                                                  bool IncludeIndexSize) {
  QSqlQuery q(connection());
  // to_regclass yields NULL for a missing table, and COALESCE turns that into 0. With both flags,
  // data 8192 and index 16384 return 24576.
  q.prepare(QStringLiteral("SELECT COALESCE(pg_table_size(to_regclass(?)),0), "
                           "COALESCE(pg_indexes_size(to_regclass(?)),0)"));
  const QString ident = dialect().quoteIdentifier(TableName.trimmed());
  q.addBindValue(ident);
  q.addBindValue(ident);
  if (!q.exec() || !q.next()) throw DatabaseError(errorText(q.lastError()));
  return (IncludeDataSize ? q.value(0).toLongLong() : 0) + (IncludeIndexSize ? q.value(1).toLongLong() : 0);
}

QDateTime TQVPostgreSQLDatabaseHandler::getSystemTime() {
  QSqlQuery q(connection());
  if (!q.exec(QStringLiteral("SELECT CURRENT_TIMESTAMP")) || !q.next())
    throw DatabaseError(errorText(q.lastError()) + QStringLiteral("\nSQL: SELECT CURRENT_TIMESTAMP"));
  return q.value(0).toDateTime().toLocalTime();
}

std::vector<TQVPostgreSQLDatabaseHandler::Client>
TQVPostgreSQLDatabaseHandler::connectedClients(const QString &databaseName, bool allDatabases) {
  std::vector<Client> out;
  QSqlQuery q(connection());
  // Only client backends are counted, so background server processes never appear as clients.
  q.prepare(allDatabases ? QStringLiteral("SELECT application_name, pid FROM pg_catalog.pg_stat_activity "
                                          "WHERE backend_type = 'client backend'")
                         : QStringLiteral("SELECT application_name, pid FROM pg_catalog.pg_stat_activity WHERE datname = "
                                          "COALESCE(NULLIF(?, ''), current_database()) AND backend_type = 'client backend'"));
  // An empty name falls back to the current database through NULLIF and COALESCE; otherwise the
  // name is lowercased as in configure.
  QString db = databaseName;
  for (QChar &c : db)
    if (c.unicode() < 128) c = c.toLower();
  if (!allDatabases) q.addBindValue(db);
  if (!q.exec()) throw DatabaseError(errorText(q.lastError()));
  while (q.next()) {
    const QString app = q.value(0).toString();
    // A tag without a bar lists the whole application_name as the program and no computer.
    const qsizetype bar = app.lastIndexOf(u'|');
    Client c;
    c.programName = bar >= 0 ? app.left(bar) : app;
    c.computer = bar >= 0 ? app.mid(bar + 1) : QString();
    c.pid = q.value(1).toInt();
    out.push_back(c);
  }
  return out;
}

void TQVPostgreSQLDatabaseHandler::applyIsolationLevel() {
  // The server has no dirty reads: the default and "dirty read" run READ COMMITTED.
  const char *level = FTransactionIsolationLevel == tilRepeatableRead ? "REPEATABLE READ" : "READ COMMITTED";
  QSqlQuery q(qtDatabase()->connection());
  if (!q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL ") + QLatin1String(level)))
    throw DatabaseError(errorText(q.lastError()));
}

void TQVPostgreSQLDatabaseHandler::prepareColumns(const TParamInfoArray &fields) {
  // The catalog is checked at most once per handler, and only once a text column is being created;
  // until then the flag stays false.
  if (m_citextChecked) return;
  bool text = false;
  for (const TParamInfo &f : fields)
    if (fv::storageKind(f.Datatype) == fv::StorageKind::Text) text = true;
  if (!text) return;
  QSqlQuery q(connection());
  if (q.exec(QStringLiteral("SELECT 1 FROM pg_catalog.pg_extension WHERE extname = 'citext'")) && q.next()) {
    m_citextChecked = true;
    return;
  }
  // If execRaw throws, the flag stays false and the next call with text columns tries again.
  execRaw(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
  m_citextChecked = true;
}

// Takes StableHash of the space name and masks it to a non-negative even int, used as the first
// advisory-lock key.
int TQVPostgreSQLDatabaseHandler::writeLockSpace(const QString &space) { return StableHash(space) & 0x7ffffffe; }

// The transaction-level advisory lock waits until granted and is released by the server at commit
// or rollback, so writers on the same space and key take turns.
void TQVPostgreSQLDatabaseHandler::LockForWrite(const QString &space, int key) {
  // Integers only: nothing of the text reaches the statement.
  execRaw(QStringLiteral("SELECT pg_advisory_xact_lock(%1,%2)").arg(writeLockSpace(space)).arg(key));
}

// The session's program holds this lock for as long as its connection lives;
// the server frees it when the connection ends, also after a kill.
void TQVPostgreSQLDatabaseHandler::markSessionAlive() {
  // Without a non-negative session ID nothing is locked.
  if (FSessionID < 0) return;
  QSqlQuery q(connection());
  // pg_try_advisory_lock returns at once whether or not it got the lock; only a failing statement
  // throws.
  if (!q.exec(QStringLiteral("SELECT pg_try_advisory_lock(%1,%2)").arg(SessionLockSpace).arg(FSessionID)))
    throw DatabaseError(errorText(q.lastError()), q.lastError().nativeErrorCode());
}

// The two-key advisory form shows in pg_locks with classid as the space, objid as the session ID
// and objsubid 2. Only granted locks in the current database count. The own ID answers true
// without a query, and negative IDs answer false.
bool TQVPostgreSQLDatabaseHandler::SessionAlive(int SessionID) {
  if (SessionID < 0) return false;
  if (SessionID == FSessionID) return true;
  QSqlQuery q(connection());
  if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_locks WHERE locktype='advisory' AND classid=%1 "
                             "AND objid=%2 AND objsubid=2 AND granted AND database=(SELECT oid FROM pg_catalog.pg_database "
                             "WHERE datname=current_database())")
                  .arg(SessionLockSpace)
                  .arg(SessionID)) ||
      !q.next())
    throw DatabaseError(errorText(q.lastError()), q.lastError().nativeErrorCode());
  return q.value(0).toInt() > 0;
}

bool TQVPostgreSQLDatabaseHandler::isConnectionLoss(const DatabaseError &error) const {
  // Class 08: connection exceptions; 57P01-57P03: the server shuts down or is starting.
  const QString &code = error.code();
  if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02") ||
      code == QLatin1String("57P03"))
    return true;
  // When the code does not decide, the message is searched for English and German connection
  // texts. For example, 'server closed the connection unexpectedly' with an empty code counts as a
  // loss.
  const QString &m = error.message();
  for (const char *text : {"server closed the connection", "no connection to the server", "terminating connection",
                           "could not connect", "Connection refused", "connection to server at",
                           "Server hat die Verbindung unerwartet geschlossen", "keine Verbindung mit dem Server",
                           "konnte nicht mit dem Server verbinden", "Verbindung verweigert"})
    if (m.contains(QLatin1String(text), Qt::CaseInsensitive)) return true;
  return false;
}
