/*
 * Runs SQL for the program through a named Qt SQL connection. QtSqlDatabase owns the connection
 * and opens it lazily, while QtSqlDatabaseHandler caches one dataset per command, translates SQL
 * for the engine, binds parameters and counts nested transactions as savepoints. The two are tied
 * by hooks: every open, including a reconnect, reapplies the isolation level and session mark, and
 * every close releases the cached statements first. Every statement error passes through rethrow,
 * which may turn it into a connection loss. On a loss, the transaction depth is cleared, the
 * connection is closed, and the caller gets a prefixed error.
 */
#include "db/QtSqlHandler.h"
#include "core/DateSerial.h"
#include "core/LogFile.h"
#include <QSqlError>
#include <cmath>
#include <QUuid>
#include <atomic>

namespace fv {

// ---------------------------------------------------------------- QtSqlDatabase

QtSqlDatabase::QtSqlDatabase(const QString &HostPath, const QString &DBName, const QString &UserName,
                             const QString &Password, bool OSAuthentication)
    : TQVDatabase(HostPath, DBName, UserName, Password, OSAuthentication) {
  // The counter plus a UUID give each instance its own connection name, e.g. "fvdb-3-<uuid>". Qt
  // replaces a connection registered under the same name, so a shared name would let one instance
  // take another's connection.
  static std::atomic<quint64> counter{0};
  m_serial = ++counter;
  m_connectionName = QStringLiteral("fvdb-%1-%2").arg(m_serial).arg(QUuid::createUuid().toString(QUuid::Id128));
}

// The handle in m_db must be dropped before removeDatabase, or Qt finds the connection still in
// use. An instance that never connected has nothing registered to remove.
QtSqlDatabase::~QtSqlDatabase() {
  if (m_db.isValid()) {
    closeConnection();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
  }
}

// Closing keeps the named registration, so a later SetConnected(true) reuses it without adding it
// again.
void QtSqlDatabase::SetConnected(bool value) {
  if (!value) {
    if (m_db.isValid()) closeConnection();
    return;
  }
  // Already open: nothing to do, and the hooks do not run twice.
  if (m_db.isValid() && m_db.isOpen()) return;
  if (!m_db.isValid()) m_db = QSqlDatabase::addDatabase(driverName(), m_connectionName);
  // Runs on every open, so a subclass can set host, user and options again before a reconnect.
  configure(m_db);
  // Prefers the server's own text and falls back to the driver's combined text. The close leaves
  // no half-open state behind the thrown error.
  if (!m_db.open()) {
    const QSqlError e = m_db.lastError();
    QString msg = e.databaseText().trimmed();
    if (msg.isEmpty()) msg = e.text().trimmed();
    m_db.close();
    throw DatabaseError(msg);
  }
  // A failure after the open closes the connection again, so GetConnected reports false and the
  // next call retries from the start.
  try {
    afterOpen(m_db);
  } catch (...) {
    m_db.close();
    throw;
  }
  if (onOpened) {
    try {
      onOpened(m_db);
    } catch (...) {
      m_db.close();
      throw;
    }
  }
}

// The hooks run only while the connection is really open, and before the close, so the handler can
// release statements that still belong to it.
void QtSqlDatabase::closeConnection() {
  if (m_db.isOpen()) {
    if (onClosing) onClosing();
    beforeClose();
  }
  m_db.close();
}

bool QtSqlDatabase::GetConnected() const { return m_db.isValid() && m_db.isOpen(); }

// Opens on demand and may throw DatabaseError, so every caller of connection() can fail there.
QSqlDatabase &QtSqlDatabase::connection() {
  SetConnected(true);
  return m_db;
}

// ---------------------------------------------------------------- QtSqlDatabaseHandler

QtSqlDatabaseHandler::QtSqlDatabaseHandler(TQVDatabase *aDatabase, const QString &LogPrefix, int aDatasetCount,
                                           SqlEngine engine, const QString &className)
    : TQVDatabaseHandler(aDatabase, LogPrefix, aDatasetCount), m_className(className) {
  m_dialect = std::make_unique<SqlDialect>(engine);
  FDatasets = std::make_unique<TQVDataSetList>(this, aDatasetCount);
  // Runs after every successful open. The isolation flag is false while applyIsolationLevel runs
  // and true once it has succeeded. If a loss was recorded earlier, the restored connection is
  // logged and reported once, and the flag is cleared.
  qtDatabase()->onOpened = [this](QSqlDatabase &) {
    m_isolationApplied = false;
    applyIsolationLevel();
    m_isolationApplied = true;
    // A new connection (reconnect) carries the session on.
    if (FSessionID >= 0) markSessionAlive();
    if (m_connectionLost) {
      m_connectionLost = false;
      LogFile()->Log(LogSource::named(this->className()), QStringLiteral("ConnectionLost"),
                     QStringLiteral("Verbindung zum Datenbankserver wiederhergestellt"));
      if (TExceptionTools *reporter = TExceptionTools::Current()) reporter->ConnectionBack();
    }
  };
  // Statements belong to their connection: the cached sets prepare anew on the next one.
  qtDatabase()->onClosing = [this] { releaseStatements(); };
}

// Closes each cached dataset and drops its prepared statement. For PostgreSQL, each dataset also
// gets a new query on the connection object, so nothing tries to free a statement that belongs to
// the old connection.
void QtSqlDatabaseHandler::releaseStatements() {
  if (!FDatasets) return;
  // A PostgreSQL query would free its old statement by name on the next
  // connection, which fails there and aborts the transaction it runs in.
  const bool fresh = dialect().engine() == SqlEngine::PostgreSQL;
  for (int i = 0; i < FDatasets->Count(); ++i) {
    TQVDataSet *ds = FDatasets->GetDataSetByIndex(i);
    ds->Close();
    ds->invalidatePrepared();
    if (fresh) ds->replaceQuery(std::make_unique<QSqlQuery>(qtDatabase()->connectionObject()));
  }
}

// An open transaction is rolled back here. The depth is set to 0 first, so a rollback that ends in
// connectionLost does not count a transaction again. A failure is only logged, because a
// destructor must not throw.
QtSqlDatabaseHandler::~QtSqlDatabaseHandler() {
  if (m_transactionDepth > 0) {
    addlog(className() + QStringLiteral(".Destroy: Es ist noch mindestens eine Transaktion aktiv."), llNormal);
    try {
      if (FDatasets) FDatasets->CloseAllDataSets();
      m_transactionDepth = 0;
      execRaw(QStringLiteral("ROLLBACK"));
    } catch (const std::exception &e) {
      addlog(className() + QStringLiteral(".Destroy: ROLLBACK fehlgeschlagen: ") + QString::fromUtf8(e.what()), llNormal);
    }
  }
  // Datasets go first, and onClosing is cleared before the database is deleted. Otherwise the
  // database's own close would call releaseStatements on a handler already being torn down. The
  // handler owns FDatabase.
  FDatasets.reset();
  qtDatabase()->onClosing = nullptr;
  delete FDatabase;
  FDatabase = nullptr;
}

QSqlDatabase &QtSqlDatabaseHandler::connection() { return qtDatabase()->connection(); }

std::unique_ptr<QSqlQuery> QtSqlDatabaseHandler::createQuery() {
  auto q = std::make_unique<QSqlQuery>(connection());
  // SQLite keeps any number of statements open per connection; the PostgreSQL
  // driver streams forward-only results row by row, which would allow only one
  // open result per connection, so its results are read whole.
  q->setForwardOnly(dialect().engine() == SqlEngine::SQLite);
  return q;
}

// Datasets are closed while the connection still exists.
void QtSqlDatabaseHandler::SetConnected(bool value) {
  if (!value && FDatasets) FDatasets->CloseAllDataSets();
  FDatabase->SetConnected(value);
}

bool QtSqlDatabaseHandler::GetConnected() { return FDatabase->GetConnected(); }

// Same choice as at open: the server's text if it has one, else the driver's text.
QString QtSqlDatabaseHandler::errorText(const QSqlError &e) {
  QString msg = e.databaseText().trimmed();
  if (msg.isEmpty()) msg = e.text().trimmed();
  return msg;
}

// Runs SQL as given, with no dialect translation and no parameters. Errors still go through
// rethrow, so transaction statements detect a lost connection too.
void QtSqlDatabaseHandler::execRaw(const QString &engineSql) {
  try {
    QSqlQuery q(connection());
    if (!q.exec(engineSql))
      throw DatabaseError(errorText(q.lastError()) + QStringLiteral("\nSQL: ") + engineSql, q.lastError().nativeErrorCode());
  } catch (const DatabaseError &e) {
    rethrow(e);
  }
}

// A message that already carries the "Fehler beim Verbinden" prefix came from connectionLost and
// is passed on unchanged. Otherwise the engine's isConnectionLoss decides. This function always
// throws.
void QtSqlDatabaseHandler::rethrow(const DatabaseError &error) {
  if (!error.message().startsWith(QLatin1String("Fehler beim Verbinden\r\n")) && isConnectionLoss(error))
    connectionLost(error);
  throw error;
}

// Builds the prefixed error the caller receives, while the log keeps the original error.
void QtSqlDatabaseHandler::connectionLost(const DatabaseError &error) {
  const DatabaseError lost(QStringLiteral("Fehler beim Verbinden\r\n") + error.message(), error.code());
  LogFile()->Error(LogSource::named(className()), QStringLiteral("ConnectionLost"),
                   QStringLiteral("Verbindung zum Datenbankserver verloren (Transaktionstiefe %1)").arg(m_transactionDepth),
                   &error);
  // The server has ended the transaction with the connection.
  m_transactionDepth = 0;
  // Statements are released explicitly. The close that follows may not run onClosing if the driver
  // already sees the connection as closed.
  releaseStatements();
  // Errors while closing are only logged, so the caller still gets the connection-loss error.
  try {
    SetConnected(false);
  } catch (const std::exception &e) {
    LogFile()->Error(LogSource::named(className()), QStringLiteral("ConnectionLost"), QStringLiteral("Schließen"), &e);
  }
  // Makes the next successful open log and report that the connection is back.
  m_connectionLost = true;
  if (TExceptionTools *reporter = TExceptionTools::Current()) reporter->ReportConnectionLost(lost);
  throw lost;
}

namespace {

// A NULL that still carries a type, so the driver binds a typed NULL. Unknown kinds bind as text.
QVariant typedNull(TFieldType t) {
  switch (fv::storageKind(t)) {
  case StorageKind::Text: return QVariant(QMetaType(QMetaType::QString));
  case StorageKind::Integer: return QVariant(QMetaType(QMetaType::LongLong));
  case StorageKind::Real: return QVariant(QMetaType(QMetaType::Double));
  case StorageKind::Blob: return QVariant(QMetaType(QMetaType::QByteArray));
  case StorageKind::Unknown: break;
  }
  return QVariant(QMetaType(QMetaType::QString));
}

// The value as the engines store it: Booleans 0/1, dates as day serials, blobs as bytes.
QVariant storedValue(const TParamInfo &p) {
  const QVariant &v = p.Data;
  if (!v.isValid() || v.isNull()) {
    TFieldType t = p.Datatype;
    if (t == ftUnknown && v.isValid()) {
      switch (v.typeId()) {
      case QMetaType::QByteArray: t = ftBlob; break;
      case QMetaType::Double: t = ftFloat; break;
      case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Bool: t = ftInteger; break;
      default: t = ftString; break;
      }
    }
    return typedNull(t);
  }
  const int id = v.typeId();
  auto asSerial = [&]() -> QVariant {
    if (id == QMetaType::QDateTime) return fv::dateTimeToSerial(v.toDateTime());
    if (id == QMetaType::QDate) return fv::dateToSerial(v.toDate());
    // A time becomes a fraction of a day: 12:00 is 43200000 / 86400000 = 0.5.
    if (id == QMetaType::QTime) return v.toTime().msecsSinceStartOfDay() / 86400000.0;
    return v.toDouble();
  };
  switch (p.Datatype) {
  case ftBoolean:
    // Text booleans: "1" and " TRUE " give 1, while "yes" or "0" give 0.
    if (id == QMetaType::QString) {
      const QString s = v.toString().trimmed();
      return (s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) ? 1 : 0;
    }
    return v.toBool() ? 1 : 0;
  case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
    if (id == QMetaType::Bool) return v.toBool() ? 1 : 0;
    // A double is rounded to the nearest integer, halves away from zero, so 2.5 gives 3. A value
    // of 9.2e18 or more, or a non-finite one, is passed on unchanged.
    if (id == QMetaType::Double) {
      // Beyond every integer the value stays a double, for the check to refuse it.
      const double d = v.toDouble();
      if (!std::isfinite(d) || std::abs(d) >= 9.2e18) return v;
      return qlonglong(std::llround(d));
    }
    return v.toLongLong();
  case ftFloat: case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime:
    return asSerial();
  // Text for a blob column is stored as its UTF-8 bytes.
  case ftBlob: case ftBytes: case ftVarBytes:
    if (id == QMetaType::QString) return v.toString().toUtf8();
    return v.toByteArray();
  case ftString: case ftWideString: case ftMemo: case ftWideMemo:
    if (id == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    // A boolean for a text column is stored as "1" or "0".
    if (id == QMetaType::Bool) return QString(v.toBool() ? QLatin1String("1") : QLatin1String("0"));
    return v.toString();
  case ftUnknown:
    break;
  }
  // With no declared type, the variant decides: booleans become 0/1 and date or time values become
  // serials. Everything else passes through unchanged.
  switch (id) {
  case QMetaType::Bool: return v.toBool() ? 1 : 0;
  case QMetaType::QDateTime: case QMetaType::QDate: case QMetaType::QTime: return asSerial();
  default: return v;
  }
}

// Why a bound value cannot reach either engine alike; empty when it can.
QString unstorable(const QVariant &v) {
  if (v.isNull()) return {};
  switch (v.typeId()) {
  case QMetaType::Double:
    if (!std::isfinite(v.toDouble())) return QStringLiteral("keine gültige Zahl");
    break;
  case QMetaType::QString: // looked at in place: this runs for every bound text
    if (static_cast<const QString *>(v.constData())->contains(QChar(0)))
      return QStringLiteral("der Text enthält ein Nullzeichen");
    break;
  default:
    break;
  }
  return {};
}

} // namespace

// Maps parameters to slots: a named one goes to the slot of its name, an unnamed one goes to its
// position. Example: for ":a ... :b ... :a", names are [a,b] and occurrences are [a,b,a]. With a=1
// and b=2, byName is [1,2] and the result is [1,2,1].
QVariantList QtSqlDatabaseHandler::bindValues(const TranslatedSql &sql, const TParamInfoArray &params,
                                              const QString &command) {
  if (logs(llDebug)) addlog(className() + QStringLiteral(".SetParameters"), llDebug);
  // The count is checked against distinct names, not against occurrences.
  if (int(params.size()) != sql.names.size())
    throw DatabaseError(QStringLiteral("Falsche Parameteranzahl %1 , erwartet %2 für \n%3")
                            .arg(params.size())
                            .arg(sql.names.size())
                            .arg(command));
  QVariantList byName(sql.names.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const TParamInfo &p = params[i];
    int slot = int(i);
    if (!p.Name.isEmpty()) {
      slot = sql.indexOf(p.Name);
      if (slot < 0) throw DatabaseError(QStringLiteral("Fehlender Parameter \"%1\" für\n%2").arg(p.Name, command));
    }
    byName[slot] = storedValue(p);
    // The engines would take these differently (wrapped, NULL, refused with their own text).
    QString problem = unstorable(byName[slot]);
    // A double left for an integer column is one that storedValue would not round, because it is
    // 9.2e18 or more. Non-finite values were already caught by unstorable.
    if (problem.isEmpty() && byName[slot].typeId() == QMetaType::Double &&
        fv::storageKind(p.Datatype) == StorageKind::Integer)
      problem = QStringLiteral("die Zahl liegt außerhalb der Ganzzahlen");
    // The message names the parameter, or its 1-based position when it has no name.
    if (!problem.isEmpty())
      throw DatabaseError(QStringLiteral("Parameter %1 kann nicht gespeichert werden: %2.")
                              .arg(p.Name.isEmpty() ? QString::number(i + 1) : p.Name, problem));
  }
  // Names are listed at their first occurrence: as many names as occurrences
  // means each occurs once, in the order of the names.
  if (sql.occurrences.size() == sql.names.size()) return byName;
  QVariantList out;
  out.reserve(sql.occurrences.size());
  for (const QString &name : sql.occurrences) out.append(byName[sql.indexOf(name)]);
  return out;
}

// Opens the connection first, then takes the cached dataset for this command and type. The
// translation is cached on the dataset, so a repeated command is translated only once. Errors get
// the SQL text appended before rethrow.
TQVDataSet *QtSqlDatabaseHandler::run(const QString &pCommand, const TParamInfoArray &pParams, bool pPrepare,
                                      TECommandTypes type, bool wantRows) {
  TQVDataSet *ds = nullptr;
  try {
    connection();  // a cached set may outlive a closed connection
    ds = FDatasets->GetDataSet(pCommand, type);
    if (!ds->translated()) ds->setTranslated(dialect().translate(pCommand));
    const TranslatedSql &t = *ds->translated();
    const QVariantList values = bindValues(t, pParams, pCommand);
    ds->setAccessed();
    ds->execute(t, values, pPrepare, wantRows);
  } catch (const DatabaseError &e) {
    rethrow(DatabaseError(e.message() + QStringLiteral("\nSQL: ") + pCommand, e.code()));
  }
  return ds;
}

namespace {
// Checks only the first 8 characters after trimming, uppercased. "  drop table x" gives "DROP
// TAB", which counts as a schema change.
bool isSchemaChange(const QString &sql) {
  const QString head = sql.trimmed().left(8).toUpper();
  return head.startsWith(QLatin1String("CREATE")) || head.startsWith(QLatin1String("ALTER")) ||
         head.startsWith(QLatin1String("DROP"));
}
} // namespace

// The command is translated on each call and not cached. Any placeholder is an error, because this
// form has no values to bind.
int QtSqlDatabaseHandler::ExecSQL(const QString &pCommand, TECommandTypes pCommandType) {
  if (logs(llSQL)) addlog(className() + QStringLiteral(".ExecSQL \"%1\"").arg(pCommand), llSQL);
  Q_UNUSED(pCommandType);
  try {
    const TranslatedSql t = dialect().translate(pCommand);
    if (!t.names.isEmpty())
      throw DatabaseError(
          QStringLiteral("Falsche Parameteranzahl %1 , erwartet %2 für \n%3").arg(0).arg(t.names.size()).arg(pCommand));
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!q.exec(t.text)) throw DatabaseError(errorText(q.lastError()), q.lastError().nativeErrorCode());
    const int rows = q.numRowsAffected();
    // After CREATE, ALTER or DROP, the cached sets drop their prepared statements and prepare them
    // again on their next run.
    if (isSchemaChange(t.text)) {
      for (int i = 0; i < FDatasets->Count(); ++i) FDatasets->GetDataSetByIndex(i)->invalidatePrepared();
    }
    return rows;
  } catch (const DatabaseError &e) {
    rethrow(DatabaseError(e.message() + QStringLiteral("\nSQL: ") + pCommand, e.code()));
  }
}

int QtSqlDatabaseHandler::ExecSQL(const QString &pCommand, const TParamInfoArray &pParams, bool pPrepare,
                                  TECommandTypes pCommandType) {
  if (logs(llSQL)) addlog(className() + QStringLiteral(".ExecSQL mit Parametern \"%1\"").arg(pCommand), llSQL);
  // Runs through the dataset cache without asking for rows, and returns the count of affected
  // rows.
  return run(pCommand, pParams, pPrepare, pCommandType, false)->RowsAffected();
}

TQVDataSet *QtSqlDatabaseHandler::OpenSQL(const QString &pCommand, bool pPrepare, TECommandTypes pCommandType) {
  if (logs(llSQL)) addlog(className() + QStringLiteral(".OpenSQL \"%1\"").arg(pCommand), llSQL);
  return run(pCommand, {}, pPrepare, pCommandType, true);
}

TQVDataSet *QtSqlDatabaseHandler::OpenSQL(const QString &pCommand, const TParamInfoArray &pParams, bool pPrepare,
                                          TECommandTypes pCommandType) {
  if (logs(llSQL)) addlog(className() + QStringLiteral(".OpenSQL mit Parametern \"%1\"").arg(pCommand), llSQL);
  return run(pCommand, pParams, pPrepare, pCommandType, true);
}

// An existing field is logged and left alone. A default that is non-null and not empty text is
// written into every existing row by one UPDATE, whose unnamed parameter binds by position.
// Returns 0 in every case.
int QtSqlDatabaseHandler::addField(const QString &TableName, const TParamInfo &FieldInfo) {
  const QString what = className() + QStringLiteral(".addField %1-%2").arg(TableName, FieldInfo.Name);
  addlog(what, llDebug);
  if (FieldExists(TableName, FieldInfo.Name)) {
    addlog(what + QStringLiteral(" : Feld ist bereits vorhanden"), llNormal);
    return 0;
  }
  prepareColumns({FieldInfo});
  ExecSQL(QStringLiteral("ALTER TABLE [") + TableName + QStringLiteral("] ADD ") + FieldTypeToString(FieldInfo));
  const QVariant &def = FieldInfo.Data;
  const bool hasDefault = def.isValid() && !def.isNull() && !(def.typeId() == QMetaType::QString && def.toString().isEmpty());
  if (hasDefault)
    ExecSQL(QStringLiteral("UPDATE [") + TableName + QStringLiteral("] SET [") + FieldInfo.Name + QStringLiteral("]=:p1"),
            TParamInfoArray{TParamInfo(QString(), FieldInfo.Datatype, FieldInfo.Length, def)}, false, sttExecute);
  return 0;
}

int QtSqlDatabaseHandler::deleteField(const QString &TableName, const QString &Fieldname) {
  const QString what = className() + QStringLiteral(".deleteField %1-%2").arg(TableName, Fieldname);
  addlog(what, llDebug);
  if (!FieldExists(TableName, Fieldname)) {
    addlog(what + QStringLiteral(" : Feld ist nicht vorhanden"), llNormal);
    return 0;
  }
  return ExecSQL(QStringLiteral("ALTER TABLE [") + TableName + QStringLiteral("] DROP COLUMN [") + Fieldname + u']');
}

// An empty field list creates nothing and returns 0. The engine hook sees the fields before the
// CREATE runs.
int QtSqlDatabaseHandler::createTable(const QString &TableName, const TParamInfoArray &FieldInfoArray) {
  if (FieldInfoArray.empty()) return 0;
  const QString cmd = getCreateTableCommand(TableName, FieldInfoArray);
  prepareColumns(FieldInfoArray);
  return ExecSQL(cmd);
}

QString QtSqlDatabaseHandler::getCreateTableCommand(const QString &TableName, const TParamInfoArray &FieldInfoArray) {
  QStringList defs;
  for (const TParamInfo &f : FieldInfoArray) defs << FieldTypeToString(f);
  return QStringLiteral("CREATE TABLE [") + TableName + QStringLiteral("] (") + defs.join(u',') + u')';
}

int QtSqlDatabaseHandler::deleteTable(const QString &TableName) {
  addlog(className() + QStringLiteral(".deleteTable ") + TableName, llNormal);
  return ExecSQL(QStringLiteral("DROP TABLE [") + TableName + u']');
}

// Names that differ only in case or surrounding spaces count as the same table, so nothing
// happens. An existing target table is refused before any ALTER.
void QtSqlDatabaseHandler::RenameTable(const QString &TableNameOld, const QString &TableNameNew) {
  addlog(className() + QStringLiteral(".RenameTable %1 => %2").arg(TableNameOld, TableNameNew), llNormal);
  const QString oldName = TableNameOld.trimmed();
  const QString newName = TableNameNew.trimmed();
  if (oldName.compare(newName, Qt::CaseInsensitive) == 0) return;
  if (TableExists(newName))
    throw DatabaseError(className() + QStringLiteral(".RenameTable: Zieltabelle \"%1\" ist bereits vorhanden.").arg(newName));
  ExecSQL(QStringLiteral("ALTER TABLE [") + oldName + QStringLiteral("] RENAME TO [") + newName + u']');
}

QString QtSqlDatabaseHandler::FieldTypeToString(const TParamInfo &FieldInfo) {
  return dialect().columnDefinition(FieldInfo, className());
}

// The outermost level uses the engine's begin statement. Deeper levels name a savepoint after the
// depth before the increment: at depth 1, fv_sp1 is created and the depth becomes 2. The depth
// grows only if the statement succeeded.
void QtSqlDatabaseHandler::BeginTrans() {
  if (m_transactionDepth == 0)
    execRaw(beginStatement());
  else
    execRaw(QStringLiteral("SAVEPOINT fv_sp%1").arg(m_transactionDepth));
  ++m_transactionDepth;
}

// At depth 2, fv_sp1 is released and the depth drops to 1. Only depth 1 sends COMMIT, and a failed
// commit is followed by a ROLLBACK.
void QtSqlDatabaseHandler::CommitTrans() {
  if (m_transactionDepth == 0) throw DatabaseError(QStringLiteral("CommitTrans: Es ist keine Transaktion aktiv."));
  if (m_transactionDepth > 1) {
    execRaw(QStringLiteral("RELEASE SAVEPOINT fv_sp%1").arg(m_transactionDepth - 1));
    --m_transactionDepth;
    return;
  }
  try {
    execRaw(QStringLiteral("COMMIT"));
  } catch (...) {
    // A commit that failed leaves nothing half-done behind.
    try {
      execRaw(QStringLiteral("ROLLBACK"));
    } catch (const std::exception &e) {
      // The commit's error is the one the caller gets.
      addlog(className() + QStringLiteral(".CommitTrans: ROLLBACK fehlgeschlagen: ") + QString::fromUtf8(e.what()),
             llNormal);
    }
    m_transactionDepth = 0;
    throw;
  }
  m_transactionDepth = 0;
}

// Without a transaction, the call is only logged. At depth 2, the depth becomes 1, and fv_sp1 is
// rolled back to and then released so the next BeginTrans can create it again. At depth 1, the
// depth is cleared before ROLLBACK, so a failing rollback leaves no transaction counted.
void QtSqlDatabaseHandler::RollbackTrans() {
  if (m_transactionDepth == 0) {
    addlog(className() + QStringLiteral(".RollbackTrans: keine Transaktion aktiv"), llNormal);
    return;
  }
  if (m_transactionDepth > 1) {
    --m_transactionDepth;
    execRaw(QStringLiteral("ROLLBACK TO SAVEPOINT fv_sp%1").arg(m_transactionDepth));
    execRaw(QStringLiteral("RELEASE SAVEPOINT fv_sp%1").arg(m_transactionDepth));
    return;
  }
  m_transactionDepth = 0;
  execRaw(QStringLiteral("ROLLBACK"));
}

// The level may be set once only. When not connected, it is applied by the onOpened hook on the
// next open.
void QtSqlDatabaseHandler::SetTransactionIsolationLevel(TTransactionIsolationLevel level) {
  if (FTransactionIsolationLevel != tilDefault)
    throw DatabaseError(QStringLiteral("TransactionIsolationLevel wurde bereits gesetzt und darf nicht geändert werden."));
  FTransactionIsolationLevel = level;
  if (GetConnected()) applyIsolationLevel();
}

} // namespace fv
