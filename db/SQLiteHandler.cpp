#include "db/SQLiteHandler.h"
#include "db/DirectResult.h"
#include "db/LikeMatch.h"
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUuid>
#include <deque>
#include <vector>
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

// The same fold for texts LIKE runs through row by row, together with the
// ASCII test; false (`out` then unspecified) when a byte is not ASCII. Plain
// arithmetic instead of the table lets the compiler vectorise the loop.
bool foldAsciiText(std::string &out, const char *p, int n) {
  out.resize(size_t(n));
  char *o = out.data();
  unsigned char seen = 0;
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    seen |= c;
    o[i] = char(static_cast<unsigned char>(c - 'A') < 26 ? c + 32 : c);
  }
  return seen < 0x80;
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
    thread_local std::string text;
    if (lp && lp->ascii && foldAsciiText(text, t, tn)) {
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
  sqlite3 *handle = *static_cast<sqlite3 *const *>(v.constData());
  fv::installSqliteTextFunctions(handle);
  // Every element store is a savepoint inside the caller's transaction; its
  // statement journal would otherwise be a new temporary file each time.
  sqlite3_exec(handle, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  // Write-ahead log: a commit appends to one file and syncs it once, readers
  // never wait for a writer. It stays the file's mode; while another process
  // still has the file open in the old mode it is switched at a later start.
  sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
}

namespace fv {

class SqliteDirectResult;

struct SqliteStatementRegistry {
  std::vector<SqliteDirectResult *> live;
};

namespace {

sqlite3 *sqliteHandleOf(const QSqlDriver *driver) {
  if (!driver || !driver->isOpen()) return nullptr;
  const QVariant v = driver->handle();
  if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3 *const *>(v.constData());
}

// Null the way the QtSql driver binds it: null variants and null texts, byte
// arrays, dates and times.
bool boundAsNull(const QVariant &v) {
  if (v.isNull()) return true;
  switch (v.typeId()) {
  case QMetaType::QString: return static_cast<const QString *>(v.constData())->isNull();
  case QMetaType::QByteArray: return static_cast<const QByteArray *>(v.constData())->isNull();
  case QMetaType::QDateTime: return !static_cast<const QDateTime *>(v.constData())->isValid();
  case QMetaType::QDate: return static_cast<const QDate *>(v.constData())->isNull();
  case QMetaType::QTime: return !static_cast<const QTime *>(v.constData())->isValid();
  case QMetaType::QUuid: return static_cast<const QUuid *>(v.constData())->isNull();
  default: return false;
  }
}

// Column type from the declared type, as the QtSql driver reads it.
QMetaType::Type declaredType(const QString &declared) {
  const QString t = declared.toLower();
  if (t == QLatin1String("integer") || t == QLatin1String("int")) return QMetaType::Int;
  if (t == QLatin1String("double") || t == QLatin1String("float") || t == QLatin1String("real") ||
      t.startsWith(QLatin1String("numeric")))
    return QMetaType::Double;
  if (t == QLatin1String("blob")) return QMetaType::QByteArray;
  if (t == QLatin1String("boolean") || t == QLatin1String("bool")) return QMetaType::Bool;
  return QMetaType::QString;
}

QSqlError engineError(sqlite3 *db, const char *what, QSqlError::ErrorType type, int code) {
  return QSqlError(QString::fromLatin1(what), db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString(), type,
                   QString::number(code));
}

} // namespace

// A forward-only result that steps its own statement on the driver's
// connection. It hands out the values the QtSql driver would (64-bit
// integers, doubles, texts, byte arrays, NULL as a null text) straight from
// the current row, instead of caching each row converted to UTF-16, and binds
// parameters, reports columns and sets errors the way the driver does.
class SqliteDirectResult final : public QSqlResult, public DirectRow, public DirectParams {
public:
  SqliteDirectResult(const QSqlDriver *driver, std::weak_ptr<SqliteStatementRegistry> registry)
      : QSqlResult(driver), m_registry(std::move(registry)) {
    if (auto r = m_registry.lock()) r->live.push_back(this);
  }

  ~SqliteDirectResult() override {
    finalize();
    if (auto r = m_registry.lock()) std::erase(r->live, this);
  }

  // Frees the statement (the connection is about to close); it is prepared
  // again from its text on the next run.
  void finalize() {
    if (m_stmt) sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_db = nullptr;
    m_onRow = false;
  }

  // The same values as data(), read without building a variant.
  Stored stored(int column, QByteArrayView *utf8, qint64 *number) override {
    if (!m_onRow || column < 0 || column >= m_columns) return Stored::Other;
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL: return Stored::Null;
    case SQLITE_INTEGER: *number = sqlite3_column_int64(m_stmt, column); return Stored::Integer;
    case SQLITE_TEXT: {
      const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
      *utf8 = QByteArrayView(p, sqlite3_column_bytes(m_stmt, column));
      return Stored::Text;
    }
    default: return Stored::Other;
    }
  }

protected:
  bool prepare(const QString &query) override {
    if (!driver() || !driver()->isOpen() || driver()->isOpenError()) return false;
    finalize();
    clearColumns();
    setSelect(false);
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    m_sql = query;
    m_values.clear();
    m_ownBinds = false;
    return compile();
  }

  void setPositionalValues(const QList<QVariant> &values) override {
    m_values = values;
    m_ownBinds = true;
  }

  // Positional values are kept here: the base class names every position as
  // a placeholder text, which costs more than the statement itself.
  void bindValue(int index, const QVariant &value, QSql::ParamType type) override {
    if (index < 0) return;
    if (type != QSql::In) {
      QSqlResult::bindValue(index, value, type);
      return;
    }
    if (m_values.size() <= index) m_values.resize(index + 1);
    m_values[index] = value;
    m_ownBinds = true;
  }

  bool reset(const QString &query) override { return prepare(query) && exec(); }

  bool exec() override {
    clearColumns();
    m_onRow = false;
    m_firstPending = false;
    setSelect(false);
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    setLastError(QSqlError());
    if (!m_stmt || sqliteHandleOf(driver()) != m_db) {
      // Freed when the connection closed: prepare again on the current one.
      finalize();
      if (m_sql.isEmpty() || !compile()) return false;
    }
    int rc = sqlite3_reset(m_stmt);
    if (rc != SQLITE_OK) {
      setLastError(engineError(m_db, "Unable to reset statement", QSqlError::StatementError, rc));
      finalize();
      return false;
    }
    const QList<QVariant> &values = m_ownBinds ? m_values : boundValues();
    if (sqlite3_bind_parameter_count(m_stmt) != values.size()) {
      setLastError(QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError));
      return false;
    }
    m_bound.clear();
    for (int i = 0; i < values.size(); ++i) {
      rc = bind(i + 1, values.at(i));
      if (rc != SQLITE_OK) {
        setLastError(engineError(m_db, "Unable to bind parameters", QSqlError::StatementError, rc));
        finalize();
        return false;
      }
    }
    // The first row is fetched now so that errors show at execution.
    if (!step()) return false;
    noteColumns();
    m_firstPending = true;
    setSelect(m_columns > 0);
    setActive(true);
    return true;
  }

  bool fetchFirst() override {
    if (at() == QSql::BeforeFirstRow && m_firstPending) {
      m_firstPending = false;
      if (!m_onRow) {
        setAt(QSql::AfterLastRow);
        return false;
      }
      setAt(0);
      return true;
    }
    return false;
  }

  bool fetchNext() override {
    if (at() == QSql::BeforeFirstRow) return fetchFirst();
    if (!m_onRow || !step() || !m_onRow) return false;
    setAt(at() + 1);
    return true;
  }

  bool fetch(int i) override {
    if (i == at()) return at() >= 0;
    if (i == 0 && at() == QSql::BeforeFirstRow) return fetchFirst();
    if (i != at() + 1) return false;
    return fetchNext();
  }

  bool fetchLast() override {
    if (at() == QSql::BeforeFirstRow && !fetchFirst()) return false;
    while (fetchNext()) {
    }
    return false;
  }

  QVariant data(int i) override {
    if (!m_onRow || i < 0 || i >= m_columns) return {};
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
      switch (numericalPrecisionPolicy()) {
      case QSql::LowPrecisionInt32: return QVariant(sqlite3_column_int(m_stmt, i));
      case QSql::LowPrecisionInt64: return QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
      default: return QVariant(sqlite3_column_double(m_stmt, i));
      }
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB: {
      const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, i));
      return QVariant(QByteArray(p, sqlite3_column_bytes(m_stmt, i)));
    }
    default: {
      const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
      return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i)));
    }
    }
  }

  bool isNull(int i) override {
    return !m_onRow || i < 0 || i >= m_columns || sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
  }

  int size() override { return -1; }
  int numRowsAffected() override { return m_db ? sqlite3_changes(m_db) : 0; }
  QSqlRecord record() const override {
    if (!isActive() || !isSelect() || !m_stmt) return QSqlRecord();
    if (m_record.isEmpty()) readColumns();
    return m_record;
  }

  QVariant lastInsertId() const override {
    if (isActive() && m_db) {
      const qint64 id = sqlite3_last_insert_rowid(m_db);
      if (id) return id;
    }
    return {};
  }

  void detachFromResultSet() override {
    if (m_stmt) sqlite3_reset(m_stmt);
    m_onRow = false;
    m_firstPending = false;
  }

