#pragma once
// Handler for the single-user database: one SQLite file.
#include "db/QtSqlHandler.h"
#include <QLockFile>
#include <memory>

namespace fv {
struct SqliteStatementRegistry;
}

class TQVSQLiteDatabase : public fv::QtSqlDatabase {
public:
  TQVSQLiteDatabase(const QString &HostPath, const QString &DBName, const QString &UserName, const QString &Password,
                    bool OSAuthentication);
  ~TQVSQLiteDatabase() override;
  QString className() const override { return QStringLiteral("TQVSQLiteDatabase"); }
  // Folder + file name of the database file.
  QString filePath() const;
  // A forward-only query that steps its statement on the engine itself: no
  // row cache, texts read from UTF-8, same values, layout and errors as the
  // QtSql driver's queries.
  std::unique_ptr<QSqlQuery> createDirectQuery();

protected:
  QString driverName() const override { return QStringLiteral("QSQLITE"); }
  void configure(QSqlDatabase &db) override;
  void afterOpen(QSqlDatabase &db) override;
  void beforeClose() override;

private:
  // The direct queries' statements, freed before the connection closes.
  std::shared_ptr<fv::SqliteStatementRegistry> m_statements;
};

class TQVSQLiteDatabaseHandler : public fv::QtSqlDatabaseHandler {
public:
  TQVSQLiteDatabaseHandler(TQVDatabase *aDatabase, const QString &LogPrefix, int aDatasetCount);

  TConnectionError getConnectionError(const QString &ExceptionMessage) override;
  QString getTableNames(bool includeSysTables = false) override;
  std::vector<ColumnInfo> columns(const QString &TableName) override;
  qint64 getDatabaseSize() override;
  qint64 getDatabaseSizeUnused() override;
  qint64 getTableSize(const QString &TableName, bool IncludeDataSize, bool IncludeIndexSize) override;
  QDateTime getSystemTime() override;
  std::unique_ptr<QSqlQuery> createQuery() override;
  bool TransactionOpenOnEngine() override;
  bool SessionAlive(int SessionID) override;
  // In the write-ahead log without waiting for the disk (synchronous=NORMAL).
  void RunSessionWrite(const std::function<void()> &fn) override;
  // Where a running session keeps its lock file: beside the database file.
  QString sessionLockPath(int SessionID) const;

protected:
  void applyIsolationLevel() override {}
  // A lock file held while the program runs; a killed program leaves a
  // stale one, which the next look recognises by its process.
  void markSessionAlive() override;
  // Takes the write lock at the start, so two processes never deadlock on an upgrade.
  QString beginStatement() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
  // On the engine itself: transaction control and savepoints run once per element store.
  void execRaw(const QString &engineSql) override;

private:
  std::unique_ptr<QLockFile> m_sessionLock;
};

namespace fv {
// Installs the case-insensitive NOCASE collation, like(), upper() and lower()
// on an open SQLite connection handle (sqlite3*).
void installSqliteTextFunctions(void *sqliteHandle);
} // namespace fv
