#include "db/SQLiteHandler.h"
#include "db/LikeMatch.h"
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <array>
#include <cstring>
#include <sqlite3.h>
#include <string>

namespace fv {
namespace {

QString textArg(sqlite3_value *v) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
  return QString::fromUtf8(p, sqlite3_value_bytes(v));
}

// ASCII letters to lower case, every other byte unchanged: for ASCII text the
// same as Unicode case folding.
constexpr std::array<unsigned char, 256> kFoldAscii = [] {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = (i >= 'A' && i <= 'Z') ? (unsigned char)(i + 32) : (unsigned char)i;
  return t;
}();

bool isAscii(const char *p, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    quint64 w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

void foldAsciiInto(std::string &out, const char *p, int n) {
  out.resize(size_t(n));
  for (int i = 0; i < n; ++i) out[size_t(i)] = char(kFoldAscii[static_cast<unsigned char>(p[i])]);
}

int sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

// Walks the common ASCII prefix bytewise; only a non-ASCII character there
// hands the rest to Unicode comparison (case folding compares character by
// character, so an equal ASCII prefix does not change the result).
int nocaseCompare(void *, int n1, const void *p1, int n2, const void *p2) {
  const auto *a = static_cast<const unsigned char *>(p1);
  const auto *b = static_cast<const unsigned char *>(p2);
  const int n = std::min(n1, n2);
  int i = 0;
  for (; i < n; ++i) {
    if ((a[i] | b[i]) >= 0x80) break;
    const int ca = kFoldAscii[a[i]], cb = kFoldAscii[b[i]];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i == n) {
    // One is a prefix of the other; a non-ASCII rest still has a length in characters.
    if (n1 == n2) return 0;
    return n1 < n2 ? -1 : 1;
  }
  const auto *ca = reinterpret_cast<const char *>(a + i);
  const auto *cb = reinterpret_cast<const char *>(b + i);
  return sign(QString::compare(QString::fromUtf8(ca, n1 - i), QString::fromUtf8(cb, n2 - i), Qt::CaseInsensitive));
}

// A LIKE pattern prepared once per statement (kept as auxiliary data of the
// pattern argument while it stays the same).
struct LikePattern {
  QByteArray raw;
  bool ascii = false;
  std::string folded;
  int escape = -1;        // folded ASCII escape byte the shape was found for, -1 none
  bool contains = false;  // "%literal%" with no other wildcard or escape
  std::string needle;
};

void deletePattern(void *p) { delete static_cast<LikePattern *>(p); }

LikePattern *likePattern(sqlite3_context *ctx, sqlite3_value *arg, int escape) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(arg));
  const int n = sqlite3_value_bytes(arg);
  auto *cached = static_cast<LikePattern *>(sqlite3_get_auxdata(ctx, 0));
  if (cached && cached->escape == escape && cached->raw.size() == n && std::memcmp(cached->raw.constData(), p, size_t(n)) == 0)
    return cached;
  auto *lp = new LikePattern;
  lp->raw = QByteArray(p, n);
  lp->ascii = isAscii(p, n);
  lp->escape = escape;
  if (lp->ascii) {
    foldAsciiInto(lp->folded, p, n);
    const std::string &f = lp->folded;
    if (f.size() >= 2 && f.front() == '%' && f.back() == '%') {
      lp->needle = f.substr(1, f.size() - 2);
      lp->contains = !lp->needle.empty() && lp->needle.find_first_of("%_") == std::string::npos &&
                     (escape < 0 || lp->needle.find(char(escape)) == std::string::npos) && f.back() != escape;
    }
  }
  sqlite3_set_auxdata(ctx, 0, lp, &deletePattern);
  // SQLite may free the data at once (when it cannot keep it); ask again.
  auto *kept = static_cast<LikePattern *>(sqlite3_get_auxdata(ctx, 0));
  return kept;
}

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  QChar escape;
  int asciiEscape = -1;
  bool fast = true;
  if (argc == 3) {
    const auto *e = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
    const int en = sqlite3_value_bytes(argv[2]);
    if (en == 1 && static_cast<unsigned char>(e[0]) < 0x80) {
      escape = QLatin1Char(e[0]);
      asciiEscape = kFoldAscii[static_cast<unsigned char>(e[0])];
    } else {
      const QString es = textArg(argv[2]);
      if (es.size() != 1) {
        sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
        return;
      }
      escape = es.at(0);
      fast = false;
    }
  }
  if (fast) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const int tn = sqlite3_value_bytes(argv[1]);
    const LikePattern *lp = likePattern(ctx, argv[0], asciiEscape);
    if (lp && lp->ascii && isAscii(t, tn)) {
      thread_local std::string text;
      foldAsciiInto(text, t, tn);
      bool match;
      if (lp->contains)
        match = text.find(lp->needle) != std::string::npos;
      else
        match = detail::likeMatchFolded(lp->folded.data(), std::ptrdiff_t(lp->folded.size()), text.data(),
                                        std::ptrdiff_t(text.size()), asciiEscape >= 0, char(asciiEscape));
      sqlite3_result_int(ctx, match ? 1 : 0);
      return;
    }
  }
  sqlite3_result_int(ctx, likeMatch(textArg(argv[0]), textArg(argv[1]), escape) ? 1 : 0);
}

template <bool Upper>
void caseFunction(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  const int n = sqlite3_value_bytes(argv[0]);
  if (isAscii(p, n)) {
    thread_local std::string out;
    out.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      const char c = p[i];
      out[size_t(i)] = Upper ? ((c >= 'a' && c <= 'z') ? char(c - 32) : c) : ((c >= 'A' && c <= 'Z') ? char(c + 32) : c);
    }
    sqlite3_result_text(ctx, out.data(), n, SQLITE_TRANSIENT);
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
