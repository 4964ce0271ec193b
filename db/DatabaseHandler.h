#pragma once
// The database handler: one connection, SQL with and without parameters, a
// small cache of reusable result sets, table operations, unique IDs, sessions
// and transactions. All SQL of the program runs through it.
#include "db/DatabaseTypes.h"
#include "db/SqlDialect.h"
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TQVDatabaseHandler;
class TQVDataSet;

// One column of the current row of a result set.
class TQVField {
public:
  TQVField() = default;
  TQVField(const TQVDataSet *dataSet, int index) : m_ds(dataSet), m_index(index) {}

  bool IsValid() const { return m_ds && m_index >= 0; }
  int Index() const { return m_index; }
  QString FieldName() const;
  TFieldType DataType() const;

  QVariant AsVariant() const;  // null variant for SQL NULL
  bool IsNull() const;
  QString AsString() const;    // "" for NULL
  int AsInteger() const;       // 0 for NULL
  qint64 AsLargeInt() const;
  double AsFloat() const;      // also day serials of date columns
  bool AsBoolean() const;      // integers: non-zero; texts: "1"/"true"
  QByteArray AsBytes() const;  // blobs as stored; texts as UTF-8

private:
  const TQVDataSet *m_ds = nullptr;
  int m_index = -1;
};

// One cached result set: a query bound to the handler's connection that can be
// reopened with a new command. Callers read it and close it; the handler's cache owns it.
class TQVDataSet {
public:
  TQVDataSet(std::unique_ptr<QSqlQuery> dataSet, TECommandTypes commandType, TQVDatabaseHandler *handler);
  virtual ~TQVDataSet();
  TQVDataSet(const TQVDataSet &) = delete;
  TQVDataSet &operator=(const TQVDataSet &) = delete;

  virtual QSqlQuery *getDataSet();
  virtual void setCommandText(const QString &command);
  QString getCommandText() const { return FCommandText; }
  TECommandTypes getCommandType() const { return FCommandType; }
  void setCommandType(TECommandTypes t) { FCommandType = t; }
  void setAccessed();
  // Access order within the handler (a monotonic counter: later access, larger value).
  qint64 getLastAccess() const { return FLastAccess; }

  // Cursor. An opened set stands on its first row, or at its end when empty.
  bool Active() const { return m_active; }
  void Close();
  bool Eof() const { return !m_active || m_eof; }
  bool IsEmpty() const { return !m_active || (m_eof && m_row == 0); }
  void Next();
  void First();
  int RecordCount();  // rows of the whole result
  int FieldCount() const { return int(m_fieldNames.size()); }
  TQVField Fields(int index) const;
  TQVField FieldByName(const QString &name) const;  // throws when missing
  TQVField FindField(const QString &name) const;    // invalid field when missing
  QStringList FieldNames() const { return m_fieldNames; }
  int RowsAffected() const { return m_rowsAffected; }

  // Used by the handler: run the command with already converted values.
  void execute(const fv::TranslatedSql &sql, const QVariantList &values, bool prepare, bool wantRows);
  const fv::TranslatedSql *translated() const { return m_translatedValid ? &m_translated : nullptr; }
  void setTranslated(const fv::TranslatedSql &t);
  // Forgets the prepared statement (after a schema change).
  void invalidatePrepared() { if (!m_active) m_preparedText.clear(); }
  // A new query in place of the old one, whose statement dies with its connection.
  void replaceQuery(std::unique_ptr<QSqlQuery> query);

  QVariant valueAt(int index) const;
  TFieldType typeAt(int index) const;

protected:
  std::unique_ptr<QSqlQuery> FDataSet;
  qint64 FLastAccess = 0;
  TECommandTypes FCommandType;
  TQVDatabaseHandler *FDatabaseHandler;
  QString FCommandText;

private:
  void readLayout();
  void positionFirst();

  fv::TranslatedSql m_translated;
  bool m_translatedValid = false;
  QString m_preparedText;   // engine text the query is prepared with
  QVariantList m_lastValues;
  bool m_active = false;
  bool m_eof = true;
  qint64 m_row = 0;
  int m_rowsAffected = 0;
  QStringList m_fieldNames;
  QHash<QString, int> m_fieldIndex;  // lower-cased name -> column
  std::vector<TFieldType> m_fieldTypes;
  bool m_layoutFromText = false;
};

// The result-set cache of one handler.
class TQVDataSetList {
public:
  TQVDataSetList(TQVDatabaseHandler *handler, int datasetCount);
  virtual ~TQVDataSetList();

  virtual TQVDataSet *CreateDataSet(const QString &command, TECommandTypes commandType);
  int Count() const { return int(FList.size()); }
  TQVDataSet *GetDataSetByIndex(int i) const { return FList.at(size_t(i)).get(); }
  TQVDataSet *GetDataSet(const QString &command, TECommandTypes commandType);
  int GetOpenedDataSets() const;
  int CloseAllDataSets();
  QString getDebugInfo() const;

protected:
  std::vector<std::unique_ptr<TQVDataSet>> FList;
  int FDatasetCount;
  TQVDatabaseHandler *FDatabaseHandler;
};

