#include "db/SQLiteHandler.h"
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <sqlite3.h>

namespace fv {
namespace {

QString textArg(sqlite3_value *v) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
  return QString::fromUtf8(p, sqlite3_value_bytes(v));
}

bool isAscii(const char *p, int n) {
  for (int i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

int nocaseCompare(void *, int n1, const void *p1, int n2, const void *p2) {
  const auto *a = static_cast<const char *>(p1);
  const auto *b = static_cast<const char *>(p2);
  if (isAscii(a, n1) && isAscii(b, n2)) {
    const int n = std::min(n1, n2);
    for (int i = 0; i < n; ++i) {
      const int ca = (a[i] >= 'A' && a[i] <= 'Z') ? a[i] + 32 : a[i];
      const int cb = (b[i] >= 'A' && b[i] <= 'Z') ? b[i] + 32 : b[i];
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
  }
  const int r = QString::compare(QString::fromUtf8(a, n1), QString::fromUtf8(b, n2), Qt::CaseInsensitive);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  QChar escape;
  if (argc == 3) {
    const QString e = textArg(argv[2]);
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    escape = e.at(0);
  }
  sqlite3_result_int(ctx, likeMatch(textArg(argv[0]), textArg(argv[1]), escape) ? 1 : 0);
}

template <bool Upper>
void caseFunction(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const QByteArray out = (Upper ? upperSimple(textArg(argv[0])) : lowerSimple(textArg(argv[0]))).toUtf8();
  sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

} // namespace

void installSqliteTextFunctions(void *sqliteHandle) {
  auto *db = static_cast<sqlite3 *>(sqliteHandle);
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, &nocaseCompare);
  sqlite3_create_function(db, "like", 2, flags, nullptr, &likeFunction, nullptr, nullptr);
  sqlite3_create_function(db, "like", 3, flags, nullptr, &likeFunction, nullptr, nullptr);
  sqlite3_create_function(db, "upper", 1, flags, nullptr, &caseFunction<true>, nullptr, nullptr);
  sqlite3_create_function(db, "lower", 1, flags, nullptr, &caseFunction<false>, nullptr, nullptr);
}

} // namespace fv

using fv::DatabaseError;

TQVSQLiteDatabase::TQVSQLiteDatabase(const QString &HostPath, const QString &DBName, const QString &UserName,
                                     const QString &Password, bool OSAuthentication)
    : QtSqlDatabase(HostPath, DBName, UserName, Password, OSAuthentication) {
  FConnectionInfo.DatabaseType = dbtSQLite;
}

QString TQVSQLiteDatabase::filePath() const {
  if (FConnectionInfo.HostName.isEmpty()) return FConnectionInfo.DatabaseName;
  return QDir(FConnectionInfo.HostName).filePath(FConnectionInfo.DatabaseName);
}

void TQVSQLiteDatabase::configure(QSqlDatabase &db) {
  db.setDatabaseName(filePath());
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
}

void TQVSQLiteDatabase::afterOpen(QSqlDatabase &db) {
  const QVariant v = db.driver()->handle();
  if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0 || !*static_cast<sqlite3 *const *>(v.constData()))
    throw DatabaseError(QStringLiteral("Die SQLite-Verbindung stellt kein Handle bereit."));
  fv::installSqliteTextFunctions(*static_cast<sqlite3 *const *>(v.constData()));
}

namespace {
TQVDatabase *checkedSQLite(TQVDatabase *d) {
  if (!dynamic_cast<TQVSQLiteDatabase *>(d)) throw DatabaseError(QStringLiteral("Falscher Datenbanktyp für SQLite"));
  return d;
}
} // namespace

TQVSQLiteDatabaseHandler::TQVSQLiteDatabaseHandler(TQVDatabase *aDatabase, const QString &LogPrefix,
                                                   int aDatasetCount)
    : QtSqlDatabaseHandler(checkedSQLite(aDatabase), LogPrefix, aDatasetCount, fv::SqlEngine::SQLite,
                           QStringLiteral("TQVSQLiteDatabaseHandler")) {
  addlog(QStringLiteral("TQVSQLiteDatabaseHandler.Create für \"%1\"").arg(aDatabase->className()), llNormal);
  FClientServer = false;
}

TConnectionError TQVSQLiteDatabaseHandler::getConnectionError(const QString &ExceptionMessage) {
  return ExceptionMessage.trimmed().isEmpty() ? tceOK : tceUnknown;
}

QString TQVSQLiteDatabaseHandler::getTableNames(bool includeSysTables) {
  QSqlQuery q(connection());
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")))
    throw DatabaseError(errorText(q.lastError()));
  QStringList out;
  while (q.next()) {
    const QString n = q.value(0).toString();
    if (!includeSysTables && n.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) continue;
    out << n;
  }
  if (includeSysTables) out << QStringLiteral("sqlite_master");
  return out.join(u'\n');
}

std::vector<TQVDatabaseHandler::ColumnInfo> TQVSQLiteDatabaseHandler::columns(const QString &TableName) {
  std::vector<ColumnInfo> out;
  QSqlQuery q(connection());
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
  q.addBindValue(TableName);
  if (!q.exec()) throw DatabaseError(errorText(q.lastError()));
  static const QRegularExpression sizeRe(QStringLiteral("\\((\\d+)\\)"));
  while (q.next()) {
    ColumnInfo c;
    c.name = q.value(0).toString();
    const QString decl = q.value(1).toString().toUpper();
    if (decl.contains(QLatin1String("INT")))
      c.type = ftInteger;
    else if (decl.contains(QLatin1String("CHAR"))) {
      c.type = ftString;
      const auto m = sizeRe.match(decl);
      if (m.hasMatch()) c.size = m.captured(1).toInt();
    } else if (decl.contains(QLatin1String("TEXT")) || decl.contains(QLatin1String("CLOB")))
      c.type = ftMemo;
    else if (decl.contains(QLatin1String("REAL")) || decl.contains(QLatin1String("FLOA")) ||
             decl.contains(QLatin1String("DOUB")))
      c.type = ftFloat;
    else if (decl.contains(QLatin1String("BLOB")) || decl.isEmpty())
      c.type = ftBlob;
    out.push_back(c);
  }
  return out;
}

qint64 TQVSQLiteDatabaseHandler::getDatabaseSize() {
  return QFileInfo(static_cast<TQVSQLiteDatabase *>(FDatabase)->filePath()).size();
}

qint64 TQVSQLiteDatabaseHandler::getDatabaseSizeUnused() {
  QSqlQuery q(connection());
  if (!q.exec(QStringLiteral("SELECT (SELECT freelist_count FROM pragma_freelist_count()) * "
                             "(SELECT page_size FROM pragma_page_size())")) ||
      !q.next())
    return 0;
  return q.value(0).toLongLong();
}

qint64 TQVSQLiteDatabaseHandler::getTableSize(const QString &TableName, bool IncludeDataSize, bool IncludeIndexSize) {
  qint64 total = 0;
  QSqlQuery q(connection());
  if (IncludeDataSize) {
    q.prepare(QStringLiteral("SELECT SUM(pgsize) FROM dbstat WHERE name = (SELECT name FROM sqlite_master WHERE "
                             "type='table' AND name=? COLLATE NOCASE)"));
    q.addBindValue(TableName);
    if (q.exec() && q.next()) total += q.value(0).toLongLong();
  }
  if (IncludeIndexSize) {
    q.prepare(QStringLiteral("SELECT SUM(pgsize) FROM dbstat WHERE name IN (SELECT name FROM sqlite_master WHERE "
                             "type='index' AND tbl_name=? COLLATE NOCASE)"));
    q.addBindValue(TableName);
    if (q.exec() && q.next()) total += q.value(0).toLongLong();
  }
  return total;
}

QDateTime TQVSQLiteDatabaseHandler::getSystemTime() {
  // The engine runs in this process: its clock is the computer's.
  connection();
  return QDateTime::currentDateTime();
}
