#pragma once
// Plain types shared by every database handler and its callers.
#include <QString>
#include <QVariant>
#include <QDateTime>
#include <QByteArray>
#include "core/Exception.h"
#include "core/ExceptionTools.h"
#include <vector>

enum TQVDatabaseConfigType { dbtMSAccess, dbtMSSQL };
// dbtMSAccess stands for the single-user SQLite file, dbtMSSQL for the PostgreSQL server.
inline constexpr TQVDatabaseConfigType dbtSQLite = dbtMSAccess;
inline constexpr TQVDatabaseConfigType dbtPostgreSQL = dbtMSSQL;

enum TECommandTypes { sttSelect, sttInsert, sttUpdate, sttDelete, sttExecute, sttProc, sttDDL };
enum TConnectionError { tceOK, tceHostError, tceLoginError, tceDatabaseError, tceTimeOut, tceUnknown };
enum TLogLevel { llNone, llNormal, llDebug, llSQL };
enum TTransactionIsolationLevel { tilDefault, tilDirtyRead, tilReadCommitted, tilRepeatableRead };

// Field types of columns and parameters; numbered like the classic data-set
// field types so that error texts name the same numbers.
enum TFieldType {
  ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
  ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11,
  ftBytes = 12, ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16,
  ftWideString = 24, ftLargeint = 25, ftWideMemo = 38
};

struct TQVDatabaseConfig {
  TQVDatabaseConfigType DatabaseType = dbtMSAccess;
  QString HostName;      // server ("host" or "host:port"), or the folder of the database file
  QString Username;
  QString Password;
  QString DatabaseName;  // database name, or the file name of the database file
  bool OSAuthentication = false;

  bool operator==(const TQVDatabaseConfig &) const = default;
};

// One SQL parameter or one column definition. An empty Name binds by position.
struct TParamInfo {
  QString Name;
  TFieldType Datatype = ftUnknown;
  int Length = -1;
  QVariant Data;

  TParamInfo() = default;
  TParamInfo(const QString &name, TFieldType type, int length = -1, const QVariant &data = {})
      : Name(name), Datatype(type), Length(length), Data(data) {}
};
using TParamInfoArray = std::vector<TParamInfo>;
using TVariantArray = std::vector<QVariant>;

struct TSessionInfo {
  bool Valid = false;
  int SessionID = -1;
  int UserID = -1;
  double LoginTime = 0;  // day serial
  QString LoginComputer;
};

namespace fv {

// Every database error: a German message; SQL errors carry the statement in it.
// A lost server connection begins with "Fehler beim Verbinden" and a line break.
class DatabaseError : public DriverError {
public:
  explicit DatabaseError(const QString &message, const QString &code = {}) : DriverError(message), m_code(code) {}
  // The engine's error code (PostgreSQL: the SQLSTATE, SQLite: the result code); empty when unknown.
  const QString &code() const { return m_code; }
  // A deadlock or serialisation failure: the whole transaction may simply run again.
  bool retryable() const { return m_code == QLatin1String("40P01") || m_code == QLatin1String("40001"); }

private:
  QString m_code;
};

// What the user is told when a store lost against another workstation even after retries.
QString concurrencyMessage();

// Storage family of a field type: columns of one family are stored alike on every engine.
enum class StorageKind { Text, Integer, Real, Blob, Unknown };
StorageKind storageKind(TFieldType t);

// A typed blob parameter; the only way bytes reach a blob column.
TParamInfo blobParam(const QByteArray &bytes, const QString &name = {});
// Explicit program-side load of a blob parameter from a file; throws when unreadable.
TParamInfo blobParamFromFile(const QString &path, const QString &name = {});

} // namespace fv
