#pragma once
// Handler for the client/server database on a PostgreSQL server.
#include "db/QtSqlHandler.h"

class TQVPostgreSQLDatabase : public fv::QtSqlDatabase {
public:
  TQVPostgreSQLDatabase(const QString &HostPath, const QString &DBName, const QString &UserName,
                        const QString &Password, bool OSAuthentication);
  QString className() const override { return QStringLiteral("TQVPostgreSQLDatabase"); }

  struct HostPort {
    QString host;
    int port = -1;
  };
  // "\\server", "server:5432", "server,5432", "server\instance", "server/instance".
  static HostPort parseHost(const QString &hostName);
  // Program name the server lists for our connections, followed by "|" and the computer.
  static QString applicationName();
  static void setApplicationName(const QString &name);
  static void setConnectTimeout(int seconds);

protected:
  QString driverName() const override { return QStringLiteral("QPSQL"); }
  void configure(QSqlDatabase &db) override;
  void afterOpen(QSqlDatabase &db) override;
};

class TQVPostgreSQLDatabaseHandler : public fv::QtSqlDatabaseHandler {
public:
  TQVPostgreSQLDatabaseHandler(TQVDatabase *aDatabase, const QString &LogPrefix, int aDatasetCount);

  TConnectionError getConnectionError(const QString &ExceptionMessage) override;
  QString getTableNames(bool includeSysTables = false) override;
  std::vector<ColumnInfo> columns(const QString &TableName) override;
  qint64 getDatabaseSize() override;
  qint64 getDatabaseSizeUnused() override;
  qint64 getTableSize(const QString &TableName, bool IncludeDataSize, bool IncludeIndexSize) override;
  QDateTime getSystemTime() override;

  // Connections to this database, one row per client: program name and computer.
  struct Client {
    QString programName;
    QString computer;
    int pid = 0;
  };
  // Clients of one database (this one when empty), or of all databases of the server.
  std::vector<Client> connectedClients(const QString &databaseName = {}, bool allDatabases = false);

  void LockForWrite(const QString &space, int key) override;
  bool SessionAlive(int SessionID) override;
  // First key of the advisory locks that stand for a running session.
  static constexpr int SessionLockSpace = 1;
  // First key of the advisory locks of element writers: even, never SessionLockSpace.
  static int writeLockSpace(const QString &space);

protected:
  void applyIsolationLevel() override;
  void markSessionAlive() override;
  bool isConnectionLoss(const fv::DatabaseError &error) const override;
  void prepareColumns(const TParamInfoArray &fields) override;

private:
  bool m_citextChecked = false;
};