// The connection record of a handler.
class TQVDatabase {
public:
  TQVDatabase(const QString &HostPath, const QString &DBName, const QString &UserName,
              const QString &Password, bool OSAuthentication);
  virtual ~TQVDatabase() = default;
  virtual void SetConnected(bool value) = 0;
  virtual bool GetConnected() const = 0;
  virtual QString className() const = 0;
  const TQVDatabaseConfig &connectionInfo() const { return FConnectionInfo; }

protected:
  TQVDatabaseConfig FConnectionInfo;
};

using TQVDatabaseHandlerOnLogEvent =
    std::function<void(TQVDatabaseHandler *Sender, bool IsError, bool IsInfo, bool IsDebug,
                       const QString &Text, const std::exception *e)>;

class TQVDatabaseHandler {
public:
  TQVDatabaseHandler(TQVDatabase *aDatabase, const QString &LogPrefix, int aDatasetCount);
  virtual ~TQVDatabaseHandler();
  TQVDatabaseHandler(const TQVDatabaseHandler &) = delete;
  TQVDatabaseHandler &operator=(const TQVDatabaseHandler &) = delete;

  virtual QString className() const = 0;
  // A new query on this handler's connection (opens the connection when needed).
  virtual std::unique_ptr<QSqlQuery> createQuery() = 0;

  virtual void SetConnected(bool value) = 0;
  virtual bool GetConnected() = 0;
  virtual TQVDataSetList *getDatasetList() = 0;
  virtual TConnectionError getConnectionError(const QString &ExceptionMessage) = 0;

  virtual int ExecSQL(const QString &pCommand, TECommandTypes pCommandType = sttExecute) = 0;
  virtual int ExecSQL(const QString &pCommand, const TParamInfoArray &pParams, bool pPrepare = false,
                      TECommandTypes pCommandType = sttExecute) = 0;
  virtual int ExecSQL(const QString &pCommand, const TVariantArray &pParams, bool pPrepare = false,
                      TECommandTypes pCommandType = sttExecute);

  virtual TQVDataSet *OpenSQL(const QString &pCommand, bool pPrepare = false,
                              TECommandTypes pCommandType = sttSelect) = 0;
  virtual TQVDataSet *OpenSQL(const QString &pCommand, const TParamInfoArray &pParams, bool pPrepare = false,
                              TECommandTypes pCommandType = sttSelect) = 0;
  virtual TQVDataSet *OpenSQL(const QString &pCommand, const TVariantArray &pParams, bool pPrepare = false,
                              TECommandTypes pCommandType = sttSelect);

  virtual double CalcSQL_Real(double DefaultValue, const QString &pCommand);
  virtual double CalcSQL_Real(double DefaultValue, const QString &pCommand, const TParamInfoArray &pParams);
  virtual double CalcSQL_Real(double DefaultValue, const QString &pCommand, const TVariantArray &pParams);
  virtual int CalcSQL_Int(int DefaultValue, const QString &pCommand);
  virtual int CalcSQL_Int(int DefaultValue, const QString &pCommand, const TParamInfoArray &pParams);
  virtual int CalcSQL_Int(int DefaultValue, const QString &pCommand, const TVariantArray &pParams);
  virtual QString CalcSQL_String(const QString &DefaultValue, const QString &pCommand);
  virtual QString CalcSQL_String(const QString &DefaultValue, const QString &pCommand, const TParamInfoArray &pParams);
  virtual QString CalcSQL_String(const QString &DefaultValue, const QString &pCommand, const TVariantArray &pParams);

  // Copies the rows of an open source set into a table of this handler.
  // Options: "FORCECOPYAUTOINCFIELDS", or a column whose maximum is returned.
  virtual int copyTableValues(TQVDataSet *Source, const QString &DestTable, const QStringList &Options = {});
  virtual int copyTableValues(const QString &SourceTable, const QString &DestTable, const QStringList &Options = {});

  virtual int addField(const QString &TableName, const TParamInfo &FieldInfo) = 0;
  virtual int addField(const QString &TableName, const QString &Fieldname, TFieldType FieldType, int Size,
                       const QVariant &Default = {});
  virtual int deleteField(const QString &TableName, const QString &Fieldname) = 0;
  virtual bool FieldExists(const QString &TableName, const QString &Fieldname, TFieldType FieldType = ftUnknown,
                           int FieldSize = -1);
  virtual int createTable(const QString &TableName, const TParamInfoArray &FieldInfoArray) = 0;
  virtual QString getCreateTableCommand(const QString &TableName, const TParamInfoArray &FieldInfoArray) = 0;
  virtual int deleteTable(const QString &TableName) = 0;
  virtual bool TableExists(const QString &TableName);
  virtual QString getTableNames(bool includeSysTables = false) = 0;
  virtual void RenameTable(const QString &TableNameOld, const QString &TableNameNew) = 0;
  virtual QString FieldTypeToString(const TParamInfo &FieldInfo) = 0;
  virtual qint64 getDatabaseSize() = 0;
  virtual qint64 getDatabaseSizeUnused() = 0;
  virtual qint64 getTableSize(const QString &TableName, bool IncludeDataSize, bool IncludeIndexSize) = 0;
  virtual QDateTime getSystemTime() = 0;
  virtual void BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void RollbackTrans() = 0;
  virtual void SetTransactionIsolationLevel(TTransactionIsolationLevel level) = 0;
  // The engine still holds the transaction begun here; an engine may end it
  // on its own after a failed statement (SQLite on a full disk or an I/O error).
  virtual bool TransactionOpenOnEngine() { return m_transactionDepth > 0; }