private:
  bool compile() {
    m_db = sqliteHandleOf(driver());
    if (!m_db) return false;
    const QByteArray sql = m_sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
      setLastError(engineError(m_db, "Unable to execute statement", QSqlError::StatementError, rc));
      finalize();
      return false;
    }
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
      setLastError(engineError(m_db, "Unable to execute multiple statements at a time", QSqlError::StatementError,
                               SQLITE_MISUSE));
      finalize();
      return false;
    }
    if (!m_stmt) {
      setLastError(QSqlError(QStringLiteral("Unable to fetch row"), QStringLiteral("No query"),
                             QSqlError::ConnectionError));
      return false;
    }
    return true;
  }

  // Binds like the QtSql driver: integers, Booleans and doubles as numbers, byte
  // arrays as blobs, date-times and times as ISO texts, everything else as text.
  int bind(int slot, const QVariant &v) {
    if (boundAsNull(v)) return sqlite3_bind_null(m_stmt, slot);
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
      m_bound.push_back(v.toByteArray());
      const QByteArray &b = m_bound.back();
      return sqlite3_bind_blob(m_stmt, slot, b.constData(), int(b.size()), SQLITE_STATIC);
    }
    case QMetaType::Int:
    case QMetaType::Bool: return sqlite3_bind_int(m_stmt, slot, v.toInt());
    case QMetaType::Double: return sqlite3_bind_double(m_stmt, slot, v.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong: return sqlite3_bind_int64(m_stmt, slot, v.toLongLong());
    case QMetaType::QDateTime: m_bound.push_back(v.toDateTime().toString(Qt::ISODateWithMs).toUtf8()); break;
    case QMetaType::QTime: m_bound.push_back(v.toTime().toString(QStringLiteral("hh:mm:ss.zzz")).toUtf8()); break;
    default: m_bound.push_back(v.toString().toUtf8()); break;
    }
    const QByteArray &t = m_bound.back();
    return sqlite3_bind_text(m_stmt, slot, t.constData(), int(t.size()), SQLITE_STATIC);
  }

  // One step; false (with the error set) when the engine fails.
  bool step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
      m_onRow = true;
      return true;
    }
    m_onRow = false;
    if (rc == SQLITE_DONE) {
      sqlite3_reset(m_stmt);
      return true;
    }
    const int code = sqlite3_reset(m_stmt);
    setLastError(engineError(m_db, "Unable to fetch row", QSqlError::ConnectionError, code == SQLITE_OK ? rc : code));
    setAt(QSql::AfterLastRow);
    return false;
  }

  void clearColumns() {
    m_record.clear();
    m_columns = 0;
    m_firstRowTypes.clear();
  }

  // Most runs never ask for the column record: only its size and the first
  // row's storage types are taken now, the record is built when asked for.
  void noteColumns() {
    m_columns = sqlite3_column_count(m_stmt);
    m_firstRowTypes.resize(size_t(m_columns));
    for (int i = 0; i < m_columns; ++i) m_firstRowTypes[size_t(i)] = m_onRow ? sqlite3_column_type(m_stmt, i) : -1;
  }

  // Names and types as the driver reports them: the declared type, or for an
  // expression the type of its value in the first row.
  void readColumns() const {
    for (int i = 0; i < m_columns; ++i) {
      QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
      name.remove(u'"');
      QString table = QString::fromUtf8(sqlite3_column_table_name(m_stmt, i));
      table.remove(u'"');
      const char *decl = sqlite3_column_decltype(m_stmt, i);
      const int stored = m_firstRowTypes[size_t(i)];
      int type = QMetaType::UnknownType;
      if (decl && *decl) {
        type = declaredType(QString::fromUtf8(decl));
      } else {
        switch (stored) {
        case SQLITE_INTEGER: type = QMetaType::Int; break;
        case SQLITE_FLOAT: type = QMetaType::Double; break;
        case SQLITE_BLOB: type = QMetaType::QByteArray; break;
        case SQLITE_TEXT: type = QMetaType::QString; break;
        default: break;
        }
      }
      QSqlField field(name, QMetaType(type), table);
      field.setSqlType(stored);
      m_record.append(field);
    }
  }

  std::weak_ptr<SqliteStatementRegistry> m_registry;
  QString m_sql;
  sqlite3 *m_db = nullptr;
  sqlite3_stmt *m_stmt = nullptr;
  mutable QSqlRecord m_record;  // built on demand
  int m_columns = 0;
  std::vector<int> m_firstRowTypes;
  std::deque<QByteArray> m_bound;  // texts and blobs bound without copy, until the next run
  QList<QVariant> m_values;        // positional values bound through bindValue(int, ...)
  bool m_ownBinds = false;
  bool m_onRow = false;
  bool m_firstPending = false;
};

} // namespace fv

