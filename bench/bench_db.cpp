// The database handler against the engines' own C APIs (sqlite3, libpq) on the
// same data, for both engines in one run: a full scan of a 30-column table,
// lookups by ID with a reused statement, and unique-ID draws.
#include "bench/BenchUtil.h"
#include "db/DatabaseFactory.h"
#include "testsupport/TestSupport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>
#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// Every row gets an ID from 1 to kRows, and the lookup formulas below only ever produce IDs in
// that range.
constexpr int kRows = 100000;
constexpr int kLookups = 10000;
constexpr int kDraws = 2000;

// Holds the seconds for each measure for one engine; the raw run fills the raw fields and
// runHandler fills the handler fields of the same instance.
struct Figures {
  double scanHandler = 0, scanRaw = 0, lookupHandler = 0, lookupRaw = 0, drawHandler = 0, drawRaw = 0;
};

// Builds the 30 columns: ID at index 0, T0 to T9 (strings of 50) at 1 to 10, I0 to I9 at 11 to 20,
// and F0 to F8 at 21 to 29. The raw lookups read index 14, which is I3.
TParamInfoArray columns() {
  TParamInfoArray c{TParamInfo("ID", ftInteger)};
  for (int i = 0; i < 10; ++i) c.emplace_back(QString("T%1").arg(i), ftString, 50);
  for (int i = 0; i < 10; ++i) c.emplace_back(QString("I%1").arg(i), ftInteger);
  for (int i = 0; i < 9; ++i) c.emplace_back(QString("F%1").arg(i), ftFloat);
  return c;
}

// Creates the table with a unique index on ID, then inserts kRows rows in one transaction. Each
// parameter is named :p plus its column name in the order of columns(), so the values vector must
// follow that same order.
void fill(TQVDatabaseHandler *h) {
  const TParamInfoArray cols = columns();
  h->createTable("Bench", cols);
  h->ExecSQL("CREATE UNIQUE INDEX [Bench_ID] ON [Bench] ([ID])");
  QStringList names, params;
  for (const auto &c : cols) {
    names << "[" + c.Name + "]";
    params << ":p" + c.Name;
  }
  const QString insert = "INSERT INTO [Bench] (" + names.join(',') + ") values (" + params.join(',') + ")";
  h->BeginTrans();
  // One vector is reused for every row, and each row overwrites all 30 slots.
  TVariantArray v(cols.size());
  for (int r = 1; r <= kRows; ++r) {
    int k = 0;
    // Worked row r = 5: ID 5, texts "Text 5 Müller 0" to "Text 5 Müller 9", I3 = 53 and F2 = 5.2.
    v[size_t(k++)] = r;
    for (int i = 0; i < 10; ++i) v[size_t(k++)] = QString("Text %1 Müller %2").arg(r).arg(i);
    for (int i = 0; i < 10; ++i) v[size_t(k++)] = r * 10 + i;
    for (int i = 0; i < 9; ++i) v[size_t(k++)] = r + i / 10.0;
    h->ExecSQL(insert, v, true);
  }
  h->CommitTrans();
}

double seconds(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e9; }

// Handler side, identical for both engines.
void runHandler(TQVDatabaseHandler *h, Figures &f) {
  QElapsedTimer t;
  t.start();
  // check counts the non-null cells during the scan, then also adds up the lookup results so that
  // every value read is used.
  qint64 check = 0;
  {
    TQVDataSet *ds = h->OpenSQL("SELECT * FROM [Bench]");
    const int n = ds->FieldCount();
    for (; !ds->Eof(); ds->Next())
      for (int i = 0; i < n; ++i) {
        const QVariant v = ds->Fields(i).AsVariant();
        check += v.isNull() ? 0 : 1;
      }
    ds->Close();
  }
  f.scanHandler = seconds(t);
  // fill writes every cell of every row, so the scan must count 100,000 × 30 = 3,000,000 non-null
  // values.
  if (check != qint64(kRows) * 30) std::printf("  scan check failed: %lld\n", (long long)check);

  t.restart();
  for (int i = 0; i < kLookups; ++i) {
    // 7919 shares no factor with 100,000, so i*7919 mod 100,000 differs for every i below 100,000.
    // The 10,000 lookups therefore hit distinct IDs in 1..100,000; for example, i = 1 gives ID
    // 7920 and i = 13 gives 2948.
    TQVDataSet *ds = h->OpenSQL("SELECT * FROM [Bench] WHERE [ID]=:p1", TVariantArray{1 + (i * 7919) % kRows});
    check += ds->FieldByName("I3").AsInteger();
    ds->Close();
  }
  f.lookupHandler = seconds(t);

  t.restart();
  // Only the handler's draw is timed; the returned ID is discarded.
  for (int i = 0; i < kDraws; ++i) h->getUniqueID();
  f.drawHandler = seconds(t);
}

