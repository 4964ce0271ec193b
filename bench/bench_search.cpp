// The word search and the index rebuild with 100,000 indexed customers on
// both engines, each against the engine's own C API (sqlite3, libpq) on the
// same database in the same run: the rebuild against inserting the same index
// rows with one prepared statement in one transaction, a two-word search
// against the same LIKE query read to the end.
#include "bench/BenchUtil.h"
#include "db/DatabaseFactory.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "ui/main/FastSearch.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <sqlite3.h>

using fv::test::TestDatabase;

namespace {

constexpr int kCustomers = 100000;
constexpr int kRounds = 5;
// The text given to the engine's search. kRawTerms are the LIKE patterns the raw query uses. The
// hit counts printed side by side show whether both find the same rows.
const char *const kKeywords = "Müller, Köln";
const char *const kRawTerms[] = {"%MUELLER%", "%KOELN%"};
// %1 and %2 are filled with each engine's placeholder: ? for sqlite, $1 and $2 for libpq.
const char *const kRawSearch = "SELECT ID,ClassNameUpper FROM FastSearch WHERE SearchUpperMemo LIKE %1 AND "
                               "SearchUpperMemo LIKE %2 ORDER BY ClassNameUpper,ID";

const char *const kOrte[] = {"Köln", "Berlin", "München", "Hamburg", "Straßburg", "Düsseldorf", "Bonn"};

// Every third customer is named Müller and the rest Schmidt, while towns cycle through seven. A
// row with both Müller and Köln therefore has i divisible by 21, which gives 4,762 such customers
// among 100,000.
void fill(TQVDatabaseHandler *h) {
  fv::model::ElementSchema().EnsureTables(h);
  h->BeginTrans();
  const QString sql = QStringLiteral(
      "INSERT INTO [Kunde] ([ID],[VersionHistory],[VersionHistoryActive],[Name],[Strasse],[PLZ],[Ort],[Stammnummer],"
      "[Email1],[Bemerkungen]) values (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10)");
  for (int i = 0; i < kCustomers; ++i) {
    const QString name = (i % 3 == 0 ? QStringLiteral("Müller %1 GmbH") : QStringLiteral("Schmidt %1 KG")).arg(i);
    h->ExecSQL(sql,
               TVariantArray{1000000 + i, 1, 1, name, QStringLiteral("Hauptstraße %1").arg(i % 300),
                             QString::number(10000 + i % 89999), QString::fromUtf8(kOrte[i % 7]), i,
                             QStringLiteral("info%1@example.de").arg(i), QStringLiteral("Kunde seit %1").arg(1990 + i % 30)},
               true);
  }
  h->CommitTrans();
}

// One index row kept as UTF-8 bytes, so the raw inserts bind them without converting inside the
// timed loop.
struct Row {
  int id;
  QByteArray cls, text;
};

// Reads back every row the rebuild wrote. The raw insert then writes exactly the same IDs, classes
// and texts.
std::vector<Row> indexRows(TQVDatabaseHandler *h) {
  std::vector<Row> rows;
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT ID,ClassNameUpper,SearchUpperMemo FROM FastSearch"));
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next())
    rows.push_back({ds->Fields(0).AsInteger(), ds->Fields(1).AsString().toUtf8(), ds->Fields(2).AsString().toUtf8()});
  return rows;
}

// The raw insert goes into a table of its own, so FastSearch stays as the rebuild wrote it.
const char *const kRawTable =
    "CREATE TABLE RawSearch (ID integer, ClassNameUpper varchar(255), SearchUpper varchar(255), SearchUpperMemo text)";

// insert is one full insert in seconds, search is the average of kRounds searches, and hits is the
// row count of the last search. All stay 0 when libpq cannot connect.
struct RawFigures {
  double insert = 0, search = 0;
  int hits = 0;
};

