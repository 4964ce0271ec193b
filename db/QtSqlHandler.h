#pragma once
// The part of both handlers that is the same on every engine: a QtSql
// connection, cached queries, parameter binding through the dialect, table
// operations and transactions.
#include "db/DatabaseHandler.h"
#include <QSqlDatabase>

namespace fv {

class QtSqlDatabase : public TQVDatabase {
public:
  QtSqlDatabase(const QString &HostPath, const QString &DBName, const QString &UserName, const QString &Password,
                bool OSAuthentication);
  ~QtSqlDatabase() override;

  void SetConnected(bool value) override;
  bool GetConnected() const override;
  // The open connection (opened on demand).
  QSqlDatabase &connection();
  // Called once after every open (engine set-up of the session).
  std::function<void(QSqlDatabase &)> onOpened;
  // Called before the open connection closes.
  std::function<void()> onClosing;
  // The connection object without opening it.
  QSqlDatabase &connectionObject() { return m_db; }
  // Unique among all database objects of this process, never reused.
  quint64 serial() const { return m_serial; }

protected:
  virtual QString driverName() const = 0;
  virtual void configure(QSqlDatabase &db) = 0;
  // Engine set-up of a freshly opened connection, before the handler's own.
  virtual void afterOpen(QSqlDatabase &) {}
  // Called while the connection is still open, right before it closes.
  virtual void beforeClose() {}
  // Closes the open connection (beforeClose first).
  void closeConnection();

private:
  quint64 m_serial = 0;
  QString m_connectionName;
  QSqlDatabase m_db;
};

class QtSqlDatabaseHandler : public TQVDatabaseHandler {
public:
  QtSqlDatabaseHandler(TQVDatabase *aDatabase, const QString &LogPrefix, int aDatasetCount, SqlEngine engine,
                       const QString &className);
  QString className() const final { return m_className; }
  ~QtSqlDatabaseHandler() override;

  std::unique_ptr<QSqlQuery> createQuery() override;
  void SetConnected(bool value) override;
  bool GetConnected() override;
  TQVDataSetList *getDatasetList() override { return FDatasets.get(); }

  using TQVDatabaseHandler::ExecSQL;
  using TQVDatabaseHandler::OpenSQL;
  using TQVDatabaseHandler::addField;
  int ExecSQL(const QString &pCommand, TECommandTypes pCommandType = sttExecute) override;
  int ExecSQL(const QString &pCommand, const TParamInfoArray &pParams, bool pPrepare = false,
              TECommandTypes pCommandType = sttExecute) override;
  TQVDataSet *OpenSQL(const QString &pCommand, bool pPrepare = false, TECommandTypes pCommandType = sttSelect) override;
  TQVDataSet *OpenSQL(const QString &pCommand, const TParamInfoArray &pParams, bool pPrepare = false,
                      TECommandTypes pCommandType = sttSelect) override;

  int addField(const QString &TableName, const TParamInfo &FieldInfo) override;
  int deleteField(const QString &TableName, const QString &Fieldname) override;
  int createTable(const QString &TableName, const TParamInfoArray &FieldInfoArray) override;
  QString getCreateTableCommand(const QString &TableName, const TParamInfoArray &FieldInfoArray) override;
  int deleteTable(const QString &TableName) override;
  void RenameTable(const QString &TableNameOld, const QString &TableNameNew) override;
  QString FieldTypeToString(const TParamInfo &FieldInfo) override;

  void BeginTrans() override;
  void CommitTrans() override;
  void RollbackTrans() override;
  void SetTransactionIsolationLevel(TTransactionIsolationLevel level) override;

  // Turns a driver error into the handler's message.
  static QString errorText(const QSqlError &e);

protected:
  QSqlDatabase &connection();
  // Binds the parameters to the placeholders of the translated text.
  QVariantList bindValues(const TranslatedSql &sql, const TParamInfoArray &params, const QString &command);
  TQVDataSet *run(const QString &pCommand, const TParamInfoArray &pParams, bool pPrepare, TECommandTypes type,
                  bool wantRows);
  // Engine statements of the session's isolation level.
  virtual void applyIsolationLevel() = 0;
  // Prepares the database for the columns of a new table or field.
  virtual void prepareColumns(const TParamInfoArray &) {}
  virtual QString beginStatement() const { return QStringLiteral("BEGIN"); }
  // Runs a statement without parameters or rows (transaction control).
  virtual void execRaw(const QString &engineSql);
  // The error means the server connection is gone (server stopped, network).
  virtual bool isConnectionLoss(const DatabaseError &) const { return false; }
  // After a lost connection: the connection is closed (the server ended its
  // transaction), the log has the lines, the user is asked once, and the
  // error goes on as "Fehler beim Verbinden"; the next statement connects anew.
  [[noreturn]] void connectionLost(const DatabaseError &error);
  // Rethrows a lost connection through connectionLost, any other error as it is.
  [[noreturn]] void rethrow(const DatabaseError &error);
  // Closes the cached result sets and lets them prepare anew on the next connection.
  void releaseStatements();
  fv::QtSqlDatabase *qtDatabase() const { return static_cast<fv::QtSqlDatabase *>(FDatabase); }

  QString m_className;
  std::unique_ptr<TQVDataSetList> FDatasets;
  bool m_isolationApplied = false;
  bool m_connectionLost = false;
};

} // namespace fv