// Opens its own connection to the file the handler wrote. The 15 second busy timeout makes a lock
// held by the handler's connection wait instead of failing at once.
void runSqliteRaw(const QString &file, Figures &f) {
  sqlite3 *db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_busy_timeout(db, 15000);
  QElapsedTimer t;
  t.start();
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM Bench", -1, &st, nullptr);
  qint64 check = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
      // Each branch fetches the value in its stored type, so the fetch cost falls inside the
      // timing; the sum in check is never compared with anything.
      switch (sqlite3_column_type(st, i)) {
      case SQLITE_INTEGER: check += sqlite3_column_int64(st, i) != 0 ? 1 : 1; break;
      case SQLITE_FLOAT: check += sqlite3_column_double(st, i) != 0 ? 1 : 1; break;
      case SQLITE_TEXT: check += sqlite3_column_bytes(st, i) >= 0 ? 1 : 0; (void)sqlite3_column_text(st, i); break;
      default: break;
      }
    }
  }
  sqlite3_finalize(st);
  f.scanRaw = seconds(t);

  t.restart();
  // Prepared once and reset after each step, so every lookup rebinds and reuses the same
  // statement, matching the reused statement on the handler side.
  sqlite3_prepare_v2(db, "SELECT * FROM Bench WHERE ID=?", -1, &st, nullptr);
  for (int i = 0; i < kLookups; ++i) {
    sqlite3_bind_int(st, 1, 1 + (i * 7919) % kRows);
    // Column 14 is I3, the same field the handler reads by name.
    if (sqlite3_step(st) == SQLITE_ROW) check += sqlite3_column_int(st, 14);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  f.lookupRaw = seconds(t);

  t.restart();
  // Each draw increments LastID in IDTABLE and gets the new value back through RETURNING, with a
  // fixed marker bound as text for Locked.
  sqlite3_prepare_v2(db, "UPDATE IDTABLE SET LastID=LastID+1, Locked=? RETURNING LastID", -1, &st, nullptr);
  for (int i = 0; i < kDraws; ++i) {
    sqlite3_bind_text(st, 1, "raw", -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) check += sqlite3_column_int(st, 0);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  f.drawRaw = seconds(t);
  sqlite3_close(db);
}

// Uses a separate libpq connection from connectRaw; its SQL names the table and columns in
// lowercase without quotes.
void runPgRaw(const fv::test::PgServer &pg, const QString &dbName, Figures &f) {
  PGconn *c = fv::bench::connectRaw(pg, dbName);
  QElapsedTimer t;
  t.start();
  // PQexec returns only after the whole result has arrived, so the timer covers the transfer of
  // every row and the loop then walks memory.
  PGresult *r = PQexec(c, "SELECT * FROM bench");
  qint64 check = 0;
  const int rows = PQntuples(r), cols = PQnfields(r);
  for (int row = 0; row < rows; ++row)
    for (int i = 0; i < cols; ++i) check += PQgetisnull(r, row, i) ? 0 : (PQgetvalue(r, row, i)[0] != 0 ? 1 : 1);
  PQclear(r);
  f.scanRaw = seconds(t);

  t.restart();
  // The result of PQprepare is cleared at once. Each lookup then sends its ID as text to the
  // statement named lookup.
  PQclear(PQprepare(c, "lookup", "SELECT * FROM bench WHERE id=$1", 1, nullptr));
  for (int i = 0; i < kLookups; ++i) {
    const QByteArray id = QByteArray::number(1 + (i * 7919) % kRows);
    const char *values[1] = {id.constData()};
    r = PQexecPrepared(c, "lookup", 1, values, nullptr, nullptr, 0);
    // Field 14 is again I3, and atoi turns its text into a number.
    if (PQntuples(r) == 1) check += atoi(PQgetvalue(r, 0, 14));
    PQclear(r);
  }
  f.lookupRaw = seconds(t);

  t.restart();
  PQclear(PQprepare(c, "draw", "UPDATE idtable SET lastid=lastid+1, locked=$1 RETURNING lastid", 1, nullptr));
  for (int i = 0; i < kDraws; ++i) {
    const char *values[1] = {"raw"};
    r = PQexecPrepared(c, "draw", 1, values, nullptr, nullptr, 0);
    check += atoi(PQgetvalue(r, 0, 0));
    PQclear(r);
  }
  f.drawRaw = seconds(t);
  PQfinish(c);
}

// Ratios are handler time over C API time, so 1.5 means the handler took half again as long. Draws
// are shown as rates, kDraws divided by seconds.
void print(const char *engine, const Figures &f) {
  std::printf("%s\n", engine);
  std::printf("  scan %d rows x 30 columns: handler %.3f s, C API %.3f s, ratio %.2f (goal <= 2)\n", kRows,
              f.scanHandler, f.scanRaw, f.scanHandler / f.scanRaw);
  std::printf("  %d lookups by ID:           handler %.3f s, C API %.3f s, ratio %.2f (goal <= 2)\n", kLookups,
              f.lookupHandler, f.lookupRaw, f.lookupHandler / f.lookupRaw);
  std::printf("  unique IDs per second:        handler %.0f, C API %.0f, ratio %.2f\n", kDraws / f.drawHandler,
              kDraws / f.drawRaw, f.drawHandler / f.drawRaw);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  {
    const QString dir = fv::test::freshTempDir("bench-db");
    TQVDatabaseFactory f("TQVSQLiteDataBaseHandler", "TQVSQLiteDatabase");
    auto h = f.CreateDatabaseHandler(dir, "bench.sqlite", "", "", false, "", 10);
    fill(h.get());
    // One ID is drawn through the handler before any timer starts, so this draw is outside every
    // measurement.
    h->getUniqueID();
    Figures fig;
    // On SQLite the raw run comes first and the handler run second, both on the file fill wrote.
    runSqliteRaw(dir + "/bench.sqlite", fig);
    runHandler(h.get(), fig);
    print("SQLite", fig);
  }
  QString why;
  const auto pg = fv::test::pgServer(&why);
  // Without a server the program ends with exit code 1, after the SQLite figures are already
  // printed.
  if (!pg) {
    std::printf("PostgreSQL: not reachable (%s)\n", qPrintable(why));
    return 1;
  }
  const QString name = fv::test::createPgDatabase(*pg, "fvbench");
  {
    TQVDatabaseFactory f("TQVPostgreSQLDataBaseHandler", "TQVPostgreSQLDatabase");
    auto h = f.CreateDatabaseHandler(pg->host + ':' + QString::number(pg->port), name, pg->user, pg->password, false,
                                     "", 10);
    fill(h.get());
    // ANALYZE refreshes the planner statistics after the bulk insert and before any timing.
    h->ExecSQL("ANALYZE");
    h->getUniqueID();
    Figures fig;
    runPgRaw(*pg, name, fig);
    runHandler(h.get(), fig);
    print("PostgreSQL", fig);
  }
  // The database created for this run is dropped at the end.
  fv::test::dropPgDatabase(*pg, name);
  return 0;
}