// Opens the same database file the handler uses. A lock held by the handler's connection is waited
// on for up to 15,000 ms.
RawFigures rawSqlite(const QString &file, const std::vector<Row> &rows) {
  RawFigures f;
  sqlite3 *db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_busy_timeout(db, 15000);
  sqlite3_exec(db, kRawTable, nullptr, nullptr, nullptr);
  // The index exists before timing starts, so the timed insert includes keeping it up to date.
  sqlite3_exec(db, "CREATE INDEX RawSearch_ID ON RawSearch (ID)", nullptr, nullptr, nullptr);
  f.insert = fv::bench::seconds([&] {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO RawSearch (ID,ClassNameUpper,SearchUpperMemo) values (?,?,?)", -1, &st,
                       nullptr);
    for (const Row &r : rows) {
      sqlite3_bind_int(st, 1, r.id);
      // SQLITE_STATIC binds without copying. The bytes must stay valid until the step, which holds
      // because rows outlives the loop.
      sqlite3_bind_text(st, 2, r.cls.constData(), int(r.cls.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 3, r.text.constData(), int(r.text.size()), SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  });
  const QByteArray sql = QString::fromLatin1(kRawSearch).arg("?", "?").toUtf8();
  // Each round prepares, binds, steps through every hit reading both columns, and finalizes. The
  // total is divided by kRounds to give the time of one search.
  f.search = fv::bench::seconds([&] {
    for (int round = 0; round < kRounds; ++round) {
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
      sqlite3_bind_text(st, 1, kRawTerms[0], -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, kRawTerms[1], -1, SQLITE_STATIC);
      f.hits = 0;
      while (sqlite3_step(st) == SQLITE_ROW) {
        (void)sqlite3_column_int(st, 0);
        (void)sqlite3_column_text(st, 1);
        ++f.hits;
      }
      sqlite3_finalize(st);
    }
  }) / kRounds;
  sqlite3_close(db);
  return f;
}

// Builds the libpq connection string from the handler's config, where HostName may carry a port
// after a colon. localhost:5433 gives host localhost and port 5433; a HostName with no port uses
// 5432.
RawFigures rawPostgres(const TQVDatabaseConfig &config, const std::vector<Row> &rows) {
  RawFigures f;
  const QString host = config.HostName.section(u':', 0, 0);
  const QString port = config.HostName.section(u':', 1, 1);
  const QByteArray conninfo = QString("host=%1 port=%2 user=%3 password=%4 dbname=%5")
                                  .arg(host, port.isEmpty() ? QStringLiteral("5432") : port, config.Username,
                                       config.Password, config.DatabaseName)
                                  .toUtf8();
  PGconn *c = PQconnectdb(conninfo.constData());
  // On failure the libpq message is printed and zero figures are returned, so the report then
  // compares against 0.
  if (PQstatus(c) != CONNECTION_OK) {
    std::printf("  libpq: %s\n", PQerrorMessage(c));
    PQfinish(c);
    return f;
  }
  PQclear(PQexec(c, kRawTable));
  PQclear(PQexec(c, "CREATE INDEX RawSearch_ID ON RawSearch (ID)"));
  f.insert = fv::bench::seconds([&] {
    PQclear(PQexec(c, "BEGIN"));
    PQclear(PQprepare(c, "ins", "INSERT INTO RawSearch (ID,ClassNameUpper,SearchUpperMemo) values ($1,$2,$3)", 3,
                      nullptr));
    for (const Row &r : rows) {
      const QByteArray id = QByteArray::number(r.id);
      const char *values[3] = {id.constData(), r.cls.constData(), r.text.constData()};
      PQclear(PQexecPrepared(c, "ins", 3, values, nullptr, nullptr, 0));
    }
    PQclear(PQexec(c, "COMMIT"));
  });
  // ANALYZE runs after the insert and before the search, as run does after filling and after the
  // rebuild.
  PQclear(PQexec(c, "ANALYZE"));
  const QByteArray sql = QString::fromLatin1(kRawSearch).arg("$1", "$2").toUtf8();
  f.search = fv::bench::seconds([&] {
    for (int round = 0; round < kRounds; ++round) {
      const char *values[2] = {kRawTerms[0], kRawTerms[1]};
      PGresult *r = PQexecParams(c, sql.constData(), 2, nullptr, values, nullptr, nullptr, 0);
      // Every returned row is visited for its two columns, so the result is read to the end as the
      // engine's search must be.
      f.hits = PQntuples(r);
      for (int i = 0; i < f.hits; ++i) {
        (void)atoi(PQgetvalue(r, i, 0));
        (void)PQgetvalue(r, i, 1);
      }
      PQclear(r);
    }
  }) / kRounds;
  PQfinish(c);
  return f;
}

// An engine that cannot be reached is reported and skipped, and the next engine is still measured.
void run(const QString &engine) {
  std::unique_ptr<TestDatabase> db;
  try {
    db = std::make_unique<TestDatabase>(engine, QStringLiteral("bench_search"));
  } catch (const QString &why) {
    std::printf("%s: nicht erreichbar (%s)\n", qPrintable(engine), qPrintable(why));
    return;
  }
  auto h = db->handler(20);
  std::printf("%s, %d Kunden\n", qPrintable(engine), kCustomers);
  fill(h.get());
  // On PostgreSQL, statistics are refreshed after the bulk load, before the index table is checked
  // and rebuilt.
  if (db->isPostgres()) h->ExecSQL(QStringLiteral("ANALYZE"));
  TElementTypInfos types;
  TFastSearch fs(h.get());
  // The index table is checked before timing, so the rebuild figure covers writing rows only.
  fs.Index().CheckTable();

  int written = 0;
  // The rebuild is timed once. Its return value is printed as the count of index rows written.
  const double rebuild = fv::bench::seconds([&] { written = fs.Rebuild(types); });
  if (db->isPostgres()) h->ExecSQL(QStringLiteral("ANALYZE"));
  const std::vector<Row> rows = indexRows(h.get());
  // For sqlite, the database file path is HostName and DatabaseName joined with a slash.
  const RawFigures raw = db->isPostgres() ? rawPostgres(db->config(), rows)
                                          : rawSqlite(db->config().HostName + u'/' + db->config().DatabaseName, rows);
  std::printf("  %d Indexzeilen geschrieben\n", written);
  fv::bench::report("Index neu aufbauen (gegen Einfuegen)", rebuild, raw.insert, "<= 3");

  int total = 0;
  const double search = fv::bench::seconds([&] {
    for (int round = 0; round < kRounds; ++round) {
      total = fs.Search(QString::fromUtf8(kKeywords), 100);
      // Clearing the global bean list in each round starts every search from the same empty state.
      TEntityBeanGlobalList::Instance().Clear();
    }
  }) / kRounds;
  std::printf("  Treffer: %d (C API %d)\n", total, raw.hits);
  fv::bench::report("Suche mit zwei Woertern (gegen LIKE)", search, raw.search, "<= 1.5");
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  // An engine name as argument measures only that engine.
  const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  // With no argument both engines run in turn; "sqlite" or "postgres" as argument runs only that
  // one.
  for (const char *engine : {"sqlite", "postgres"})
    if (only.isEmpty() || only == QLatin1String(engine)) run(QString::fromLatin1(engine));
  return 0;
}