TQVSQLiteDatabase::~TQVSQLiteDatabase() {
  if (GetConnected()) beforeClose();
}

std::unique_ptr<QSqlQuery> TQVSQLiteDatabase::createDirectQuery() {
  if (!m_statements) m_statements = std::make_shared<fv::SqliteStatementRegistry>();
  auto q = std::make_unique<QSqlQuery>(new fv::SqliteDirectResult(connection().driver(), m_statements));
  q->setForwardOnly(true);
  return q;
}

void TQVSQLiteDatabase::beforeClose() {
  if (!m_statements) return;
  for (fv::SqliteDirectResult *r : m_statements->live) r->finalize();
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

QString TQVSQLiteDatabaseHandler::sessionLockPath(int SessionID) const {
  const QString file = static_cast<TQVSQLiteDatabase *>(FDatabase)->filePath();
  if (file.isEmpty() || file.startsWith(u':')) return {};
  return file + QStringLiteral(".sessions/") + QString::number(SessionID) + QStringLiteral(".lock");
}

void TQVSQLiteDatabaseHandler::markSessionAlive() {
  if (FSessionID < 0 || (m_sessionLock && m_sessionLock->isLocked())) return;
  const QString path = sessionLockPath(FSessionID);
  if (path.isEmpty()) return;
  QDir().mkpath(QFileInfo(path).absolutePath());
  m_sessionLock = std::make_unique<QLockFile>(path);
  m_sessionLock->setStaleLockTime(0); // only a dead process makes it stale, never its age
  if (!m_sessionLock->tryLock(0))
    addlog(QStringLiteral("Sitzungsdatei \"%1\" konnte nicht angelegt werden").arg(path), llNormal);
}

bool TQVSQLiteDatabaseHandler::SessionAlive(int SessionID) {
  if (SessionID < 0) return false;
  if (SessionID == FSessionID) return true;
  const QString path = sessionLockPath(SessionID);
  if (path.isEmpty()) return true;
  // A session that ended in order has removed its file.
  if (!QFileInfo::exists(path)) return false;
  QLockFile probe(path);
  probe.setStaleLockTime(0);
  if (probe.tryLock(0)) {
    probe.unlock();
    return false;
  }
  return true; // held by a running process, or cannot be told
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

void TQVSQLiteDatabaseHandler::execRaw(const QString &engineSql) {
  sqlite3 *db = fv::sqliteHandleOf(connection().driver());
  if (!db) {
    QtSqlDatabaseHandler::execRaw(engineSql);
    return;
  }
  char *error = nullptr;
  if (sqlite3_exec(db, engineSql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK) return;
  const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db)).trimmed();
  sqlite3_free(error);
  throw DatabaseError(message + QStringLiteral("\nSQL: ") + engineSql);
}

void TQVSQLiteDatabaseHandler::RunSessionWrite(const std::function<void()> &fn) {
  sqlite3 *db = fv::sqliteHandleOf(connection().driver());
  // Only in the write-ahead log is a commit that skips the sync safe from
  // damage; inside a transaction its commit decides.
  bool wal = false;
  if (db && TransactionDepth() == 0) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      wal = qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "wal") == 0;
    sqlite3_finalize(stmt);
  }
  if (!wal) {
    fn();
    return;
  }
  execRaw(QStringLiteral("PRAGMA synchronous=NORMAL"));
  try {
    fn();
  } catch (...) {
    execRaw(QStringLiteral("PRAGMA synchronous=FULL"));
    throw;
  }
  execRaw(QStringLiteral("PRAGMA synchronous=FULL"));
}

bool TQVSQLiteDatabaseHandler::TransactionOpenOnEngine() {
  if (TransactionDepth() == 0) return false;
  sqlite3 *db = fv::sqliteHandleOf(connection().driver());
  return db && !sqlite3_get_autocommit(db);
}

std::unique_ptr<QSqlQuery> TQVSQLiteDatabaseHandler::createQuery() {
  return static_cast<TQVSQLiteDatabase *>(FDatabase)->createDirectQuery();
}

QDateTime TQVSQLiteDatabaseHandler::getSystemTime() {
  // The engine runs in this process: its clock is the computer's.
  connection();
  return QDateTime::currentDateTime();
}