  // Lets one writer at a time change the rows of one element (table and
  // key) until the end of the current transaction. PostgreSQL takes a
  // transaction-level advisory lock; SQLite needs nothing, since its
  // BEGIN IMMEDIATE admits one writing transaction at a time.
  virtual void LockForWrite(const QString &space, int key);
  // False once the program of a session is known to be gone (killed or
  // crashed); true while it runs or when the engine cannot tell.
  virtual bool SessionAlive(int SessionID);
  // Runs fn in a transaction (a savepoint inside the caller's). A deadlock
  // or serialisation failure of a transaction begun here rolls it back, calls
  // beforeRetry and runs fn again, a few times after a short random pause;
  // then, or inside the caller's transaction at once, the error is reported
  // with concurrencyMessage() and the engine's text goes to the log.
  void RunInTransaction(const std::function<void()> &fn, const std::function<void()> &beforeRetry = {});
  // Writes of session state, such as edit locks: a power failure ends every
  // session of the computer, so losing their last commit does no harm, and
  // where the engine can do so without risk to the file they do not wait for
  // the disk. Every other workstation sees them at once all the same.
  virtual void RunSessionWrite(const std::function<void()> &fn) { fn(); }
  static constexpr int TransactionAttempts = 6;
  // A fixed hash of the lower-cased text (31 bits), the same in every process.
  static int StableHash(const QString &text);

  // Non-virtual services.
  void addlog(const QString &text, TLogLevel loglevel, bool neu = false);
  bool logs(TLogLevel level) const;
  static TParamInfoArray VariantArrayToParamInfoArray(const TVariantArray &values);
  int getUniqueID();
  int getUniqueID(const QString &IDTableName);
  int GetSessionID();
  void SetSessionActive(bool value);
  QStringList GetActiveSessionIDs();
  TSessionInfo GetSessionInfo(int SessionID);
  void SessionForceClose(int SessionID);

  // Column layout of a table (name, storage type, text length or -1); empty when missing.
  struct ColumnInfo {
    QString name;
    TFieldType type = ftUnknown;
    int size = -1;
  };
  virtual std::vector<ColumnInfo> columns(const QString &TableName) = 0;

  int TransactionDepth() const { return m_transactionDepth; }
  bool ClientServer() const { return FClientServer; }
  const fv::SqlDialect &dialect() const { return *m_dialect; }
  TQVDatabase *database() const { return FDatabase; }

  void setOnLogEvent(TQVDatabaseHandlerOnLogEvent e) { FOnLogEvent = std::move(e); }
  void setLogLevel(TLogLevel l) { FLogLevel = l; }
  TLogLevel logLevel() const { return FLogLevel; }
  void setLogFile(const QString &f) { FLogFile = f; }
  void setShowDebugExceptions(bool v) { FShowDebugExceptions = v; }
  bool showDebugExceptions() const { return FShowDebugExceptions; }
  QString logPrefix() const { return FLogPrefix; }
  qint64 nextAccessTick() { return ++m_accessClock; }

  int UserID = -1;

  // Computer name written into sessions (16 characters at most).
  static QString computerName();

protected:
  // Called once the session ID is known, and again after each reconnect:
  // marks the session as alive for SessionAlive of other programs.
  virtual void markSessionAlive() {}

  QString FLogFile;
  TLogLevel FLogLevel = llNone;
  int FSessionID = -1;
  TQVDatabaseHandlerOnLogEvent FOnLogEvent;
  TQVDatabase *FDatabase = nullptr;
  QString FLogPrefix;
  bool FClientServer = false;
  TTransactionIsolationLevel FTransactionIsolationLevel = tilDefault;
  bool FShowDebugExceptions = false;
  std::unique_ptr<fv::SqlDialect> m_dialect;
  int m_transactionDepth = 0;

private:
  void ensureSessionTable();
  int drawID(const QString &table, const QString &tokenPrefix);
  qint64 m_accessClock = 0;
  bool m_sessionTableChecked = false;
  QSet<QString> m_idTablesChecked;
};

// Closes a result set when leaving the scope (also on errors).
namespace fv {
class DataSetCloser {
public:
  explicit DataSetCloser(TQVDataSet *ds) : m_ds(ds) {}
  ~DataSetCloser() {
    if (m_ds) m_ds->Close();
  }
  DataSetCloser(const DataSetCloser &) = delete;
  DataSetCloser &operator=(const DataSetCloser &) = delete;

private:
  TQVDataSet *m_ds;
};
} // namespace fv
